/*
 * Sends orders to devices and steps each device's queue, one order at a time. The timer sends or
 * resends the order at the head; PerformParseOrder judges the reply, tells the window and steps
 * the queues at once. The orders' status is the state shared by both paths. Handlers may clear the
 * device list, so both compare FDevices.Generation() after calling one and touch no device if it
 * changed.
 */
#include "uTRX.h"

#include "uParseImpl.h"

TTrx::TTrx(QObject *AOwner) : QObject(AOwner)
{
    FIParseOrder = std::make_shared<TMultiOrderParse>();
    FIParseSearch = std::make_shared<TMultiOrderParse>();
    FTmrSend.setInterval(1000);
    connect(&FTmrSend, &QTimer::timeout, this, &TTrx::tmrSendTimer);
    FTmrSend.start();
}

TTrx::~TTrx()
{
    FTmrSend.stop();
}

void TTrx::SetQueueParams(int AiTmrIntervalMs, int AiReSendNum)
{
    FTmrSend.stop();
    FiReSendNum = AiReSendNum;
    FTmrSend.setInterval(AiTmrIntervalMs);
    FTmrSend.start();
}

void TTrx::DoSendStrToDev(TDevice *, const QString &)
{
}

void TTrx::SendStrToDev(TDevice *ADev, const QString &AsStr)
{
    if (ADev)
        DoSendStrToDev(ADev, AsStr);
}

void TTrx::SendOrderToDev(TDevice *ADev, TOrder *AOrder)
{
    if (AOrder)
        SendStrToDev(ADev, AOrder->sToSendText());
}

// Sends directly, without the queue, so there is no resend or timeout here. Query orders without
// bExpand are skipped.
void TTrx::SendOrdersToDev(TDevice *ADev, TOrders &AOrders, int, int)
{
    for (int i = 0; i < AOrders.Count(); ++i) {
        TOrder *o = AOrders.Items(i);
        if (o->OrderClass() == ocQuery && !static_cast<TQueryOrder *>(o)->bExpand)
            continue;
        SendOrderToDev(ADev, o);
    }
}

void TTrx::SendStrToDevs(const QString &AsStr)
{
    for (int i = 0; i < FDevices.Count(); ++i) {
        if (FDevices.Items(i)->DbChecked)
            SendStrToDev(FDevices.Items(i), AsStr);
    }
}

void TTrx::SendOrderToDevs(TOrder *AOrder)
{
    for (int i = 0; i < FDevices.Count(); ++i) {
        if (FDevices.Items(i)->DbChecked)
            SendOrderToDev(FDevices.Items(i), AOrder);
    }
}

void TTrx::SendOrdersToDevs(TOrders &AOrders, int AiMaxSendCount, int AiDelayMs)
{
    for (int i = 0; i < FDevices.Count(); ++i) {
        if (FDevices.Items(i)->DbChecked)
            SendOrdersToDev(FDevices.Items(i), AOrders, AiMaxSendCount, AiDelayMs);
    }
}

// FFullSaid keeps the full list from being reported for each further reply: DevicesFull runs once,
// and again only after a reply has found room in the list.
void TTrx::PerformParseSearch(const QString &AsRcv, const TUdpBinding &ABinding)
{
    TDevice *dev = FIParseSearch->AddNewDev(FDevices, AsRcv, ABinding);
    if (!FDevices.IsFull()) {
        FFullSaid = false;
    } else if (!dev && !FFullSaid) {
        FFullSaid = true;
        DevicesFull();
    }
    if (dev && OnNewDev)
        OnNewDev(dev);
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv)
{
    if (!ADev)
        return;
    // The text is ASCII already (the server decodes every byte above 127
    // as '?'), so the round trip through an 8-bit code page changes nothing.
    const QList<TOrder *> answered = FIParseOrder->GetArrOrder(*ADev, AsRcv);
    // Taken before any handler runs, so that a later difference shows the list was changed
    // meanwhile.
    const quint64 generation = FDevices.Generation();
    bool stepped = false;
    for (TOrder *o : answered) {
        // Kept in a local because the queue is stepped after the handler has run.
        TOrderStatus outcome;
        if (o->OrderClass() == ocQuery) {
            auto *q = static_cast<TQueryOrder *>(o);
            outcome = FIParseOrder->GetQueryOrder(*q, q->Params(), q->sNewRcv());
            if (OnRcvQuery)
                OnRcvQuery(ADev, q);
        } else if (o->OrderClass() == ocSave) {
            auto *s = static_cast<TSaveOrder *>(o);
            outcome = FIParseOrder->GetSaveOrder(*s, s->sNewRcv());
            if (OnRcvSave)
                OnRcvSave(ADev, s);
        } else {
            continue; // manager and search replies are not judged
        }
        if (generation != FDevices.Generation())
            return; // a handler cleared the list: the device is gone
        auto &queue = ADev->Queue();
        // One failure drops the orders still queued behind it. On success the head is checked
        // again, since the handler may have altered the queue.
        if (outcome == osFailure)
            queue.clear();
        else if (outcome == osSuccess && !queue.empty() && queue.front() == o)
            queue.pop_front();
        stepped = true;
    }
    // Sends the next order now instead of waiting for the timer.
    if (stepped)
        tmrSendTimer();
}

void TTrx::tmrSendTimer()
{
    FTmrSend.stop();
    // Restarts the timer on every way out, including the early return below, and gives a full
    // interval after each step.
    struct TRestart
    {
        QTimer &t;
        ~TRestart() { t.start(); }
    } restart{FTmrSend};

    const quint64 generation = FDevices.Generation();
    for (int i = 0; i < FDevices.Count(); ++i) {
        TDevice *dev = FDevices.Items(i);
        auto &queue = dev->Queue();
        if (queue.empty())
            continue;
        TOrder *o = queue.front();
        switch (o->OrderStatus()) {
        // The status changes before the send, as GetArrOrder accepts a reply only for a waiting
        // order. This first send is not counted: with FiReSendNum at 3, the order goes out up to
        // four times.
        case osUnExecuted:
            o->ResetSendNum();
            o->setOrderStatus(osWaitResult);
            SendOrderToDev(dev, o);
            break;
        case osWaitResult:
            if (o->iSendedNum() < FiReSendNum) {
                o->IncSendNum();
                SendOrderToDev(dev, o);
            } else {
                // Only marked here; the next step reports it to the window and empties the queue.
                o->setOrderStatus(osRequestTimedOut);
            }
            break;
        // Removes a head that already succeeded but was not taken off by PerformParseOrder.
        case osSuccess:
            queue.pop_front();
            break;
        case osFailure:
            queue.clear();
            break;
        case osRequestTimedOut:
            // The handler is the same as for a reply, so it must read OrderStatus to tell a
            // timeout from an answer.
            if (o->OrderClass() == ocQuery && OnRcvQuery)
                OnRcvQuery(dev, static_cast<TQueryOrder *>(o));
            else if (o->OrderClass() == ocSave && OnRcvSave)
                OnRcvSave(dev, static_cast<TSaveOrder *>(o));
            if (generation != FDevices.Generation())
                return; // a handler cleared the list
            // Orders behind the one that timed out are dropped unsent. The queue is fetched again
            // only after the generation check, when dev is known to be still there.
            dev->Queue().clear();
            break;
        }
    }
}
