// The gateway on a real mosquitto behind TLS, watched by an independent MQTT
// client: values and statuses arrive, an output set is acknowledged only after
// the controller confirmed it, a refused write is acknowledged as failed, the
// broker goes away (the queue stays bounded) and comes back.
#include "uBrokerRig.h"
#include "uFleetRunner.h"
#include "uGatewayService.h"
#include "uPolledController.h"
#include "uLoopback.h"
#include "uSimProcess.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the gateway service inside the test, between a simulated fleet and a real broker, while a
// separate Python client records what the broker delivers. initTestCase starts broker, simulator
// and client before the service, so that the client sees the first messages too. The tests share
// these and run in order. Most note the length of the message list before they act and search from
// that mark on, which keeps older messages from satisfying a wait. The last test stops the
// service.
struct TMessage
{
    QString topic;
    QString payload;
    // Set by the broker when it hands a stored message to a new subscriber; a message passed on
    // live to an existing subscription comes without it.
    bool retain = false;
};

// mqtt_peer.py as a process: what it received, and publishing through it.
class TMqttPeer
{
public:
    ~TMqttPeer() { Stop(); }
    // Returns true once the script has printed its first ready line, not merely when the process
    // runs, so nothing published afterwards is missed. Call it once per object, since each call
    // connects the output again.
    bool Start(const TBrokerRig &broker, const QString &filter)
    {
        QObject::connect(&FProc, &QProcess::readyReadStandardOutput, [this] { Read(); });
        FProc.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(QELIO_SOURCE_DIR "/tests/gateway/mqtt_peer.py"),
                     QString::number(broker.Port), broker.Ca(), broker.User, broker.Credentials(), filter});
        return FProc.waitForStarted(10000) && SimWaitFor([&] { return FReady > 0; }, 20000);
    }
    // Closes the script's input and asks it to end, then kills it if it is still there after five
    // seconds. The last wait collects the process before QProcess is destroyed.
    void Stop()
    {
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.closeWriteChannel();
        FProc.terminate();
        if (!FProc.waitForFinished(5000))
            FProc.kill();
        FProc.waitForFinished(5000);
    }
    void Publish(const QString &topic, const QString &payload)
    {
        // One command is one line, so neither part may contain a line break. Both are filled in by
        // a single arg call, which leaves a %1 inside the payload untouched.
        FProc.write(QStringLiteral("pub %1 %2\n").arg(topic, payload).toUtf8());
    }
    // The last message on topic since mark (an index into Messages), waiting for one.
    bool WaitFor(const QString &topic, int ms, TMessage *out = nullptr, int mark = 0,
                 const QString &payload = QString())
    {
        return SimWaitFor(
            [&] {
                // Searched from the newest back, so out receives the latest match. Messages before
                // mark are not looked at.
                for (int i = int(Messages.size()) - 1; i >= mark; --i) {
                    // A null payload, the default, accepts whatever the message holds.
                    if (Messages[i].topic == topic && (payload.isNull() || Messages[i].payload == payload)) {
                        if (out)
                            *out = Messages[i];
                        return true;
                    }
                }
                return false;
            },
            ms);
    }
    // Only ever appended to, which keeps the marks taken by the tests valid.
    QList<TMessage> Messages;
    // Counts the ready lines. The first follows Start; a second one shows that the script has
    // connected again after the broker was away.
    int FReady = 0;

private:
    void Read()
    {
        // Takes whole lines only; a part of a line stays buffered until the rest has come.
        while (FProc.canReadLine()) {
            const QJsonObject o = QJsonDocument::fromJson(FProc.readLine()).object();
            if (o.value("ready").toBool())
                ++FReady;
            else
                Messages << TMessage{o.value("topic").toString(), o.value("payload").toString(),
                                     o.value("retain").toBool()};
        }
    }
    QProcess FProc;
};

} // namespace

class TstGatewayMqtt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void valuesAndStatusArrive();
    void setIsAckedAfterTheWrite();
    void refusedWriteIsAckedAsFailed();
    void brokerGoesAwayAndComesBack();
    void cleanStopSaysOffline();

private:
    // This fleet steps by port on one host, so controller 1 is at TcpPort + 1.
    QString Id(int i) const { return QStringLiteral("%1:%2:1").arg(FSim.FleetHost).arg(FSim.TcpPort + i); }
    // The leading part has to equal the "prefix" written to the fleet file in initTestCase.
    QString T(int i, const QString &rest) const { return "qelio-test/" + Id(i) + "/" + rest; }

    QTemporaryDir FDir;
    TSimProcess FSim;
    TBrokerRig FBroker;
    TMqttPeer FPeer;
    QStringList FLog;
    // Declared last and so destroyed first, before the log list its callback writes to and before
    // the broker and the simulator it talks to.
    std::unique_ptr<TGatewayService> FService;
};

void TstGatewayMqtt::initTestCase()
{
    // A skip in initTestCase skips the tests of the whole class.
    if (!TBrokerRig::Missing().isEmpty())
        QSKIP(qPrintable(TBrokerRig::Missing()));
    QVERIFY2(FBroker.Make(), qPrintable(FBroker.Error));
    QVERIFY2(FBroker.Start(), qPrintable(FBroker.Error));
    const quint16 first = FreeLoopbackPort();
    QVERIFY2(FSim.Start({"--fleet", "2", "--types", "13,11", "--tcp", QString::number(first),
                         "--fleet-file", FDir.filePath("sim.json"), "--control"}),
             qPrintable(FSim.Error));
    QVERIFY(FPeer.Start(FBroker, "qelio-test/#"));

    QFile f(FDir.filePath("sim.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    o.insert("period_ms", 200);
    o.insert("retry_max_ms", 1000);
    o.insert("prometheus", QJsonObject{{"listen", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort())}});
    // A queue of 40 is small enough to overflow in the broker test, and 60 s between repeats is
    // long enough that none falls into the short check for unchanged values.
    o.insert("mqtt", QJsonObject{{"host", "127.0.0.1"},
                                 {"port", FBroker.Port},
                                 {"ca", FBroker.Ca()},
                                 {"credentials", FBroker.Credentials()},
                                 {"prefix", "qelio-test"},
                                 {"queue_limit", 40},
                                 {"republish_s", 60}});
    QFile g(FDir.filePath("fleet.json"));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(QJsonDocument(o).toJson());
    // Writes the buffered text to disk before the service reads the file.
    g.close();
    FService = std::make_unique<TGatewayService>([this](const QString &l) { FLog << l; });
    QString error;
    QVERIFY2(FService->Start(FDir.filePath("fleet.json"), {}, error), qPrintable(error));
}

void TstGatewayMqtt::valuesAndStatusArrive()
{
    QCOMPARE(FSim.Control("reg 0 80 12500"), QString("ok"));
    TMessage m;
    // Searched from 0, because these messages may have come while initTestCase was still running.
    QVERIFY(FPeer.WaitFor("qelio-test/gateway/status", 10000, &m, 0, "online"));
    QVERIFY(FPeer.WaitFor(T(0, "status"), 10000, &m, 0, "online"));
    QVERIFY(FPeer.WaitFor(T(1, "status"), 10000, &m, 0, "online"));
    // The raw 12500 set above, as degrees with two decimals.
    QVERIFY(FPeer.WaitFor(T(0, "temperature/1"), 5000, &m, 0, "25.00"));
    QVERIFY(FPeer.WaitFor(T(0, "voltage/1"), 5000, &m));
    QVERIFY(!m.retain);
    QVERIFY(FPeer.WaitFor(T(1, "di/8"), 5000));
    QVERIFY(FPeer.WaitFor(T(1, "do/8"), 5000, &m, 0, "0"));
    // Unchanged values do not go out again with every pass.
    const int mark = int(FPeer.Messages.size());
    // Three passes of 200 ms.
    QTest::qWait(600);
    for (int i = mark; i < FPeer.Messages.size(); ++i)
        QVERIFY2(FPeer.Messages[i].topic != T(1, "do/8"), "an unchanged output was published again");
    // A controller that stops answering is offline, and back online.
    QCOMPARE(FSim.Control("down 1"), QString("ok"));
    // The mark dates from before the controller went down, so an earlier status cannot match.
    QVERIFY(FPeer.WaitFor(T(1, "status"), 5000, &m, mark, "offline"));
    // Kept by the broker for whoever subscribes later.
    TMqttPeer late;
    // A new client, subscribed after the change: it can learn the status only from what the broker
    // has stored.
    QVERIFY(late.Start(FBroker, T(1, "status")));
    QVERIFY(late.WaitFor(T(1, "status"), 5000, &m, 0, "offline"));
    QVERIFY(m.retain);
    QCOMPARE(FSim.Control("up 1"), QString("ok"));
    // The first "online" lies before the mark, so this is a new one.
    QVERIFY(FPeer.WaitFor(T(1, "status"), 5000, &m, mark, "online"));
    // ...with all its values again.
    QVERIFY(FPeer.WaitFor(T(1, "do/8"), 5000, &m, mark, "0"));
    QCOMPARE(FSim.Control("reg 0 80 run"), QString("ok"));
}

void TstGatewayMqtt::setIsAckedAfterTheWrite()
{
    const int mark = int(FPeer.Messages.size());
    // The id is the sender's own and comes back in the acknowledgement, so that replies can be
    // matched to requests.
    FPeer.Publish(T(1, "do/3/set"), R"({"value": 1, "id": "a1"})");
    TMessage ack;
    QVERIFY(FPeer.WaitFor(T(1, "do/3/ack"), 10000, &ack, mark));
    // The controller had carried it out when the acknowledgement came.
    QVERIFY(FSim.Stderr().contains("coil 2 = on"));
    const QJsonObject a = QJsonDocument::fromJson(ack.payload.toUtf8()).object();
    QCOMPARE(a.value("ok").toBool(), true);
    QCOMPARE(a.value("value").toInt(), 1);
    QCOMPARE(a.value("id").toString(), QString("a1"));
    QVERIFY(FPeer.WaitFor(T(1, "do/3"), 5000, nullptr, mark, "1"));

    FPeer.Publish(T(1, "do/3/set"), R"({"value": "off", "id": "a2"})");
    // Compared as a whole string. QJsonObject keeps its keys sorted, which gives the order id, ok,
    // value.
    QVERIFY(FPeer.WaitFor(T(1, "do/3/ack"), 5000, nullptr, mark, R"({"id":"a2","ok":true,"value":0})"));
    QVERIFY(FPeer.WaitFor(T(1, "do/3"), 5000, nullptr, mark, "0"));
    // Nonsense is answered, not carried out.
    const int mark2 = int(FPeer.Messages.size());
    // Needs the fresh mark: two acknowledgements on this topic already follow the first one.
    FPeer.Publish(T(1, "do/3/set"), "maybe");
    QVERIFY(FPeer.WaitFor(T(1, "do/3/ack"), 5000, &ack, mark2));
    QVERIFY(ack.payload.contains("\"ok\":false"));
    FPeer.Publish(T(0, "do/7/set"), "1"); // type 13 has four outputs
    QVERIFY(FPeer.WaitFor(T(0, "do/7/ack"), 5000, &ack, mark2));
    QVERIFY2(ack.payload.contains("outputs 1 to 4"), qPrintable(ack.payload));
}

void TstGatewayMqtt::refusedWriteIsAckedAsFailed()
{
    QCOMPARE(FSim.Control("fault 1 refuse"), QString("ok"));
    const int mark = int(FPeer.Messages.size());
    // A bare value is accepted as well as an object.
    FPeer.Publish(T(1, "do/5/set"), "1");
    TMessage ack;
    QVERIFY(FPeer.WaitFor(T(1, "do/5/ack"), 10000, &ack, mark));
    const QJsonObject a = QJsonDocument::fromJson(ack.payload.toUtf8()).object();
    QCOMPARE(a.value("ok").toBool(), false);
    QVERIFY2(a.value("error").toString().contains("exception 4"), qPrintable(ack.payload));
    // The simulator's log holds everything since its start, so this relies on no earlier test
    // switching output 5 on.
    QVERIFY(!FSim.Stderr().contains("coil 4 = on"));
    QCOMPARE(FSim.Control("fault 1 none"), QString("ok"));
}

void TstGatewayMqtt::brokerGoesAwayAndComesBack()
{
    FBroker.Stop();
    TPolledController *c = FService->Runner().Find(Id(0));
    QVERIFY(c);
    // The analog values change every pass: far more than the queue holds
    // pile up while the broker is away; the oldest are dropped and counted.
    QVERIFY(SimWaitFor([&] { return FLog.join('\n').contains("connection to the broker"); }, 10000));
    // About 12 passes of 200 ms. Four changed values in each make 48, already more than the 40 the
    // queue holds.
    QTest::qWait(2500);
    QVERIFY2(FBroker.Start(), qPrintable(FBroker.Error));
    // The mark below is taken after this, when the client can receive again.
    QVERIFY(SimWaitFor([&] { return FPeer.FReady >= 2; }, 20000)); // the peer is back too
    const int mark = int(FPeer.Messages.size());
    QVERIFY(FPeer.WaitFor("qelio-test/gateway/status", 20000, nullptr, mark, "online"));
    QVERIFY(FPeer.WaitFor(T(0, "voltage/1"), 5000, nullptr, mark));
    QVERIFY(FLog.join('\n').contains("connected to 127.0.0.1"));
    // What was dropped is counted where Prometheus reads it.
    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, FService->Config().prometheus.port);
    QVERIFY(http.waitForConnected(3000));
    http.write("GET /metrics HTTP/1.0\r\n\r\n");
    QByteArray page;
    // Reads until the server closes the connection or nothing comes for three seconds.
    while (http.waitForReadyRead(3000))
        page += http.readAll();
    // The line break in front finds the sample itself and not the comment lines, where the name
    // stands after a #.
    const int at = int(page.indexOf("\nqelio_mqtt_dropped_total "));
    QVERIFY2(at > 0, page.left(300).constData());
    // The searched text is 26 characters long, so the number starts at at + 26. The end is looked
    // for from at + 1, or the line break in front would be found again.
    const double dropped = page.mid(at + 26, page.indexOf('\n', at + 1) - at - 26).trimmed().toDouble();
    QVERIFY2(dropped > 0, qPrintable(QString::number(dropped)));
}

// Has to stay the last test, because the service is not started again.
void TstGatewayMqtt::cleanStopSaysOffline()
{
    const int mark = int(FPeer.Messages.size());
    bool done = false;
    FService->Stop(3000, [&] { done = true; });
    // Stop returns before it has finished; the callback tells when the farewell messages are dealt
    // with.
    QVERIFY(SimWaitFor([&] { return done; }, 5000));
    QVERIFY(FPeer.WaitFor("qelio-test/gateway/status", 5000, nullptr, mark, "offline"));
    QVERIFY(FPeer.WaitFor(T(0, "status"), 5000, nullptr, mark, "offline"));
    TMqttPeer late;
    TMessage m;
    QVERIFY(late.Start(FBroker, "qelio-test/gateway/status"));
    QVERIFY(late.WaitFor("qelio-test/gateway/status", 5000, &m, 0, "offline"));
    // The retain flag shows that the broker stored "offline", so later subscribers are not told
    // that the gateway is still there.
    QVERIFY(m.retain);
    // Never the password, whatever happened.
    QVERIFY(!FLog.join('\n').contains(FBroker.Password));
}

QTEST_GUILESS_MAIN(TstGatewayMqtt)
#include "tst_gatewaymqtt.moc"
