// Cross-check against an independent Modbus implementation: the engine and
// the real serial channel talk to a slave built from pymodbus's framer,
// decoder and datastore, over a socat pseudo-terminal pair.

#include "uSimEngineRig.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A child process whose output is collected while the event loop runs;
// stopped through its own process object.
class TChild
{
public:
    // The handlers keep the address of this object, so a TChild must stay where it was built. Out
    // and Err are never trimmed here; a test that wants only newer output clears them itself.
    TChild()
    {
        QObject::connect(&Proc, &QProcess::readyReadStandardOutput,
                         [this] { Out += Proc.readAllStandardOutput(); });
        QObject::connect(&Proc, &QProcess::readyReadStandardError,
                         [this] { Err += Proc.readAllStandardError(); });
    }
    // Stopping here matters because Err and Out are destroyed before Proc: a child still running
    // then could deliver output into a buffer that is gone.
    ~TChild() { Stop(); }
    // Does nothing for a child that never started or was stopped before, so cleanupTestCase and
    // the destructor can both call it. Otherwise the child gets 5 s to end on its own before it is
    // killed.
    void Stop()
    {
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.terminate();
        if (!Proc.waitForFinished(5000)) {
            Proc.kill();
            Proc.waitForFinished(5000);
        }
    }
    QStringList OutLines() const
    {
        // The text after the last newline counts as a line too, so a line still arriving can show
        // up cut short: "ready\nhr 4" gives "ready" and "hr 4".
        return QString::fromUtf8(Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool WaitForLine(const QString &line, int timeoutMs)
    {
        // Compares whole lines and looks at everything collected so far, so a line that came
        // before the call ends the wait at once.
        return SimWaitFor([&] { return OutLines().contains(line); }, timeoutMs);
    }

    QProcess Proc;
    QByteArray Out;
    QByteArray Err;
};

// The import probe and the server run under this same interpreter, so what the probe finds holds
// for the server.
const char *const cPython = "/usr/bin/python3";

} // namespace

class TstPymodbus : public QObject
{
    Q_OBJECT

private:
    // Declared before the children, so it is destroyed after them and the directory outlives the
    // processes that use its links.
    QTemporaryDir FDir;
    TChild FSocat;
    TChild FServer;
    QString FTtyA; // the engine's end
    QString FTtyB; // the server's end

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Must stay ahead of writesReachServer: test functions run in declaration order, and the
    // writes replace the address and name expected here.
    void readAllDecodesServerContents();
    void writesReachServer();
};

void TstPymodbus::initTestCase()
{
    QVERIFY(FDir.isValid());
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        QSKIP("socat is not installed");
    if (!QFileInfo(QLatin1String(cPython)).isExecutable())
        QSKIP("/usr/bin/python3 is not installed");
    // Importing both modules in a throwaway process turns a missing package into a skip instead of
    // a server that fails to start. The exit code means something only once the process has
    // finished, so that is tested first.
    QProcess probe;
    probe.start(
        QLatin1String(cPython),
        {QStringLiteral("-c"), QStringLiteral("import serial, pymodbus.framer.rtu_framer")});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        QSKIP("python3-pymodbus or python3-serial is not installed");

    FTtyA = FDir.filePath(QStringLiteral("ttyA"));
    FTtyB = FDir.filePath(QStringLiteral("ttyB"));
    // socat makes the two links point at pseudo-terminals whose real names are known only at run
    // time. Raw mode without echo keeps the terminal layer from changing binary frames or sending
    // a request back to its sender.
    FSocat.Proc.start(socat, {QStringLiteral("pty,raw,echo=0,link=") + FTtyA,
                              QStringLiteral("pty,raw,echo=0,link=") + FTtyB});
    QVERIFY(FSocat.Proc.waitForStarted(5000));
    // A started process has not necessarily made its links yet, and both must exist before the
    // server and the engine open them.
    QVERIFY2(SimWaitFor([&] { return QFileInfo::exists(FTtyA) && QFileInfo::exists(FTtyB); }, 5000),
             FSocat.Err.constData());

    FServer.Proc.start(QLatin1String(cPython),
                       {QStringLiteral(QELIO_SOURCE_DIR "/tests/integration/pymodbus_server.py"),
                        FTtyB, QStringLiteral("9600")});
    QVERIFY(FServer.Proc.waitForStarted(5000));
    // The interpreter still has to load its modules after starting; a request sent before this
    // line could go unanswered.
    QVERIFY2(FServer.WaitForLine(QStringLiteral("ready"), 20000), FServer.Err.constData());
}

void TstPymodbus::cleanupTestCase()
{
    // The server stops first, while its terminal still exists.
    FServer.Stop();
    FSocat.Stop();
}

void TstPymodbus::readAllDecodesServerContents()
{
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(FTtyA));
    // One request is expected for each visible bound row and each dictionary entry; comparing this
    // sum with the answers shows that none was lost.
    const int queued =
        int(rig.grid.visibleBoundRows().size() + rig.map.FDataDictionaryOrder().size());
    QVERIFY(rig.ReadAll(60000));
    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.mismatched, 0);
    QCOMPARE(rig.answered, queued);

    // The row pointer is used unchecked, so the name must be one the grid has.
    auto row = [&](const char *name) { return rig.grid.row(QLatin1String(name))->values; };
    QCOMPARE(row("cxMultiEditorRowWanIP"), QStringList{QStringLiteral("10.0.0.99")});
    QCOMPARE(row("cxMultiEditorRowWanN"), QStringList{QStringLiteral("0.0.0.0")});
    QCOMPARE(row("cxMultiEditorRowDevname"), QStringList{QStringLiteral("PYMODBUS-1")});
    QCOMPARE(row("cxMultiEditorRowtcpcIP"), QStringList{QStringLiteral("example.org")});
    QCOMPARE(row("cxMultiEditorRowtcpcPort"), QStringList{QStringLiteral("502")});
    QCOMPARE(row("cxMultiEditorRowtcpMonitor"), QStringList{QStringLiteral("28899")});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(row("cxMultiEditorRow485Param"),
             (QStringList{QStringLiteral("9600"), QStringLiteral("EVEN"), QStringLiteral("8"),
                          QStringLiteral("1")}));
    QCOMPARE(row("cxMultiEditorRowmodbusaddr"), QStringList{QStringLiteral("1")});
    // An empty text decodes to a list holding one empty string, not to an empty list.
    QCOMPARE(row("cxMultiEditorRowusername"), QStringList{QString()});

    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")),
             QStringLiteral("MCU Software Version:V2.4.5"));
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel6")),
             QStringLiteral("MCU Hardware Version:V1.3"));
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:PYMODBUS-1"));
    QCOMPARE(rig.view.label(QStringLiteral("cxLabelDateTime")),
             QStringLiteral("2024-05-17 09:15:02 5"));
    // The port shown in the tcpMonitor row must also arrive as a number.
    QCOMPARE(rig.values.NETPort, quint16(28899));

    // Inputs 32..39 = 1 0 1 0 0 1 0 1; coil 2 on.
    const bool leds[8] = {true, false, true, false, false, true, false, true};
    for (int n = 1; n <= 8; ++n) {
        // LEDs and switches count from 1, the server's bits from 0: LED 1 is input 32, LED 8 is
        // input 39, and coil 2 is switch 3.
        QCOMPARE(rig.view.ledOn(n), leds[n - 1]);
        QCOMPARE(rig.view.switchOn(n), n == 3);
    }
}

void TstPymodbus::writesReachServer()
{
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(FTtyA));
    // Drops the "ready" line, so that index 0 below is the first write.
    FServer.Out.clear();

    // One action after the other, as a user's clicks come: each direct send
    // call while a request waits counts as one of its ticks.
    rig.EditRow(QStringLiteral("cxMultiEditorRowWanIP"), {QStringLiteral("172.16.5.4")});
    QVERIFY(rig.WaitIdle(5000));
    rig.EditRow(QStringLiteral("cxMultiEditorRowDevname"), {QString::fromUtf8("Zähler")});
    QVERIFY(rig.WaitIdle(5000));
    rig.EditRow(QStringLiteral("cxMultiEditorRow485Param"),
                {QStringLiteral("38400"), QStringLiteral("NONE"), QStringLiteral("8"),
                 QStringLiteral("2")});
    QVERIFY(rig.WaitIdle(5000));
    // DO-5 is shown off: the press asks for on.
    rig.engine->ToggleOutput(5);
    QVERIFY(rig.WaitIdle(5000));
    rig.engine->RunCommand(dcRestart);
    QVERIFY(rig.WaitIdle(5000));
    // The clock is pinned before the sync so that the registers written can be compared exactly.
    rig.engine->setClock([] { return QDateTime(QDate(2024, 3, 17), QTime(9, 15, 2)); });
    rig.engine->SyncClock();
    QVERIFY(rig.WaitIdle(5000));
    // Three edits, one output, one restart and one clock sync, with no read among them: the view
    // must show DO-5 on from the write's answer alone.
    QCOMPARE(rig.answered, 6);
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
    QVERIFY(rig.view.switchOn(5));

    // The clock goes out as decimal digits in hex: 2403 1709 1502 is 24-03-17 09:15:02, and 7 is
    // Sunday. Waiting for this last write means the five earlier lines have arrived too.
    QVERIFY(FServer.WaitForLine(QStringLiteral("hr 106 2403 1709 1502 0007"), 3000));
    const QStringList lines = FServer.OutLines();
    // Two octets share a register, the first in the high byte: 172.16 is AC10 and 5.4 is 0504.
    QCOMPARE(lines.value(0), QStringLiteral("hr 4171 AC10 0504"));
    // "Zähler" is 7 UTF-8 bytes, then zeros to 32.
    QVERIFY2(lines.value(1).startsWith(QLatin1String("hr 4232 5AC3 A468 6C65 7200 0000")),
             qPrintable(lines.value(1)));
    // "hr", the address and 16 registers make 18 words, hence 17 spaces.
    QCOMPARE(lines.value(1).count(QLatin1Char(' ')), 17);
    // 38400 is 0x9600, whose bytes stand here low byte first, 00 96.
    QCOMPARE(lines.value(2), QStringLiteral("hr 174 0096 0007"));
    // DO-5 is coil 4, as the server counts from 0.
    QCOMPARE(lines.value(3), QStringLiteral("co 4 1"));
    QCOMPARE(lines.value(4), QStringLiteral("hr 179 0001"));
    QCOMPARE(lines.size(), 6);

    // And back through the engine's decoder.
    for (const char *r :
         {"cxMultiEditorRowWanIP", "cxMultiEditorRowDevname", "cxMultiEditorRow485Param"})
        rig.grid.setValues(QLatin1String(r), {});
    // The rows were just emptied, so the values compared below must come from these reads and not
    // from the earlier edits.
    QVERIFY(rig.ReadRow(QStringLiteral("cxMultiEditorRowWanIP")));
    QVERIFY(rig.ReadRow(QStringLiteral("cxMultiEditorRowDevname")));
    QVERIFY(rig.ReadRow(QStringLiteral("cxMultiEditorRow485Param")));
    QVERIFY(rig.ReadKey(0));
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRowWanIP"))->values,
             QStringList{QStringLiteral("172.16.5.4")});
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRowDevname"))->values,
             QStringList{QString::fromUtf8("Zähler")});
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRow485Param"))->values,
             (QStringList{QStringLiteral("38400"), QStringLiteral("NONE"), QStringLiteral("8"),
                          QStringLiteral("2")}));
    // This rig never switched DO-3, so its being on can only have come from the server's coil 2.
    QVERIFY(rig.view.switchOn(3) && rig.view.switchOn(5));
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
}

QTEST_GUILESS_MAIN(TstPymodbus)
#include "tst_pymodbus.moc"
