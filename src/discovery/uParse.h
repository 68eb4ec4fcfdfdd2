#pragma once

#include "uOrder.h"
#include "uUdpBinding.h"

#include <QList>
#include <QString>

class TDevice;
class TDevices;

// Turns a search reply into a new device.
class IParseSearch
{
public:
    virtual ~IParseSearch() = default;
    virtual TDevice *AddNewDev(TDevices &ADevs, const QString &AsText,
                               const TUdpBinding &ABinding) = 0;
};

// Matches an AT reply to the order it answers and judges its outcome.
class IParseOrder
{
public:
    virtual ~IParseOrder() = default;
    virtual QList<TOrder *> GetArrOrder(TDevice &ADev, const QString &AsText) = 0;
    virtual TOrderStatus GetQueryOrder(TOrder &AOrder, TOdrParams &AParams,
                                       const QString &AsText) = 0;
    virtual TOrderStatus GetSaveOrder(TOrder &AOrder, const QString &AsText) = 0;
};
