// Profiles against qelio-sim: qelio-cli's profile save/diff/apply over a
// simulated bus of several controllers, and a controller that falls silent
// between the reads and the writes.

#include "uProfile.h"
#include "uProfileRun.h"
#include "uSimEngineRig.h"
#include "uSimProcess.h"
#include "uTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// The status stays -1 unless the program ended by itself, so a failed start, a timeout or a crash
// matches none of the statuses 0, 1 and 2 the tests expect. Output that is not JSON gives an empty
// object.
struct TCliRun
{
    int status = -1;
    QByteArray out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Runs the program to its end and collects status and output. The early returns leave the status
// at -1 and the output empty, so callers need no separate check for a hang.
TCliRun Cli(const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli"), args);
    TCliRun r;
    if (!p.waitForStarted(10000))
        return r;
    SimWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    // The state decides, not the result of the wait. The killed process is waited for, so that it
    // does not outlive the call and hold on to the line.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // exitCode() means something only after a normal exit.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Register value of the bus controller at index i in the state file.
int BusRegister(const TSimProcess &sim, int i, int addr)
{
    // A missing device or register falls through as empty objects and ends in -1, which no 16-bit
    // register value can equal.
    return sim.State()
        .value(QStringLiteral("devices"))
        .toArray()
        .at(i)
        .toObject()
        .value(QStringLiteral("registers"))
        .toObject()
        .value(QString::number(addr))
        .toInt(-1);
}

// The failed rows of a --json result, for messages.
QByteArray Failures(const QJsonObject &result)
{
    // One compact JSON line for each failed row; empty when none failed.
    QByteArray out;
    for (const QJsonValue &d : result.value(QStringLiteral("devices")).toArray()) {
        for (const QJsonValue &r : d.toObject().value(QStringLiteral("rows")).toArray()) {
            if (r.toObject().value(QStringLiteral("state")).toString() == QLatin1String("failed"))
                out += QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact) + '\n';
        }
    }
    return out;
}

// The index follows the order of the command line, not the address: for "--dev 9,1" index 0 is
// address 9.
QJsonObject Device(const QJsonObject &result, int i)
{
    return result.value(QStringLiteral("devices")).toArray().at(i).toObject();
}

// Rewrites one row's values in a profile file.
void SetRow(const QString &path, const QString &row, const QStringList &values)
{
    TProfile p;
    QString error;
    // The checks leave only this function when they fail, and the calling test goes on, though it
    // is marked as failed.
    QVERIFY2(LoadProfileFile(path, p, error), qPrintable(error));
    bool found = false;
    for (TProfileRow &r : p.rows) {
        if (r.name == row) {
            r.values = values;
            found = true;
        }
    }
    // A row the file lacks is added at the end, so callers need not know what the save wrote.
    if (!found)
        p.rows.append(TProfileRow{row, values});
    QVERIFY2(SaveProfileFile(path, p, error), qPrintable(error));
}

} // namespace

// Most of the work goes through the command-line program in its own process; silentAfterTheReads
// drives a TProfileRun directly, since it has to act at one exact point of the run. The tests
// share just FDir, with different file names in it, and start their own simulators.
class TstProfileSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saveDiffApplyAcrossABus();
    void refusedProfilesSendNothing();
    void silentAfterTheReads_data();
    void silentAfterTheReads();
    void severalTcpHosts();

private:
    QTemporaryDir FDir;
};

void TstProfileSim::initTestCase()
{
    QVERIFY(FDir.isValid());
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
}

// One profile goes through its whole life: saved from controller 2, compared with all three,
// edited, tried as a dry run, applied and compared again. The steps build on one another through
// the profile file and the registers of one simulator. Exit status 0 means that everything agrees
// or was applied, 1 that something differs or failed.
void TstProfileSim::saveDiffApplyAcrossABus()
{
    TSimProcess sim;
    const QString state = FDir.filePath(QStringLiteral("bus.json"));
    QVERIFY2(sim.Start({"--type", "13", "--address", "1-3"}, state), qPrintable(sim.Error));
    // Without "--dev", which each call below adds for itself.
    const QStringList line = {"--serial", sim.Path, "--type", "13"};
    const QString file = FDir.filePath(QStringLiteral("plant.json"));

    // Save from controller 2, secrets included on request only.
    TCliRun r = Cli(line + QStringList{"--dev", "2", "profile", "save", file});
    QCOMPARE(r.status, 0);
    // Qt reports the current user's rights in separate bits next to the owner's. With those masked
    // out, what is left must be exactly read and write for the owner: nothing for group or others.
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TProfile saved;
    QString error;
    QVERIFY2(LoadProfileFile(file, saved, error), qPrintable(error));
    QCOMPARE(saved.type, 13);
    // row() gives null for a row the profile does not have, which the next check relies on.
    QCOMPARE(saved.row(QStringLiteral("cxMultiEditorRowDevname"))->values, QStringList{"IO-2"});
    QVERIFY(!saved.row(QStringLiteral("cxMultiEditorRowwifipwd")));
    QVERIFY(saved.row(QStringLiteral("cxMultiEditorRowCalibrationV1")));
    const QString withSecrets = FDir.filePath(QStringLiteral("secret.json"));
    r = Cli(line + QStringList{"--dev", "2", "profile", "save", withSecrets, "--with-secrets"});
    QCOMPARE(r.status, 0);
    QVERIFY2(ReadAll(withSecrets).contains("cxMultiEditorRowwifipwd"), ReadAll(withSecrets));

    // The saved profile against all three: only the name differs.
    r = Cli(line + QStringList{"--dev", "1-3", "--json", "profile", "diff", file});
    QCOMPARE(r.status, 1);
    // Index 0 is controller 1, whose name differs from the saved "IO-2"; index 1 is controller 2,
    // the source of the profile, and differs in nothing.
    QCOMPARE(Device(r.json(), 0).value(QStringLiteral("differs")).toInt(), 1);
    QCOMPARE(Device(r.json(), 1).value(QStringLiteral("differs")).toInt(), 0);
    QCOMPARE(Device(r.json(), 1).value(QStringLiteral("result")).toString(), QStringLiteral("ok"));

    // A commissioning profile: a remote server, a slower RS485 line, a new
    // name and a calibration.
    SetRow(file, QStringLiteral("cxMultiEditorRowtcpcIP"), {"10.20.30.40"});
    SetRow(file, QStringLiteral("cxMultiEditorRow485Param"), {"19200", "ODD", "8", "2"});
    SetRow(file, QStringLiteral("cxMultiEditorRowDevname"), {"泵站-3"});
    SetRow(file, QStringLiteral("cxMultiEditorRowCalibrationV1"), {"1001", "7"});

    // Part of the name, which the profile is about to change, so it would show a dry run that
    // writes.
    const int nameBefore = BusRegister(sim, 0, 4232);
    r = Cli(line + QStringList{"--dev", "1-3", "--json", "profile", "apply", file, "--dry-run"});
    QCOMPARE(r.status, 1);
    // Server address, line parameters, name and calibration: the four rows edited above.
    QCOMPARE(Device(r.json(), 0).value(QStringLiteral("differs")).toInt(), 4);
    QCOMPARE(r.json().value(QStringLiteral("action")).toString(), QStringLiteral("dry-run"));
    QCOMPARE(BusRegister(sim, 0, 4232), nameBefore);
    // The whole log is searched, so this also shows that saving and comparing wrote nothing.
    QVERIFY(!sim.Stderr().contains(QStringLiteral("write ")));

    // The same three controllers as "1-3", given as a list.
    r = Cli(line + QStringList{"--dev", "1,2,3", "--json", "profile", "apply", file});
    QVERIFY2(r.status == 0, Failures(r.json()).constData());
    for (int i = 0; i < 3; ++i) {
        const QJsonObject d = Device(r.json(), i);
        QCOMPARE(d.value(QStringLiteral("applied")).toInt(), 4);
        QCOMPARE(d.value(QStringLiteral("failed")).toInt(), 0);
        // Text goes two characters to a register, the first in the high byte: '1' is 0x31 and '0'
        // is 0x30.
        QCOMPARE(BusRegister(sim, i, 4181), 0x3130); // "10.20.30.40"
        QCOMPARE(BusRegister(sim, i, 175), 0x0F);    // ODD, 8 bits, 2 stop bits
        QCOMPARE(BusRegister(sim, i, 199), 1001);
        QCOMPARE(BusRegister(sim, i, 200), 7);
        // The slave address is never part of a profile.
        QCOMPARE(BusRegister(sim, i, 177), i + 1);
    }
    // Only the differing rows were written: four writes per controller.
    QCOMPARE(sim.Stderr().count(QStringLiteral("] write ")), 12);

    // A fresh read of every controller, so this checks the registers themselves and not what the
    // apply reported.
    r = Cli(line + QStringList{"--dev", "1-3", "profile", "diff", file});
    QCOMPARE(r.status, 0);

    // One controller missing from the line does not stop the others.
    SetRow(file, QStringLiteral("cxMultiEditorRowOutStick"), {"3"});
    // The absent address 9 comes first, so that controller 1 is reached only if the run goes on
    // after a failure.
    r = Cli(line + QStringList{"--dev", "9,1", "--json", "profile", "apply", file});
    QCOMPARE(r.status, 1);
    QCOMPARE(Device(r.json(), 0).value(QStringLiteral("reached")).toBool(), false);
    QVERIFY(Device(r.json(), 0).value(QStringLiteral("result")).toString().startsWith(
        QStringLiteral("unreachable")));
    QCOMPARE(Device(r.json(), 1).value(QStringLiteral("applied")).toInt(), 1);
    // BusRegister counts along the bus, unlike Device above: index 0 is address 1, which got the
    // 3. Address 2 was not in the list and keeps its 1.
    QCOMPARE(BusRegister(sim, 0, 182), 3);
    QCOMPARE(BusRegister(sim, 1, 182), 1);
}

void TstProfileSim::refusedProfilesSendNothing()
{
    TSimProcess sim;
    // "--verbose" goes with the search for "rx " below, which relies on the simulator logging what
    // it receives.
    QVERIFY2(sim.Start({"--type", "11", "--address", "1", "--verbose"}), qPrintable(sim.Error));
    const QStringList line = {"--serial", sim.Path, "--type", "11", "--dev", "1"};
    const QString file = FDir.filePath(QStringLiteral("bad.json"));

    // A profile text and a part of the message its refusal must print.
    struct TCase
    {
        QByteArray text;
        QString said;
    };
    // A wrong type, a good row beside rows that do not fit, a port that is no number, JSON cut
    // short, and bytes that are no text. The last gives its length because it begins with a zero
    // byte, where a C string would end.
    const QList<TCase> cases = {
        {"{\"format\":\"qelio-profile\",\"version\":1,\"type\":13,\"rows\":[]}",
         QStringLiteral("the profile is for type 13")},
        {"{\"format\":\"qelio-profile\",\"version\":1,\"type\":11,\"rows\":["
         "{\"row\":\"cxMultiEditorRowDevname\",\"values\":[\"ok\"]},"
         "{\"row\":\"cxMultiEditorRowAPNaddr\",\"values\":[\"cmnet\"]},"
         "{\"row\":\"cxMultiEditorRowNoSuch\",\"values\":[\"1\"]}]}",
         QStringLiteral("cxMultiEditorRowNoSuch: no such row")},
        {"{\"format\":\"qelio-profile\",\"version\":1,\"type\":11,\"rows\":["
         "{\"row\":\"cxMultiEditorRowtcpcPort\",\"values\":[\"port\"]}]}",
         QStringLiteral("cxMultiEditorRowtcpcPort: refused (not a number)")},
        {"{\"format\":\"qelio-profile\",\"version\":1,\"type\":11,\"rows\":[{\"row\"",
         QStringLiteral("not a profile")},
        {QByteArray("\x00\x01\x02\xff\xfe", 5), QStringLiteral("not a profile")},
    };
    for (const TCase &c : cases) {
        WriteAll(file, c.text);
        const TCliRun r = Cli(line + QStringList{"profile", "apply", file});
        // Refused as a whole with status 2, even where one row is good: nothing is applied in
        // part.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(c.said), qPrintable(r.err));
    }
    // The APN row is named too, not only the first problem.
    WriteAll(file, cases.at(1).text);
    QVERIFY(Cli(line + QStringList{"profile", "diff", file})
                .err.contains(QStringLiteral("cxMultiEditorRowAPNaddr: type 11 has no such row")));
    // Comes after every refused file, so one request sent for any of them would show here.
    QVERIFY2(!sim.Stderr().contains(QStringLiteral("rx ")), qPrintable(sim.Stderr()));

    // Command lines the profile command refuses.
    QCOMPARE(Cli(line + QStringList{"profile", "diff", file, "--dry-run"}).status, 2);
    QCOMPARE(Cli(line + QStringList{"profile", "load", file}).status, 2);
    QCOMPARE(Cli(line + QStringList{"profile", "save"}).status, 2);
    // A range of devices is for the profile command: read-all refuses "1-2". The profile command
    // in turn refuses a range that starts at 0, the Modbus broadcast address.
    QCOMPARE(Cli({"--serial", sim.Path, "--type", "11", "--dev", "1-2", "read-all"}).status, 2);
    QCOMPARE(Cli({"--serial", sim.Path, "--type", "11", "--dev", "0-2", "profile", "diff", file})
                 .status,
             2);
}

// Reads succeed and writes cannot, so the run must end by itself and give each unwritten row a
// reason. It runs once for each row of the _data function, with the controller either frozen or
// gone.
void TstProfileSim::silentAfterTheReads()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--type", "11", "--address", "4"}), qPrintable(sim.Error));
    TSimEngineRig rig(11, 4);
    QVERIFY(rig.Open(sim.Path, 115200));

    TProfile p;
    p.type = 11;
    // The name is what the simulator at address 4 already reports, so this row needs no write. The
    // other two differ and have to be written, which gives the counts of one unchanged and two
    // failed below.
    p.rows = {{QStringLiteral("cxMultiEditorRowDevname"), {"IO-4"}},
              {QStringLiteral("cxMultiEditorRowWanIP"), {"10.0.0.4"}},
              {QStringLiteral("cxMultiEditorRowOutStick"), {"2"}}};
    // The profile itself has no problems, so later failures come from the line.
    QCOMPARE(CheckProfile(p, rig.grid, 11), QStringList());

    TProfileRun run(*rig.engine, rig.grid, rig.values);
    // Once every row has been read the controller stops answering (its line
    // stays open) or its line goes away altogether.
    QFETCH(bool, lineLost);
    // Connected before Start so that no step is missed. Sender and receiver are in one thread, so
    // the handler runs inside the signal and the controller is stopped before the run goes on.
    QObject::connect(&run, &TProfileRun::progress, &run,
                     [&](const QString &phase, int done, int total) {
                         if (phase != QLatin1String("read") || done != total)
                             return;
                         if (lineLost)
                             sim.Stop();
                         else
                             ::kill(pid_t(sim.Pid()), SIGSTOP);
                     });
    run.Start(paApply, p, false, QStringLiteral("address 4"));
    // The result is kept, not checked at once: a failed check would return here and leave the
    // simulator frozen.
    const bool ended = SimWaitFor([&] { return !run.IsRunning(); }, 120000);
    if (!lineLost)
        ::kill(pid_t(sim.Pid()), SIGCONT);
    QVERIFY(ended);
    const TProfileDeviceResult &r = run.Result();
    // The reads came through, so the device counts as reached although the writes failed.
    QVERIFY(r.reached);
    QCOMPARE(r.Count(rsUnchanged), 1);
    QCOMPARE(r.Count(rsFailed), 2);
    QFETCH(QString, reason);
    const QRegularExpression expected(reason);
    // The patterns are anchored at both ends, so the whole reason has to match, not a part of it.
    for (const TProfileRowResult &row : r.rows) {
        if (row.state == rsFailed)
            QVERIFY2(expected.match(row.reason).hasMatch(), qPrintable(row.reason));
    }
    QVERIFY(!r.Ok(paApply));
}

void TstProfileSim::silentAfterTheReads_data()
{
    // Names and types have to match the QFETCH lines of the test.
    QTest::addColumn<bool>("lineLost");
    QTest::addColumn<QString>("reason");
    // With the port still open both the write and the read that checks it run into a timeout, and
    // the reason names the two.
    QTest::newRow("silent") << false << QStringLiteral("^write: no answer; read-back: no answer$");
    // The lost line closes the port and empties the queue: nothing more is
    // written, whether a write was already queued or comes after the close.
    QTest::newRow("line lost")
        << true
        << QStringLiteral("^(not confirmed: line lost|refused: no channel or no device chosen)$");
}

// Two controllers have the same address 3, so only the host tells them apart, and a dead host
// stands between them.
void TstProfileSim::severalTcpHosts()
{
    TSimProcess a;
    TSimProcess b;
    const QString stateA = FDir.filePath(QStringLiteral("a.json"));
    const QString stateB = FDir.filePath(QStringLiteral("b.json"));
    // Port 0 lets the system pick a free one, which TcpPort then tells; a fixed number could be
    // taken already.
    QVERIFY2(a.Start({"--type", "12", "--address", "3", "--tcp", "0"}, stateA), qPrintable(a.Error));
    QVERIFY2(b.Start({"--type", "12", "--address", "3", "--tcp", "0"}, stateB), qPrintable(b.Error));
    // A port nobody listens on any more.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), after which serverPort() gives 0.
    const quint16 dead = closed.serverPort();
    closed.close();

    const QString hostA = QStringLiteral("127.0.0.1:%1").arg(a.TcpPort);
    const QString hostB = QStringLiteral("127.0.0.1:%1").arg(b.TcpPort);
    const QString file = FDir.filePath(QStringLiteral("cell.json"));
    TCliRun r = Cli({"--tcp", hostA, "--type", "12", "--dev", "3", "profile", "save", file});
    QCOMPARE(r.status, 0);
    // The profile was saved from the first host, so these two rows are what differs there, hence
    // "applied" 2.
    SetRow(file, QStringLiteral("cxMultiEditorRowAPNaddr"), {"iot.example"});
    SetRow(file, QStringLiteral("cxMultiEditorRowRegisterSend"), {"3"});

    r = Cli({"--tcp", hostA, "--tcp", QStringLiteral("127.0.0.1:%1").arg(dead), "--tcp", hostB,
             "--type", "12", "--dev", "3", "--json", "profile", "apply", file});
    // One host failed, which is enough for status 1 although the other two were written.
    QCOMPARE(r.status, 1);
    // Results stand in the order of the "--tcp" options, the unreachable host included.
    QCOMPARE(Device(r.json(), 0).value(QStringLiteral("device")).toString(), hostA);
    QCOMPARE(Device(r.json(), 0).value(QStringLiteral("applied")).toInt(), 2);
    QVERIFY(Device(r.json(), 1).value(QStringLiteral("result")).toString().contains(
        QStringLiteral("cannot connect")));
    QCOMPARE(Device(r.json(), 2).value(QStringLiteral("applied")).toInt(), 2);
    QCOMPARE(a.Register(4302), 3);
    QCOMPARE(b.Register(4302), 3);
    QCOMPARE(b.Register(4096), 0x696F); // "io"

    // Without the dead host the status can be 0, which shows that both controllers now hold the
    // profile.
    r = Cli({"--tcp", hostA, "--tcp", hostB, "--type", "12", "--dev", "3", "profile", "diff", file});
    QCOMPARE(r.status, 0);
    // Other commands take one host.
    QCOMPARE(Cli({"--tcp", hostA, "--tcp", hostB, "--type", "12", "--dev", "3", "read-all"}).status,
             2);
}

// Neither the command-line runs nor the engine rig need a window.
QTEST_GUILESS_MAIN(TstProfileSim)
#include "tst_profile_sim.moc"
