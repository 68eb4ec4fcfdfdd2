// The REST client against tools/cloud-sim over HTTPS on loopback.
#include "uCloudClient.h"
#include "uCloudRig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QtTest>

namespace {

// What one chain signalled, in order, as short lines.
struct TChainLog
{
    // The lambdas hold this and the connections have no context object, so they last as long as
    // the client. The log must stay where it is, uncopied and unmoved, while the client can still
    // signal.
    explicit TChainLog(TCloudClient &c)
    {
        QObject::connect(&c, &TCloudClient::Log, [this](const QString &l) { Logs << l; });
        QObject::connect(&c, &TCloudClient::PagesChanged,
                         [this](int p, int t) { Events << QStringLiteral("pages %1/%2").arg(p).arg(t); });
        // Devs keeps the bare ids beside the event lines, so that a page can be compared without
        // picking lines apart.
        QObject::connect(&c, &TCloudClient::DeviceListed, [this](const QString &id, const QString &, int on) {
            Devs << id;
            Events << QStringLiteral("dev %1 %2").arg(id).arg(on);
        });
        QObject::connect(&c, &TCloudClient::SubscribeRequested, [this](const QString &id) { Events << "sub " + id; });
        QObject::connect(&c, &TCloudClient::TitleFrameRequested,
                         [this](const QString &id, const QString &name) { Events << "title " + id + ' ' + name; });
        // The signal's order differs from the line's: type 0, wr 1, unit bar, name 设定值, slave 1,
        // device QD0001, id 24 gives "point QD0001|1|24 t0 w1 设定值 bar". Name and unit go in last
        // and in one call, so a %1 inside either is not taken for a place marker. An empty unit
        // leaves a trailing blank.
        QObject::connect(&c, &TCloudClient::PointFrameRequested,
                         [this](int type, int wr, const QString &unit, const QString &name, const QString &,
                                const QString &slave, const QString &dev, int id) {
                             Events << QStringLiteral("point %1|%2|%3 t%4 w%5 %6 %7")
                                           .arg(dev, slave)
                                           .arg(id)
                                           .arg(type)
                                           .arg(wr)
                                           .arg(name, unit);
                         });
        // The key is device|slave|point; a later value for the same point replaces the earlier
        // one.
        QObject::connect(&c, &TCloudClient::ValueReceived,
                         [this](const QString &d, const QString &s, const QString &p, const QString &v) {
                             Values.insert(d + '|' + s + '|' + p, v);
                         });
        // Ends are counted rather than flagged, so that Wait can tell a new end from an old one
        // and a test can notice a second end.
        QObject::connect(&c, &TCloudClient::ChainFinished, [this](bool ok, const QString &m) {
            ++Finished;
            Ok = ok;
            Message = m;
        });
    }
    // The count is taken on entry, so only an end that comes during the wait is noticed. Call it
    // right after starting a chain, before the event loop runs again.
    bool Wait(int ms = 30000)
    {
        const int before = Finished;
        return SimWaitFor([&] { return Finished > before; }, ms);
    }
    // Finished, Ok and Message are kept: Wait compares counts and needs no reset.
    void Clear()
    {
        Events.clear();
        Devs.clear();
        Logs.clear();
        Values.clear();
    }
    QStringList Events, Devs, Logs;
    QHash<QString, QString> Values;
    int Finished = 0;
    bool Ok = false;
    QString Message;
};

} // namespace

// Qt Test runs the private slots in declared order after initTestCase and feeds a slot the rows of
// its _data twin. The certificates are made once; each later test starts the sim with its own
// arguments.
class TstCloudClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void chainAndPages();
    void refusedLogin();
    void faults_data();
    void faults();
    void tls_data();
    void tls();
    void cancelAndClose();
    void ownDevicesOnly();

private:
    // Reads Rig.SimUrl at the call, so the tests start the sim first. Without the CA file the
    // client has no ground to accept the sim's certificate, which the "unknown CA" row needs.
    std::unique_ptr<TCloudClient> NewClient(bool withCa = true)
    {
        auto c = std::make_unique<TCloudClient>();
        c->SetApiUrl(Rig.SimUrl);
        c->SetRequestTimeoutMs(30000);
        if (withCa)
            c->AddCaFile(Rig.Ca());
        return c;
    }
    TCloudRig Rig;
};

// A skip here skips the whole class, so a machine without the needed tools reports no failures.
void TstCloudClient::initTestCase()
{
    const QString missing = TCloudRig::Missing(false);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(Rig.MakeCerts(), qPrintable(Rig.Error));
}

void TstCloudClient::chainAndPages()
{
    QVERIFY2(Rig.StartSim(), qPrintable(Rig.Error));
    auto c = NewClient();
    TChainLog log(*c);
    c->Login(QStringLiteral("alice"), QStringLiteral("alice-test-pass"));
    // Busy must already hold when Login returns, before an answer has been handled.
    QVERIFY(c->Busy());
    QVERIFY(log.Wait());
    QVERIFY2(log.Ok, qPrintable(log.Message));
    QCOMPARE(c->Page(), 1);
    // At 12 a page, 27 devices make 12 + 12 + 3.
    QCOMPARE(c->TotalPages(), 3); // 27 devices
    QCOMPARE(log.Devs.size(), 12);
    QCOMPARE(log.Devs.first(), "QD0001");

    // Order: subscription, title, then the device's frames; the second device's
    // first slave is incomplete but it still gets its title before its first frame.
    const QStringList e = log.Events;
    const int sub1 = e.indexOf("sub QD0001"), title1 = e.indexOf("title QD0001 泵站 <b>1</b>");
    // indexOf gives -1 for a missing line; sub1 >= 0 together with title1 > sub1 rules that out
    // for both.
    QVERIFY(sub1 >= 0 && title1 > sub1);
    QCOMPARE(e.at(title1 + 1), "point QD0001|1|23 t0 w0 温度 ℃");
    QCOMPARE(e.at(title1 + 2), "point QD0001|1|24 t0 w1 设定值 bar");
    QCOMPARE(e.at(title1 + 3), "point QD0001|1|25 t1 w0 报警 ");
    QCOMPARE(e.at(title1 + 4), "point QD0001|1|26 t1 w1 水泵 ");
    QCOMPARE(e.at(title1 + 5), "point QD0001|12|3 t0 w0 流量 m³/h"); // 27 and 28 are not shown
    const int title2 = e.indexOf("title QD0002 Tank %s %n");
    QVERIFY(title2 > e.indexOf("sub QD0002"));
    QCOMPARE(e.at(title2 + 1), "point QD0002|2|5 t1 w1 Valve ");
    QCOMPARE(e.at(title2 + 2), "point QD0002|2|6 t1 w2 Odd "); // no frame for writeRead 2: the window's call
    QVERIFY(!e.contains("sub QD0003")); // bob's device is not listed

    // Last values: every point with a command, modelled or not; none without one.
    QCOMPARE(log.Values.value("QD0001|1|23"), "21.5");
    QCOMPARE(log.Values.value("QD0001|12|3"), "7");
    // Point 28 has a value although it got no frame above and is not among the four points the
    // model holds for its slave.
    QCOMPARE(log.Values.value("QD0001|1|28"), "8");
    QVERIFY(!log.Values.contains("QD0001|1|27"));
    QCOMPARE(log.Values.value("QF0001|1|1"), "1");

    // The model.
    const TCloudDev *d = FindDev(c->Devs(), "QD0001");
    QVERIFY(d);
    // QCOMPARE wants both sides of one type, hence the size_t.
    QCOMPARE(d->Slaves().size(), size_t(2));
    QCOMPARE(d->Slaves().at(0)->Points().size(), size_t(4));
    QCOMPARE(d->Slaves().at(1)->Points().at(0)->PointUnit, "m³/h");

    // What went over the wire: JSON bodies in order, never the clear password.
    const QString err = Rig.SimStderr();
    QVERIFY(err.contains(R"(request /qelCloud/user/login application/json {"account":"alice","password":"***"})"));
    // Page 1 starts at offset (1 - 1) * 12 = 0. Password and token appear as *** in the sim's
    // output, so these strings check the fields and their order, not those two values.
    QVERIFY(err.contains(R"({"sort":"up","property_needed":["group","name","img","onlineStatus","pass"],"token":"***","page_param":{"offset":0,"limit":12}})"));
    QVERIFY(err.contains(R"({"devDataIds":[{"devId":"QD0001","slaveIndex":"1","dataId":"23"},)"));
    QVERIFY(!err.contains("alice-test-pass"));
    for (const QString &l : log.Logs)
        QVERIFY(!l.contains("alice-test-pass"));

    // Pages 2 and 3 with the same token; page 3 holds the last three.
    log.Clear();
    // Offset (3 - 1) * 12 = 24 leaves 27 - 24 = 3 devices.
    c->LoadPage(3);
    QVERIFY(log.Wait());
    QVERIFY(log.Ok);
    QCOMPARE(log.Devs, QStringList({"QF0023", "QF0024", "QF0025"}));
    QVERIFY(Rig.SimStderr().contains(R"("page_param":{"offset":24,"limit":12})"));
    QCOMPARE(c->PageDevIds(), log.Devs);
    log.Clear();
    // cdDevList ends the chain after the device list, so neither points nor values are asked for.
    // Page 2 runs from QF0011 to QF0022, just before page 3's QF0023.
    c->LoadPage(2, TCloudClient::cdDevList);
    QVERIFY(log.Wait());
    QCOMPARE(log.Devs.size(), 12);
    QCOMPARE(log.Devs.first(), "QF0011");
    QVERIFY(log.Values.isEmpty()); // stopped after the list
    // Devices seen since the start stay in the model.
    QCOMPARE(c->Devs().size(), size_t(27));
}

void TstCloudClient::refusedLogin()
{
    QVERIFY2(Rig.StartSim(), qPrintable(Rig.Error));
    auto c = NewClient();
    TChainLog log(*c);
    // Stopping after the list is enough to leave a token behind for the second login to clear.
    c->Login("alice", "alice-test-pass", TCloudClient::cdDevList);
    QVERIFY(log.Wait());
    QVERIFY(c->HasToken());
    // A second login clears the old token first: a refusal leaves none.
    c->Login("alice", "wrong");
    QVERIFY(log.Wait());
    QVERIFY(!log.Ok);
    QVERIFY(!c->HasToken());
    QVERIFY2(log.Logs.last().contains("1001"), qPrintable(log.Logs.last()));
    // Without a token the chain must still report its end, as a failure; a silent return would
    // leave the wait to time out.
    c->LoadPage(2);
    QVERIFY(log.Wait());
    QVERIFY(!log.Ok);
}

// A fault reads request=behaviour, where the request is the last part of its path. Faults in login
// or getDevs end the chain with no device listed; later ones come after the 12 of page 1 were
// signalled.
void TstCloudClient::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expect"); // in the one log line
    QTest::addColumn<int>("devs");       // devices listed before the chain ended
    QTest::addColumn<int>("timeoutMs");  // the request time-out; the chain ends within it and a little
    QTest::newRow("login http500") << "login=http500" << "HTTP 500" << 0 << 30000;
    QTest::newRow("login not json") << "login=nojson" << "不是 JSON" << 0 << 30000;
    QTest::newRow("login closes mid-answer") << "login=close" << "/qelCloud/user/login: 应答不完整, HTTP 200 之后" << 0
                                             << 30000;
    QTest::newRow("login too large") << "login=big" << "应答过大" << 0 << 30000;
    // No length is announced, so the limit has to act on the bytes as they arrive.
    QTest::newRow("list too large, no length") << "getDevs=bigchunked" << "应答过大" << 0 << 30000;
    // The redirect is not followed; its 307 is itself the failure.
    QTest::newRow("redirect to another origin") << "login=redirect" << "/qelCloud/user/login: HTTP 307" << 0 << 30000;
    QTest::newRow("no token") << "login=notoken" << "token" << 0 << 30000;
    // The low 16 bits of 65536 are all zero, so a status cut to 16 bits would pass as success.
    QTest::newRow("status 65536") << "getDevs=status65536" << "65536" << 0 << 30000;
    QTest::newRow("points refused") << "getDataPointInfoByDevice=http500" << "HTTP 500" << 12 << 30000;
    QTest::newRow("last data not json") << "getLastData=nojson" << "不是 JSON" << 12 << 30000;
    QTest::newRow("login never answered")
        << "login=hang" << "请求超时 /qelCloud/user/login: 未在 1500 ms 内完成" << 0 << 1500;
    // Data keeps arriving here, so a time-out that restarted with each piece would not fire; the
    // limit covers the whole request.
    QTest::newRow("list trickles in") << "getDevs=trickle" << "请求超时 /qelCloud/dev/getDevs: 未在 2000 ms 内完成" << 0
                                      << 2000;
}

void TstCloudClient::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, expect);
    QFETCH(int, devs);
    QFETCH(int, timeoutMs);
    QVERIFY2(Rig.StartSim({"--fault", fault}), qPrintable(Rig.Error));
    auto c = NewClient();
    c->SetRequestTimeoutMs(timeoutMs);
    TChainLog log(*c);
    QElapsedTimer t;
    t.start();
    c->Login("alice", "alice-test-pass");
    QVERIFY(log.Wait(timeoutMs * 2 + 5000));
    // With 1500 ms the chain may take 1500 * 2 + 3000 = 6000 ms while the wait allows 8000, so a
    // somewhat late end fails here with its time shown.
    QVERIFY2(t.elapsed() < timeoutMs * 2 + 3000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!log.Ok);
    QCOMPARE(log.Logs.size(), 1);
    QVERIFY2(log.Logs.first().contains(expect), qPrintable(log.Logs.first()));
    // This is Qt's text for an aborted reply. When the client aborts by itself, the line must give
    // the reason instead.
    QVERIFY(!log.Logs.first().contains("Operation canceled"));
    QCOMPARE(log.Devs.size(), devs);
    QVERIFY(!c->Busy());
    QVERIFY(log.Values.isEmpty());
    // Nothing more happens afterwards.
    SimSpin(300);
    // A late answer or timer that ended the chain again would make this 2.
    QCOMPARE(log.Finished, 1);
}

void TstCloudClient::tls_data()
{
    QTest::addColumn<QString>("certName");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<QString>("url"); // empty: the sim's own
    QTest::newRow("unknown CA") << "server" << false << "";
    QTest::newRow("wrong host") << "wronghost" << true << "";
    QTest::newRow("expired") << "expired" << true << "";
    QTest::newRow("self-signed") << "selfsigned" << true << "";
    // The address replaces the sim's own, so the scheme is http while certificate and CA are the
    // normal ones.
    QTest::newRow("plain http refused before sending") << "server" << true << "http://127.0.0.1:1";
}

void TstCloudClient::tls()
{
    QFETCH(QString, certName);
    QFETCH(bool, withCa);
    QFETCH(QString, url);
    QVERIFY2(Rig.StartSim({"--cert-name", certName}), qPrintable(Rig.Error));
    auto c = NewClient(withCa);
    if (!url.isEmpty())
        c->SetApiUrl(QUrl(url));
    TChainLog log(*c);
    c->Login("alice", "alice-test-pass");
    QVERIFY(log.Wait());
    QVERIFY(!log.Ok);
    QCOMPARE(log.Logs.size(), 1);
    // TLS checks the certificate before HTTP data flows, so the login body does not go out after a
    // failed handshake.
    QVERIFY(!c->HasToken());
    // The sim never saw a request.
    QVERIFY2(!Rig.SimStderr().contains("request "), qPrintable(Rig.SimStderr()));
}

void TstCloudClient::cancelAndClose()
{
    QVERIFY2(Rig.StartSim({"--fault", "getDevs=slow"}), qPrintable(Rig.Error));
    auto c = NewClient();
    TChainLog log(*c);
    c->Login("alice", "alice-test-pass");
    // Once the sim has logged getDevs, the first chain is past its login and waiting for the slow
    // list.
    QVERIFY(SimWaitFor([&] { return Rig.SimStderr().contains("getDevs"); }, 30000));
    // A second login while the first runs replaces it: one end, of the second chain.
    c->Login("alice", "alice-test-pass", TCloudClient::cdDevList);
    QVERIFY(log.Wait(40000));
    QVERIFY(log.Ok);
    // Gives the replaced chain's answer time to come in. If it were still handled, there would be
    // a second end or 24 listed devices instead of 12.
    SimSpin(3500);
    QCOMPARE(log.Finished, 1);
    QCOMPARE(log.Devs.size(), 12);

    // Cancel ends quietly.
    c->LoadPage(2);
    // Busy drops at once and ChainFinished is not signalled, so the count stays 1.
    c->Cancel();
    QVERIFY(!c->Busy());
    SimSpin(3500);
    QCOMPARE(log.Finished, 1);

    // Freeing the client under a running request.
    c->LoadPage(3);
    // Makes sure a request is under way, or the reset would test nothing.
    QVERIFY(c->Busy());
    c.reset();
    // Runs the event loop, so that events left over from the request are delivered while the
    // client is gone.
    SimSpin(200);
}

// The test cloud shows an account the values of its own devices only, even
// when asked by hand for another's.
void TstCloudClient::ownDevicesOnly()
{
    QVERIFY2(Rig.StartSim(), qPrintable(Rig.Error));
    QNetworkAccessManager nam;
    // Blocks until the reply is finished. An answer that is no JSON object comes back as an empty
    // object, so a failed login shows as an empty token. The path is appended as text and needs
    // its leading slash.
    auto post = [&](const QString &path, const QByteArray &body) {
        QNetworkRequest req(QUrl(Rig.SimUrl.toString() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(Rig.Ca()));
        req.setSslConfiguration(tls);
        // The manager does not delete finished replies by default, so the pointer does it on
        // return.
        std::unique_ptr<QNetworkReply> r(nam.post(req, body));
        SimWaitFor([&] { return r->isFinished(); }, 30000);
        return QJsonDocument::fromJson(r->readAll()).object();
    };
    const QString token = post("/qelCloud/user/login", CloudParse::LoginBody("bob", "bob-test-pass"))
                              .value("data").toObject().value("token").toString();
    QVERIFY(!token.isEmpty());
    // One device of alice's and one of bob's: a single value in the answer shows that the foreign
    // one is left out and the request is not refused as a whole.
    const QVector<CloudParse::TLastDataRequest> ask{{"QD0001", "1", "23"}, {"QD0003", "1", "1"}};
    const QJsonObject last = post("/qelCloud/datadic/getLastData", CloudParse::LastDataBody(ask, token));
    const QJsonArray values = last.value("data").toArray();
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.at(0).toObject().value("deviceId").toString(), "QD0003");
    const QJsonObject info =
        post("/qelCloud/datadic/getDataPointInfoByDevice", CloudParse::DataPointInfoBody({"QD0001"}, token));
    QVERIFY(info.value("data").toArray().isEmpty());
}

// Network replies and timers need an event loop, so a QCoreApplication is made, without a GUI.
QTEST_GUILESS_MAIN(TstCloudClient)
#include "tst_cloudclient.moc"
