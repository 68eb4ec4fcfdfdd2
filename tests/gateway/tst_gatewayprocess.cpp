// qelio-gateway as the program it is: a refused fleet file starts nothing and
// names its line, a real Prometheus scrapes it and sees a simulator's value
// change, SIGHUP reads a new fleet (a broken one leaves the running fleet),
// SIGTERM stops it cleanly, and a gateway that dies leaves its last will.
#include "uBrokerRig.h"
#include "uLoopback.h"
#include "uPrometheusRig.h"
#include "uSimProcess.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Runs the built gateway as a child process and judges it from outside: by exit code, stderr text,
// its metrics page, and what Prometheus or a broker client reports. One simulator, started in
// initTestCase, serves the whole run and writes sim.json; WriteFleet turns that into a test's own
// fleet file in the shared temporary directory. A test wraps its gateway in TGatewayProcess,
// starts it, polls for an effect, then signals it and waits for its end. Since the simulator is
// shared, a test that takes a controller down must bring it up again.
QString Gateway()
{
    return QStringLiteral(QELIO_BIN_DIR "/tools/gateway/qelio-gateway");
}

// The gateway's /metrics as text; empty when nobody answers.
QByteArray Metrics(quint16 port)
{
    return HttpGet(port, "/metrics");
}

class TGatewayProcess
{
public:
    // A failing QVERIFY returns from the test at once, so this is what ends a gateway that is
    // still running.
    ~TGatewayProcess() { Stop(); }
    bool Start(const QStringList &args)
    {
        FErr.clear();
        // This handler and Err() both drain the same pipe. Each read removes what it returns, so
        // FErr gets the bytes once and in order, whichever comes first.
        QObject::connect(&FProc, &QProcess::readyReadStandardError, [this] { FErr += FProc.readAllStandardError(); });
        FProc.start(Gateway(), args);
        return FProc.waitForStarted(5000);
    }
    // Call it only while the gateway runs: processId() is 0 afterwards, and kill() with pid 0
    // signals the test's own process group.
    void Signal(int sig) { ::kill(pid_t(FProc.processId()), sig); }
    // Exit code, -1 when it did not end in time (or died by a signal).
    int Wait(int ms)
    {
        if (!SimWaitFor([&] { return FProc.state() == QProcess::NotRunning; }, ms))
            return -1;
        FErr += FProc.readAllStandardError();
        // exitCode() has no meaning after a crash, hence -1, which matches neither the 0 nor the 2
        // that the tests expect.
        return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
    }
    void Stop()
    {
        if (FProc.state() == QProcess::NotRunning)
            return;
        // SIGKILL on Unix, so the gateway cannot shut down in order. Tests of a clean stop send
        // SIGTERM and call Wait() first.
        FProc.kill();
        FProc.waitForFinished(5000);
    }
    QString Err()
    {
        FErr += FProc.readAllStandardError();
        return QString::fromUtf8(FErr);
    }
    // Searches everything printed since Start(), not just new text: a needle that was already
    // printed succeeds at once.
    bool WaitForErr(const QString &needle, int ms)
    {
        return SimWaitFor([&] { return Err().contains(needle); }, ms);
    }

private:
    QProcess FProc;
    QByteArray FErr;
};

} // namespace

class TstGatewayProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusedFleetStartsNothing();
    void checkOnly();
    void prometheusSeesAValueChange();
    void sighupReadsANewFleet();
    void lastWillWhenKilled();

private:
    // Counts from 0 and relies on consecutive ports: with TcpPort 5000, Id(2) names port 5002.
    QString Id(int i) const { return QStringLiteral("127.0.0.1:%1:1").arg(FSim.TcpPort + i); }
    // The simulator's fleet with our settings, written to name.
    QString WriteFleet(const QString &name, const QJsonObject &extra, int members = 3);

    // Declared before FSim and so destroyed after it: the directory outlives the simulator that
    // was given a file in it.
    QTemporaryDir FDir;
    TSimProcess FSim;
};

// Starts from sim.json on each call, so changes made for one test never reach another. Reusing a
// name overwrites that file, which is how the SIGHUP test changes a fleet in place.
QString TstGatewayProcess::WriteFleet(const QString &name, const QJsonObject &extra, int members)
{
    QFile f(FDir.filePath("sim.json"));
    f.open(QIODevice::ReadOnly);
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    QJsonArray tcp = o.value("tcp").toArray();
    // Cuts from the end so that the remaining controllers keep their Id(): with members 2, Id(2)
    // goes while Id(0) and Id(1) stay. A number above the fleet's size removes nothing.
    while (tcp.size() > members)
        tcp.removeLast();
    o.insert("tcp", tcp);
    o.insert("period_ms", 200);
    o.insert("retry_max_ms", 1000);
    // Comes last so that extra wins over both the simulator's file and the settings above. A key's
    // whole value is replaced, not merged.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    QFile g(FDir.filePath(name));
    g.open(QIODevice::WriteOnly | QIODevice::Truncate);
    g.write(QJsonDocument(o).toJson());
    // The name is copied out before g is destroyed, and that destruction flushes and closes the
    // file, so the caller can pass it to a gateway right away.
    return g.fileName();
}

void TstGatewayProcess::initTestCase()
{
    QVERIFY2(QFileInfo(Gateway()).isExecutable(), "build the qelio-gateway target");
    // The order of types matters later: index 1 is the type 13 controller and index 2 the type 15
    // one. Without --control the tests could not set values or take a controller down.
    QVERIFY2(FSim.Start({"--fleet", "3", "--types", "11,13,15", "--tcp", QString::number(FreeLoopbackPort()),
                         "--fleet-file", FDir.filePath("sim.json"), "--control"}),
             qPrintable(FSim.Error));
}

void TstGatewayProcess::refusedFleetStartsNothing()
{
    const quint16 port = FreeLoopbackPort();
    QFile f(FDir.filePath("broken.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{\n  \"prometheus\": {\"listen\": \"127.0.0.1:%1\"},\n  \"tcp\": [\n"
                           "    {\"host\": \"127.0.0.1\", \"port\": %2, \"address\": 1,\n"
                           "     \"type\": 19}\n  ]\n}\n")
                .arg(port)
                .arg(FSim.TcpPort)
                .toUtf8());
    f.close();
    // Other tests may have connected to the simulator already; only what it logs after this mark
    // counts.
    const qsizetype mark = FSim.Stderr().size();
    TGatewayProcess gw;
    QVERIFY(gw.Start({"--config", f.fileName()}));
    QCOMPARE(gw.Wait(10000), 2);
    QVERIFY2(gw.Err().contains(f.fileName() + ":5: \"type\" must be a whole number from 11 to 16"),
             qPrintable(gw.Err()));
    // Nothing ran: no metrics, no connection to any controller.
    QVERIFY(Metrics(port).isEmpty());
    QVERIFY(!FSim.Stderr().mid(mark).contains("tcp: client"));

    TGatewayProcess none;
    QVERIFY(none.Start({"--config", FDir.filePath("no-such-file.json")}));
    QCOMPARE(none.Wait(10000), 2);
    QVERIFY(none.Err().contains("cannot read the fleet file"));
}

void TstGatewayProcess::checkOnly()
{
    const QString fleet = WriteFleet("check.json", {{"prometheus", false}});
    TGatewayProcess gw;
    QVERIFY(gw.Start({"--config", fleet, "--check"}));
    QCOMPARE(gw.Wait(10000), 0);
    // The colon and space before the 3 keep a count such as 13 from matching.
    QVERIFY2(gw.Err().contains(": 3 controllers"), qPrintable(gw.Err()));
}

void TstGatewayProcess::prometheusSeesAValueChange()
{
    if (!TPrometheusRig::Missing().isEmpty())
        QSKIP(qPrintable(TPrometheusRig::Missing()));
    const quint16 port = FreeLoopbackPort();
    const QString fleet =
        WriteFleet("prom.json", {{"prometheus", QJsonObject{{"listen", QStringLiteral("127.0.0.1:%1").arg(port)}}}});
    TGatewayProcess gw;
    QVERIFY(gw.Start({"--config", fleet}));
    TPrometheusRig prom;
    QVERIFY(prom.Start(QStringLiteral("127.0.0.1:%1").arg(port)));
    QCOMPARE(FSim.Control("coil 1 2 off"), QString("ok"));
    // Register 88 holds millivolts: 2500 must show as 2.5 and, later, 7125 as 7.125. Both are
    // exact in binary, so comparing with == is sound.
    QCOMPARE(FSim.Control("reg 1 88 2500"), QString("ok"));
    const QString output = QStringLiteral("qelio_digital_output{device=\"%1\",channel=\"2\"}").arg(Id(1));
    const QString volts = QStringLiteral("qelio_analog_volts{device=\"%1\",channel=\"1\"}").arg(Id(1));
    // The first scraped sample takes a few seconds to be answered.
    QVERIFY2(SimWaitFor([&] { return prom.Query(output) == 0 && prom.Query(volts) == 2.5; }, 30000),
             qPrintable(gw.Err()));
    QCOMPARE(prom.Query(QStringLiteral("qelio_up{device=\"%1\"}").arg(Id(1))), 1.0);
    QCOMPARE(prom.Query(QStringLiteral("count(qelio_digital_output{device=\"%1\"})").arg(Id(2))), 16.0);

    QCOMPARE(FSim.Control("coil 1 2 on"), QString("ok"));
    QCOMPARE(FSim.Control("reg 1 88 7125"), QString("ok"));
    QVERIFY(SimWaitFor([&] { return prom.Query(output) == 1 && prom.Query(volts) == 7.125; }, 15000));
    QCOMPARE(FSim.Control("reg 1 88 run"), QString("ok"));

    // A controller that vanishes: up 0 and none of its values.
    QCOMPARE(FSim.Control("down 1"), QString("ok"));
    QVERIFY(SimWaitFor([&] { return prom.Query(QStringLiteral("qelio_up{device=\"%1\"}").arg(Id(1))) == 0; }, 15000));
    // NaN stands for no sample. There is no waiting here: the values must be gone as soon as up
    // reads 0.
    QVERIFY(qIsNaN(prom.Query(output)));
    // The SIGHUP test waits for three controllers to come up and would time out if this one stayed
    // down.
    QCOMPARE(FSim.Control("up 1"), QString("ok"));

    gw.Signal(SIGTERM);
    QCOMPARE(gw.Wait(10000), 0);
    QVERIFY(gw.Err().contains("stopped"));
}

void TstGatewayProcess::sighupReadsANewFleet()
{
    const quint16 port = FreeLoopbackPort();
    const QJsonObject prom{{"prometheus", QJsonObject{{"listen", QStringLiteral("127.0.0.1:%1").arg(port)}}}};
    const QString fleet = WriteFleet("hup.json", prom);
    TGatewayProcess gw;
    QVERIFY(gw.Start({"--config", fleet}));
    // At least three, because a controller that reconnects may add a line.
    QVERIFY(SimWaitFor([&] { return gw.Err().count(" up\n") >= 3; }, 15000));

    WriteFleet("hup.json", prom, 2); // the third controller leaves
    gw.Signal(SIGHUP);
    QVERIFY(gw.WaitForErr("fleet file read again: 2 controllers", 10000));
    // An empty page would satisfy this too, so the next check requires a controller that stayed.
    QVERIFY(SimWaitFor([&] { return !Metrics(port).contains(Id(2).toUtf8()); }, 5000));
    QVERIFY(Metrics(port).contains(Id(1).toUtf8()));

    // A broken file is refused and the fleet runs on.
    QFile f(fleet);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\n  \"period_ms\": 200,\n  \"tcp\": [1, 2,\n");
    f.close();
    gw.Signal(SIGHUP);
    QVERIFY(gw.WaitForErr(fleet + ":4: not valid JSON", 10000));
    QVERIFY(gw.Err().contains("(the running fleet is kept)"));
    QVERIFY(Metrics(port).contains(("qelio_up{device=\"" + Id(1) + "\",type=\"13\"} 1").toUtf8()));

    gw.Signal(SIGTERM);
    QCOMPARE(gw.Wait(10000), 0);
}

void TstGatewayProcess::lastWillWhenKilled()
{
    if (!TBrokerRig::Missing().isEmpty())
        QSKIP(qPrintable(TBrokerRig::Missing()));
    TBrokerRig broker;
    QVERIFY2(broker.Make() && broker.Start(), qPrintable(broker.Error));
    const QString fleet = WriteFleet("will.json", {{"prometheus", false},
                                                   {"mqtt", QJsonObject{{"host", "127.0.0.1"},
                                                                        {"port", broker.Port},
                                                                        {"ca", broker.Ca()},
                                                                        {"credentials", broker.Credentials()},
                                                                        {"prefix", "will-test"}}}});
    TGatewayProcess gw;
    QVERIFY(gw.Start({"--config", fleet}));
    // An MQTT client hands its last will to the broker when it connects, so a kill before this
    // point would leave none.
    QVERIFY(gw.WaitForErr("mqtt: connected to 127.0.0.1", 15000));
    // Its end without a goodbye: the broker says offline for it.
    QProcess peer;
    peer.start("/usr/bin/python3", {QStringLiteral(QELIO_SOURCE_DIR "/tests/gateway/mqtt_peer.py"),
                                    QString::number(broker.Port), broker.Ca(), broker.User,
                                    broker.Credentials(), "will-test/gateway/status"});
    QVERIFY(peer.waitForStarted(5000));
    QByteArray seen;
    // Seeing online first proves that the peer is receiving before the kill. Output is added up in
    // seen, so a word split over two reads is still found.
    QVERIFY(SimWaitFor([&] { return (seen += peer.readAllStandardOutput()).contains("\"online\""); }, 20000));
    // SIGKILL cannot be caught, so no MQTT DISCONNECT is sent and the broker publishes the will. A
    // disconnect would make it discard the will.
    gw.Signal(SIGKILL);
    QVERIFY(SimWaitFor([&] { return (seen += peer.readAllStandardOutput()).contains("\"offline\""); }, 20000));
    peer.terminate();
    peer.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TstGatewayProcess)
#include "tst_gatewayprocess.moc"
