/*
 * Builds the device, slave and point tree that a TDevList owns. Each Add method makes a new heap
 * object and returns a reference that stays valid as the list grows, because the vector moves only
 * the pointers.
 */
#include "uCloudModel.h"

TSlave::TSlave(const QString &ASlaveIndex, const QString &ASlaveName)
    : SlaveIndex(ASlaveIndex), SlaveName(ASlaveName)
{}

TDataPoint &TSlave::AddPoint(const QString &APointName, const QString &AUnit, int APointId, int AType,
                             int AWriteRead)
{
    auto p = std::make_unique<TDataPoint>();
    p->PointName = APointName;
    p->PointUnit = AUnit;
    p->PointId = APointId;
    p->PointType = AType;
    p->WriteRead = AWriteRead;
    FPointList.push_back(std::move(p));
    return *FPointList.back();
}

TCloudDev::TCloudDev(const QString &ADevId, const QString &ADevName, int AOnlineStatus)
    : DevId(ADevId), DevName(ADevName), onlinestatus(AOnlineStatus)
{}

TSlave &TCloudDev::AddSlave(const QString &ASlaveIndex, const QString &ASlaveName)
{
    FSlaveList.push_back(std::make_unique<TSlave>(ASlaveIndex, ASlaveName));
    return *FSlaveList.back();
}

TCloudDev *FindDev(const TDevList &List, const QString &DevId)
{
    // The result is borrowed: List still owns the device, so the pointer dies when the list is
    // cleared.
    for (auto it = List.rbegin(); it != List.rend(); ++it) {
        if ((*it)->DevId == DevId)
            return it->get();
    }
    return nullptr;
}
