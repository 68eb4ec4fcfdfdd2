// qelio-sim --fleet: many controllers over TCP in one process, its fleet file
// and the control commands that change values, listening and faults.

#include "uModbusRtu.h"
#include "uLoopback.h"
#include "uSimProcess.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One request over a fresh or kept connection; the answer bytes as they
// came within the wait (empty for none).
class TClient
{
public:
    bool Connect(const QString &host, quint16 port)
    {
        FSocket.abort();
        FSocket.connectToHost(host, port);
        return FSocket.waitForConnected(3000);
    }
    QByteArray Ask(const char *hexBody, int waitMs = 2000)
    {
        FSocket.readAll();
        FSocket.write(AppendCrc(QByteArray::fromHex(hexBody)));
        FSocket.flush();
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // An answer comes in one piece from the simulator; a little more
        // time catches bytes that follow it.
        while (t.elapsed() < waitMs && FSocket.waitForReadyRead(got.isEmpty() ? waitMs : 50))
            got += FSocket.readAll();
        return got;
    }
    QTcpSocket FSocket;
};

bool CrcOk(const QByteArray &f)
{
    return f.size() >= 4 &&
           CRCCheck(f, int(f.size()) - 2) == (quint8(f[f.size() - 2]) | (quint8(f[f.size() - 1]) << 8));
}

} // namespace

class TstSimFleet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fleetFileAndTypes();
    void values();
    void listening();
    void faults();
    void refusedCommands();

private:
    QString Host(int i) const { return QStringLiteral("127.77.%1.%2").arg(FNet).arg(i + 1); }

    QTemporaryDir FDir;
    TSimProcess FSim;
    quint16 FPort = 0;
    int FNet = 0;
};

void TstSimFleet::initTestCase()
{
    QVERIFY(FDir.isValid());
    // One port on consecutive loopback addresses of our own.
    FNet = int(QCoreApplication::applicationPid() % 200) + 20;
    FPort = FreeLoopbackPort();
    QVERIFY2(FSim.Start({"--fleet", "3", "--types", "11,13,15", "--address", "7", "--tcp",
                         QString::number(FPort), "--bind", Host(0), "--fleet-step", "ip",
                         "--fleet-file", FDir.filePath("fleet.json"), "--control"}),
             qPrintable(FSim.Error));
    QCOMPARE(FSim.FleetCount, 3);
    QCOMPARE(FSim.FleetHost, Host(0));
    QCOMPARE(FSim.TcpPort, FPort);
}

void TstSimFleet::fleetFileAndTypes()
{
    QFile f(FDir.filePath("fleet.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonArray tcp = QJsonDocument::fromJson(f.readAll()).object().value("tcp").toArray();
    QCOMPARE(tcp.size(), 3);
    const int types[] = {11, 13, 15};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = tcp.at(i).toObject();
        QCOMPARE(o.value("host").toString(), Host(i));
        QCOMPARE(o.value("port").toInt(), int(FPort));
        QCOMPARE(o.value("address").toInt(), 7);
        QCOMPARE(o.value("type").toInt(), types[i]);
    }

    // Each member is its own controller of its type: 8, 4 and 16 outputs,
    // inputs only where the type has them.
    TClient c;
    QVERIFY(c.Connect(Host(0), FPort));
    QCOMPARE(c.Ask("070100000008").toHex(), AppendCrc(QByteArray::fromHex("07010100")).toHex());
    QVERIFY(c.Connect(Host(2), FPort));
    QCOMPARE(c.Ask("070100000010").toHex(), AppendCrc(QByteArray::fromHex("0701020000")).toHex());
    QCOMPARE(quint8(c.Ask("070200200008").at(1)), quint8(0x82)); // no inputs on type 15
    QVERIFY(c.Connect(Host(1), FPort));
    QCOMPARE(c.Ask("070100000010").at(1), char(0x81)); // only 4 outputs
}

void TstSimFleet::values()
{
    QCOMPARE(FSim.Control("coil 0 2 on"), QString("ok"));
    QCOMPARE(FSim.Control("input 1 3 on"), QString("ok"));
    QCOMPARE(FSim.Control("input 1 1 off"), QString("ok"));
    QCOMPARE(FSim.Control("reg 1 88 4321"), QString("ok"));
    TClient c;
    QVERIFY(c.Connect(Host(0), FPort));
    QCOMPARE(c.Ask("070100000008").toHex(), AppendCrc(QByteArray::fromHex("07010102")).toHex());
    QVERIFY(c.Connect(Host(1), FPort));
    const QByteArray di = c.Ask("070200200004");
    QVERIFY(CrcOk(di));
    QCOMPARE(quint8(di.at(3)) & 0x05, 0x04); // DI-3 held on, DI-1 held off
    QCOMPARE(c.Ask("070300580001").toHex(), AppendCrc(QByteArray::fromHex("07030210E1")).toHex());
    QCOMPARE(FSim.Control("reg 1 88 run"), QString("ok"));
    QCOMPARE(FSim.Control("coil all 1 off"), QString("ok"));
    QVERIFY(c.Connect(Host(0), FPort));
    QCOMPARE(c.Ask("070100000008").toHex(), AppendCrc(QByteArray::fromHex("07010102")).toHex());
    QCOMPARE(FSim.Control("coil 0 2 off"), QString("ok"));
}

void TstSimFleet::listening()
{
    TClient kept;
    QVERIFY(kept.Connect(Host(2), FPort));
    QCOMPARE(FSim.Control("down 2"), QString("ok"));
    // The client is dropped and nobody gets in.
    QVERIFY(kept.FSocket.state() == QAbstractSocket::UnconnectedState ||
            kept.FSocket.waitForDisconnected(3000));
    TClient c;
    QVERIFY(!c.Connect(Host(2), FPort));
    QCOMPARE(c.FSocket.error(), QAbstractSocket::ConnectionRefusedError);
    // The others serve on.
    QVERIFY(c.Connect(Host(0), FPort));
    QVERIFY(CrcOk(c.Ask("070100000008")));
    QCOMPARE(FSim.Control("up 2"), QString("ok"));
    QVERIFY(c.Connect(Host(2), FPort));
    QVERIFY(CrcOk(c.Ask("070100000010")));
}

void TstSimFleet::faults()
{
    TClient c;
    QVERIFY(c.Connect(Host(0), FPort));
    QCOMPARE(FSim.Control("fault 0 drop"), QString("ok"));
    QVERIFY(c.Ask("070100000008", 300).isEmpty()); // accepted, never answered
    QCOMPARE(FSim.Control("fault 0 badcrc"), QString("ok"));
    QByteArray a = c.Ask("070100000008");
    QCOMPARE(a.size(), 6);
    QVERIFY(!CrcOk(a));
    QCOMPARE(FSim.Control("fault 0 garbage"), QString("ok"));
    a = c.Ask("070100000008");
    QCOMPARE(a.size(), 6);
    QVERIFY(a.left(2) != QByteArray::fromHex("0701") || !CrcOk(a));
    QCOMPARE(FSim.Control("fault 0 none"), QString("ok"));
    QVERIFY(CrcOk(c.Ask("070100000008")));

    // A refused write is not carried out; reads go on.
    QCOMPARE(FSim.Control("fault 1 refuse"), QString("ok"));
    QVERIFY(c.Connect(Host(1), FPort));
    QCOMPARE(c.Ask("07050001FF00").toHex(), AppendCrc(QByteArray::fromHex("078504")).toHex());
    QCOMPARE(c.Ask("070100000004").toHex(), AppendCrc(QByteArray::fromHex("07010100")).toHex());
    QCOMPARE(FSim.Control("fault 1 none"), QString("ok"));
    QCOMPARE(c.Ask("07050001FF00").toHex(), AppendCrc(QByteArray::fromHex("07050001FF00")).toHex());
    QCOMPARE(FSim.Control("coil 1 2 off"), QString("ok"));
}

void TstSimFleet::refusedCommands()
{
    const QStringList bad{"coil 0 9 on", "coil 3 1 on", "input 2 1 on", "reg 0 9999 1",
                          "fault 0 sometimes", "jump 0", "coil", "reg 0 80 70000"};
    for (const QString &cmd : bad)
        QVERIFY2(FSim.Control(cmd).startsWith("error: "), qPrintable(cmd));
    QCOMPARE(FSim.Control("coil 0 1 off"), QString("ok")); // still listening
}

QTEST_GUILESS_MAIN(TstSimFleet)
#include "tst_simfleet.moc"
