// The discovered device list: field checks, lookup by peer, clearing, and
// the bound on its size.
#include "uDevice.h"

#include <QtTest>

namespace {

TUdpBinding Peer(const QString &ip, quint16 port, int index = 0)
{
    TUdpBinding b;
    b.IP = QStringLiteral("10.0.0.1");
    b.Port = 48899;
    b.PeerIP = ip;
    b.PeerPort = port;
    b.Index = index;
    return b;
}

} // namespace

// Each test builds its own TDevices, so no entry carries over and the slots do not depend on their
// order. Qt Test pairs a slot ending in _data with the one of the same name and runs the latter
// once per row.
class TstDevices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addExChecks_data();
    void addExChecks();
    void addExKeepsFieldsAndBinding();
    void int64Text_data();
    void int64Text();
    void getDevByPeer();
    void lookupsByMacAndIp();
    void clearFreesOrdersAndQueues();
    void listIsBounded();
};

// Each row departs from the valid one in a single field, so a changed result points at the check
// for that field.
void TstDevices::addExChecks_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ver");
    QTest::addColumn<bool>("added");
    const QString ip = QStringLiteral("192.168.1.7");
    const QString mac = QStringLiteral("D8B04CFC0A1B");
    QTest::newRow("valid") << ip << mac << "3" << true;
    QTest::newRow("ip part 256") << "192.168.1.256" << mac << "3" << false;
    QTest::newRow("ip three parts") << "192.168.1" << mac << "3" << false;
    QTest::newRow("ip five parts") << "1.2.3.4.5" << mac << "3" << false;
    QTest::newRow("ip word") << "host" << mac << "3" << false;
    // Either letter case passes, but the MAC must be twelve bare hex digits: the rows below fail
    // for separators, a letter past F, or a missing digit.
    QTest::newRow("mac lower case") << ip << "d8b04cfc0a1b" << "3" << true;
    QTest::newRow("mac with colons") << ip << "D8:B0:4C:FC:0A:1B" << "3" << false;
    QTest::newRow("mac with dashes") << ip << "D8-B0-4C-FC-0A-1B" << "3" << false;
    QTest::newRow("mac G") << ip << "D8B04CFC0A1G" << "3" << false;
    QTest::newRow("mac eleven") << ip << "D8B04CFC0A1" << "3" << false;
    QTest::newRow("ver 12") << ip << mac << "12" << true;
    QTest::newRow("ver $1F") << ip << mac << "$1F" << true;
    QTest::newRow("ver negative") << ip << mac << "-5" << true;
    QTest::newRow("ver 64-bit max") << ip << mac << "9223372036854775807" << true;
    QTest::newRow("ver 64-bit min") << ip << mac << "-9223372036854775808" << true;
    // This is 2^63, one above the signed maximum. The same digits with a minus sign pass in the
    // row above, because the negative range reaches one further.
    QTest::newRow("ver beyond 64 bits") << ip << mac << "9223372036854775808" << false;
    QTest::newRow("ver far beyond") << ip << mac << "99999999999999999999" << false;
    // Sixteen hex digits fill exactly 64 bits and are taken as a bit pattern, though the unsigned
    // value exceeds the signed maximum; a seventeenth digit no longer fits.
    QTest::newRow("ver 16 hex digits") << ip << mac << "$FFFFFFFFFFFFFFFF" << true;
    QTest::newRow("ver 17 hex digits") << ip << mac << "$1FFFFFFFFFFFFFFFF" << false;
    QTest::newRow("ver V1.2") << ip << mac << "V1.2" << false;
    QTest::newRow("ver empty") << ip << mac << "" << false;
    QTest::newRow("ver lone $") << ip << mac << "$" << false;
    QTest::newRow("ver lone sign") << ip << mac << "-" << false;
}

void TstDevices::addExChecks()
{
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    QFETCH(QString, ver);
    QFETCH(bool, added);
    TDevices devs;
    TDevice *d = devs.AddEx(ip, mac, QStringLiteral("IO-1"), ver, Peer(ip, 48899));
    QCOMPARE(d != nullptr, added);
    // A refused entry must leave nothing in the list, so the count is checked along with the null
    // result.
    QCOMPARE(devs.Count(), added ? 1 : 0);
}

void TstDevices::addExKeepsFieldsAndBinding()
{
    TDevices devs;
    // Peer port 5000 and index 2 differ from the local port and the default index, so swapped or
    // dropped binding fields would show in the checks below.
    TUdpBinding b = Peer(QStringLiteral("192.168.1.7"), 5000, 2);
    b.IP = QStringLiteral("192.168.1.20");
    TDevice *d = devs.AddEx(QStringLiteral("192.168.1.7"), QStringLiteral("D8B04CFC0A1B"),
                            QString(), QStringLiteral("$1F"), b);
    QVERIFY(d);
    QCOMPARE(d->DsIp, QStringLiteral("192.168.1.7"));
    QCOMPARE(d->DsMac, QStringLiteral("D8B04CFC0A1B"));
    QCOMPARE(d->DsName, QString()); // may be empty
    QCOMPARE(d->DsVer, QStringLiteral("$1F")); // kept as written
    QCOMPARE(d->BindIP(), QStringLiteral("192.168.1.20"));
    QCOMPARE(d->BindPort(), quint16(48899));
    QCOMPARE(d->BindPeerIP(), QStringLiteral("192.168.1.7"));
    QCOMPARE(d->BindPeerPort(), quint16(5000));
    QCOMPARE(d->BindIndex(), 2);
    QVERIFY(!d->DbChecked);
    QCOMPARE(d->Orders().Count(), 0);
    QVERIFY(d->Queue().empty());
}

void TstDevices::int64Text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("7") << "7" << true << qint64(7);
    QTest::newRow("+7") << "+7" << true << qint64(7);
    QTest::newRow("0x10") << "0x10" << true << qint64(16);
    QTest::newRow("$ff") << "$ff" << true << qint64(255);
    // The sign stands before the hex prefix: -$10 is minus 16.
    QTest::newRow("-$10") << "-$10" << true << qint64(-16);
    // All 64 bits set read as -1 in two's complement, not as an overflow.
    QTest::newRow("$FFFFFFFFFFFFFFFF") << "$FFFFFFFFFFFFFFFF" << true << qint64(-1);
    // Blanks are not trimmed, so a caller with padded text has to strip it first.
    QTest::newRow("blank before") << " 7" << false << qint64(0);
    QTest::newRow("blank after") << "7 " << false << qint64(0);
    QTest::newRow("%n%s") << "%n%s" << false << qint64(0);
}

void TstDevices::int64Text()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    qint64 v = 0;
    QCOMPARE(TryStrToInt64(text, v), ok);
    // The value column counts only for accepted text; the zeros in the failing rows promise
    // nothing about v after a failure.
    if (ok)
        QCOMPARE(v, value);
}

void TstDevices::getDevByPeer()
{
    TDevices devs;
    const QString ip = QStringLiteral("10.0.0.9");
    const QString mac = QStringLiteral("D8B04CFC0A1B");
    // All three devices share IP and MAC, so only the peer port can tell them apart.
    TDevice *a = devs.AddEx(ip, mac, QStringLiteral("A"), QStringLiteral("1"), Peer(ip, 4000));
    TDevice *b = devs.AddEx(ip, mac, QStringLiteral("B"), QStringLiteral("1"), Peer(ip, 4001));
    // No duplicate check: the same peer again is listed (the transceiver
    // keeps it out), but lookups find the first.
    TDevice *c = devs.AddEx(ip, mac, QStringLiteral("C"), QStringLiteral("1"), Peer(ip, 4000));
    QVERIFY(a && b && c);
    QCOMPARE(devs.Count(), 3);
    QCOMPARE(devs.GetDevByPeer(Peer(ip, 4000)), a);
    QCOMPARE(devs.GetDevByPeer(Peer(ip, 4001)), b);
    QVERIFY(!devs.GetDevByPeer(Peer(ip, 4002)));
    QVERIFY(!devs.GetDevByPeer(Peer(QStringLiteral("10.0.0.90"), 4000)));
}

void TstDevices::lookupsByMacAndIp()
{
    TDevices devs;
    TDevice *a = devs.AddEx(QStringLiteral("10.0.0.2"), QStringLiteral("aabbccddeeff"),
                            QStringLiteral("A"), QStringLiteral("1"), Peer("10.0.0.2", 1));
    QCOMPARE(devs.GetDevByMac(QStringLiteral("aabbccddeeff")), a);
    // AddEx accepts both cases, so a lookup has to use the spelling the device was added with.
    QVERIFY(!devs.GetDevByMac(QStringLiteral("AABBCCDDEEFF"))); // case-sensitive
    QCOMPARE(devs.GetDevByIp(QStringLiteral("10.0.0.2")), a);
    QVERIFY(!devs.GetDevByIp(QStringLiteral("10.0.0.3")));
}

void TstDevices::clearFreesOrdersAndQueues()
{
    TDevices devs;
    TDevice *d = devs.AddEx(QStringLiteral("10.0.0.2"), QStringLiteral("aabbccddeeff"),
                            QStringLiteral("A"), QStringLiteral("1"), Peer("10.0.0.2", 1));
    // The queue holds pointers to orders that belong to the device's Orders() collection.
    d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("VER")));
    d->Queue().push_back(d->Orders().AddSave(QStringLiteral("NAME"), QStringLiteral("x")));
    // Orders freed by their collection leave the queue (no dangling head).
    d->Orders().Clear();
    QVERIFY(d->Queue().empty());
    // Queued again so that the list is cleared while a device still has a pending order.
    d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("VER")));
    // Read before Clear, which must change it. After that call d is gone and is not used again.
    const quint64 gen = devs.Generation();
    devs.Clear(); // ASan would report anything left behind
    QCOMPARE(devs.Count(), 0);
    QVERIFY(devs.Generation() != gen);
    QVERIFY(!devs.GetDevByPeer(Peer("10.0.0.2", 1)));
}

void TstDevices::listIsBounded()
{
    TDevices devs;
    for (int i = 0; i < TDevices::cMaxDevices; ++i) {
        QVERIFY(devs.AddEx(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                           QStringLiteral("00112233%1").arg(i, 4, 16, QLatin1Char('0')),
                           QString(), QString::number(i), Peer("10.9.9.9", quint16(i + 1))));
    }
    QVERIFY(devs.IsFull());
    // Only the full list can refuse this entry, since the same one is accepted after Clear below.
    QVERIFY(!devs.AddEx(QStringLiteral("10.1.0.1"), QStringLiteral("001122334455"), QString(),
                        QStringLiteral("1"), Peer("10.9.9.9", 60000)));
    QCOMPARE(devs.Count(), TDevices::cMaxDevices);
    devs.Clear();
    QVERIFY(devs.AddEx(QStringLiteral("10.1.0.1"), QStringLiteral("001122334455"), QString(),
                       QStringLiteral("1"), Peer("10.9.9.9", 60000)));
}

// The tests need no GUI, so a core application is enough. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstDevices)
#include "tst_devices.moc"
