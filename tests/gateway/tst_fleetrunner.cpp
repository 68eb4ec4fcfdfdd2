// Polling a fleet with the engine: TCP controllers of a simulated fleet and a
// simulated serial line; values, outputs, faults and a changed fleet.
#include "uFleetRunner.h"
#include "uPolledController.h"
#include "uLoopback.h"
#include "uSimProcess.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The result of one output write.
struct TWriteResult
{
    // Kept apart from ok, so that a write still waiting can be told from one that failed.
    bool called = false;
    bool ok = false;
    QString reason;
    // The callback keeps a pointer to this object, which therefore has to stay in place until the
    // write has been answered. The tests hold it as a local and wait for called.
    TWriteDone Done()
    {
        return [this](bool good, const QString &why) {
            called = true;
            ok = good;
            reason = why;
        };
    }
};

} // namespace

// One simulator process with three controllers of types 11, 13 and 15 serves the first four tests,
// polled by the shared FRunner; serialLine brings its own simulator and runner. The index i of the
// helpers is the controller's place in that fleet, from 0 to 2. The tests run in the order
// declared and share state, so each one ends the faults it caused before the next begins.
class TstFleetRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pollsValuesOfEachType();
    void writesAreConfirmedOrRefused();
    void faultsTakeOnlyTheirControllerDown();
    void changedFleetKeepsWhatIsUnchanged();
    void serialLine();

private:
    // Has to match the default id that ParseFleet gives a TCP controller, host:port:address. The 7
    // is the --address passed to the simulator.
    QString Id(int i) const { return QStringLiteral("%1:%2:7").arg(Host(i)).arg(FPort); }
    // The last part is i + 1, so controller 0 is at .1, the address the simulator is told to bind.
    QString Host(int i) const { return QStringLiteral("127.78.%1.%2").arg(FNet).arg(i + 1); }
    TFleetConfig Config(const QJsonObject &extra = {}) const;
    // Looks the controller up anew each time, because Apply may replace the object behind an id.
    // Null when the id is not in the fleet.
    TPolledController *C(int i) const { return FRunner->Find(Id(i)); }

    QTemporaryDir FDir;
    TSimProcess FSim;
    quint16 FPort = 0;
    int FNet = 0;
    QStringList FLog;
    // Declared last and so destroyed first, while the FLog that its log callback writes to still
    // exists.
    std::unique_ptr<TFleetRunner> FRunner;
};

// Reads the file the simulator wrote and shortens the times to suit a test. Members of extra go in
// last and win over both. A refused file gives just a warning here; the controller count in
// initTestCase would then not match.
TFleetConfig TstFleetRunner::Config(const QJsonObject &extra) const
{
    QFile f(FDir.filePath("fleet.json"));
    f.open(QIODevice::ReadOnly);
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    o.insert("period_ms", 200);
    o.insert("retry_max_ms", 800);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    TFleetConfig cfg;
    QString error;
    if (!ParseFleet(QJsonDocument(o).toJson(), {}, cfg, error))
        qWarning("%s", qPrintable(error));
    return cfg;
}

void TstFleetRunner::initTestCase()
{
    QVERIFY(FDir.isValid());
    // Gives 20 to 219, a valid address part. Process 4321 gets 121 + 20 = 141, so test runs side
    // by side seldom share addresses. FNet and FPort have to be set before the simulator starts,
    // since its arguments use both.
    FNet = int(QCoreApplication::applicationPid() % 200) + 20;
    FPort = FreeLoopbackPort();
    // The fleet steps by address and keeps one port, which is what Host() and Id() count on.
    QVERIFY2(FSim.Start({"--fleet", "3", "--types", "11,13,15", "--address", "7", "--tcp",
                         QString::number(FPort), "--bind", Host(0), "--fleet-step", "ip",
                         "--fleet-file", FDir.filePath("fleet.json"), "--control"}),
             qPrintable(FSim.Error));
    FRunner = std::make_unique<TFleetRunner>([this](const QString &l) { FLog << l; });
    FRunner->Apply(Config());
    QCOMPARE(FRunner->Controllers().size(), 3);
    QVERIFY(SimWaitFor([&] { return C(0)->IsUp() && C(1)->IsUp() && C(2)->IsUp(); }, 5000));
}

void TstFleetRunner::pollsValuesOfEachType()
{
    // The first number picks the controller, counted from 0; the second is the output, counted
    // from 1 as in output(3) below.
    QCOMPARE(FSim.Control("coil 0 3 on"), QString("ok"));
    QCOMPARE(FSim.Control("input 0 8 on"), QString("ok"));
    QCOMPARE(FSim.Control("reg 1 80 12500"), QString("ok"));
    QCOMPARE(FSim.Control("reg 1 81 9000"), QString("ok"));
    QCOMPARE(FSim.Control("reg 1 88 4321"), QString("ok"));
    QCOMPARE(FSim.Control("coil 2 16 on"), QString("ok"));
    QVERIFY(SimWaitFor(
        [&] {
            // The values arrive block by block over one or more passes, so the wait is for all of
            // them together.
            return C(0)->Reading().output(3) && C(0)->Reading().input(8) &&
                   C(1)->Reading().temperatureRaw[0] == 12500 && C(1)->Reading().voltageRaw[0] == 4321 &&
                   C(2)->Reading().output(16);
        },
        3000));
    const TIoReading &a = C(0)->Reading();
    QCOMPARE(a.inputs, 8);
    QCOMPARE(a.outputs, 8);
    QVERIFY(a.haveInputs && a.haveOutputs);
    QCOMPARE(a.temperatureRaw[0], -1); // no analog inputs on type 11
    const TIoReading &b = C(1)->Reading();
    QCOMPARE(b.inputs, 4);
    QCOMPARE(b.outputs, 4);
    // The raw value is in hundredths of a degree with 10000 as zero: (12500 - 10000) / 100 = 25.0,
    // and 9000 gives -10.0.
    QCOMPARE(TIoReading::Celsius(b.temperatureRaw[0]), 25.0);
    QCOMPARE(TIoReading::Celsius(b.temperatureRaw[1]), -10.0);
    QCOMPARE(TIoReading::Volts(b.voltageRaw[0]), 4.321);
    // A channel without a value reads -1, which cannot be mistaken for a measured 0.
    QCOMPARE(b.currentRaw[0], -1); // the voltage accessory
    const TIoReading &c = C(2)->Reading();
    QCOMPARE(c.inputs, 0);
    QCOMPARE(c.outputs, 16);
    QVERIFY(!c.haveInputs);

    // A pass each period: type 11 reads 4 blocks, 13 five, 15 two.
    const quint64 before = C(1)->Counter(pcPasses);
    QTest::qWait(1000);
    // A second holds five passes of 200 ms; 3 to 6 leaves room for a slow machine and for where
    // the second begins.
    const quint64 passes = C(1)->Counter(pcPasses) - before;
    QVERIFY2(passes >= 3 && passes <= 6, qPrintable(QString::number(passes)));
    // The counters are read between passes or during one.
    const quint64 requests = C(1)->Counter(pcRequests), all = C(1)->Counter(pcPasses);
    // A pass is counted before its five requests are through, so 10 passes may show 45 to 50
    // requests. The totals run from the start of polling, which is why this test comes before the
    // ones that cause faults.
    QVERIFY2(requests >= 5 * (all - 1) && requests <= 5 * all,
             qPrintable(QStringLiteral("%1 requests in %2 passes").arg(requests).arg(all)));
    QCOMPARE(C(0)->Counter(pcTimeouts), 0u);
    QVERIFY(C(0)->LastAnswerMs() > QDateTime::currentMSecsSinceEpoch() - 2000);
    QCOMPARE(FSim.Control("input 0 8 run"), QString("ok"));
    QCOMPARE(FSim.Control("reg 1 80 run"), QString("ok"));
}

void TstFleetRunner::writesAreConfirmedOrRefused()
{
    TWriteResult on, refused, outOfRange, unknown;
    FRunner->SetOutput(Id(1), 2, true, on.Done());
    QVERIFY(SimWaitFor([&] { return on.called; }, 5000));
    QVERIFY2(on.ok, qPrintable(on.reason));
    QVERIFY(C(1)->Reading().output(2)); // shown before the next pass
    // The simulator's own log counts coils from 0, so output 2 appears as coil 1.
    QVERIFY(SimWaitFor([&] { return FSim.Stderr().contains("coil 1 = on"); }, 2000));

    QCOMPARE(FSim.Control("fault 1 refuse"), QString("ok"));
    FRunner->SetOutput(Id(1), 2, false, refused.Done());
    QVERIFY(SimWaitFor([&] { return refused.called; }, 5000));
    QVERIFY(!refused.ok);
    // The simulator answers with Modbus exception 4, and the reason passes it on.
    QVERIFY2(refused.reason.contains("exception 4"), qPrintable(refused.reason));
    QVERIFY(C(1)->IsUp()); // a refusal is an answer
    QVERIFY(C(1)->Counter(pcExceptions) >= 1);
    // The refused "off" must not show in the reading: the output is still on.
    QVERIFY(C(1)->Reading().output(2));
    QCOMPARE(FSim.Control("fault 1 none"), QString("ok"));

    FRunner->SetOutput(Id(1), 5, true, outOfRange.Done());
    // Checked without waiting: a number the type does not have is refused before SetOutput
    // returns, with no request to wait for. The same holds for the unknown id below.
    QVERIFY(outOfRange.called && !outOfRange.ok);
    QVERIFY2(outOfRange.reason.contains("outputs 1 to 4"), qPrintable(outOfRange.reason));
    FRunner->SetOutput("nobody", 1, true, unknown.Done());
    QVERIFY(unknown.called && !unknown.ok);
    QCOMPARE(FSim.Control("coil 1 2 off"), QString("ok"));
}

void TstFleetRunner::faultsTakeOnlyTheirControllerDown()
{
    // Three at once: one vanishes, one answers garbage, one accepts the
    // connection and never answers.
    const quint64 crcBefore = C(0)->Counter(pcCrcErrors);
    QCOMPARE(FSim.Control("fault 0 garbage"), QString("ok"));
    QCOMPARE(FSim.Control("down 1"), QString("ok"));
    QCOMPARE(FSim.Control("fault 2 drop"), QString("ok"));
    QVERIFY(SimWaitFor([&] { return !C(0)->IsUp() && !C(1)->IsUp() && !C(2)->IsUp(); }, 10000));
    // Compared with the earlier count, because the counter runs on through the tests.
    QVERIFY(C(0)->Counter(pcCrcErrors) > crcBefore);
    QVERIFY(C(2)->Counter(pcTimeouts) >= 1);
    QCOMPARE(C(2)->DownReason(), QString("no answer"));
    QVERIFY2(C(1)->DownReason().startsWith("connection"), qPrintable(C(1)->DownReason()));
    // No stale values while down.
    QVERIFY(!C(1)->Reading().haveOutputs);
    QCOMPARE(C(1)->Reading().temperatureRaw[0], -1);

    QCOMPARE(FSim.Control("fault 0 none"), QString("ok"));
    QCOMPARE(FSim.Control("up 1"), QString("ok"));
    QCOMPARE(FSim.Control("fault 2 none"), QString("ok"));
    // Back within the longest retry wait and a pass.
    QVERIFY(SimWaitFor([&] { return C(0)->IsUp() && C(1)->IsUp() && C(2)->IsUp(); }, 6000));
    QVERIFY(C(1)->Reading().haveOutputs);
    QVERIFY(FLog.join('\n').contains(Id(1) + " down: "));
    QVERIFY(FLog.join('\n').contains(Id(1) + " up"));
}

// Apply compares the new fleet with the running one. A controller whose entry is the same keeps
// its object and connection state; one whose entry differs in any way tested here is removed and
// added again under the same id.
void TstFleetRunner::changedFleetKeepsWhatIsUnchanged()
{
    TPolledController *kept = C(1);
    QStringList added, removed;
    // Also declared after the two lists, so the connections end before the lists they write to.
    QObject watching; // ends the connections with this test
    connect(FRunner.get(), &TFleetRunner::controllerAdded, &watching,
            [&](TPolledController *c) { added << c->Device().id; });
    connect(FRunner.get(), &TFleetRunner::controllerRemoved, &watching,
            [&](TPolledController *c) { removed << c->Device().id; });
    TFleetConfig cfg = Config();
    cfg.devices.removeAt(2);
    cfg.devices[0].periodMs = 300;
    FRunner->Apply(cfg);
    // Controller 0 is still in the fleet but its period went from 200 to 300, so it counts as
    // removed and as added. Both signals have come by the time Apply returns.
    QCOMPARE(removed, QStringList({Id(0), Id(2)}));
    QCOMPARE(added, QStringList({Id(0)}));
    QCOMPARE(C(1), kept);
    QVERIFY(!C(2));
    QVERIFY(SimWaitFor([&] { return C(0)->IsUp(); }, 3000));
    QCOMPARE(C(0)->Device().periodMs, 300);

    // This puts the period of controller 0 back to 200 and brings controller 2 back, while
    // controller 1 has to stay the same object through both changes.
    FRunner->Apply(Config()); // and back
    // The first test guards against null, should the id not be found yet.
    QVERIFY(SimWaitFor([&] { return C(2) && C(2)->IsUp(); }, 3000));
    QCOMPARE(C(1), kept);
}

void TstFleetRunner::serialLine()
{
    TSimProcess bus;
    // --link gives the line a fixed path in the test's own directory, which the fleet text can
    // name and a second start can use again.
    QVERIFY2(bus.Start({"--type", "13", "--address", "3-4", "--link", FDir.filePath("tty")}),
             qPrintable(bus.Error));
    const QByteArray text = QStringLiteral(R"({"period_ms": 200, "retry_max_ms": 500,
        "serial": [{"port": "%1", "baud": 115200, "devices": [
            {"address": 3, "type": 13, "id": "s3"},
            {"address": 4, "type": 13, "sensor": "current", "id": "s4"}]}]})")
                                .arg(FDir.filePath("tty"))
                                .toUtf8();
    TFleetConfig cfg;
    QString error;
    QVERIFY2(ParseFleet(text, {}, cfg, error), qPrintable(error));
    // Declared after bus and so destroyed before it.
    TFleetRunner runner([this](const QString &l) { FLog << l; });
    runner.Apply(cfg);
    // Find is used without a null test: both controllers have to exist as soon as Apply returns.
    QVERIFY(SimWaitFor([&] { return runner.Find("s3")->IsUp() && runner.Find("s4")->IsUp(); }, 5000));
    // Each controller of the line with its own sensor: voltages and currents.
    QVERIFY(SimWaitFor([&] { return runner.Find("s4")->Reading().currentRaw[0] >= 0; }, 2000));
    QCOMPARE(runner.Find("s4")->Reading().voltageRaw[0], -1);
    QVERIFY(runner.Find("s3")->Reading().voltageRaw[0] >= 0);

    TWriteResult w;
    runner.SetOutput("s4", 4, true, w.Done());
    QVERIFY(SimWaitFor([&] { return w.called; }, 5000));
    QVERIFY2(w.ok, qPrintable(w.reason));
    // The number in brackets is the controller's address on the shared line; output 4 is coil 3 in
    // the simulator's count.
    QVERIFY(bus.Stderr().contains("[4] coil 3 = on"));

    // The line goes away: both down; it comes back under the same path.
    bus.Stop();
    QVERIFY(SimWaitFor([&] { return !runner.Find("s3")->IsUp() && !runner.Find("s4")->IsUp(); }, 8000));
    QVERIFY2(bus.Start({"--type", "13", "--address", "3-4", "--link", FDir.filePath("tty")}),
             qPrintable(bus.Error));
    // Apply is not called again: the runner has to reopen the line by itself.
    QVERIFY(SimWaitFor([&] { return runner.Find("s3")->IsUp() && runner.Find("s4")->IsUp(); }, 8000));
}

QTEST_GUILESS_MAIN(TstFleetRunner)
#include "tst_fleetrunner.moc"
