// The push library against a real mosquitto broker (TLS, password file) and
// the test cloud's bridge, all on loopback.
#include "uCloudRig.h"
#include "uQelCloudLib.h"

#include <QThread>
#include <QtTest>

namespace {

struct TPushLog
{
    explicit TPushLog(TQelCloudLib &l)
    {
        auto here = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                OffThread = true;
        };
        l.QEL_OnConnAck([this, here](int rc, const QString &) {
            here();
            ConnAcks << rc;
        });
        l.QEL_OnSubscribeAck([this, here](int mid, const QString &fn, const QString &dev, const QString &res) {
            here();
            SubAcks << QStringLiteral("%1 %2 %3 %4").arg(mid).arg(fn, dev, res);
        });
        l.QEL_OnUnSubscribeAck([this, here](int mid, const QString &fn, const QString &dev) {
            here();
            UnsubAcks << QStringLiteral("%1 %2 %3").arg(mid).arg(fn, dev);
        });
        l.QEL_OnPubAck([this, here](int mid) {
            here();
            PubAcks << mid;
        });
        l.QEL_OnRcvParsedDataPointPush([this, here](int, const QString &dev, const QString &json) {
            here();
            Points << dev + ' ' + json;
        });
        l.QEL_OnRcvParsedDevStatusPush([this, here](int, const QString &dev, const QString &json) {
            here();
            Status << dev + ' ' + json;
        });
        l.QEL_OnRcvParsedDataPointAck([this, here](int, const QString &dev, const QString &json) {
            here();
            Acks << dev + ' ' + json;
        });
        QObject::connect(&l, &TQelCloudLib::Log, [this](const QString &s) { Logs << s; });
    }
    QList<int> ConnAcks, PubAcks;
    QStringList SubAcks, UnsubAcks, Points, Status, Acks, Logs;
    bool OffThread = false;
};

bool Contains(const QStringList &l, const QString &needle)
{
    for (const QString &s : l)
        if (s.contains(needle))
            return true;
    return false;
}

} // namespace

class TstQelCloudLib : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void callsOutOfOrder();
    void subscribePushSetAck();
    void brokerRestart();
    void refused_data();
    void refused();

private:
    std::unique_ptr<TQelCloudLib> Connected(TPushLog *&log, const QString &user = "alice",
                                            const QString &pass = "alice-test-pass");
    TCloudRig Rig;
    std::vector<std::unique_ptr<TPushLog>> FLogs;
};

void TstQelCloudLib::initTestCase()
{
    const QString missing = TCloudRig::Missing(true);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(Rig.MakeCerts(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartBroker(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartSim({}, true), qPrintable(Rig.Error));
}

std::unique_ptr<TQelCloudLib> TstQelCloudLib::Connected(TPushLog *&log, const QString &user, const QString &pass)
{
    auto lib = std::make_unique<TQelCloudLib>();
    FLogs.push_back(std::make_unique<TPushLog>(*lib));
    log = FLogs.back().get();
    lib->SetCaFile(Rig.Ca());
    lib->SetConnectTimeoutMs(20000);
    if (!lib->QEL_Init("127.0.0.1", Rig.BrokerPort, 1) || !lib->QEL_Connect(user, pass))
        return nullptr;
    return lib;
}

void TstQelCloudLib::callsOutOfOrder()
{
    TQelCloudLib lib;
    TPushLog log(lib);
    QVERIFY(!lib.QEL_Connect("alice", "x")); // no Init
    QVERIFY(Contains(log.Logs, "未初始化"));
    QVERIFY(!lib.QEL_Init("", 8883, 1));
    QVERIFY(!lib.QEL_Init("127.0.0.1", 0, 1));
    QVERIFY(!lib.QEL_Init("127.0.0.1", 8883, 3));
    QVERIFY(!lib.QEL_Connect("alice", "x")); // a failed Init leaves nothing to connect
    QVERIFY(lib.QEL_Init("127.0.0.1", 8883, 2));
    // Nothing is sent before a connection.
    QCOMPARE(lib.QEL_SubscribeDevParsed("QD0001"), -1);
    QCOMPARE(lib.QEL_PublishParsedSetSlaveDataPoint("QD0001", "1", "24", "1"), -1);
    for (const QString &bad : QStringList{"", "a/b", "+", "dev#", "x\ny", QString(129, QLatin1Char('a'))})
        QVERIFY2(!TQelCloudLib::ValidTopicPart(bad), qPrintable(bad));
    QVERIFY(TQelCloudLib::ValidTopicPart("QD-0001 泵"));
    QCOMPARE(TQelCloudLib::SetPayload("1", "2\"", "v"),
             QByteArray("{\"slaveIndex\":\"1\",\"pointId\":\"2\\\"\",\"value\":\"v\"}"));
}

void TstQelCloudLib::subscribePushSetAck()
{
    TPushLog *log = nullptr;
    auto lib = Connected(log);
    QVERIFY(lib);
    QVERIFY(SimWaitFor([&] { return !log->ConnAcks.isEmpty(); }, 30000));
    QCOMPARE(log->ConnAcks, QList<int>{0});
    QVERIFY(lib->Connected());

    QCOMPARE(lib->QEL_SubscribeDevParsed("a/#"), -1);
    const int mid = lib->QEL_SubscribeDevParsed("QD0001");
    QVERIFY(mid >= 0);
    QVERIFY(SimWaitFor([&] { return !log->SubAcks.isEmpty(); }, 30000));
    QCOMPARE(log->SubAcks.first(), QStringLiteral("%1 QEL_SubscribeDevParsed QD0001 1,1,1").arg(mid));

    // A push from the cloud.
    Rig.SimCommand("push QD0001 1 23 22.75");
    QVERIFY(SimWaitFor([&] { return !log->Points.isEmpty(); }, 30000));
    QCOMPARE(log->Points.first(), R"(QD0001 {"dataPoints": [{"slaveIndex": "1", "pointId": "23", "value": "22.75"}]})");
    Rig.SimCommand("status QD0001 0");
    QVERIFY(SimWaitFor([&] { return !log->Status.isEmpty(); }, 30000));
    QCOMPARE(log->Status.first(), R"(QD0001 {"onlineStatus": 0})");

    // A set-value publish: delivered, acknowledged by the device, pushed back.
    log->Points.clear();
    const int pmid = lib->QEL_PublishParsedSetSlaveDataPoint("QD0001", "1", "24", "7.5");
    QVERIFY(pmid >= 0);
    QVERIFY(SimWaitFor([&] { return log->PubAcks.contains(pmid); }, 30000));
    QVERIFY(SimWaitFor([&] { return !log->Acks.isEmpty() && !log->Points.isEmpty(); }, 30000));
    QVERIFY2(log->Acks.first().contains(R"("value": "7.5", "result": 0)"), qPrintable(log->Acks.first()));
    QVERIFY(log->Points.first().contains(R"("pointId": "24", "value": "7.5")"));
    QVERIFY(Rig.SimStderr().contains("set QD0001 1 24 = 7.5 ok"));

    // A push for a device not subscribed never arrives; after unsubscribing neither.
    const int umid = lib->QEL_UnSubscribeDevParsed("QD0001");
    QVERIFY(umid >= 0);
    QVERIFY(SimWaitFor([&] { return !log->UnsubAcks.isEmpty(); }, 30000));
    QCOMPARE(log->UnsubAcks.first(), QStringLiteral("%1 QEL_UnSubscribeDevParsed QD0001").arg(umid));
    log->Points.clear();
    Rig.SimCommand("push QD0001 1 23 1");
    Rig.SimCommand("push QD0002 2 5 1");
    SimSpin(1000);
    QVERIFY(log->Points.isEmpty());
    QVERIFY(!log->OffThread);
    for (const QString &l : log->Logs)
        QVERIFY(!l.contains("alice-test-pass"));
}

void TstQelCloudLib::brokerRestart()
{
    TPushLog *log = nullptr;
    auto lib = Connected(log);
    QVERIFY(lib);
    QVERIFY(SimWaitFor([&] { return log->ConnAcks == QList<int>{0}; }, 30000));
    QVERIFY(lib->QEL_SubscribeDevParsed("QD0002") >= 0);
    QVERIFY(SimWaitFor([&] { return !log->SubAcks.isEmpty(); }, 30000));

    Rig.StopBroker();
    QVERIFY(SimWaitFor([&] { return !lib->Connected(); }, 30000));
    QVERIFY(Contains(log->Logs, "连接断开"));
    QVERIFY2(Rig.StartBroker(Rig.BrokerPort), qPrintable(Rig.Error));
    QVERIFY(SimWaitFor([&] { return log->ConnAcks.size() == 2; }, 60000));
    QCOMPARE(log->ConnAcks.last(), 0);
    // Subscriptions are made again on the new connection; the bridge comes back too.
    QVERIFY(SimWaitFor([&] {
        Rig.SimCommand("push QD0002 2 5 true");
        SimSpin(500);
        return !log->Points.isEmpty();
    }, 60000));
    QVERIFY(log->Points.first().startsWith("QD0002 "));
    QVERIFY(!log->OffThread);
}

void TstQelCloudLib::refused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ca");  // "ca", "other", "none" (system CAs)
    QTest::addColumn<bool>("noBroker");
    QTest::addColumn<int>("code");    // the return code handed to the connection handler
    QTest::newRow("bad password") << "wrong" << "ca" << false << 5;
    QTest::newRow("untrusted CA") << "alice-test-pass" << "other" << false << int(TQelCloudLib::cConnTimedOut);
    QTest::newRow("system CAs only") << "alice-test-pass" << "none" << false << int(TQelCloudLib::cConnTimedOut);
    QTest::newRow("no broker") << "alice-test-pass" << "ca" << true << int(TQelCloudLib::cConnTimedOut);
}

void TstQelCloudLib::refused()
{
    QFETCH(QString, password);
    QFETCH(QString, ca);
    QFETCH(bool, noBroker);
    QFETCH(int, code);
    TQelCloudLib lib;
    TPushLog log(lib);
    lib.SetCaFile(ca == "ca" ? Rig.Ca() : ca == "other" ? Rig.OtherCa() : QString());
    lib.SetConnectTimeoutMs(3000);
    QVERIFY(lib.QEL_Init("127.0.0.1", noBroker ? TCloudRig::FreePort() : Rig.BrokerPort, 1));
    QVERIFY(lib.QEL_Connect("alice", password));
    QVERIFY(SimWaitFor([&] { return !log.ConnAcks.isEmpty(); }, 30000));
    QCOMPARE(log.ConnAcks.first(), code);
    QVERIFY(Contains(log.Logs, "不再重试"));
    // No further attempts: one answer, and the library stays quiet.
    SimSpin(4000);
    QCOMPARE(log.ConnAcks.size(), 1);
    QVERIFY(!lib.Connected());
    QCOMPARE(lib.QEL_SubscribeDevParsed("QD0001"), -1);
    for (const QString &l : log.Logs)
        QVERIFY(!l.contains(password) || password == "wrong");
}

QTEST_GUILESS_MAIN(TstQelCloudLib)
#include "tst_qelcloudlib.moc"
