// The inventory scan without a window: the versions of network controllers
// read over TCP in a network lab (one answering, one refusing TCP, one
// connected but silent), the CLI's rows from the same lab, a thousand forged
// search replies naming hosts that swallow connections, and a serial run
// with a port that cannot be opened and a stop halfway.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uInventoryScan.h"
#include "uNetLab.h"
#include "uSerialInventoryScan.h"
#include "uSimProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// QELIO_BIN_DIR must expand to a string literal, since it is joined to the path at compile time.
const QString kCli = QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli");

// Returns a pointer into the caller's list, so it is valid just as long as that list lives
// unchanged. An address without a row gives nullptr, which callers must check before reading the
// row.
const TInventoryRow *RowByIp(const QList<TInventoryRow> &rows, const QString &ip)
{
    for (const TInventoryRow &r : rows)
        if (r.ip == ip)
            return &r;
    return nullptr;
}

// Runs one scan to its end while events are handled. False means either that Start() refused the
// job or that finished had not come within timeoutMs.
bool RunToEnd(TInventoryScan &scan, const TInventoryJob &job, int timeoutMs)
{
    // The spy is attached before Start(), so a finished signal sent from within Start() would
    // still be counted.
    QSignalSpy done(&scan, &TInventoryScan::finished);
    if (!scan.Start(job))
        return false;
    return SimWaitFor([&] { return done.count() == 1; }, timeoutMs);
}

// What each lab controller is and what its row must say.
struct TLabController
{
    int address;
    QStringList extra; // simulator options besides --udp and --address
    QString software;
    QString hardware;
    // Empty when the versions are expected to be read, otherwise the invnote text that gives the
    // reason they are missing.
    QString note;
};

// The position in this list is also the controller's index on link 0: entry i runs at
// ControllerIp(0, i). StartLab() and the checks both rely on that, so a new entry needs no change
// elsewhere as long as the lab has an address for it.
const QList<TLabController> &LabControllers()
{
    // Three outcomes of a version read: 20 answers on its TCP port, 21 has nothing listening
    // there, and 22 takes the connection but stays silent, so its read ends by time-out.
    static const QList<TLabController> list{
        {20, {"--type", "13", "--tcp", "28899"}, "V1.2.3", "V1.2", ""},
        {21, {"--type", "11"}, "", "", invnote::Refused}, // no TCP server
        {22, {"--type", "11", "--tcp", "28899", "--drop", "1"}, "", "", invnote::NoAnswer},
    };
    return list;
}

} // namespace

// The tests share no state: each network test builds its own lab and skips without root. The
// serial, option and block owner tests need no lab and run as an ordinary user.
class TstInventoryScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the test functions, and a skip in here skips them too.
    void initTestCase();
    void networkVersions_data();
    void networkVersions();
    void cliNetworkVersions();
    void forgedRepliesBoundVersionReads();
    void serialPortFailsOthersGoOnStopHalfway();
    void cliRefusesBadOptions_data();
    void cliRefusesBadOptions();
    void corruptBlockOwner_data();
    void corruptBlockOwner();

private:
    bool StartLab(TNetLab &lab);
};

void TstInventoryScan::initTestCase()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
}

// Brings up the lab and one simulator per entry of LabControllers(). On failure the reason is left
// in lab.Error for the caller's message. It doesn't enter the program side; a test that scans in
// its own process must call Enter() afterwards.
bool TstInventoryScan::StartLab(TNetLab &lab)
{
    if (!lab.Up())
        return false;
    const QList<TLabController> &list = LabControllers();
    for (int i = 0; i < list.size(); ++i) {
        // The lab controllers sit on link 0, which leaves link 1 free for the forged replier.
        const QString ip = lab.ControllerIp(0, i);
        QProcess *c =
            lab.Start(lab.ControllerNs(0), TSimProcess::Executable(),
                      QStringList{"--udp", ip, "--address", QString::number(list.at(i).address)} +
                          list.at(i).extra);
        QByteArray err;
        // The simulator prints this line once its socket is bound. Waiting for it, up to 15 s
        // each, keeps a search from going out before a controller can hear it.
        if (!c || !TNetLab::WaitForStderr(c, QStringLiteral("udp %1:48899").arg(ip), 15000, &err)) {
            lab.Error = QString::fromUtf8(err);
            return false;
        }
    }
    return true;
}

void TstInventoryScan::networkVersions_data()
{
    QTest::addColumn<int>("parallel");
    // Both rows must give the same result. With 1 the reads queue up behind each other; 8 is more
    // than the three controllers, so none has to wait for a free place.
    QTest::newRow("one at a time") << 1;
    QTest::newRow("all at once") << 8;
}

void TstInventoryScan::networkVersions()
{
    QFETCH(int, parallel);
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    TNetLab lab;
    QVERIFY2(StartLab(lab), qPrintable(lab.Error));
    // The scan runs in this process, so the test itself has to move to the program side before the
    // scan opens its sockets.
    QVERIFY2(lab.Enter(), qPrintable(lab.Error));

    TInventoryScan scan;
    QSignalSpy steps(&scan, &TInventoryScan::stepStarted);
    TInventoryJob job;
    job.search = true;
    job.waitMs = 1500;
    job.tcpTimeoutMs = 1500;
    job.tcpParallel = parallel;
    QElapsedTimer t;
    t.start();
    // With one time-out spent on each controller in turn, this comes to about 1.5 s of search plus
    // 3 x 1.5 s of reading, 6 s in all.
    QVERIFY(RunToEnd(scan, job, 60000));
    // Far from the minute the platform waits for a connection that never
    // comes: each controller had its own short time-out (a loose bound, so
    // a busy machine does not fail it).
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(steps.first().at(0).value<TInventoryScan::TStep>(), TInventoryScan::stSearch);
    QCOMPARE(steps.last().at(0).value<TInventoryScan::TStep>(), TInventoryScan::stDone);

    const QList<TInventoryRow> rows = scan.Rows();
    // Rows are looked up by address because replies may arrive in any order. The count is checked
    // first, so a duplicate or a stray host can't hide behind three good matches.
    QCOMPARE(rows.size(), LabControllers().size());
    for (int i = 0; i < LabControllers().size(); ++i) {
        const TLabController &c = LabControllers().at(i);
        const TInventoryRow *r = RowByIp(rows, lab.ControllerIp(0, i));
        QVERIFY2(r, qPrintable(lab.ControllerIp(0, i)));
        QCOMPARE(r->source, QStringLiteral("network"));
        QCOMPARE(r->address, c.address);
        QCOMPARE(r->software, c.software);
        QCOMPARE(r->hardware, c.hardware);
        QCOMPARE(r->note, c.note);
        // A version that could not be read leaves a note on the row but raises no flag.
        QVERIFY(r->flags.isEmpty());
    }
}

// Same lab and expectations as networkVersions(), seen through the program's JSON. The CLI is a
// process of its own that lab.Start() places on the program side, so the test needs no Enter().
void TstInventoryScan::cliNetworkVersions()
{
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    TNetLab lab;
    QVERIFY2(StartLab(lab), qPrintable(lab.Error));
    QProcess *cli =
        lab.Start(lab.ProgramNs(), kCli,
                  {"inventory", "--search", "--wait", "1500", "--tcp-timeout", "1500", "--json"});
    QVERIFY(cli);
    QVERIFY(SimWaitFor([&] { return cli->state() == QProcess::NotRunning; }, 60000));
    // Missing versions are reported, not flagged.
    QCOMPARE(cli->exitCode(), 0);
    // Output that is not valid JSON ends up as an empty array here, so it fails at the size check
    // below.
    const QJsonArray devices = QJsonDocument::fromJson(cli->readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("devices"))
                                   .toArray();
    QCOMPARE(devices.size(), LabControllers().size());
    for (int i = 0; i < LabControllers().size(); ++i) {
        const TLabController &c = LabControllers().at(i);
        // Stays empty if no device has this address. Its address then reads as 0, which matches
        // none of 20, 21 and 22, so the comparison fails.
        QJsonObject o;
        for (const QJsonValue &v : devices)
            if (v.toObject().value(QStringLiteral("ip")).toString() == lab.ControllerIp(0, i))
                o = v.toObject();
        QCOMPARE(o.value(QStringLiteral("address")).toInt(), c.address);
        QCOMPARE(o.value(QStringLiteral("software")).toString(), c.software);
        QCOMPARE(o.value(QStringLiteral("hardware")).toString(), c.hardware);
        QCOMPARE(o.value(QStringLiteral("note")).toString(), c.note);
    }

    // With --no-versions nothing is read over TCP.
    QProcess *bare =
        lab.Start(lab.ProgramNs(), kCli,
                  {"inventory", "--search", "--wait", "1500", "--no-versions", "--json"});
    QVERIFY(bare);
    QVERIFY(SimWaitFor([&] { return bare->state() == QProcess::NotRunning; }, 60000));
    const QJsonArray plain = QJsonDocument::fromJson(bare->readAllStandardOutput())
                                 .object()
                                 .value(QStringLiteral("devices"))
                                 .toArray();
    QCOMPARE(plain.size(), LabControllers().size());
    for (const QJsonValue &v : plain) {
        QCOMPARE(v.toObject().value(QStringLiteral("software")).toString(), QString());
        // The note comes from the version read, so even the controller that refuses TCP has none
        // here.
        QCOMPARE(v.toObject().value(QStringLiteral("note")).toString(), QString());
    }
}

// A replier on the other link answers the search with 1,000 forged replies,
// each naming a host whose connection attempts vanish. The version reads end
// within their overall deadline; the rows left over say they were not probed.
void TstInventoryScan::forgedRepliesBoundVersionReads()
{
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    TNetLab lab;
    QVERIFY2(StartLab(lab), qPrintable(lab.Error));
    // The burst comes a little after the search, behind the real replies.
    const QString script = QStringLiteral(R"PY(
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 48899))
print("listening", file=sys.stderr, flush=True)
data, peer = s.recvfrom(2048)
time.sleep(0.3)
for i in range(1000):
    f = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    f.bind((sys.argv[1], 0))
    f.sendto(b"198.18.%d.%d,02FF%08X,forged,1" % (i // 200, i % 200 + 1, i), peer)
    f.close()
    if i % 50 == 49:
        time.sleep(0.002)
)PY");
    // The two runs cover both output formats and both ways to get a deadline: JSON with the
    // built-in one, held to 10 s, and the plain list with 3 s from the option.
    struct TRun
    {
        QStringList options;
        int deadlineMs;
    };
    const TRun runs[] = {{{"--json"}, 10000}, {{"--versions-deadline", "3000"}, 3000}};
    for (const TRun &run : runs) {
        const bool json = run.options.contains(QStringLiteral("--json"));
        // The script answers a single search and then ends, so each run needs a new one. It must
        // be listening before the CLI starts, or it would miss the broadcast.
        QProcess *forger = lab.Start(lab.ControllerNs(1), QStringLiteral("/usr/bin/python3"),
                                     {"-c", script, lab.ControllerIp(1, 0)});
        QByteArray err;
        QVERIFY2(forger && TNetLab::WaitForStderr(forger, QStringLiteral("listening"), 15000, &err),
                 err.constData());
        QElapsedTimer t;
        t.start();
        QProcess *cli = lab.Start(lab.ProgramNs(), kCli,
                                  QStringList{"inventory", "--search", "--wait", "1500",
                                              "--tcp-timeout", "1500"} +
                                      run.options);
        QVERIFY(cli);
        // Without a bound: 1,000 hosts at 1.5 s each, a few at a time.
        QVERIFY(SimWaitFor([&] { return cli->state() == QProcess::NotRunning; }, 60000));
        // The limits come to 1500 + 10000 + 8000 = 19500 ms and 1500 + 3000 + 8000 = 12500 ms.
        // Unbounded, 1,000 hosts at 1.5 s would take over three minutes even eight at a time.
        const qint64 took = t.elapsed();
        // The search's wait, the deadline, and room for a busy machine.
        QVERIFY2(took < 1500 + run.deadlineMs + 8000, qPrintable(QString::number(took)));
        QCOMPARE(cli->exitCode(), 0);
        const QByteArray out = cli->readAllStandardOutput();
        const QByteArray errText = cli->readAllStandardError();

        // Both formats are reduced to one map from address to note, so the checks after it don't
        // depend on the format.
        QMap<QString, QString> noteByIp;
        if (json) {
            const QJsonArray devices =
                QJsonDocument::fromJson(out).object().value(QStringLiteral("devices")).toArray();
            for (const QJsonValue &v : devices)
                noteByIp.insert(v.toObject().value(QStringLiteral("ip")).toString(),
                                v.toObject().value(QStringLiteral("note")).toString());
        } else {
            // source, address, ip, mac, name, type, software, hardware, flags, note
            for (const QByteArray &line : out.trimmed().split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                // trimmed() also strips tabs at the end of the output, so an empty note in the
                // last row would lose its column. A line with nine fields is therefore read as
                // having an empty note.
                QVERIFY2(f.size() >= 9, line.constData());
                noteByIp.insert(QString::fromUtf8(f.at(2)),
                                f.size() > 9 ? QString::fromUtf8(f.at(9)) : QString());
            }
        }
        // The real controllers answered first and were read as usual.
        for (int i = 0; i < LabControllers().size(); ++i)
            QCOMPARE(noteByIp.value(lab.ControllerIp(0, i)), LabControllers().at(i).note);
        // A busy receiver may lose some of the burst.
        int forged = 0, notProbed = 0;
        for (auto it = noteByIp.cbegin(); it != noteByIp.cend(); ++it) {
            if (!it.key().startsWith(QStringLiteral("198.18.")))
                continue;
            ++forged;
            if (it.value() == QLatin1String(invnote::NotProbed))
                ++notProbed;
            else
                QCOMPARE(it.value(), QString::fromLatin1(invnote::ConnectTimeout));
        }
        QVERIFY2(forged >= 500, qPrintable(QString::number(forged)));
        // Nothing but the lab's three controllers and the forged hosts may be listed: 1,003
        // entries if no reply was lost.
        QCOMPARE(noteByIp.size(), LabControllers().size() + forged);
        // At least one host left over shows that the deadline, and not the end of the list,
        // stopped the reads.
        QVERIFY(notProbed > 0);
        // The total reported on stderr must agree with the notes counted in the rows.
        QVERIFY2(errText.contains(QStringLiteral("versions of %1 controllers not probed")
                                      .arg(notProbed)
                                      .toUtf8()),
                 errText.right(400).constData());
    }
}

void TstInventoryScan::serialPortFailsOthersGoOnStopHalfway()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--type", "11", "--address", "1-2"}), qPrintable(sim.Error));
    const QString missing = QStringLiteral("/nonexistent/ttyQELIO");
    TInventoryScan scan;
    QSignalSpy failed(&scan, &TInventoryScan::portFailed);
    QSignalSpy done(&scan, &TInventoryScan::finished);
    QStringList started;
    // For a serial step the detail is the port's path, so this list records which ports were begun
    // and in what order.
    connect(&scan, &TInventoryScan::stepStarted, this,
            [&](TInventoryScan::TStep step, const QString &detail) {
                if (step == TInventoryScan::stSerial)
                    started << detail;
            });
    TInventoryJob job;
    // The port that can't be opened comes first, so reaching the second one shows that the failure
    // did not end the run.
    job.serials = {missing, sim.Path};
    QVERIFY(scan.Start(job));
    // The refused call must also leave the current run alone; the port list checked next still
    // holds just these two.
    QVERIFY(!scan.Start(job)); // one run at a time
    QVERIFY(SimWaitFor([&] { return started.size() == 2; }, 10000));
    QCOMPARE(started, (QStringList{missing, sim.Path}));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), missing);
    QCOMPARE(scan.PortErrors(), QStringList{QStringLiteral("cannot open ") + missing});

    // Halfway through the second port's scan.
    SimSpin(1500);
    // Makes sure the scan had not ended by itself, or Stop() would be tested on an idle object.
    QVERIFY(scan.IsRunning());
    scan.Stop();
    // IsRunning() must turn false at once, while finished may follow later from the event loop.
    QVERIFY(!scan.IsRunning());
    QVERIFY(SimWaitFor([&] { return done.count() == 1; }, 5000));
    // The port is closed again: another can open it.
    TAppValues values;
    TCommCtrl comm(values);
    // The scan object is still alive here, so the port must have been released by the stop and not
    // by the destructor.
    QVERIFY(comm.Open(sim.Path, 9600, ptNone, _8, _1));
    comm.Close();
}

// Each row has one fault: a number out of range, text for a number, or an option at the end
// without its value. --search is given each time, so the fault is the sole reason to refuse.
void TstInventoryScan::cliRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("tcp port 0") << QStringList{"--search", "--tcp-port", "0"};
    QTest::newRow("tcp port 70000") << QStringList{"--search", "--tcp-port", "70000"};
    QTest::newRow("tcp port missing") << QStringList{"--search", "--tcp-port"};
    QTest::newRow("tcp timeout 0") << QStringList{"--search", "--tcp-timeout", "0"};
    QTest::newRow("tcp timeout text") << QStringList{"--search", "--tcp-timeout", "soon"};
    QTest::newRow("versions deadline 0") << QStringList{"--search", "--versions-deadline", "0"};
    QTest::newRow("versions deadline missing") << QStringList{"--search", "--versions-deadline"};
}

// The refusal is exit code 2 with nothing on stdout, so a script reading the output can't take it
// for an empty inventory.
void TstInventoryScan::cliRefusesBadOptions()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(kCli, QStringList{"inventory"} + args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

// The rows fix how a damaged reply is assigned: its first byte counts as the sender if that
// address was asked at most three requests ago; otherwise the last asked address owns it.
void TstInventoryScan::corruptBlockOwner_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("lastAsked");
    QTest::addColumn<int>("owner");
    QTest::newRow("03 03 in time") << QByteArray::fromHex("0303044d") << 3 << 3;
    QTest::newRow("03 03 after the next request") << QByteArray::fromHex("0303044d") << 4 << 3;
    // The limit itself: 6 - 3 = 3 requests late still counts as address 3. One more, 7 - 3 = 4,
    // falls back to 7.
    QTest::newRow("03 03 three requests late") << QByteArray::fromHex("0303044d") << 6 << 3;
    QTest::newRow("03 03 far too late: the last asked")
        << QByteArray::fromHex("0303044d") << 7 << 7;
    // Address 9 lies ahead of the last request, 4, so it can't be a late reply.
    QTest::newRow("not asked yet: the last asked") << QByteArray::fromHex("0903") << 4 << 4;
    QTest::newRow("00 broadcast: the last asked") << QByteArray::fromHex("0003") << 4 << 4;
    QTest::newRow("FF noise: the last asked") << QByteArray::fromHex("ff") << 200 << 200;
    // There is no first byte to go by, so the last asked address is used.
    QTest::newRow("empty") << QByteArray() << 5 << 5;
}

void TstInventoryScan::corruptBlockOwner()
{
    QFETCH(QByteArray, block);
    QFETCH(int, lastAsked);
    QFETCH(int, owner);
    QCOMPARE(TSerialInventoryScan::CorruptOwner(block, lastAsked), owner);
}

// Runs with a QCoreApplication: signals and processes get their event loop, but no display is
// needed.
QTEST_GUILESS_MAIN(TstInventoryScan)
#include "tst_inventoryscan.moc"
