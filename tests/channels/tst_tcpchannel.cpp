// The TCP channel against a scripted peer on loopback: openings, errors and
// their numbers, and what a misbehaving peer does to the engine's requests.

#include "uLoopback.h"
#include "uTcpEngineRig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a frame literal may hold spaces
// or be split into several strings.
QByteArray hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s));
}

// The 485 row's two registers: 9600 baud, EVEN, 8, 1.
const QByteArray c485Answer = AppendCrc(hex("010304" "0025801B"));
// The grid texts expected once c485Answer has been decoded. The two constants must change
// together, since the tests send one and compare with the other.
const QStringList c485Values{QStringLiteral("9600"), QStringLiteral("EVEN"), QStringLiteral("8"),
                             QStringLiteral("1")};
const QString c485Row = QStringLiteral("cxMultiEditorRow485Param");

// A peer on 127.0.0.1 that cuts requests (reads and single writes: 8 bytes;
// 0x10: by its byte count) and hands each to a script.
class TScriptPeer : public QObject
{
public:
    using TScript = std::function<void(TScriptPeer &, const QByteArray &request)>;
    QTcpServer server;
    // The connection accepted last, null until the first one. The server owns the sockets it hands
    // out, so the peer does not delete them.
    QTcpSocket *client = nullptr;
    int connections = 0;
    // Whole requests in order of arrival. Each is appended before the script runs, so a script
    // handling the first request already sees a size of 1.
    QList<QByteArray> requests;
    // May be left empty; requests are then recorded but not answered.
    TScript script;

    TScriptPeer()
    {
        // Port 0 lets the system pick a free port, so tests do not collide over a fixed number;
        // port() tells which one it was.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained until it returns null.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                client = s;
                // The lambda keeps its own socket pointer, so bytes are read from the socket that
                // signalled even after client has moved on to a newer connection.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    void write(const QByteArray &b)
    {
        // Writing before anyone has connected does nothing.
        if (client) {
            client->write(b);
            // Pushes the bytes out now instead of when the event loop next runs, which keeps parts
            // written at different times apart.
            client->flush();
        }
    }

private:
    QByteArray FBuf;
    // TCP keeps no message boundaries: one readyRead may bring half a request or several. Bytes
    // gather in FBuf, the loop cuts off every whole request, and a remainder waits for the next
    // call.
    void onRead(QTcpSocket *s)
    {
        FBuf += s->readAll();
        for (;;) {
            // Byte 6 is read below as the byte count of a 0x10 request, so at least 7 bytes must
            // be there first.
            if (FBuf.size() < 7)
                return;
            // A 0x10 request has 7 bytes up to and including its count, then the data, then 2 of
            // CRC. Two registers give a count of 4 and a length of 9 + 4 = 13. The quint8 casts
            // keep bytes above 0x7F from turning negative.
            const int len = quint8(FBuf[1]) == 0x10 ? 9 + quint8(FBuf[6]) : 8;
            if (FBuf.size() < len)
                return;
            const QByteArray req = FBuf.left(len);
            FBuf.remove(0, len);
            requests << req;
            if (script)
                script(*this, req);
        }
    }
};

// A port nobody listens on.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // The number has to be read before close(), because a server that is not listening reports
    // port 0.
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. Tests that open a channel build their own peer or listener and rig, so no
// connection or count carries over.
class TstTcpChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizeIPv4_data();
    void normalizeIPv4();
    void winSockNumbers_data();
    void winSockNumbers();
    void listDevIdAsAddress_data();
    void listDevIdAsAddress();

    void connectsLogsHintAndReads();
    void refusedEmptiesQueueAndWarns();
    void silentHostEndsAfterLimit();
    void reopeningSameHostKeepsAttempt();
    void newChoiceAbortsAttemptUnderWay();
    void unusableHostsAreNeverConnected_data();
    void unusableHostsAreNeverConnected();
    void peerCloseIsADisconnect();
    void peerResetIsAnError();
    void peerClosesMidAnswer();
    void readWithoutAddressIsRefused();

    void misbehavingPeer_data();
    void misbehavingPeer();
    void gluedCopyDoesNotAnswerNextRequest();
    void framesCarryNoHeader();
};

void TstTcpChannel::normalizeIPv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dotted"); // empty: refused
    QTest::newRow("plain") << "192.168.1.20" << "192.168.1.20";
    // Read as octal, as some address parsers do, 010 would become 8; the expected 10 pins decimal
    // reading.
    QTest::newRow("leading zeros are decimal") << "010.1.1.1" << "10.1.1.1";
    QTest::newRow("padded loopback") << "127.000.000.001" << "127.0.0.1";
    // A leading $ marks a hex part: $C0 is 12 * 16 + 0 = 192.
    QTest::newRow("hex part") << "$C0.168.1.1" << "192.168.1.1";
    QTest::newRow("any address") << "0.0.0.0" << "";
    QTest::newRow("three parts") << "192.168.1" << "";
    QTest::newRow("part too big") << "192.168.1.256" << "";
    QTest::newRow("negative part") << "1.-2.3.4" << "";
    QTest::newRow("name") << "localhost" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("trailing text") << "1.2.3.4x" << "";
}

void TstTcpChannel::normalizeIPv4()
{
    QFETCH(QString, text);
    QFETCH(QString, dotted);
    QString out;
    // The return value must be true exactly when the row names a result. For refused rows the
    // content of out is left unchecked.
    QCOMPARE(TTcpChannel::NormalizeIPv4(text, out), !dotted.isEmpty());
    if (!dotted.isEmpty())
        QCOMPARE(out, dotted);
}

void TstTcpChannel::winSockNumbers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError)
                             << "Connection refused" << 10061;
    // An empty text shows that the number follows from the error code alone.
    QTest::newRow("timed out") << int(QAbstractSocket::SocketTimeoutError) << "" << 10060;
    QTest::newRow("host not found") << int(QAbstractSocket::HostNotFoundError) << "" << 11001;
    // NetworkError covers several causes, so here the number depends on the message text: the same
    // code gives 10065, 10051 or 10054 in these rows.
    QTest::newRow("host unreachable") << int(QAbstractSocket::NetworkError) << "Host unreachable"
                                      << 10065;
    QTest::newRow("network unreachable")
        << int(QAbstractSocket::NetworkError) << "Network unreachable" << 10051;
    // 0 means no error, which fits peerCloseIsADisconnect, where an orderly close raises no
    // warning.
    QTest::newRow("orderly close") << int(QAbstractSocket::RemoteHostClosedError)
                                   << "The remote host closed the connection" << 0;
    QTest::newRow("reset") << int(QAbstractSocket::NetworkError) << "Connection reset by peer"
                           << 10054;
}

void TstTcpChannel::winSockNumbers()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(TTcpChannel::WinSockError(QAbstractSocket::SocketError(error), text), code);
}

void TstTcpChannel::listDevIdAsAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("devId");
    QTest::newRow("5") << "5" << 5;
    // 253 is the highest address accepted here; 254 already gives 0, the result for every text
    // that is not a usable address.
    QTest::newRow("253") << "253" << 253;
    // Hex with a $ prefix: 1 * 16 + 15 = 31.
    QTest::newRow("hex") << "$1F" << 31;
    QTest::newRow("0 is broadcast") << "0" << 0;
    QTest::newRow("254") << "254" << 0;
    QTest::newRow("256 wraps to broadcast") << "256" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("not a number") << "V1.2" << 0;
}

void TstTcpChannel::listDevIdAsAddress()
{
    QFETCH(QString, text);
    QFETCH(int, devId);
    QCOMPARE(TTcpChannel::NetDevIdFromText(text), devId);
}

void TstTcpChannel::connectsLogsHintAndReads()
{
    TScriptPeer peer;
    peer.script = [](TScriptPeer &p, const QByteArray &) { p.write(c485Answer); };
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(!rig.tcp->IsOpen());
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    QVERIFY(rig.Logged(QStringLiteral("已连接:127.0.0.1")));
    QVERIFY(rig.ReadRow(c485Row));
    QCOMPARE(rig.answered, 1);
    QCOMPARE(rig.grid.row(c485Row)->values, c485Values);
    QVERIFY(rig.warnings().isEmpty());
}

void TstTcpChannel::refusedEmptiesQueueAndWarns()
{
    TTcpEngineRig rig(11, 1, closedPort());
    // Queued before connecting, so the failed opening has one request to drop.
    QVERIFY(rig.QueueRow(c485Row));
    QVERIFY(!rig.Connect(QStringLiteral("127.0.0.1")));
    QCOMPARE(rig.warnings(), QStringList{QStringLiteral("错误:10061")});
    QVERIFY(rig.engine->IsIdle());
    QCOMPARE(rig.dropped, 1);
}

void TstTcpChannel::silentHostEndsAfterLimit()
{
    TSilentListener silent;
    TTcpEngineRig rig(11, 1, silent.Port);
    rig.tcp->setConnectTimeoutMs(1000);
    rig.chosen = QStringLiteral("127.0.0.1");
    rig.tcp->OpenTcpChannel(rig.chosen);
    // The attempt must still be pending here; had it ended already, the limit would not be what is
    // tested.
    QVERIFY2(rig.tcp->IsConnecting(), "the listener answered after all");
    // The 15 s only bound the wait; the attempt should end by its own limit of 1000 ms.
    QVERIFY(SimWaitFor([&] { return !rig.tcp->IsConnecting(); }, 15000));
    QVERIFY(!rig.tcp->IsOpen());
    QCOMPARE(rig.warnings(), QStringList{QStringLiteral("错误:10060")});
}

void TstTcpChannel::reopeningSameHostKeepsAttempt()
{
    TSilentListener silent;
    TTcpEngineRig rig(11, 1, silent.Port);
    rig.tcp->setConnectTimeoutMs(1500);
    rig.tcp->setOpenWaitMs(0);
    QElapsedTimer t;
    t.start();
    rig.tcp->OpenTcpChannel(QStringLiteral("127.0.0.1"));
    // As refresh ticks and sends would: the attempt is neither restarted
    // nor given a new limit.
    while (rig.tcp->IsConnecting() && t.elapsed() < 6000) {
        // If each call restarted the attempt, the 1500 ms limit would never run out between calls
        // 200 ms apart, and the loop would run on to its 6 s bound.
        rig.tcp->OpenTcpChannel(QStringLiteral("127.0.0.1"));
        SimSpin(200);
    }
    // Twice the limit leaves room for a slow machine, yet fails if the attempt was given a new
    // limit again and again.
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(rig.warnings(), QStringList{QStringLiteral("错误:10060")});
}

void TstTcpChannel::newChoiceAbortsAttemptUnderWay()
{
    TSilentListener silent;
    TScriptPeer peer;
    TTcpEngineRig rig(11, 1, silent.Port);
    rig.tcp->setOpenWaitMs(0);
    rig.tcp->OpenTcpChannel(QStringLiteral("127.0.0.1"));
    QVERIFY(rig.tcp->IsConnecting());
    // The host stays the same and only the port changes, so a changed port alone must count as a
    // new choice and not as a reopening of the same one.
    rig.values.NETPort = peer.port();
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    // Gives a late error from the aborted attempt time to show up as a warning before none is
    // asserted.
    SimSpin(100);
    QVERIFY2(rig.warnings().isEmpty(), qPrintable(rig.warnings().join('|')));
    QCOMPARE(peer.connections, 1);
}

void TstTcpChannel::unusableHostsAreNeverConnected_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << "";
    QTest::newRow("any address") << "0.0.0.0";
    QTest::newRow("three parts") << "127.0.1";
    // This name normally resolves to loopback, so zero connections means it was refused and not
    // merely unreachable.
    QTest::newRow("name") << "localhost";
}

void TstTcpChannel::unusableHostsAreNeverConnected()
{
    QFETCH(QString, host);
    TScriptPeer peer;
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(!rig.tcp->OpenTcpChannel(host));
    QVERIFY(!rig.tcp->IsConnecting());
    // Lets the event loop run, since a connection made by mistake would only be counted once the
    // peer's signal is delivered.
    SimSpin(100);
    QCOMPARE(peer.connections, 0);
}

void TstTcpChannel::peerCloseIsADisconnect()
{
    TScriptPeer peer;
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    // Compared with a count taken after connecting, so disconnects signalled earlier do not
    // satisfy the wait.
    const int before = rig.disconnects;
    peer.client->disconnectFromHost();
    QVERIFY(SimWaitFor([&] { return !rig.tcp->IsOpen(); }, 5000));
    QVERIFY(SimWaitFor([&] { return rig.disconnects > before; }, 5000));
    QVERIFY(rig.warnings().isEmpty());
}

void TstTcpChannel::peerResetIsAnError()
{
    TScriptPeer peer;
    peer.script = [](TScriptPeer &p, const QByteArray &) {
        // Linger switched on with a time of 0 makes closing the socket discard it with an RST
        // instead of the usual FIN.
        const linger hard{1, 0};
        ::setsockopt(int(p.client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        p.client->abort(); // RST, not FIN
    };
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    // ReadRow succeeds although the request is dropped, so its result does not mean that an answer
    // came; the counters tell that.
    QVERIFY(rig.ReadRow(c485Row, 10000));
    QVERIFY(!rig.tcp->IsOpen());
    QCOMPARE(rig.dropped, 1);
    QCOMPARE(rig.warnings(), QStringList{QStringLiteral("错误:10054")});
}

void TstTcpChannel::peerClosesMidAnswer()
{
    TScriptPeer peer;
    peer.script = [](TScriptPeer &p, const QByteArray &) {
        // 4 of the answer's 9 bytes: address, function, byte count and the first data byte, so no
        // whole frame can be cut from it.
        p.write(c485Answer.left(4));
        p.client->disconnectFromHost();
    };
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    QVERIFY(rig.QueueRow(c485Row));
    // The second request is still waiting when the connection ends; both must be dropped, hence
    // the 2 below.
    QVERIFY(rig.QueueRow(c485Row));
    rig.engine->TimerSendTimer();
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.answered, 0);
    QCOMPARE(rig.dropped, 2);
    QVERIFY(rig.grid.row(c485Row)->values != c485Values);
    // The next command opens the connection again and is answered.
    peer.script = [](TScriptPeer &p, const QByteArray &req) { p.write(req); };
    // The failure must leave the channel closed, otherwise the command below would not prove that
    // it opens the connection itself.
    QVERIFY(!rig.tcp->IsOpen());
    rig.engine->RunCommand(dcRestart);
    QVERIFY(rig.tcp->IsOpen());
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.answered, 1);
    QCOMPARE(peer.connections, 2);
}

void TstTcpChannel::readWithoutAddressIsRefused()
{
    TScriptPeer peer;
    TTcpEngineRig rig(11, 0, peer.port());
    // Connected first, so the refusal can only come from the missing address.
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    rig.engine->ReadAll();
    QVERIFY(rig.engine->IsIdle());
    QVERIFY(rig.warnings().contains(QStringLiteral("请先选择设备ID")));
    SimSpin(50);
    // Refused before sending: the peer is connected but has received nothing.
    QVERIFY(peer.requests.isEmpty());
    // Nothing chosen and no address: refused before any opening.
    rig.tcp->Close();
    rig.chosen.clear();
    rig.engine->ReadAll();
    QVERIFY(rig.warnings().contains(QStringLiteral("设备未连接，请先搜索设备")));
    QCOMPARE(peer.connections, 1);
}

void TstTcpChannel::misbehavingPeer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("firstAnswered");
    QTest::addColumn<bool>("corrupt"); // bytes reported as dropped
    QTest::newRow("byte by byte") << "bytes" << true << false;
    QTest::newRow("split with a pause") << "pause" << true << false;
    // Both flags are true: the noise is reported as dropped and the answer behind it is still
    // found.
    QTest::newRow("noise before the answer") << "noise" << true << true;
    QTest::newRow("garbage only") << "garbage" << false << true;
    QTest::newRow("1 MiB flood") << "flood" << false << true;
    QTest::newRow("never answers") << "silent" << false << false;
}

void TstTcpChannel::misbehavingPeer()
{
    QFETCH(QString, mode);
    QFETCH(bool, firstAnswered);
    QFETCH(bool, corrupt);
    TScriptPeer peer;
    peer.script = [mode](TScriptPeer &p, const QByteArray &) {
        // The current request is already in the list, so the first one sees a size of 1 and gets
        // the row's misbehaviour. In silent mode no branch matches and nothing is sent.
        if (p.requests.size() > 1) {
            p.write(c485Answer); // the next request: answered properly
            return;
        }
        if (mode == QLatin1String("bytes")) {
            for (int i = 0; i < c485Answer.size(); ++i)
                QTimer::singleShot(2 * i, &p, [&p, i] { p.write(c485Answer.mid(i, 1)); });
        } else if (mode == QLatin1String("pause")) {
            // 5 bytes now and the other 4 after 60 ms; the channel has to hold the first part
            // across the pause.
            p.write(c485Answer.left(5));
            QTimer::singleShot(60, &p, [&p] { p.write(c485Answer.mid(5)); });
        } else if (mode == QLatin1String("noise")) {
            // The noise ends in 01 03, the same two bytes the answer begins with, so settling on
            // the first match would miss the real start.
            p.write(hex("00FF0103") + c485Answer);
        } else if (mode == QLatin1String("garbage")) {
            p.write(hex("DEADBEEF0102030405060708"));
        } else if (mode == QLatin1String("flood")) {
            QByteArray flood(1 << 20, '\0');
            // A fixed pattern, so each run sends the same bytes: 7, 138, then 269 & 0xFF = 13, and
            // so on.
            for (int i = 0; i < flood.size(); ++i)
                flood[i] = char((i * 131 + 7) & 0xFF);
            p.write(flood);
        }
    };
    TTcpEngineRig rig(11, 1, peer.port());
    // Attached before the first request, since a spy records only signals emitted after it was
    // made.
    QSignalSpy dropped(rig.tcp.get(), &TTcpChannel::OnRcvCorrupt);
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    QVERIFY(rig.ReadRow(c485Row, 20000));
    QCOMPARE(!dropped.isEmpty(), corrupt);
    for (const QList<QVariant> &d : dropped) // what is reported stays bounded
        QVERIFY(d.at(0).toByteArray().size() <= TRtuStreamCutter::cMaxDroppedKept);
    QCOMPARE(rig.answered, firstAnswered ? 1 : 0);
    QCOMPARE(rig.timedOut, firstAnswered ? 0 : 1);
    // Whatever came before, the next request works over the same connection.
    rig.grid.setValues(c485Row, {});
    QVERIFY(rig.ReadRow(c485Row, 20000));
    QCOMPARE(rig.grid.row(c485Row)->values, c485Values);
    QVERIFY(rig.tcp->IsOpen());
    // Still the first connection: bad bytes or silence must not be cured by reconnecting.
    QCOMPARE(peer.connections, 1);
    QCOMPARE(rig.mismatched, 0);
}

void TstTcpChannel::gluedCopyDoesNotAnswerNextRequest()
{
    // The first read is answered twice in one write; the second read is
    // never answered. Taken as the second's answer, the copy would hide the
    // silence.
    TScriptPeer peer;
    peer.script = [](TScriptPeer &p, const QByteArray &) {
        // Both copies go out in one write, so the second is normally already received when the
        // next request leaves.
        if (p.requests.size() == 1)
            p.write(c485Answer + c485Answer);
    };
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    QVERIFY(rig.QueueRow(c485Row));
    QVERIFY(rig.QueueRow(c485Row));
    rig.engine->TimerSendTimer();
    QVERIFY(rig.WaitIdle(20000));
    // Shows that the second request was really sent, so its timeout is due to the peer's silence.
    QCOMPARE(peer.requests.size(), 2);
    QCOMPARE(rig.answered, 1);
    QCOMPARE(rig.timedOut, 1);
}

void TstTcpChannel::framesCarryNoHeader()
{
    TScriptPeer peer;
    TTcpEngineRig rig(11, 1, peer.port());
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    rig.engine->RunCommand(dcRestart); // 179 := 0001
    QVERIFY(SimWaitFor([&] { return !peer.requests.isEmpty(); }, 5000));
    // The request is the bare RTU frame: address 01, function 06, register 00B3 (11 * 16 + 3 =
    // 179), value 0001 and the CRC, 8 bytes in all. A Modbus TCP header in front would shift these
    // bytes and fail the comparison.
    QCOMPARE(peer.requests.first(), AppendCrc(hex("010600B30001")));
    QVERIFY(rig.Logged(QStringLiteral("01 06 00 B3 00 01 ")));
}

// Runs the tests under a QCoreApplication, which gives sockets and timers their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TstTcpChannel)
#include "tst_tcpchannel.moc"
