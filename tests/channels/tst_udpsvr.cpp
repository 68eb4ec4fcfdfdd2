// The search server on loopback: bindings per address (127.0.0.x here), sends
// through one binding or all, the binding a datagram came in on, log lines and
// their bounds, our own datagrams coming back, the exclusive port and its
// owner. Broadcasts are sent only in the network lab tests.
#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uPortOwner.h"
#include "uRecordingSink.h"
#include "uUdpSvr.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <net/if.h>

namespace {

// A port free at the moment (bound to 0, read back, released).
quint16 FreePort()
{
    QUdpSocket s;
    // Port 0 lets the kernel pick the number. Binding to every IPv4 address without sharing means
    // no other socket holds that port on one of the loopback addresses the rig binds later.
    s.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress);
    // The port is read before the socket is destroyed on return, which is what releases it.
    return s.localPort();
}

QList<TUdpSvr::TLocalAddr> Loopbacks(int n)
{
    const int lo = int(if_nametoindex("lo"));
    QList<TUdpSvr::TLocalAddr> out;
    for (int i = 1; i <= n; ++i)
        out.append({QStringLiteral("127.0.0.%1").arg(i), lo});
    return out;
}

// Runs the event loop in 5 ms slices until the condition holds or the time is up, so socket
// notifiers can fire meanwhile. The condition is asked again at the end, so one that turns true in
// the last slice still counts. It may be called many times and has to bear that.
bool WaitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// Message lines whose head line holds the origin, in order.
QList<TLogLine> LinesFrom(const TRecordingSink &sink, const QString &origin)
{
    QList<TLogLine> out;
    // The sink is read as pairs, a head line with the origin followed by the message text.
    // Stopping one short of the end keeps i + 1 in range when a head line is the last entry.
    for (int i = 0; i + 1 < sink.lines.size(); ++i) {
        if (sink.lines.at(i).text.contains(origin))
            out << sink.lines.at(i + 1);
    }
    return out;
}

// A server with its log sink and its received datagrams, on a port of its own. The constructor
// binds nothing; a test calls F5Bindings when it has set the rig up. values and sink are declared
// before svr, so they are destroyed after it and whatever it keeps of them stays valid.
struct TServerRig
{
    TAppValues values;
    TRecordingSink sink;
    TUdpSvr svr{values};
    QList<QPair<QByteArray, TUdpBinding>> reads;
    quint16 port = FreePort();

    explicit TServerRig(int addresses = 3)
    {
        svr.CreatLogCtrl(&sink);
        // The count is captured by value because the source is called later, when the
        // constructor's parameter is gone.
        svr.SetLocalAddrSource([addresses] { return Loopbacks(addresses); });
        // The handler keeps this, so a rig has to stay where it was built.
        svr.SetOnUDPRead([this](const QByteArray &d, const TUdpBinding &b) { reads.append({d, b}); });
    }
};

} // namespace

// The server tests each build a fresh rig, so no bindings, log lines or ports carry over from one
// to the next. Within a test the steps do build on each other.
class TstUdpSvr : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Loaded once before the tests, since portOwnerNamed compares a warning with the text of a
    // language resource.
    void initTestCase() { InitLanguageResources(); }
    void ascii_data();
    void ascii();
    void logTextBound();
    void winSockErrors();
    void bindingsAndHint();
    void sendThroughOneOrAll_data();
    void sendThroughOneOrAll();
    void receiveWithItsBinding();
    void ownDatagramsDropped();
    void unboundInterfaceLoggedNotHandedOn();
    void largeDatagramLoggedBounded();
    void portIsExclusive();
    void portOwnerNamed();
    void failingBindingLoggedOthersCarryOn();
    void inactiveSendsNothing();
    void rebindInsideReadHandler();
};

void TstUdpSvr::ascii_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("NET-IO") << "NET-IO";
    // The two UTF-8 bytes of one letter give two question marks: the replacement counts bytes, not
    // characters.
    QTest::newRow("C3 A9") << QByteArray("\xC3\xA9") << "??";
    // The length is given because a QByteArray built from a plain C string would end at the NUL.
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QStringLiteral("a") + QChar(0) + "b";
    QTest::newRow("empty") << QByteArray() << "";
}

void TstUdpSvr::ascii()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TUdpSvr::AsciiDecode(bytes), text);
    // Encoding replaces one UTF-16 unit by one question mark, so the three-character text stays
    // three bytes long. Decoding the same letter's UTF-8 bytes gives two marks, so the two
    // directions are not inverses.
    QCOMPARE(TUdpSvr::AsciiEncode(QStringLiteral("é-x")), QByteArray("?-x"));
}

void TstUdpSvr::logTextBound()
{
    const QString small(1024, QLatin1Char('a'));
    // Exactly 1024 characters is still inside the bound and comes back without a suffix.
    QCOMPARE(TUdpSvr::LogText(small, 1024), small);
    const QString big(65507, QLatin1Char('b'));
    const QString logged = TUdpSvr::LogText(big, 65507);
    // Beyond the bound the first 1024 characters stay and the size passed as the second argument
    // is appended, so the reader sees how much was cut.
    QCOMPARE(logged, QString(1024, QLatin1Char('b')) + QStringLiteral(" (65507 bytes)"));
}

// Linux errno values are turned into the WinSock numbers that the log shows. EACCES and EPERM
// share 10013, so the number cannot be mapped back to one errno.
void TstUdpSvr::winSockErrors()
{
    const QList<QPair<int, int>> table{{EADDRINUSE, 10048}, {EACCES, 10013},
                                       {EPERM, 10013},      {EADDRNOTAVAIL, 10049},
                                       {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065},
                                       {EMSGSIZE, 10040},   {EINVAL, 10022}};
    for (const auto &row : table)
        QCOMPARE(TUdpSvr::WinSockError(row.first), row.second);
}

void TstUdpSvr::bindingsAndHint()
{
    TServerRig rig;
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QVERIFY(rig.svr.Active());
    QCOMPARE(rig.svr.BindingCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.svr.Bindings().at(i).IP, QStringLiteral("127.0.0.%1").arg(i + 1));
        QCOMPARE(rig.svr.Bindings().at(i).Port, rig.port);
        QCOMPARE(rig.svr.Bindings().at(i).Index, i);
    }
    // One hint, shown as its lines: the addresses, then an empty line.
    const QString texts = rig.sink.texts().join(QLatin1Char('\n'));
    // Matching the joined text checks order and adjacency too: no other line may come between the
    // heading and the addresses.
    QVERIFY2(texts.contains(QStringLiteral("\nLocal IP:\n127.0.0.1\n127.0.0.2\n127.0.0.3\n\n")),
             qPrintable(texts));

    // Unchanged addresses and port: no rebind, no hint.
    rig.sink.reset();
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QVERIFY(rig.sink.lines.isEmpty());

    // A new port rebinds every binding and says so again.
    const quint16 other = FreePort();
    // The server still holds rig.port while FreePort asks the kernel, so the new port is a
    // different number.
    QVERIFY(rig.svr.F5Bindings(other));
    // The last of the three bindings is looked at, which shows that the change went through the
    // whole list.
    QCOMPARE(rig.svr.Bindings().at(2).Port, other);
    QVERIFY(rig.sink.texts().join(QLatin1Char('|')).contains(QStringLiteral("Local IP:")));

    // No addresses at all: nothing changes.
    rig.svr.SetLocalAddrSource([] { return QList<TUdpSvr::TLocalAddr>(); });
    // The bindings are on the other port by now, so this is not the unchanged case above. An empty
    // address list still returns true and leaves the three old bindings in place.
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QCOMPARE(rig.svr.BindingCount(), 3);
}

void TstUdpSvr::sendThroughOneOrAll_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("senders");
    // Indexes count from 0, so 1 is the second address, 127.0.0.2.
    QTest::newRow("index 1") << 1 << QStringList{"127.0.0.2"};
    // With three bindings the valid indexes are 0 to 2. 3 is the first one past the end and, like
    // -1, means all of them.
    QTest::newRow("index 3: all") << 3 << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    QTest::newRow("index -1: all") << -1 << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"};
}

void TstUdpSvr::sendThroughOneOrAll()
{
    QFETCH(int, index);
    QFETCH(QStringList, senders);
    TServerRig rig;
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QUdpSocket peer;
    // The peer's address lies outside the server's .1 to .3, so its datagrams cannot pass for the
    // server's own.
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    // Drops the lines logged while binding, so that those counted below come from the send.
    rig.sink.reset();
    rig.svr.SendStrTo(QStringLiteral("127.0.0.9"), peer.localPort(), QStringLiteral("AT+VER\r\n"),
                      index);
    QStringList got;
    QList<QNetworkDatagram> datagrams;
    // The lambda drains the socket into lists that outlive it, so datagrams arriving in separate
    // slices add up. It waits for at least the expected number; one too many then fails the
    // comparison with senders.
    QVERIFY(WaitFor([&] {
        while (peer.hasPendingDatagrams()) {
            datagrams << peer.receiveDatagram();
            got << datagrams.last().senderAddress().toString();
        }
        return got.size() >= senders.size();
    }));
    for (const QNetworkDatagram &d : std::as_const(datagrams)) {
        QCOMPARE(d.data(), QByteArray("AT+VER\r\n"));
        // The source port is the search port itself, so an answer to the sender reaches the same
        // binding.
        QCOMPARE(d.senderPort(), int(rig.port));
    }
    // Leaves time for a surplus datagram to arrive; without the pause a duplicate could come after
    // the check.
    QTest::qWait(50);
    QVERIFY(!peer.hasPendingDatagrams());
    // Arrival order is not part of the rule, and the expected lists are already sorted.
    got.sort();
    QCOMPARE(got, senders);
    // One Tx line per send, each with its own origin.
    for (const QString &s : senders) {
        const QList<TLogLine> lines = LinesFrom(
            rig.sink, QStringLiteral("%1:%2 -> 127.0.0.9:%3").arg(s).arg(rig.port).arg(peer.localPort()));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().text, QStringLiteral("AT+VER\r\n"));
        QCOMPARE(lines.first().colour, TLogColour::Blue);
    }
}

void TstUdpSvr::receiveWithItsBinding()
{
    TServerRig rig;
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    // The targets are deliberately out of binding order. The expected indexes are 1, 2, 0, which
    // neither a running count nor a fixed binding would produce.
    const QList<QPair<QString, QByteArray>> sends{{"127.0.0.2", "ERROR"},
                                                  {"127.0.0.3", "error"},
                                                  {"127.0.0.1", "\xC3\xA9"}};
    for (const auto &s : sends)
        peer.writeDatagram(s.second, QHostAddress(s.first), rig.port);
    // The checks below go by position, so they expect the reads in the order sent.
    QVERIFY(WaitFor([&] { return rig.reads.size() == 3; }));
    QCOMPARE(rig.reads.at(0).second.Index, 1);
    QCOMPARE(rig.reads.at(0).second.IP, QStringLiteral("127.0.0.2"));
    QCOMPARE(rig.reads.at(0).second.PeerIP, QStringLiteral("127.0.0.9"));
    QCOMPARE(rig.reads.at(0).second.PeerPort, peer.localPort());
    QCOMPARE(rig.reads.at(1).second.Index, 2);
    QCOMPARE(rig.reads.at(2).second.Index, 0);
    QCOMPARE(rig.reads.at(2).first, QByteArray("\xC3\xA9")); // bytes handed on unchanged

    // The local address comes first in a head line for both directions; the arrow alone tells a
    // receive from a send.
    const QString from = QStringLiteral(" <- 127.0.0.9:%1").arg(peer.localPort());
    const QList<TLogLine> err = LinesFrom(rig.sink, QStringLiteral("127.0.0.2:%1").arg(rig.port) + from);
    QCOMPARE(err.size(), 1);
    QCOMPARE(err.first().text, QStringLiteral("ERROR"));
    QCOMPARE(err.first().colour, TLogColour::Red); // "ERR..." is a failed receive
    const QList<TLogLine> ok = LinesFrom(rig.sink, QStringLiteral("127.0.0.3:%1").arg(rig.port) + from);
    QCOMPARE(ok.first().colour, TLogColour::Green); // case-sensitive
    const QList<TLogLine> q = LinesFrom(rig.sink, QStringLiteral("127.0.0.1:%1").arg(rig.port) + from);
    // The log shows one question mark per non-ASCII byte, while the handler got the raw bytes.
    QCOMPARE(q.first().text, QStringLiteral("??"));
}

void TstUdpSvr::ownDatagramsDropped()
{
    TServerRig rig;
    QVERIFY(rig.svr.F5Bindings(rig.port));
    rig.svr.SendStrTo(QStringLiteral("127.0.0.1"), rig.port, QStringLiteral("NET-IO"), 1);
    // Waiting for the counter proves that the datagram arrived and was dropped, so the empty reads
    // below do not merely mean it was late.
    QVERIFY(WaitFor([&] { return rig.svr.OwnEchoesDropped() == 1; }));
    QTest::qWait(20);
    QVERIFY(rig.reads.isEmpty());
}

// A datagram on an interface the bindings do not cover (one that came up
// after the search) has no binding to answer through, but it was received.
void TstUdpSvr::unboundInterfaceLoggedNotHandedOn()
{
    TServerRig rig(1);
    // An index that differs from lo's. The datagram comes in on lo, so it matches no binding's
    // interface.
    const int elsewhere = int(if_nametoindex("lo")) + 1000;
    rig.svr.SetLocalAddrSource([elsewhere] {
        return QList<TUdpSvr::TLocalAddr>{{QStringLiteral("127.0.0.1"), elsewhere}};
    });
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    peer.writeDatagram("10.0.0.7,D8B04CFC0A1B,IO,1", QHostAddress(QStringLiteral("127.0.0.4")),
                       rig.port);
    const QString origin =
        QStringLiteral("127.0.0.4:%1 <- 127.0.0.9:%2").arg(rig.port).arg(peer.localPort());
    // The log line is awaited first, so the check for no reads runs after the datagram was
    // processed.
    QVERIFY(WaitFor([&] { return !LinesFrom(rig.sink, origin).isEmpty(); }));
    QCOMPARE(LinesFrom(rig.sink, origin).first().text, QStringLiteral("10.0.0.7,D8B04CFC0A1B,IO,1"));
    QTest::qWait(20);
    QVERIFY(rig.reads.isEmpty());
}

void TstUdpSvr::largeDatagramLoggedBounded()
{
    TServerRig rig(1);
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    const QByteArray big(60 * 1024, 'x');
    // Comparing the returned size makes sure the datagram left whole; 60 * 1024 is the 61440 in
    // the log line below.
    QCOMPARE(peer.writeDatagram(big, QHostAddress(QStringLiteral("127.0.0.1")), rig.port),
             qint64(big.size()));
    QVERIFY(WaitFor([&] { return rig.reads.size() == 1; }));
    // The bound applies to the log alone: the handler gets all 61440 bytes.
    QCOMPARE(rig.reads.first().first.size(), big.size());
    const QList<TLogLine> lines = LinesFrom(rig.sink, QStringLiteral(" <- 127.0.0.9:"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text, QString(1024, QLatin1Char('x')) + QStringLiteral(" (61440 bytes)"));
}

// A second program asking for the port, the way Qt binds by default
// (sharing the address), is refused while we hold it.
void TstUdpSvr::portIsExclusive()
{
    TServerRig rig;
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QUdpSocket other;
    // Linux lets two UDP sockets share a port only if both asked for address reuse, so the refusal
    // depends on the server's sockets not asking for it.
    QVERIFY(!other.bind(QHostAddress::AnyIPv4, rig.port, QUdpSocket::ShareAddress));
    QUdpSocket specific;
    // The same for one exact address, with the reuse hint added.
    QVERIFY(!specific.bind(QHostAddress(QStringLiteral("127.0.0.1")), rig.port,
                           QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
}

void TstUdpSvr::portOwnerNamed()
{
    // The holder lives in this very process, so the expected process ID and path are known.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const qint64 me = QCoreApplication::applicationPid();
    QCOMPARE(GetPortOwnerPid(holder.localPort()), int(me));
    QCOMPARE(GetProcessPathByPid(int(me)), QCoreApplication::applicationFilePath());
    // A port without an owner gives 0, and process 0 gives an empty path, so the two calls can be
    // chained without a check between them.
    QCOMPARE(GetPortOwnerPid(FreePort()), 0);
    QVERIFY(GetProcessPathByPid(0).isEmpty());

    TServerRig rig;
    QVERIFY(!rig.svr.F5Bindings(holder.localPort()));
    QVERIFY(!rig.svr.Active());
    QCOMPARE(rig.svr.BindingCount(), 0);
    // One warning, shown as its four lines.
    const QString warns = rig.sink.warnings().join(QStringLiteral("\r\n"));
    QCOMPARE(warns, QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                                .arg(GetResStr(resPortIsOccupied))
                                .arg(holder.localPort())
                                .arg(me)
                                .arg(QCoreApplication::applicationFilePath()));
    // The search that follows sends nothing.
    rig.sink.reset();
    rig.svr.SendStrTo(QStringLiteral("127.0.0.1"), holder.localPort(), QStringLiteral("x"), -1);
    QVERIFY(rig.sink.lines.isEmpty());
}

// An address that is not ours (gone since it was listed) fails on its own
// with the number users know; the other bindings still send.
void TstUdpSvr::failingBindingLoggedOthersCarryOn()
{
    TServerRig rig;
    const int lo = int(if_nametoindex("lo"));
    rig.svr.SetLocalAddrSource([lo] {
        return QList<TUdpSvr::TLocalAddr>{{QStringLiteral("192.0.2.1"), lo},
                                          {QStringLiteral("127.0.0.1"), lo}};
    });
    // The call succeeds although the first address is not on this machine. The sink is cleared
    // afterwards, so the one warning counted below comes from the send.
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    rig.sink.reset();
    rig.svr.SendStrTo(QStringLiteral("127.0.0.9"), peer.localPort(), QStringLiteral("x"), -1);
    QVERIFY(WaitFor([&] { return peer.hasPendingDatagrams(); }));
    QCOMPARE(peer.receiveDatagram().senderAddress().toString(), QStringLiteral("127.0.0.1"));
    const QStringList warns = rig.sink.warnings();
    QCOMPARE(warns.size(), 1);
    // Only the leading 100 is compared: the numbers in the winSockErrors table all begin with it,
    // and which one appears depends on the error the kernel gives.
    QVERIFY2(warns.first().startsWith(QStringLiteral("错误:100")), qPrintable(warns.first()));
}

void TstUdpSvr::inactiveSendsNothing()
{
    TServerRig rig;
    // No F5Bindings yet, so there is no binding to send through, and neither a Tx line nor a
    // warning is logged.
    rig.svr.SendStrTo(QStringLiteral("127.0.0.1"), rig.port, QStringLiteral("x"), -1);
    QVERIFY(rig.sink.lines.isEmpty());
    QVERIFY(rig.svr.F5Bindings(rig.port));
    QVERIFY(rig.svr.SetActive(false));
    QVERIFY(!rig.svr.Active());
    // Switching on again needs no new F5Bindings call; SetActive alone brings the server back.
    QVERIFY(rig.svr.SetActive(true));
    QVERIFY(rig.svr.Active());
}

// A read handler that rebinds (a window starting a new search from it)
// closes the socket whose notifier is delivering the datagram.
void TstUdpSvr::rebindInsideReadHandler()
{
    TServerRig rig(1);
    QVERIFY(rig.svr.F5Bindings(rig.port));
    const quint16 next = FreePort();
    int reads = 0;
    // Replaces the rig's own handler, so rig.reads stays empty here and the local counter is used.
    rig.svr.SetOnUDPRead([&](const QByteArray &, const TUdpBinding &) {
        // Counted before the rebind, so the second datagram is only counted and does not rebind
        // again.
        if (++reads == 1)
            rig.svr.F5Bindings(next);
    });
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    peer.writeDatagram("a", QHostAddress(QStringLiteral("127.0.0.1")), rig.port);
    QVERIFY(WaitFor([&] { return reads == 1; }));
    QCOMPARE(rig.svr.Bindings().first().Port, next);
    // The second datagram goes to the new port, which shows that the socket opened inside the
    // handler delivers as well.
    peer.writeDatagram("b", QHostAddress(QStringLiteral("127.0.0.1")), next);
    QVERIFY(WaitFor([&] { return reads == 2; }));
}

// The event loop of a QCoreApplication is enough for the sockets; no display is needed.
QTEST_GUILESS_MAIN(TstUdpSvr)
#include "tst_udpsvr.moc"
