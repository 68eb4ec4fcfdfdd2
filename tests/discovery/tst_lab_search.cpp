// Network search in the lab (namespaces and veth pairs; needs root): the
// program side has two links, one without the default route, and simulated
// controllers answer on both. Also the port-owner warning, AT orders answered
// by qelio-sim, hostile replies and a flood, and qelio-cli's search and at.
#include "uAppValues.h"
#include "uNetLab.h"
#include "uRecordingSink.h"
#include "uSimProcess.h"
#include "uUdpTrx.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Handles events while it waits, so socket and process callbacks can run. The condition is tested
// before the first pause and again at the end; it is called repeatedly and must have no side
// effects.
bool WaitFor(const std::function<bool()> &done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

QString CliPath()
{
    return QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli");
}

// A lab with one simulated controller per address on each link: on link l
// the controller at ControllerIp(l, i) has Modbus address 10 * (l + 1) + i.
struct TSimLab
{
    TNetLab lab{3}; // the third address on each side is left for hostile senders
    QString error;

    // Returns true once both links' simulators are listening and the test is on the program side.
    // Otherwise error holds the reason, which LAB_OR_SKIP prints.
    bool Up()
    {
        if (!lab.Up()) {
            error = lab.Error;
            return false;
        }
        const QString sim = TSimProcess::Executable();
        if (sim.isEmpty()) {
            error = QStringLiteral("qelio-sim not built");
            return false;
        }
        for (int l = 0; l < TNetLab::cLinks; ++l) {
            for (int i = 0; i < 2; ++i) {
                const QString ip = lab.ControllerIp(l, i);
                // The name repeats the address, so a test can work out what a controller must
                // report from its link and index alone.
                QProcess *p = lab.Start(lab.ControllerNs(l), sim,
                                        {"--udp", ip, "--address", QString::number(Address(l, i)),
                                         "--name", QStringLiteral("Lab %1").arg(Address(l, i))});
                QByteArray err;
                // A search sent before a simulator has bound its port would go unheard, so each
                // one must report ready first.
                if (!p || !TNetLab::WaitForStderr(p, QStringLiteral("udp %1:48899").arg(ip), 15000, &err)) {
                    error = QStringLiteral("simulator at %1 did not come up: %2").arg(ip, QString::fromUtf8(err));
                    return false;
                }
            }
        }
        // Sockets opened and programs started from this thread after this point belong to the
        // program side, so a test creates its TUdpTrx or QProcess after Up().
        if (!lab.Enter()) {
            error = lab.Error;
            return false;
        }
        return true;
    }
    // Gives 10 and 11 on link 0, and 20 and 21 on link 1, so the number alone tells which
    // controller replied.
    static int Address(int link, int i) { return 10 * (link + 1) + i; }
};

// A macro because QSKIP and QFAIL return from the function they stand in; inside a helper they
// would leave just the helper and the test would go on. It also declares the rig in the test's own
// scope, which keeps the lab up until the test ends.
#define LAB_OR_SKIP(rig)                                                                           \
    if (!TNetLab::IsRoot())                                                                        \
        QSKIP(qPrintable(TNetLab::SkipReason()));                                                  \
    TSimLab rig;                                                                                   \
    if (!rig.Up())                                                                                 \
        QFAIL(qPrintable(rig.error));

} // namespace

// Each test builds its own lab through LAB_OR_SKIP, so the order of the tests does not matter.
class TstLabSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchFindsEveryControllerOnBothLinks();
    void portOwnerWarningNamesTheProgram();
    void atOrdersAnsweredBySimulator();
    void hostileRepliesAndFlood();
    void cliSearchJson();
    void cliSearchHostileName();
    void cliAtOrder();
};

void TstLabSearch::searchFindsEveryControllerOnBothLinks()
{
    LAB_OR_SKIP(rig);
    TAppValues values;
    TRecordingSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    QList<TDevice *> found;
    // Registered before Search(), so that no early reply is missed.
    trx.RegisterOnNewDev([&](TDevice *d) { found << d; });
    trx.Search();
    QVERIFY(WaitFor([&] { return found.size() == 4; }));
    // A duplicate or a fifth device arriving late would show up in this pause and break the count
    // below.
    QTest::qWait(300);
    QCOMPARE(found.size(), 4);
    for (int l = 0; l < TNetLab::cLinks; ++l) {
        for (int i = 0; i < 2; ++i) {
            TDevice *d = trx.Devices().GetDevByIp(rig.lab.ControllerIp(l, i));
            QVERIFY2(d, qPrintable(rig.lab.ControllerIp(l, i)));
            // DsVer carries the address the simulator was started with, as text.
            QCOMPARE(d->DsVer, QString::number(TSimLab::Address(l, i)));
            QCOMPARE(d->DsName, QStringLiteral("Lab %1").arg(TSimLab::Address(l, i)));
            QCOMPARE(d->BindIP(), rig.lab.ProgramIp(l)); // came in on its own link
            QCOMPARE(d->BindIndex(), l);
            QCOMPARE(d->BindPeerPort(), quint16(48899));
        }
    }
    // One broadcast per link, each logged with its origin; our own copies
    // that came back were dropped, not parsed.
    const QString texts = sink.texts().join(QLatin1Char('\n'));
    // The log line names the link's own address as the sender, so finding both shows that the
    // broadcast also left on the link without the default route.
    for (int l = 0; l < TNetLab::cLinks; ++l)
        QVERIFY(texts.contains(QStringLiteral("[%1:48899 -> 255.255.255.255:48899]").arg(rig.lab.ProgramIp(l))));
    QVERIFY(trx.UdpSvr().OwnEchoesDropped() >= 1);

    // A second search lists them again from an empty list.
    trx.Devices().Clear();
    // Without this the four old entries would meet the next wait at once, before a single new
    // reply.
    found.clear();
    trx.Search();
    QVERIFY(WaitFor([&] { return found.size() == 4; }));
}

// A simulator on the program side takes port 48899 first. The search must then name that process
// and send nothing, and the same TUdpTrx must work once the port is free.
void TstLabSearch::portOwnerWarningNamesTheProgram()
{
    LAB_OR_SKIP(rig);
    // Another program on the program side holding the search port.
    QProcess *other = rig.lab.Start(rig.lab.ProgramNs(), TSimProcess::Executable(), {"--udp"});
    QByteArray err;
    QVERIFY(other && TNetLab::WaitForStderr(other, QStringLiteral("udp 0.0.0.0:48899"), 15000, &err));
    TAppValues values;
    TRecordingSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    trx.Search();
    const QString warn = sink.warnings().join(QStringLiteral("\r\n")); // one warning, four lines
    // The process ID must be that of the program started above, so the owner really was looked up
    // from the port.
    QVERIFY2(warn.startsWith(QStringLiteral("Port Is Occupied\r\nPort: 48899\r\nProcess ID: %1\r\nPath: ")
                                 .arg(other->processId())),
             qPrintable(warn));
    QVERIFY2(warn.endsWith(QStringLiteral("/qelio-sim")), qPrintable(warn));
    QVERIFY(!trx.GetIsActive());
    // The warning alone is not enough: no broadcast may have been logged either.
    QVERIFY(!sink.texts().join(QLatin1Char('\n')).contains(QStringLiteral("-> 255.255.255.255")));

    // Once the other program is gone the next search binds and finds.
    other->terminate();
    // The port is free once the process has ended, so the test waits for its exit before it
    // searches again.
    QVERIFY(other->waitForFinished(5000));
    int found = 0;
    trx.RegisterOnNewDev([&](TDevice *) { ++found; });
    trx.Search();
    QVERIFY(WaitFor([&] { return found == 4; }));
}

// Sends orders to one controller through its queue and records the outcome of each. Queries and
// saves report through different callbacks.
void TstLabSearch::atOrdersAnsweredBySimulator()
{
    LAB_OR_SKIP(rig);
    TAppValues values;
    TRecordingSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    trx.SetQueueParams(200, 3);
    trx.Search();
    const QString ip = rig.lab.ControllerIp(1, 1); // on the link without the default route
    QVERIFY(WaitFor([&] { return trx.Devices().GetDevByIp(ip) != nullptr; }));
    TDevice *d = trx.Devices().GetDevByIp(ip);
    // Both callbacks write to this one list, so it also shows the order in which queries and saves
    // were completed.
    QList<QString> results;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        results << QStringLiteral("%1 %2 %3").arg(o->sCmdWord()).arg(int(o->OrderStatus())).arg(o->Params().sParamsQueried());
    });
    trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) {
        results << QStringLiteral("%1= %2").arg(o->sCmdWord()).arg(int(o->OrderStatus()));
    });
    TQueryOrder *ver = d->Orders().AddQuery(QStringLiteral("VER"));
    ver->Params().Add();
    TQueryOrder *wann = d->Orders().AddQuery(QStringLiteral("WANN"));
    // One Add() for each value expected in the reply: WANN returns four, VER and NAME one each.
    for (int i = 0; i < 4; ++i)
        wann->Params().Add();
    TSaveOrder *name = d->Orders().AddSave(QStringLiteral("NAME"), QStringLiteral("Hall"));
    TQueryOrder *nameQ = d->Orders().AddQuery(QStringLiteral("NAME"));
    nameQ->Params().Add();
    // The casts give the list one element type, which the loop needs. The save stands before the
    // query for the same word, so the query must read back the new name.
    for (TOrder *o : {static_cast<TOrder *>(ver), static_cast<TOrder *>(wann),
                      static_cast<TOrder *>(name), static_cast<TOrder *>(nameQ)})
        d->Queue().push_back(o);
    QVERIFY(WaitFor([&] { return results.size() == 4; }));
    const int ok = int(osSuccess);
    QCOMPARE(results, (QList<QString>{QStringLiteral("VER %1 " QELIO_VERSION).arg(ok),
                                      QStringLiteral("WANN %1 STATIC,%2,255.255.255.0,0.0.0.0").arg(ok).arg(ip),
                                      QStringLiteral("NAME= %1").arg(ok),
                                      QStringLiteral("NAME %1 Hall").arg(ok)}));
    // An order the controller does not know fails and empties the queue.
    TQueryOrder *bad = d->Orders().AddQuery(QStringLiteral("NOPE"));
    d->Queue().push_back(bad);
    // This order waits behind the one that fails and must be thrown away with it.
    d->Queue().push_back(d->Orders().AddQuery(QStringLiteral("VER")));
    QVERIFY(WaitFor([&] { return results.size() == 5; }));
    QCOMPARE(bad->OrderStatus(), osFailure);
    // Time enough for the second VER to be answered if it had been sent after all; the count must
    // stay at 5.
    QTest::qWait(500);
    QVERIFY(d->Queue().empty());
    QCOMPARE(results.size(), 5);
}

void TstLabSearch::hostileRepliesAndFlood()
{
    LAB_OR_SKIP(rig);
    TAppValues values;
    TRecordingSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    // Opens the port without calling Search(), so the simulators are not asked for replies and the
    // first valid reply from the script becomes the first entry in the list.
    QVERIFY(trx.UdpSvr().F5Bindings(48899));
    // From the link without the default route, at an address no simulator
    // uses: malformed replies, one literal name, then 10,000 valid replies
    // from 10,000 source ports within about a second.
    const QString src = rig.lab.ControllerIp(1, 2);
    // The malformed replies have a field too few or too many, colons in the MAC, a 20-digit
    // number, 60,000 commas, zero bytes or a bare word. The valid name follows, then a pause, then
    // the flood. Each flood reply has its own socket and its number as MAC: 9999 gives
    // 00000000270F.
    const QString script = QStringLiteral(R"PY(
import socket, sys, time
dst = (sys.argv[2], 48899)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
for d in [b"10.77.2.4,D8B04CFC0A1B,IO", b"10.77.2.4,D8B04CFC0A1B,IO,1,x",
          b"10.77.2.4,D8:B0:4C:FC:0A:1B,IO,1", b"10.77.2.4,D8B04CFC0A1B,IO,99999999999999999999",
          b"," * 60000, b"\0\0\0", b"NET-IO"]:
    s.sendto(d, dst)
s.sendto(b'10.77.2.4,D8B04CFC0A1B,"%n%s <b>x</b>",7\0tail', dst)
time.sleep(0.3)
t = time.time()
for i in range(10000):
    f = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    f.bind((sys.argv[1], 0))
    f.sendto(b"10.77.2.4,%012X,flood,%d" % (i, i), dst)
    f.close()
print(time.time() - t)
)PY");
    QProcess *py = rig.lab.Start(rig.lab.ControllerNs(1), QStringLiteral("/usr/bin/python3"),
                                 {"-c", script, src, rig.lab.ProgramIp(1)});
    QVERIFY(py);
    QVERIFY(WaitFor([&] { return py->state() == QProcess::NotRunning; }, 120000));
    QVERIFY2(py->exitCode() == 0, py->readAllStandardError().constData());
    // The list must fill up to its limit and, after the pause below, still not have gone past it.
    QVERIFY(WaitFor([&] { return trx.Devices().Count() == TDevices::cMaxDevices; }, 30000));
    QTest::qWait(300);
    QCOMPARE(trx.Devices().Count(), TDevices::cMaxDevices);
    // First place shows two things: none of the malformed replies before it was listed, and the
    // flood did not push it out.
    TDevice *literal = trx.Devices().Items(0);
    // Percent signs and tags are kept as plain text; just the quotes around the name are removed.
    QCOMPARE(literal->DsName, QStringLiteral("%n%s <b>x</b>"));
    // The reply went on with a zero byte and more text after the 7, and none of that may reach the
    // field.
    QCOMPARE(literal->DsVer, QStringLiteral("7"));
    int fullNotes = 0;
    for (const QString &w : sink.warnings())
        fullNotes += w.startsWith(QStringLiteral("Device list full")) ? 1 : 0;
    // Thousands of replies find the list full, but the log must say so once and not for each of
    // them.
    QCOMPARE(fullNotes, 1);
    // The 60,000-byte datagram was logged to its head and its size.
    QVERIFY(sink.texts().contains(QString(1024, QLatin1Char(',')) + QStringLiteral(" (60000 bytes)")));
}

// Compares the CLI's JSON with rows worked out from link and index. Both sides are joined to lines
// and sorted, because the replies may come in any order.
void TstLabSearch::cliSearchJson()
{
    LAB_OR_SKIP(rig);
    QProcess cli; // started from this thread: on the program side
    cli.start(CliPath(), {"search", "--json", "--wait", "1500"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonArray got = QJsonDocument::fromJson(cli.readAllStandardOutput())
                               .object()
                               .value(QStringLiteral("devices"))
                               .toArray();
    QStringList rows;
    for (const QJsonValue &v : got) {
        const QJsonObject o = v.toObject();
        // Exactly these four keys: a new field in the output fails here until the test is told
        // about it.
        QCOMPARE(o.keys().size(), 4);
        rows << QStringList{o.value("DevIP").toString(), o.value("DevName").toString(),
                            o.value("DevID").toString(), o.value("DevMAC").toString()}
                    .join(QLatin1Char('|'));
    }
    rows.sort();
    QStringList want;
    for (int l = 0; l < TNetLab::cLinks; ++l) {
        for (int i = 0; i < 2; ++i) {
            const int a = TSimLab::Address(l, i);
            // After 020A4D the MAC holds link + 1, index + 2 and the address, each as two hex
            // digits. Link 1, index 1 has address 21 and gives 020A4D020315. toUpper() is needed
            // because arg() writes hex in lower case.
            want << QStringList{rig.lab.ControllerIp(l, i), QStringLiteral("Lab %1").arg(a),
                                QString::number(a),
                                QStringLiteral("020A4D%1%2%3")
                                    .arg(l + 1, 2, 16, QLatin1Char('0'))
                                    .arg(i + 2, 2, 16, QLatin1Char('0'))
                                    .arg(a, 2, 16, QLatin1Char('0'))
                                    .toUpper()}
                        .join(QLatin1Char('|'));
        }
    }
    want.sort();
    QCOMPARE(rows, want);
}

// A name carrying a terminal sequence, a line break and a tab stays one
// escaped field of one line, in the plain list and in the log on stderr.
void TstLabSearch::cliSearchHostileName()
{
    LAB_OR_SKIP(rig);
    // The reply is repeated every 50 ms for 3 s, longer than the CLI's wait of 1.5 s, so the
    // script need not report that it is ready. One socket sends them all, which keeps the source
    // port the same.
    const QString script = QStringLiteral(R"PY(
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
end = time.time() + 3
while time.time() < end:
    s.sendto(b'10.77.2.4,D8B04CFC0A1C,"\x1b[2J\r\nX\tY",9', (sys.argv[2], 48899))
    time.sleep(0.05)
)PY");
    // The log on stderr is checked in both formats, the columns on stdout just for the plain list.
    for (const bool json : {false, true}) {
        QProcess *py = rig.lab.Start(rig.lab.ControllerNs(1), QStringLiteral("/usr/bin/python3"),
                                     {"-c", script, rig.lab.ControllerIp(1, 2), rig.lab.ProgramIp(1)});
        QVERIFY(py);
        QProcess cli;
        QStringList args{"search", "--wait", "1500"};
        if (json)
            args << "--json";
        cli.start(CliPath(), args);
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        // One forged sender per run (a new source port would be a new one).
        QVERIFY(WaitFor([&] { return py->state() == QProcess::NotRunning; }));
        const QByteArray out = cli.readAllStandardOutput();
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(!err.contains('\x1b'), err.constData());
        // The log shows the reply as it came, so the quotes around the name are still there; in
        // the list below they are gone.
        QVERIFY2(err.contains("\"\\x1b[2J\\r\\nX\\tY\",9"), err.constData());
        if (json) {
            const QJsonArray devs =
                QJsonDocument::fromJson(out).object().value(QStringLiteral("devices")).toArray();
            // Four simulators and the one forged sender, however often it repeated its reply.
            QCOMPARE(devs.size(), 5);
            continue;
        }
        QVERIFY2(!out.contains('\x1b'), out.constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        // A raw line break in the name would have split its row and made six lines.
        QCOMPARE(lines.size(), 5);
        // The list's columns: DevIP, DevName, DevMAC, DevID.
        QVERIFY2(lines.contains("10.77.2.4\t\\x1b[2J\\r\\nX\\tY\tD8B04CFC0A1C\t9"), out.constData());
        // An ordinary row next to the forged one keeps its columns unchanged.
        QVERIFY2(lines.contains("10.77.1.2\tLab 10\t020A4D01020A\t10"), out.constData());
    }
}

// Checks the at command by exit code: 0 for a successful order, 1 when the controller rejects it
// or nobody answers, 2 when the command line itself is refused.
void TstLabSearch::cliAtOrder()
{
    LAB_OR_SKIP(rig);
    QProcess cli;
    cli.start(CliPath(), {"at", "--ip", rig.lab.ControllerIp(1, 0), "--json", "MAC"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(o.value("status").toString(), QStringLiteral("osSuccess"));
    // Link 1, index 0 has address 20, hex 14, so its MAC ends in 02, 02, 14.
    QCOMPARE(o.value("values").toArray().first().toString(), QStringLiteral("020A4D020214"));

    // A manager order is answered by a plain +OK, which a query would refuse.
    QProcess manager;
    manager.start(CliPath(), {"at", "--ip", rig.lab.ControllerIp(1, 0), "--manager", "Z"});
    QVERIFY(manager.waitForFinished(30000));
    QCOMPARE(manager.exitCode(), 0);
    QCOMPARE(manager.readAllStandardOutput(), QByteArray("osSuccess\n"));
    QProcess unknown;
    unknown.start(CliPath(), {"at", "--ip", rig.lab.ControllerIp(1, 0), "--manager", "NOPE"});
    QVERIFY(unknown.waitForFinished(30000));
    QCOMPARE(unknown.exitCode(), 1);
    QCOMPARE(unknown.readAllStandardOutput(), QByteArray("osFailure\n"));
    QProcess withValues;
    withValues.start(CliPath(), {"at", "--ip", rig.lab.ControllerIp(1, 0), "--manager", "Z=1"});
    QVERIFY(withValues.waitForFinished(30000));
    // --manager takes an order word alone; with a value attached the command line is refused.
    QCOMPARE(withValues.exitCode(), 2);

    QProcess refused;
    // Sent as it stands, the line break in the value would put a second order, AT+Z, behind the
    // first. The CLI must refuse it with 2, not pass it on and report the outcome.
    refused.start(CliPath(), {"at", "--ip", rig.lab.ControllerIp(1, 0), "NAME=x\r\nAT+Z"});
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 2);

    QProcess nobody;
    // No controller in the lab has this address, so the order ends without a reply and the exit
    // code is 1, as for a rejected one.
    nobody.start(CliPath(), {"at", "--ip", "10.77.2.99", "VER"});
    QVERIFY(nobody.waitForFinished(30000));
    QCOMPARE(nobody.exitCode(), 1);
}

// No display is needed, but the sockets and qWait() rely on the event loop of the QCoreApplication
// created here.
QTEST_GUILESS_MAIN(TstLabSearch)
#include "tst_lab_search.moc"
