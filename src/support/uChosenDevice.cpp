/*
 * Stores a changed address and IP, then announces them; equal values are ignored.
 */
#include "uChosenDevice.h"

void TChosenDevice::Choose(int devId, const QString &ip)
{
    if (devId == FDevId && ip == FDevIp)
        return;
    FDevId = devId;
    FDevIp = ip;
    emit deviceChosen(FDevId, FDevIp);
}
