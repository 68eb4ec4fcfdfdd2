// The UDP transceiver on loopback: replies become devices once per peer, AT
// orders go to the device's peer through its binding and their replies come
// back through the order route; hostile datagrams are dropped or listed
// literally with memory bounded. The broadcast itself is left to the lab.
#include "uAppValues.h"
#include "uRecordingSink.h"
#include "uUdpTrx.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <net/if.h>

#include <memory>
#include <vector>

namespace {

// Lets the system pick a port by binding to 0 and closes the socket on return. Nothing holds the
// port after that, so the rig has to bind it itself, and its tests check that Bind succeeded.
quint16 FreePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress);
    return s.localPort();
}

// Waits by running the event loop in 5 ms slices, because the sockets and timers under test live
// in this same thread and would stand still in a plain sleep. The condition is asked once more
// after the time limit, so a result from the last slice still counts.
bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// A transceiver wired up for loopback. Values and sink are declared before the transceiver, so
// they are built first and destroyed after it, as it is given both of them.
struct TTrxRig
{
    TAppValues values;
    TRecordingSink sink;
    TUdpTrx trx{values};
    QList<TDevice *> found;
    quint16 port = FreePort();

    TTrxRig()
    {
        trx.CreatLogCtrl(&sink);
        // "lo" is the loopback interface's name on Linux; if_nametoindex returns 0 when there is
        // no such interface.
        const int lo = int(if_nametoindex("lo"));
        // Replaces the machine's own address list by loopback, so the bindings do not depend on
        // which networks the host has.
        trx.UdpSvr().SetLocalAddrSource(
            [lo] { return QList<TUdpSvr::TLocalAddr>{{QStringLiteral("127.0.0.1"), lo}}; });
        trx.setSearchPort(port);
        trx.RegisterOnNewDev([this](TDevice *d) { found << d; });
    }
    // Kept out of the constructor so that a test can set its queue parameters first and check the
    // result with QVERIFY.
    bool Bind() { return trx.UdpSvr().F5Bindings(port); }
};

// A controller on loopback: its own socket, answering what the test says.
struct TFakeController
{
    QUdpSocket sock;
    explicit TFakeController(const QString &ip = QStringLiteral("127.0.0.5"))
    {
        sock.bind(QHostAddress(ip), 0);
    }
    void Send(const QByteArray &d, quint16 port)
    {
        sock.writeDatagram(d, QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    // Returns one datagram, or an empty array when none came in time, so that a missing send fails
    // the comparison and does not hang the test.
    QByteArray Next(int ms = 10000)
    {
        WaitFor([&] { return sock.hasPendingDatagrams(); }, ms);
        return sock.hasPendingDatagrams() ? sock.receiveDatagram().data() : QByteArray();
    }
};

} // namespace

// Runs the transceiver over real sockets with its timer going. A fake controller sends a search
// reply, the rig collects the device it produces, orders are pushed on that device's queue, and
// the controller reads them and answers. As timing is real, the tests wait for conditions and do
// not count ticks.
class TstUdpTrx : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsAndParams();
    void searchPortText_data();
    void searchPortText();
    void replyListedOncePerPeer();
    void atOrderAnswered();
    void atOrderRefusedAndTimedOut();
    void hostileDatagrams();
    void floodKeepsMemoryBounded();
    void currentDeviceForgottenWithList();
};

void TstUdpTrx::defaultsAndParams()
{
    TAppValues values;
    TUdpTrx trx(values);
    QCOMPARE(trx.sSearchWord(), QStringLiteral("NET-IO"));
    QCOMPARE(trx.iSearchPort(), quint16(48899));
    QCOMPARE(trx.tmrSend().interval(), 1000);
    // Nothing has been bound yet, so the transceiver is not active.
    QVERIFY(!trx.GetIsActive());
    TrUdpTrxParam p;
    p._sSearchWord = QStringLiteral("FIND-ME");
    p._iSearchPort = 40000;
    p._iBindPort = 1234;
    trx.SetTrxParam(&p);
    QCOMPARE(trx.sSearchWord(), QStringLiteral("FIND-ME"));
    QCOMPARE(trx.iSearchPort(), quint16(40000));
    // A null parameter set is ignored, and the earlier values stay.
    trx.SetTrxParam(nullptr);
    QCOMPARE(trx.iSearchPort(), quint16(40000));
}

void TstUdpTrx::searchPortText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("48899") << "48899" << 48899;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("65535") << "65535" << 65535;
    // Zero parses as a number but is no usable port, so it falls back to 48899 just like 65536, -1
    // and plain words.
    QTest::newRow("0") << "0" << 48899;
    QTest::newRow("65536") << "65536" << 48899;
    QTest::newRow("-1") << "-1" << 48899;
    QTest::newRow("word") << "port" << 48899;
    QTest::newRow("empty") << "" << 48899;
}

void TstUdpTrx::searchPortText()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(int(SearchPortFromText(text)), port);
}

void TstUdpTrx::replyListedOncePerPeer()
{
    TTrxRig rig;
    QVERIFY(rig.Bind());
    TFakeController a;
    TFakeController b; // the same host answering from a second port
    a.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3\r\n", rig.port);
    QVERIFY(WaitFor([&] { return rig.found.size() == 1; }));
    a.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3\r\n", rig.port); // again: ignored
    b.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3\r\n", rig.port); // second port: listed
    QVERIFY(WaitFor([&] { return rig.found.size() == 2; }));
    // The wait above ends as soon as two devices exist; this pause gives a wrongly listed third
    // one time to appear.
    QTest::qWait(50);
    QCOMPARE(rig.found.size(), 2);
    TDevice *d = rig.found.first();
    QCOMPARE(d->DsIp, QStringLiteral("127.0.0.5"));
    QCOMPARE(d->DsMac, QStringLiteral("D8B04CFC0A1B"));
    QCOMPARE(d->DsName, QStringLiteral("IO-1"));
    QCOMPARE(d->DsVer, QStringLiteral("3"));
    QCOMPARE(d->BindIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(d->BindPort(), rig.port);
    // The controller's own sending port is kept, since that is where its orders have to go.
    QCOMPARE(d->BindPeerPort(), a.sock.localPort());
    QCOMPARE(d->BindIndex(), 0);
    // After a clear the same controller is new again.
    rig.trx.Devices().Clear();
    // The collected pointers belong to devices that went with the list, so they are discarded
    // before new ones are gathered.
    rig.found.clear();
    a.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3", rig.port);
    QVERIFY(WaitFor([&] { return rig.found.size() == 1; }));
}

void TstUdpTrx::atOrderAnswered()
{
    TTrxRig rig;
    // With a tick of 100 ms and three resends, an order times out about 400 ms after its first
    // send.
    rig.trx.SetQueueParams(100, 3);
    QVERIFY(rig.Bind());
    TFakeController c;
    c.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3", rig.port);
    QVERIFY(WaitFor([&] { return rig.found.size() == 1; }));
    TDevice *d = rig.found.first();
    TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("VER"));
    q->Params().Add();
    TSaveOrder *s = d->Orders().AddSave(QStringLiteral("NAME"), QStringLiteral("hall"));
    d->Queue().push_back(q);
    d->Queue().push_back(s);
    QList<TOrderStatus> outcomes;
    rig.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) { outcomes << o->OrderStatus(); });
    rig.trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) { outcomes << o->OrderStatus(); });

    QCOMPARE(c.Next(), QByteArray("AT+VER\r\n"));
    c.Send("AT+VER\r\n", rig.port); // the echo alone: still waiting
    c.Send("AT+VER\r\n\r\n+OK=1.4.2\r\n", rig.port);
    // The next datagram has to be the save order, so the test must answer the query within one
    // tick, before a resend of AT+VER is due.
    QCOMPARE(c.Next(), QByteArray("AT+NAME=hall\r\n"));
    c.Send("AT+NAME=hall\r\n\r\n+OK\r\n", rig.port);
    QVERIFY(WaitFor([&] { return outcomes.size() == 2; }));
    QCOMPARE(outcomes, (QList<TOrderStatus>{osSuccess, osSuccess}));
    QCOMPARE(q->Params().sParamsQueried(), QStringLiteral("1.4.2"));
    QVERIFY(d->Queue().empty());
    // The search parser never saw the AT replies: still one device.
    QCOMPARE(rig.trx.Devices().Count(), 1);
}

void TstUdpTrx::atOrderRefusedAndTimedOut()
{
    TTrxRig rig;
    rig.trx.SetQueueParams(50, 1);
    QVERIFY(rig.Bind());
    TFakeController c;
    c.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3", rig.port);
    QVERIFY(WaitFor([&] { return rig.found.size() == 1; }));
    TDevice *d = rig.found.first();
    QList<TOrderStatus> outcomes;
    rig.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) { outcomes << o->OrderStatus(); });
    d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("BAD")));
    QCOMPARE(c.Next(), QByteArray("AT+BAD\r\n"));
    c.Send("AT+BAD\r\n\r\n+ERR=-2\r\n", rig.port);
    QVERIFY(WaitFor([&] { return outcomes.size() == 1; }));
    QCOMPARE(outcomes.first(), osFailure);

    // The refused order has left the queue, so the same device can take another one. This time the
    // controller stays silent.
    d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("MUTE")));
    QVERIFY(WaitFor([&] { return outcomes.size() == 2; }));
    QCOMPARE(outcomes.last(), osRequestTimedOut);
    int sends = 0;
    // Both sends came before the reported time-out, so the datagrams are already in the socket and
    // can be read without waiting.
    while (c.sock.hasPendingDatagrams()) {
        QCOMPARE(c.sock.receiveDatagram().data(), QByteArray("AT+MUTE\r\n"));
        ++sends;
    }
    QCOMPARE(sends, 2); // first send and one resend
}

void TstUdpTrx::hostileDatagrams()
{
    TTrxRig rig;
    QVERIFY(rig.Bind());
    // The block of 60 * 1024 commas would split into 61,441 empty fields and still fits a single
    // UDP datagram. The four NULs need the explicit length, as a C string would end at the first
    // of them.
    const QList<QByteArray> hostile{
        "127.0.0.5,D8B04CFC0A1B,IO-1", // three fields
        "127.0.0.5,D8B04CFC0A1B,IO,1,x", // five fields
        "127.0.0.5,D8-B0-4C-FC-0A-1B,IO,1",
        "127.0.0.5,D8B04CFC0A1B,IO,99999999999999999999",
        QByteArray(60 * 1024, ','),
        QByteArray("\0\0\0\0", 4),
        "NET-IO",
    };
    // Each datagram gets a sender of its own, so none can be skipped as a repeat of an earlier
    // peer. The controllers are held by pointer because a QUdpSocket can be neither copied nor
    // moved.
    std::vector<std::unique_ptr<TFakeController>> senders;
    for (const QByteArray &h : hostile) {
        senders.push_back(std::make_unique<TFakeController>());
        senders.back()->Send(h, rig.port);
    }
    // Listed literally: format specifiers, markup, NUL after the fourth field.
    TFakeController lit;
    // The NUL is appended as a character, since a literal would be cut short there.
    lit.Send(QByteArray("127.0.0.5,D8B04CFC0A1B,\"%n%s <b>\",1") + '\0' + "tail", rig.port);
    QVERIFY(WaitFor([&] { return rig.found.size() == 1; }));
    QTest::qWait(100);
    QCOMPARE(rig.found.size(), 1);
    QCOMPARE(rig.found.first()->DsName, QStringLiteral("%n%s <b>"));
    // The log shows the whole datagram including the NUL and the tail, although the parser stopped
    // reading at the NUL.
    QVERIFY(rig.sink.texts().contains(QStringLiteral("127.0.0.5,D8B04CFC0A1B,\"%n%s <b>\",1") +
                                      QChar(0) + QStringLiteral("tail")));
}

// 10,000 valid replies as fast as loopback takes them from 50 peers: no
// crash, one device per peer (the list's own bound is tested in tst_trx).
void TstUdpTrx::floodKeepsMemoryBounded()
{
    TTrxRig rig;
    rig.sink.reset();
    QVERIFY(rig.Bind());
    std::vector<std::unique_ptr<TFakeController>> peers;
    for (int i = 0; i < 50; ++i)
        peers.push_back(std::make_unique<TFakeController>());
    int sent = 0;
    for (int round = 0; round < 200; ++round) {
        for (auto &p : peers) {
            // The counter is padded to twelve hex digits, so 255 gives 0000000000ff and every
            // reply names another MAC. One device per peer therefore rests on the sender and not
            // on the MAC.
            p->Send(QStringLiteral("127.0.0.5,%1,flood,%2")
                        .arg(sent, 12, 16, QLatin1Char('0'))
                        .arg(sent)
                        .toLatin1(),
                    rig.port);
            ++sent;
        }
        // Lets the event loop run between rounds so the receiver can keep up. UDP may still drop
        // some datagrams, but one reply from each peer is enough for the result.
        QTest::qWait(1);
    }
    QVERIFY(WaitFor([&] { return rig.found.size() == 50; }));
    QTest::qWait(200);
    QCOMPARE(rig.trx.Devices().Count(), 50); // one per peer
}

void TstUdpTrx::currentDeviceForgottenWithList()
{
    TTrxRig rig;
    QVERIFY(rig.Bind());
    TFakeController c;
    c.Send("127.0.0.5,D8B04CFC0A1B,IO-1,3", rig.port);
    QVERIFY(WaitFor([&] { return rig.found.size() == 1; }));
    ISend &send = rig.trx;
    send.SetCurrentDev(rig.found.first());
    QCOMPARE(send.GetCurrentDev(), rig.found.first());
    // The current device is a pointer into this list, so clearing the list must reset it to null.
    // The pointer in rig.found is not reset and may not be used from here on.
    send.GetDevices().Clear();
    QVERIFY(!send.GetCurrentDev());
}

QTEST_GUILESS_MAIN(TstUdpTrx)
#include "tst_udptrx.moc"
