#pragma once

#include <QObject>
#include <QString>

// Owner of the controller requests go to: its slave address (0 = none) and,
// in network mode, its IP address. A change goes through Choose and is
// announced once.
class TChosenDevice : public QObject
{
    Q_OBJECT
public:
    int DevId() const { return FDevId; }
    const QString &DevIp() const { return FDevIp; }

    void Choose(int devId, const QString &ip);
    void SetDevId(int devId) { Choose(devId, FDevIp); }
    void SetDevIp(const QString &ip) { Choose(FDevId, ip); }

signals:
    void deviceChosen(int devId, const QString &ip);

private:
    int FDevId = 0;
    QString FDevIp;
};
