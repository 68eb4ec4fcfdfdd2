/*
 * Declares what a window needs to search for devices, send text or orders to them and hear of the
 * results, without knowing the transceiver behind it. Results come back through the three
 * registered callbacks, not as return values of the send calls.
 */
#pragma once

#include "uOrder.h"

#include <QString>

#include <functional>

// Only pointers and references to these types appear below, so forward declarations are enough.
class TDevice;
class TDevices;
class TLogSink;
class TRichEditCtrl;

using TNewDevEvent = std::function<void(TDevice *ADev)>;
using TRcvQueryEvent = std::function<void(TDevice *ADev, TQueryOrder *AOrder)>;
using TRcvSaveEvent = std::function<void(TDevice *ADev, TSaveOrder *AOrder)>;

// The search settings a window hands the transceiver. The bind port is
// carried but not applied: the server binds on the search port.
struct TrUdpTrxParam
{
    QString _sSearchWord = QStringLiteral("NET-IO");
    quint16 _iSearchPort = 48899;
    quint16 _iBindPort = 48899;
};

// How a window drives a transceiver.
class ISend
{
public:
    // Lets an implementation be destroyed correctly through an ISend pointer.
    virtual ~ISend() = default;
    virtual TDevice *GetCurrentDev() const = 0;
    virtual void SetCurrentDev(TDevice *ADev) = 0;
    virtual TDevices &GetDevices() = 0;
    virtual void SetQueueParams(int AiTmrIntervalMs, int AiReSendNum) = 0;
    virtual void SetTrxParam(const TrUdpTrxParam *ApParam) = 0;
    virtual bool GetIsActive() const = 0;
    virtual bool SetIsActive(bool AbActive) = 0;
    virtual void Search() = 0;
    virtual TRichEditCtrl *CreatLogCtrl(TLogSink *ARichEdit) = 0;
    virtual void SendStrToDev(TDevice *ADev, const QString &AsStr) = 0;
    virtual void SendStrToDevs(const QString &AsStr) = 0;
    virtual void SendOrderToDev(TDevice *ADev, TOrder *AOrder) = 0;
    // TTrx ignores the count and the delay and sends the orders one after another in a single
    // loop.
    virtual void SendOrdersToDev(TDevice *ADev, TOrders &AOrders, int AiMaxSendCount,
                                 int AiDelayMs) = 0;
    // In TTrx the forms for several devices reach just those with DbChecked set.
    virtual void SendOrderToDevs(TOrder *AOrder) = 0;
    virtual void SendOrdersToDevs(TOrders &AOrders, int AiMaxSendCount, int AiDelayMs) = 0;
    virtual void RegisterOnNewDev(TNewDevEvent ANewDev) = 0;
    virtual void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) = 0;
    virtual void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) = 0;
};
