// qelio-cli inventory against a simulated bus with two controllers at one
// address, and (as root) a network lab with two controllers that report the
// same MAC.

#include "uNetLab.h"
#include "uSimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QELIO_BIN_DIR has to be a string literal, because it is joined to the rest of the path by
// literal concatenation at compile time.
const QString kCli = QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli");

// The source is matched as a prefix: "serial" finds a row whatever its port, "serial " plus a path
// ties it to one port. The first match wins. No match gives an empty object, whose strings read as
// "" and numbers as 0, so a missing row fails the caller's check of name, ip or flags.
QJsonObject RowAt(const QJsonArray &devices, const QString &source, int address)
{
    for (const QJsonValue &v : devices) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("source")).toString().startsWith(source) &&
            o.value(QStringLiteral("address")).toInt() == address)
            return o;
    }
    return {};
}

} // namespace

// Each test starts its own simulators and runs the command-line program as a separate process,
// then judges it by its exit status and the "devices" array it prints. The two tests share
// nothing, so either can run alone.
class TstInventorySim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void serialBusWithAClash();
    void networkAndSerialInOneTable();
};

void TstInventorySim::initTestCase()
{
    // A skip in initTestCase skips the test functions as well, so they need no check of their own.
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
}

void TstInventorySim::serialBusWithAClash()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--type", "13", "--address", "1,4,9", "--clash", "4"}), qPrintable(sim.Error));
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("fleet.csv"));
    QProcess p;
    p.start(kCli, {"inventory", "--serial", sim.Path, "--type", "13", "--json", "--csv", csv});
    QVERIFY(p.waitForStarted(10000));
    // Exit code and output are complete only once the process has ended, so nothing below may move
    // above this wait.
    QVERIFY(SimWaitFor([&] { return p.state() == QProcess::NotRunning; }, 180000));
    // A clash is flagged: exit status 1.
    QCOMPARE(p.exitCode(), 1);
    // Output that is not JSON gives an empty array here and fails at the size check.
    const QJsonArray devices = QJsonDocument::fromJson(p.readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("devices"))
                                   .toArray();
    // The clashing pair at address 4 shares one row, so addresses 1, 4 and 9 make three.
    QCOMPARE(devices.size(), 3);
    for (int a : {1, 9}) {
        const QJsonObject o = RowAt(devices, QStringLiteral("serial ") + sim.Path, a);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("IO-%1").arg(a));
        QCOMPARE(o.value(QStringLiteral("software")).toString(), QStringLiteral("V1.2.3"));
        QCOMPARE(o.value(QStringLiteral("hardware")).toString(), QStringLiteral("V1.2"));
        QCOMPARE(o.value(QStringLiteral("type")).toInt(), 13);
        QVERIFY(o.value(QStringLiteral("flags")).toArray().isEmpty());
    }
    const QJsonObject clash = RowAt(devices, QStringLiteral("serial"), 4);
    QCOMPARE(clash.value(QStringLiteral("flags")).toArray().at(0).toString(),
             QStringLiteral("address clash: corrupted answers"));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Three device rows and one line besides them.
    QCOMPARE(text.count('\n'), 4);
    // Nothing was read from the clashing address: no type either.
    QCOMPARE(clash.value(QStringLiteral("type")).toInt(), 0);
    QVERIFY(text.contains("\"4\",\"\",\"\",\"\",\"\",\"\",\"\",\"address clash: corrupted answers\""));

    // Status 2 stands for a command line that names no bus or leaves out its path, apart from the
    // 1 of a flagged clash.
    QCOMPARE(QProcess::execute(kCli, {"inventory"}), 2);
    QCOMPARE(QProcess::execute(kCli, {"inventory", "--serial"}), 2);
}

void TstInventorySim::networkAndSerialInOneTable()
{
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    TNetLab lab;
    QVERIFY2(lab.Up(), qPrintable(lab.Error));
    const QString exe = TSimProcess::Executable();
    // Two controllers that report one MAC (a cloned configuration).
    for (int i = 0; i < 2; ++i) {
        const QString ip = lab.ControllerIp(0, i);
        // The search may start only after each simulator has named its UDP address on stderr; one
        // that is not yet listening could be missed.
        QProcess *c = lab.Start(lab.ControllerNs(0), exe,
                                {"--udp", ip, "--address", QString::number(20 + i), "--mac",
                                 "02AABBCCDD01", "--name", QStringLiteral("Net %1").arg(i)});
        QByteArray err;
        QVERIFY2(c && TNetLab::WaitForStderr(c, QStringLiteral("udp %1:48899").arg(ip), 15000, &err),
                 err.constData());
    }
    TSimProcess bus;
    QVERIFY2(bus.Start({"--type", "11", "--address", "2-3", "--clash", "3"}), qPrintable(bus.Error));
    QProcess *cli = lab.Start(lab.ProgramNs(), kCli,
                              {"inventory", "--serial", bus.Path, "--type", "11", "--search",
                               "--wait", "1500", "--json"});
    QVERIFY(cli);
    QVERIFY(SimWaitFor([&] { return cli->state() == QProcess::NotRunning; }, 180000));
    const QJsonArray devices = QJsonDocument::fromJson(cli->readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("devices"))
                                   .toArray();
    // Two network rows (20 and 21) and two serial rows (2, and the shared 3).
    QCOMPARE(devices.size(), 4);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject o = RowAt(devices, QStringLiteral("network"), 20 + i);
        QCOMPARE(o.value(QStringLiteral("ip")).toString(), lab.ControllerIp(0, i));
        // Both rows carry the flag, not just the second one found, and comparing the whole array
        // rules out further flags.
        QCOMPARE(o.value(QStringLiteral("flags")).toArray(), QJsonArray{"duplicate MAC"});
    }
    QCOMPARE(RowAt(devices, QStringLiteral("serial"), 2).value(QStringLiteral("name")).toString(),
             QStringLiteral("IO-2"));
    QCOMPARE(RowAt(devices, QStringLiteral("serial"), 3).value(QStringLiteral("flags")).toArray(),
             QJsonArray{"address clash: corrupted answers"});
}

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TstInventorySim)
#include "tst_inventory_sim.moc"
