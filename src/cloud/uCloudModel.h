#pragma once

#include <QString>

#include <memory>
#include <vector>

// One data point of a slave as the cloud describes it.
class TDataPoint
{
public:
    int PointId = 0;
    QString PointName;
    int PointType = 0; // 0 = value shown as text, 1 = on/off
    QString PointUnit;
    int WriteRead = 0; // 0 = read only, 1 = writable; any other value gets no frame
};

class TSlave
{
public:
    TSlave(const QString &ASlaveIndex, const QString &ASlaveName);

    TDataPoint &AddPoint(const QString &APointName, const QString &AUnit, int APointId, int AType,
                         int AWriteRead);
    const std::vector<std::unique_ptr<TDataPoint>> &Points() const { return FPointList; }

    QString SlaveIndex;
    QString SlaveName;

private:
    std::vector<std::unique_ptr<TDataPoint>> FPointList;
};

class TCloudDev
{
public:
    TCloudDev(const QString &ADevId, const QString &ADevName, int AOnlineStatus);

    // Always a new slave, even when one with the same index exists.
    TSlave &AddSlave(const QString &ASlaveIndex, const QString &ASlaveName);
    const std::vector<std::unique_ptr<TSlave>> &Slaves() const { return FSlaveList; }

    QString DevId;
    QString DevName;
    int onlinestatus = 0;

private:
    std::vector<std::unique_ptr<TSlave>> FSlaveList;
};

using TDevList = std::vector<std::unique_ptr<TCloudDev>>;

// The last device in List with that id; null when there is none.
TCloudDev *FindDev(const TDevList &List, const QString &DevId);
