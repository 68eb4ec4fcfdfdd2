// The transceiver's send tick and reply route, over a transport that records
// what it sends: resends, time-outs, dropped queues, events, and the search
// route's handling of repeated peers.
#include "uTRX.h"

#include <QtTest>

namespace {

// A transceiver with its transport replaced: sends are written to a list, and the timer is stopped
// so that one Tick call is one step of the send queue. This makes resends and time-outs countable
// without real waiting.
class TRecordingTrx : public TTrx
{
public:
    struct TSent
    {
        // Kept as a plain pointer, so it is good for comparing only while the device is still in
        // the list.
        TDevice *Dev;
        QString Text;
    };
    QList<TSent> Sent;
    int FullCount = 0;

    TRecordingTrx()
    {
        tmrSend().stop(); // the tests drive the tick themselves
    }
    void DoSendStrToDev(TDevice *ADev, const QString &AsStr) override
    {
        Sent.append({ADev, AsStr});
    }
    void Tick()
    {
        tmrSendTimer();
        // Stopped again after each step, so that a timer started while the tick ran cannot fire by
        // itself and add a send.
        tmrSend().stop();
    }

protected:
    void DevicesFull() override { ++FullCount; }
};

// Only the port varies. Peers are told apart by address and port together, so another port on the
// same address makes another device.
TUdpBinding Peer(quint16 port)
{
    TUdpBinding b;
    b.IP = QStringLiteral("10.0.0.1");
    b.Port = 48899;
    b.PeerIP = QStringLiteral("10.0.0.7");
    b.PeerPort = port;
    return b;
}

QString Reply(int i)
{
    return QStringLiteral("10.0.0.7,D8B04CFC%1,IO-%2,%2\r\n").arg(i, 4, 16, QLatin1Char('0')).arg(i);
}

} // namespace

// Follows orders from a device's queue through Tick, which sends the front one, and
// PerformParseOrder, which feeds in a reply, to the registered handlers that report the outcome.
// The later slots cover the search route and the plain sends that do not use the queue. Each slot
// has its own transceiver, and devices are mostly added directly to its list, so no search is
// needed first.
class TstTrx : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaults();
    void unansweredOrderTimeline();
    void successMovesToNextOrder();
    void failureDropsTheQueue();
    void bareEchoKeepsWaiting();
    void resendCountFromQueueParams();
    void managerOrderEndsByTimeout();
    void handlerClearingListInsideTick();
    void searchRouteOncePerPeer();
    void fullListSaidOnce();
    void sendOrdersSkipsFoldedQueries();
    void sendsToCheckedDevicesOnly();
};

void TstTrx::defaults()
{
    TTrx trx;
    QCOMPARE(trx.tmrSend().interval(), 1000);
    QVERIFY(trx.tmrSend().isActive());
    QCOMPARE(trx.iReSendNum(), 3);
    // New parameters take effect at once and leave the timer running, which is why tests that call
    // this on the recording transceiver stop the timer again.
    trx.SetQueueParams(250, 5);
    QCOMPARE(trx.tmrSend().interval(), 250);
    QCOMPARE(trx.iReSendNum(), 5);
    QVERIFY(trx.tmrSend().isActive());
}

// Sent at the first tick, resent at the second to fourth, timed out at the
// fifth, reported at the sixth; the orders behind it are dropped with it.
void TstTrx::unansweredOrderTimeline()
{
    TRecordingTrx trx;
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("VER"));
    TQueryOrder *next = d->Orders().AddQuery(QStringLiteral("MAC"));
    d->Queue().push_back(q);
    d->Queue().push_back(next);
    QList<TQueryOrder *> reported;
    trx.RegisterOnRcvQuery([&](TDevice *dev, TQueryOrder *o) {
        QCOMPARE(dev, d);
        reported << o;
    });
    // One send and three resends make four. The fifth tick only changes the status, and the sixth
    // reports the order and empties the queue.
    const QList<int> sentAfterTick{1, 2, 3, 4, 4, 4};
    const QList<TOrderStatus> statusAfterTick{osWaitResult, osWaitResult,      osWaitResult,
                                              osWaitResult, osRequestTimedOut, osRequestTimedOut};
    for (int t = 0; t < 6; ++t) {
        trx.Tick();
        QCOMPARE(trx.Sent.size(), sentAfterTick.at(t));
        QCOMPARE(q->OrderStatus(), statusAfterTick.at(t));
        QCOMPARE(reported.size(), t == 5 ? 1 : 0);
    }
    for (const auto &s : std::as_const(trx.Sent))
        QCOMPARE(s.Text, QStringLiteral("AT+VER\r\n"));
    QCOMPARE(reported.first(), q);
    QVERIFY(d->Queue().empty());
    QCOMPARE(d->Orders().Count(), 2); // dropped from the queue, not freed
    // One more tick sends nothing, which shows that the MAC order was dropped and not merely
    // delayed.
    trx.Tick();
    QCOMPARE(trx.Sent.size(), 4);
}

void TstTrx::successMovesToNextOrder()
{
    TRecordingTrx trx;
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("VER"));
    // The query needs a parameter to receive the 1.2.0 of the reply.
    q->Params().Add();
    TSaveOrder *s = d->Orders().AddSave(QStringLiteral("NAME"), QStringLiteral("hall"));
    d->Queue().push_back(q);
    d->Queue().push_back(s);
    QStringList events;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        events << QStringLiteral("query %1 %2").arg(int(o->OrderStatus())).arg(o->Params().sParamsQueried());
    });
    trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) {
        events << QStringLiteral("save %1").arg(int(o->OrderStatus()));
    });
    trx.Tick();
    QCOMPARE(trx.Sent.size(), 1);
    trx.PerformParseOrder(d, QStringLiteral("AT+VER\r\n\r\n+OK=1.2.0\r\n"));
    // The reply ran the tick at once: the save order is out without a wait.
    QCOMPARE(trx.Sent.size(), 2);
    QCOMPARE(trx.Sent.last().Text, QStringLiteral("AT+NAME=hall\r\n"));
    // The finished query has left the queue, so the order now waiting is the one at the front.
    QCOMPARE(d->Queue().front(), s);
    trx.PerformParseOrder(d, QStringLiteral("AT+NAME=hall\r\n\r\n+OK\r\n"));
    QVERIFY(d->Queue().empty());
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separate arguments of QCOMPARE.
    QCOMPARE(events, (QStringList{QStringLiteral("query %1 1.2.0").arg(int(osSuccess)),
                                  QStringLiteral("save %1").arg(int(osSuccess))}));
}

void TstTrx::failureDropsTheQueue()
{
    TRecordingTrx trx;
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    TSaveOrder *s = d->Orders().AddSave(QStringLiteral("NAME"), QStringLiteral("x"));
    d->Queue().push_back(s);
    d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("VER")));
    int saves = 0;
    trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) {
        QCOMPARE(o->OrderStatus(), osFailure);
        ++saves;
    });
    trx.Tick();
    // The error comes without an echo and is still credited to the waiting order.
    trx.PerformParseOrder(d, QStringLiteral("+ERR=-4\r\n"));
    QCOMPARE(saves, 1);
    QVERIFY(d->Queue().empty());
    // Only the save order went out; the query behind it was dropped unsent.
    QCOMPARE(trx.Sent.size(), 1);
}

void TstTrx::bareEchoKeepsWaiting()
{
    TRecordingTrx trx;
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("VER"));
    d->Queue().push_back(q);
    int events = 0;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++events; });
    trx.Tick();
    trx.PerformParseOrder(d, QStringLiteral("AT+VER\r\n"));
    QCOMPARE(events, 0);
    QCOMPARE(q->OrderStatus(), osWaitResult);
    // An echo does not stop the resends: the next tick repeats the order as if nothing had
    // arrived.
    trx.Tick();
    QCOMPARE(trx.Sent.size(), 2); // resent
}

void TstTrx::resendCountFromQueueParams()
{
    TRecordingTrx trx;
    // With no resends the first tick sends and the second already times the order out.
    trx.SetQueueParams(1000, 0);
    trx.tmrSend().stop();
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("VER"));
    d->Queue().push_back(q);
    trx.Tick();
    trx.Tick();
    QCOMPARE(trx.Sent.size(), 1);
    QCOMPARE(q->OrderStatus(), osRequestTimedOut);
}

void TstTrx::managerOrderEndsByTimeout()
{
    TRecordingTrx trx;
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    TManagerOrder *m = d->Orders().AddManager(QStringLiteral("Z"));
    d->Queue().push_back(m);
    trx.Tick();
    trx.PerformParseOrder(d, QStringLiteral("AT+Z\r\n\r\n+OK\r\n"));
    QCOMPARE(m->OrderStatus(), osWaitResult); // its reply is not judged
    QCOMPARE(m->sNewRcv(), QStringLiteral("+OK"));
    // Three resends, the time-out and the final drop take five more ticks after the first send.
    for (int i = 0; i < 5; ++i)
        trx.Tick();
    QVERIFY(d->Queue().empty());
}

// An event handler that clears the list (as a window's new search does)
// must not leave the tick on freed devices.
void TstTrx::handlerClearingListInsideTick()
{
    TRecordingTrx trx;
    trx.SetQueueParams(1000, 0);
    trx.tmrSend().stop();
    // Two devices are needed: when the handler clears the list during the first report, the tick
    // still has a second one ahead of it.
    for (int i = 0; i < 2; ++i) {
        TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(quint16(5000 + i)));
        d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("VER")));
    }
    // The handler destroys the device and the order it was called for, so neither may be touched
    // once it returns.
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { trx.Devices().Clear(); });
    trx.Tick(); // sent
    trx.Tick(); // timed out
    trx.Tick(); // reported: the handler clears
    QCOMPARE(trx.Devices().Count(), 0);
}

void TstTrx::searchRouteOncePerPeer()
{
    TRecordingTrx trx;
    QList<TDevice *> found;
    trx.RegisterOnNewDev([&](TDevice *d) { found << d; });
    trx.PerformParseSearch(Reply(1), Peer(48899));
    trx.PerformParseSearch(QStringLiteral("garbage"), Peer(48899));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->DsName, QStringLiteral("IO-1"));
    // A later registration replaces the earlier handler.
    int second = 0;
    trx.RegisterOnNewDev([&](TDevice *) { ++second; });
    // The same address with another port is a new peer and gives a second device.
    trx.PerformParseSearch(Reply(2), Peer(48900));
    QCOMPARE(found.size(), 1);
    QCOMPARE(second, 1);
    QCOMPARE(trx.Devices().Count(), 2);
}

void TstTrx::fullListSaidOnce()
{
    TRecordingTrx trx;
    // Each reply has a port of its own, so none is dropped as a repeat and the 50 beyond the limit
    // all meet a full list. The ports start at 1 and have to fit 16 bits, so cMaxDevices + 50 must
    // not exceed 65535.
    for (int i = 0; i < TDevices::cMaxDevices + 50; ++i)
        trx.PerformParseSearch(Reply(i), Peer(quint16(1 + i)));
    QCOMPARE(trx.Devices().Count(), TDevices::cMaxDevices);
    QCOMPARE(trx.FullCount, 1);
    trx.Devices().Clear();
    trx.PerformParseSearch(Reply(1), Peer(1));
    // One device is already listed, so the first cMaxDevices - 1 replies fill the list and the
    // last six find it full, which is reported once.
    for (int i = 0; i < TDevices::cMaxDevices + 5; ++i)
        trx.PerformParseSearch(Reply(i), Peer(quint16(2 + i)));
    QCOMPARE(trx.FullCount, 2); // said again for the next fill
}

void TstTrx::sendOrdersSkipsFoldedQueries()
{
    TRecordingTrx trx;
    TDevice *d = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "IO", "1", Peer(48899));
    // A list of its own, not the device's: SendOrdersToDev sends orders the device does not hold.
    TOrders orders;
    orders.AddQuery(QStringLiteral("FOLDED"));
    // The flag matters for queries only: the save and manager orders below leave it alone and are
    // sent all the same.
    orders.AddQuery(QStringLiteral("OPEN"))->bExpand = true;
    orders.AddSave(QStringLiteral("NAME"), QStringLiteral("x"));
    orders.AddManager(QStringLiteral("Z"));
    trx.SendOrdersToDev(d, orders, 1, 1000);
    QStringList texts;
    for (const auto &s : std::as_const(trx.Sent))
        texts << s.Text;
    QCOMPARE(texts, (QStringList{"AT+OPEN\r\n", "AT+NAME=x\r\n", "AT+Z\r\n"}));
    // These sends bypass the queue, so the orders do not start to wait for a reply.
    for (int i = 0; i < orders.Count(); ++i)
        QCOMPARE(orders.Items(i)->OrderStatus(), osUnExecuted); // plain sends
    // A null device is accepted and sends nothing.
    trx.SendStrToDev(nullptr, QStringLiteral("x"));
    QCOMPARE(trx.Sent.size(), 3);
}

void TstTrx::sendsToCheckedDevicesOnly()
{
    TRecordingTrx trx;
    TDevice *a = trx.Devices().AddEx("10.0.0.7", "D8B04CFC0A1B", "A", "1", Peer(1));
    TDevice *b = trx.Devices().AddEx("10.0.0.8", "D8B04CFC0A1C", "B", "2", Peer(2));
    TDevice *c = trx.Devices().AddEx("10.0.0.9", "D8B04CFC0A1D", "C", "3", Peer(3));
    // The unchecked device stands between the two checked ones, so a loop that stops at the first
    // unchecked device would miss the third.
    Q_UNUSED(b);
    a->DbChecked = true;
    c->DbChecked = true;
    trx.SendStrToDevs(QStringLiteral("AT+VER\r\n"));
    QCOMPARE(trx.Sent.size(), 2);
    QCOMPARE(trx.Sent.at(0).Dev, a);
    QCOMPARE(trx.Sent.at(1).Dev, c);
}

QTEST_GUILESS_MAIN(TstTrx)
#include "tst_trx.moc"
