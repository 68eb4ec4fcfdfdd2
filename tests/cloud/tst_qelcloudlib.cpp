// The push library against a real mosquitto broker (TLS, password file, ACL)
// and the test cloud's bridge, all on loopback; the cases where the network
// swallows connection attempts run in network namespaces of their own.
#include "uCloudRig.h"
#include "uNetLab.h"
#include "uQelCloudLib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <thread>

namespace {

// Name lookups of "localhost" take this long while it is not 0; any lookup on
// the main thread is noted.
std::atomic<int> gSlowLookupMs{0};
std::atomic<bool> gLookupOnMain{false};
pthread_t gMainThread;

} // namespace

// Stands in for the C library's lookup (libmosquitto's calls reach this one
// first), so a test can make the network's name service slow.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res)
{
    using TReal = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (pthread_equal(pthread_self(), gMainThread))
        gLookupOnMain = true;
    if (node && std::strcmp(node, "localhost") == 0 && gSlowLookupMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gSlowLookupMs.load()));
        // The test brokers listen on 127.0.0.1 only.
        struct addrinfo v4 = hints ? *hints : addrinfo{};
        v4.ai_family = AF_INET;
        return real(node, service, &v4, res);
    }
    return real(node, service, hints, res);
}

namespace {

struct TPushLog
{
    explicit TPushLog(TQelCloudLib &l)
    {
        auto here = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                OffThread = true;
        };
        l.QEL_OnConnAck([this, here](int rc, const QString &desc) {
            here();
            ConnAcks << rc;
            ConnTexts << desc;
        });
        l.QEL_OnSubscribeAck(
            [this, here](int mid, const QString &fn, const QString &dev, const QString &res) {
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
    QStringList ConnTexts, SubAcks, UnsubAcks, Points, Status, Acks, Logs;
    bool OffThread = false;
};

int Count(const QStringList &l, const QString &needle)
{
    int n = 0;
    for (const QString &s : l)
        n += s.contains(needle) ? 1 : 0;
    return n;
}

bool Contains(const QStringList &l, const QString &needle)
{
    return Count(l, needle) > 0;
}

// The longest time the event loop went without running a 10 ms timer, the
// test's own waits for helper programs left out.
struct TStallMeter
{
    // Far below the old freezes (15 s and more), far above a busy machine's jitter.
    static constexpr qint64 cLimitMs = 1000;
    TStallMeter()
    {
        Tick.setInterval(10);
        QObject::connect(&Tick, &QTimer::timeout, [this] { Worst = qMax(Worst, Since.restart()); });
        Resume();
    }
    void Pause() { Tick.stop(); }
    void Resume()
    {
        Since.start();
        Tick.start();
    }
    QTimer Tick;
    QElapsedTimer Since;
    qint64 Worst = 0;
};

qint64 Timed(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.elapsed();
}

} // namespace

class TstQelCloudLib : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void callsOutOfOrder();
    void subscribePushSetAck();
    void accessRights();
    void retainedIsNotAPush();
    void brokerCrash();
    void backlogKeepsNewest();
    void refused_data();
    void refused();
    void slowNameLookup();
    void swallowedConnections();

private:
    std::unique_ptr<TQelCloudLib> Connected(TPushLog *&log, const QString &user = "alice",
                                            const QString &pass = "alice-test-pass");
    TCloudRig Rig;
    std::vector<std::unique_ptr<TPushLog>> FLogs;
};

void TstQelCloudLib::initTestCase()
{
    gMainThread = pthread_self();
    const QString missing = TCloudRig::Missing(true);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(Rig.MakeCerts(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartBroker(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartSim({}, true), qPrintable(Rig.Error));
}

std::unique_ptr<TQelCloudLib> TstQelCloudLib::Connected(TPushLog *&log, const QString &user,
                                                        const QString &pass)
{
    auto lib = std::make_unique<TQelCloudLib>();
    FLogs.push_back(std::make_unique<TPushLog>(*lib));
    log = FLogs.back().get();
    lib->SetCaFile(Rig.Ca());
    lib->SetConnectTimeoutMs(20000);
    if (!lib->QEL_Init("127.0.0.1", Rig.BrokerPort, 1) || !lib->QEL_Connect(user, pass) ||
        !SimWaitFor([&] { return !log->ConnAcks.isEmpty(); }, 30000) || log->ConnAcks.first() != 0)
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
    for (const QString &bad :
         QStringList{"", "a/b", "+", "dev#", "x\ny", QString(129, QLatin1Char('a'))})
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
    QCOMPARE(log->ConnAcks, QList<int>{0});
    QVERIFY(lib->Connected());

    QCOMPARE(lib->QEL_SubscribeDevParsed("a/#"), -1);
    const int mid = lib->QEL_SubscribeDevParsed("QD0001");
    QVERIFY(mid >= 0);
    QVERIFY(SimWaitFor([&] { return !log->SubAcks.isEmpty(); }, 30000));
    QCOMPARE(log->SubAcks.first(),
             QStringLiteral("%1 QEL_SubscribeDevParsed QD0001 1,1,1").arg(mid));

    // A push from the cloud.
    Rig.SimCommand("push QD0001 1 23 22.75");
    QVERIFY(SimWaitFor([&] { return !log->Points.isEmpty(); }, 30000));
    QCOMPARE(log->Points.first(),
             R"(QD0001 {"dataPoints": [{"slaveIndex": "1", "pointId": "23", "value": "22.75"}]})");
    Rig.SimCommand("status QD0001 0");
    QVERIFY(SimWaitFor([&] { return !log->Status.isEmpty(); }, 30000));
    QCOMPARE(log->Status.first(), R"(QD0001 {"onlineStatus": 0})");

    // A set-value publish: delivered, acknowledged by the device, pushed back.
    log->Points.clear();
    const int pmid = lib->QEL_PublishParsedSetSlaveDataPoint("QD0001", "1", "24", "7.5");
    QVERIFY(pmid >= 0);
    QVERIFY(SimWaitFor([&] { return log->PubAcks.contains(pmid); }, 30000));
    QVERIFY(SimWaitFor([&] { return !log->Acks.isEmpty() && !log->Points.isEmpty(); }, 30000));
    QVERIFY2(log->Acks.first().contains(R"("value": "7.5", "result": 0)"),
             qPrintable(log->Acks.first()));
    QVERIFY(log->Points.first().contains(R"("pointId": "24", "value": "7.5")"));
    QVERIFY(Rig.SimStderr().contains("set QD0001 1 24 = 7.5 ok"));

    // After unsubscribing nothing arrives.
    const int umid = lib->QEL_UnSubscribeDevParsed("QD0001");
    QVERIFY(umid >= 0);
    QVERIFY(SimWaitFor([&] { return !log->UnsubAcks.isEmpty(); }, 30000));
    QCOMPARE(log->UnsubAcks.first(),
             QStringLiteral("%1 QEL_UnSubscribeDevParsed QD0001").arg(umid));
    log->Points.clear();
    Rig.SimCommand("push QD0001 1 23 1");
    SimSpin(500);
    QVERIFY(log->Points.isEmpty());
    QVERIFY(!log->OffThread);
    for (const QString &l : log->Logs)
        QVERIFY(!l.contains("alice-test-pass"));
}

// The test cloud's broker lets an account see and set only its own devices.
void TstQelCloudLib::accessRights()
{
    TPushLog *alice = nullptr, *bob = nullptr;
    auto a = Connected(alice);
    auto b = Connected(bob, "bob", "bob-test-pass");
    QVERIFY(a && b);
    QVERIFY(a->QEL_SubscribeDevParsed("QD0001") >= 0);
    QVERIFY(b->QEL_SubscribeDevParsed("QD0001") >= 0);
    QVERIFY(b->QEL_SubscribeDevParsed("QD0003") >= 0); // bob's own
    QVERIFY(
        SimWaitFor([&] { return alice->SubAcks.size() == 1 && bob->SubAcks.size() == 2; }, 30000));

    // Bob's switch of alice's pump never reaches the bridge; her own does.
    QVERIFY(b->QEL_PublishParsedSetSlaveDataPoint("QD0001", "1", "26", "0") >= 0);
    QVERIFY(a->QEL_PublishParsedSetSlaveDataPoint("QD0001", "1", "24", "9.25") >= 0);
    QVERIFY(Rig.WaitForSimLine("set QD0001 1 24 = 9.25 ok", 30000));
    QVERIFY(!Rig.SimStderr().contains("set QD0001 1 26 = 0"));
    // Alice's device's pushes reach her only.
    QVERIFY(SimWaitFor([&] { return Contains(alice->Points, R"("value": "9.25")"); }, 30000));
    Rig.SimCommand("push QD0001 1 23 30.5");
    Rig.SimCommand("push QD0003 1 1 101");
    QVERIFY(SimWaitFor([&] { return !bob->Points.isEmpty() && Contains(alice->Points, "30.5"); },
                       30000));
    SimSpin(300);
    QCOMPARE(bob->Points.size(), 1);
    QVERIFY(bob->Points.first().startsWith("QD0003 "));
}

// A retained copy on the broker reaches a new subscriber with the retain
// flag: it is not a live push and must not overwrite a newer value.
void TstQelCloudLib::retainedIsNotAPush()
{
    Rig.SimCommand("push QF0007 1 1 stale retain");
    QVERIFY(Rig.WaitForSimLine("pushed QF0007 1 1 stale retain", 30000));
    TPushLog *log = nullptr;
    auto lib = Connected(log);
    QVERIFY(lib);
    QVERIFY(lib->QEL_SubscribeDevParsed("QF0007") >= 0);
    QVERIFY(SimWaitFor([&] { return !log->SubAcks.isEmpty(); }, 30000));
    QVERIFY(SimWaitFor([&] { return lib->Backlog().RetainedIgnored == 1; }, 10000));
    QVERIFY(Contains(log->Logs, "忽略保留消息 qel/dev/QF0007/points"));
    // A live push, even one the bridge also keeps on the broker, comes through.
    Rig.SimCommand("push QF0007 1 1 fresh retain");
    QVERIFY(SimWaitFor([&] { return !log->Points.isEmpty(); }, 30000));
    QCOMPARE(log->Points.size(), 1);
    QVERIFY(log->Points.first().contains(R"("value": "fresh")"));
}

// A broker that crashes and comes back: retries with a growing delay, every
// subscription made again, pushes after the restart delivered.
void TstQelCloudLib::brokerCrash()
{
    TPushLog *log = nullptr;
    auto lib = Connected(log);
    QVERIFY(lib);
    lib->SetReconnectDelays(200, 800);
    lib->SetConnectTimeoutMs(3000);
    QList<bool> states;
    connect(lib.get(), &TQelCloudLib::ConnectedChanged, this, [&](bool up) { states << up; });
    QVERIFY(lib->QEL_SubscribeDevParsed("QD0002") >= 0);
    QVERIFY(SimWaitFor([&] { return log->SubAcks.size() == 1; }, 30000));

    const int bridgeUps = Rig.SimStderr().count("bridge ready");
    Rig.KillBroker();
    QVERIFY(SimWaitFor([&] { return !lib->Connected(); }, 10000));
    QCOMPARE(states, QList<bool>{false});
    QVERIFY(lib->Reconnecting());
    QVERIFY2(Contains(log->Logs, "推送服务器连接断开 (连接被对方关闭), 0.2 秒后重连"),
             qPrintable(log->Logs.join('\n')));
    // Refused attempts, each after twice the delay before, at most 0.8 s.
    QVERIFY(SimWaitFor([&] { return Count(log->Logs, "重连失败") >= 3; }, 10000));
    QVERIFY2(Contains(log->Logs, "重连失败 (TCP 连接失败: Connection refused), 0.4 秒后再试"),
             qPrintable(log->Logs.join('\n')));
    QVERIFY(Contains(log->Logs, "0.8 秒后再试"));
    QVERIFY(!Contains(log->Logs, "1.6 秒"));

    QVERIFY2(Rig.StartBroker(Rig.BrokerPort), qPrintable(Rig.Error));
    QVERIFY(SimWaitFor([&] { return log->ConnAcks.size() == 2; }, 30000));
    QCOMPARE(log->ConnAcks.last(), 0);
    QCOMPARE(states, (QList<bool>{false, true}));
    QVERIFY(Contains(log->Logs, "推送服务器已重新连接"));
    QVERIFY(SimWaitFor([&] { return log->SubAcks.size() == 2; }, 30000));
    QVERIFY(log->SubAcks.last().endsWith(" QD0002 1,1,1"));
    // The bridge comes back on its own time; then a push gets through.
    QVERIFY(SimWaitFor(
        [&] {
            Rig.SimCommand("push QD0002 2 5 true");
            SimSpin(300);
            return !log->Points.isEmpty();
        },
        30000));
    QVERIFY(log->Points.first().startsWith("QD0002 "));
    QVERIFY(!log->OffThread);
    QVERIFY(Rig.WaitForSimLines("bridge ready", bridgeUps + 1, 30000));
}

// Pushes faster than a slow handler takes them: a bounded backlog in which
// the newest value of each point wins; what is dropped is counted and
// logged once.
void TstQelCloudLib::backlogKeepsNewest()
{
    TPushLog *log = nullptr;
    auto lib = Connected(log);
    QVERIFY(lib);
    QHash<QString, int> last;
    int handled = 0;
    lib->QEL_OnRcvParsedDataPointPush([&](int, const QString &, const QString &json) {
        ++handled;
        const QJsonObject p = QJsonDocument::fromJson(json.toUtf8())
                                  .object()
                                  .value("dataPoints")
                                  .toArray()
                                  .at(0)
                                  .toObject();
        last[p.value("pointId").toString()] = p.value("value").toString().toInt();
        // A window that logs and redraws; the first push finds it busy for a
        // while, so that the flood waits, whatever the machine's speed.
        QThread::msleep(handled == 1 ? 1500 : 20);
    });
    QVERIFY(lib->QEL_SubscribeDevParsed("QD0001") >= 0);
    QVERIFY(SimWaitFor([&] { return !log->SubAcks.isEmpty(); }, 30000));

    constexpr int count = 300, size = 64 * 1024;
    Rig.SimCommand(QStringLiteral("flood QD0001 %1 %2").arg(count).arg(size).toUtf8());
    QVERIFY(Rig.WaitForSimLine(QStringLiteral("flooded QD0001 %1").arg(count), 120000));
    QVERIFY(SimWaitFor(
        [&] { return handled + lib->Backlog().Dropped >= count && lib->Backlog().Pending == 0; },
        60000));
    const TQelCloudLib::TBacklog b = lib->Backlog();
    QCOMPARE(handled + b.Dropped, count);
    QVERIFY2(b.Dropped > 0, "no backlog formed");
    QVERIFY2(b.PeakBytes <= TQelCloudLib::cMaxPendingBytes + size,
             qPrintable(QString::number(b.PeakBytes)));
    for (int k = 0; k < 10; ++k)
        QCOMPARE(last.value(QString::number(100 + k), -1), count - 10 + k);
    QCOMPARE(Count(log->Logs, "推送积压"), 1);
    QVERIFY(Contains(log->Logs, QStringLiteral("已丢弃 %1 条").arg(b.Dropped)));
}

void TstQelCloudLib::refused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ca"); // "ca", "other", "none" (system CAs)
    QTest::addColumn<QStringList>(
        "broker");                 // broker-conf options of a broker of its own; "none": no broker
    QTest::addColumn<int>("code"); // the return code handed to the connection handler
    QTest::addColumn<QString>("cause"); // what the description says
    const int failed = TQelCloudLib::cConnFailed;
    QTest::newRow("bad password") << "wrong"
                                  << "ca" << QStringList() << 5 << "not authorised";
    QTest::newRow("untrusted CA")
        << "alice-test-pass"
        << "other" << QStringList() << failed
        << "TLS 握手失败: 服务器证书不受信任 (签发它的 CA 不在所信任的 CA 中)";
    QTest::newRow("system CAs only") << "alice-test-pass"
                                     << "none" << QStringList() << failed << "服务器证书不受信任";
    QTest::newRow("wrong host") << "alice-test-pass"
                                << "ca" << QStringList{"--cert-name", "wronghost"} << failed
                                << "服务器证书不属于 127.0.0.1 (IP address mismatch)";
    QTest::newRow("expired") << "alice-test-pass"
                             << "ca" << QStringList{"--cert-name", "expired"} << failed
                             << "服务器证书已过期 (certificate has expired)";
    QTest::newRow("plain listener")
        << "alice-test-pass"
        << "ca" << QStringList{"--plain"} << failed << "服务器没有按 TLS 应答, 端口不是 TLS 端口?";
    QTest::newRow("no broker") << "alice-test-pass"
                               << "ca" << QStringList{"none"} << failed
                               << "TCP 连接失败: Connection refused";
}

// Every refusal is named by its cause at once, and ends the attempt.
void TstQelCloudLib::refused()
{
    QFETCH(QString, password);
    QFETCH(QString, ca);
    QFETCH(QStringList, broker);
    QFETCH(int, code);
    QFETCH(QString, cause);
    quint16 port = Rig.BrokerPort;
    if (broker == QStringList{"none"})
        port = TCloudRig::FreePort();
    else if (!broker.isEmpty())
        port = Rig.StartOtherBroker(broker);
    QVERIFY2(port, qPrintable(Rig.Error));
    TQelCloudLib lib;
    TPushLog log(lib);
    lib.SetCaFile(ca == "ca" ? Rig.Ca() : ca == "other" ? Rig.OtherCa() : QString());
    lib.SetConnectTimeoutMs(20000);
    QVERIFY(lib.QEL_Init("127.0.0.1", port, 1));
    QElapsedTimer t;
    t.start();
    QVERIFY(lib.QEL_Connect("alice", password));
    QVERIFY(SimWaitFor([&] { return !log.ConnAcks.isEmpty(); }, 30000));
    QVERIFY2(t.elapsed() < 10000, "reported only at the time-out");
    QCOMPARE(log.ConnAcks.first(), code);
    QVERIFY2(log.ConnTexts.first().contains(cause), qPrintable(log.ConnTexts.first()));
    QVERIFY(Contains(log.Logs, "不再重试"));
    // No further attempts: one answer, and the library stays quiet.
    SimSpin(1500);
    QCOMPARE(log.ConnAcks.size(), 1);
    QVERIFY(!lib.Connected());
    QCOMPARE(lib.QEL_SubscribeDevParsed("QD0001"), -1);
    for (const QString &l : log.Logs)
        QVERIFY(!l.contains(password) || password == "wrong");
}

// The name lookup runs off the GUI thread: a slow one freezes nothing, and a
// stop while it hangs returns at once.
void TstQelCloudLib::slowNameLookup()
{
    TStallMeter stall;
    gLookupOnMain = false;
    gSlowLookupMs = 1500;
    {
        TQelCloudLib lib;
        TPushLog log(lib);
        lib.SetCaFile(Rig.Ca());
        QVERIFY(lib.QEL_Init("localhost", Rig.BrokerPort, 1));
        QVERIFY(lib.QEL_Connect("alice", "alice-test-pass"));
        QVERIFY(SimWaitFor([&] { return !log.ConnAcks.isEmpty(); }, 30000));
        // The certificate names localhost: the name is checked, not its address.
        QCOMPARE(log.ConnAcks.first(), 0);

        QVERIFY(lib.QEL_Init("localhost", Rig.BrokerPort, 1));
        QVERIFY(lib.QEL_Connect("alice", "alice-test-pass"));
        SimSpin(200);
        QVERIFY(Timed([&] { lib.QEL_Disconnect(); }) < 100);
        QVERIFY(lib.QEL_Connect("alice", "alice-test-pass"));
        SimSpin(200);
    }              // destroyed while its lookup hangs
    SimSpin(1800); // the abandoned lookups end and free their clients
    gSlowLookupMs = 0;
    QVERIFY2(stall.Worst < TStallMeter::cLimitMs, qPrintable(QString::number(stall.Worst)));
    QVERIFY(!gLookupOnMain);
}

// A broker address that swallows connection attempts (an nft DROP rule in a
// namespace of the test's own): the time-out is reported on time, and a stop,
// a new login and the end of the program never wait for the network.
void TstQelCloudLib::swallowedConnections()
{
    if (const QString why = TNetLab::CannotDropTcp(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab(1);
    QVERIFY2(lab.Up(), qPrintable(lab.Error));
    QVERIFY2(lab.Enter(), qPrintable(lab.Error));
    TCloudRig rig; // a broker inside the namespace
    QVERIFY2(rig.MakeCerts(), qPrintable(rig.Error));
    QVERIFY2(rig.StartBroker(), qPrintable(rig.Error));
    const quint16 hole = TCloudRig::FreePort();
    QVERIFY2(lab.DropTcp(lab.ProgramNs(), hole), qPrintable(lab.Error));
    TStallMeter stall;

    // A first connection into the black hole: the time-out, on time.
    {
        TQelCloudLib lib;
        TPushLog log(lib);
        lib.SetCaFile(rig.Ca());
        lib.SetConnectTimeoutMs(1500);
        QVERIFY(lib.QEL_Init("127.0.0.1", hole, 1));
        QElapsedTimer t;
        t.start();
        QVERIFY(lib.QEL_Connect("alice", "alice-test-pass"));
        QVERIFY(SimWaitFor([&] { return !log.ConnAcks.isEmpty(); }, 20000));
        QVERIFY2(t.elapsed() >= 1400 && t.elapsed() < 5000,
                 qPrintable(QString::number(t.elapsed())));
        QCOMPARE(log.ConnAcks.first(), int(TQelCloudLib::cConnTimedOut));
        QVERIFY2(log.ConnTexts.first().contains("TCP 连接未在 1500 ms 内建立"),
                 qPrintable(log.ConnTexts.first()));
    }

    // Connected, then the broker dies and its address swallows every retry.
    auto lib = std::make_unique<TQelCloudLib>();
    TPushLog log(*lib);
    lib->SetCaFile(rig.Ca());
    lib->SetConnectTimeoutMs(5000);
    lib->SetReconnectDelays(100, 400);
    QVERIFY(lib->QEL_Init("127.0.0.1", rig.BrokerPort, 1));
    QVERIFY(lib->QEL_Connect("alice", "alice-test-pass"));
    QVERIFY(SimWaitFor([&] { return log.ConnAcks == QList<int>{0}; }, 20000));
    QVERIFY(lib->QEL_SubscribeDevParsed("QD0001") >= 0);
    stall.Pause();
    QVERIFY2(lab.DropTcp(lab.ProgramNs(), rig.BrokerPort), qPrintable(lab.Error));
    rig.KillBroker();
    stall.Resume();
    QVERIFY(SimWaitFor([&] { return lib->Reconnecting(); }, 20000));
    SimSpin(500); // a retry is now waiting on a connect() nobody answers
    QVERIFY(lib->Reconnecting());
    QVERIFY(Timed([&] { lib->QEL_Disconnect(); }) < 100);
    QVERIFY(!lib->Reconnecting() && !lib->Connected());
    // A second login into the same black hole, then the end of the program.
    QVERIFY(lib->QEL_Init("127.0.0.1", rig.BrokerPort, 1));
    QVERIFY(lib->QEL_Connect("alice", "alice-test-pass"));
    SimSpin(300);
    QVERIFY(Timed([&] { lib.reset(); }) < 100);
    QVERIFY2(stall.Worst < TStallMeter::cLimitMs, qPrintable(QString::number(stall.Worst)));
}

QTEST_GUILESS_MAIN(TstQelCloudLib)
#include "tst_qelcloudlib.moc"
