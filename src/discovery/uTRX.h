#pragma once

#include "uDevice.h"
#include "uParse.h"
#include "uSendIntf.h"

#include <QObject>
#include <QTimer>

#include <memory>

// The transport-independent transceiver: the device list, the two reply
// parsers, and a send tick that steps each device's order queue (send,
// resend, time out) and reports results through three events.
class TTrx : public QObject
{
    Q_OBJECT
public:
    explicit TTrx(QObject *AOwner = nullptr);
    ~TTrx() override;

    TDevices &Devices() { return FDevices; }
    QTimer &tmrSend() { return FTmrSend; }
    int iReSendNum() const { return FiReSendNum; }

    void SetQueueParams(int AiTmrIntervalMs, int AiReSendNum);
    virtual void RegisterOnNewDev(TNewDevEvent ANewDev) { OnNewDev = std::move(ANewDev); }
    virtual void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) { OnRcvQuery = std::move(ARcvQuery); }
    virtual void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) { OnRcvSave = std::move(ARcvSave); }

    // The transport's send; nothing here.
    virtual void DoSendStrToDev(TDevice *ADev, const QString &AsStr);
    virtual void SendStrToDev(TDevice *ADev, const QString &AsStr);
    // Sends the order's text once; status and counters are the queue's.
    virtual void SendOrderToDev(TDevice *ADev, TOrder *AOrder);
    // Every order (a query order only when expanded), each its own datagram;
    // the count and delay are accepted and not used.
    virtual void SendOrdersToDev(TDevice *ADev, TOrders &AOrders, int AiMaxSendCount,
                                 int AiDelayMs);
    // The same for every checked device, in list order.
    virtual void SendStrToDevs(const QString &AsStr);
    virtual void SendOrderToDevs(TOrder *AOrder);
    virtual void SendOrdersToDevs(TOrders &AOrders, int AiMaxSendCount, int AiDelayMs);

    void PerformParseSearch(const QString &AsRcv, const TUdpBinding &ABinding);
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv);

    // One step of every device's queue; restarts the timer.
    void tmrSendTimer();

protected:
    // The device list refused a reply because it is full (said once per fill).
    virtual void DevicesFull() {}
    void SetSearchParser(std::shared_ptr<IParseSearch> AParser) { FIParseSearch = std::move(AParser); }

    TNewDevEvent OnNewDev;
    TRcvQueryEvent OnRcvQuery;
    TRcvSaveEvent OnRcvSave;

private:
    QTimer FTmrSend;
    int FiReSendNum = 3;
    TDevices FDevices;
    std::shared_ptr<IParseOrder> FIParseOrder;
    std::shared_ptr<IParseSearch> FIParseSearch;
    bool FFullSaid = false;
};
