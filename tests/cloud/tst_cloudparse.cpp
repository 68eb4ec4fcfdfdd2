// Answer parsers and request bodies of the cloud REST API.
#include "uCloudParse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace CloudParse;

// The functions under test take bytes or text and return values, so each test feeds literals and
// compares results. No test needs the sim, the network or a state left by another.
class TstCloudParse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageCount_data();
    void pageCount();
    void login_data();
    void login();
    void devList();
    void devListBadInput_data();
    void devListBadInput();
    void pointInfo();
    void pointInfoSkips();
    void lastData();
    void push_data();
    void push();
    void valueReadsTrue_data();
    void valueReadsTrue();
    void bodies();
    void hostile();
};

// Pages hold 12 devices and are rounded up: 12 gives 1, 13 gives 2. The result stays within 1 to
// 1000, so an empty or negative total still has a page to show.
void TstCloudParse::pageCount_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("pages");
    QTest::newRow("0") << qint64(0) << 1;
    QTest::newRow("negative") << qint64(-5) << 1;
    QTest::newRow("11") << qint64(11) << 1;
    QTest::newRow("12") << qint64(12) << 1;
    QTest::newRow("13") << qint64(13) << 2;
    QTest::newRow("24") << qint64(24) << 2;
    QTest::newRow("25") << qint64(25) << 3;
    QTest::newRow("12000 is the cap") << qint64(12000) << 1000;
    // The total does not fit in 32 bits and has to stay a qint64 until the cap is applied;
    // uncapped it would make 333333334 pages.
    QTest::newRow("beyond the cap") << qint64(4000000000LL) << 1000;
}

void TstCloudParse::pageCount()
{
    QFETCH(qint64, total);
    QFETCH(int, pages);
    QCOMPARE(PageCount(total), pages);
}

// An answer is accepted when its status is the number 0 and it has data. Whether a token came with
// it is reported apart, so "no token" is an accepted answer without one.
void TstCloudParse::login_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("token");
    QTest::newRow("token") << QByteArray(R"({"status":0,"data":{"token":"abc"}})") << true << "abc";
    QTest::newRow("no token") << QByteArray(R"({"status":0,"data":{}})") << true << "";
    QTest::newRow("token not text") << QByteArray(R"({"status":0,"data":{"token":5}})") << true << "";
    // Must be compared in full: the low 16 bits of 65536 are 0.
    QTest::newRow("status 65536 is not 0") << QByteArray(R"({"status":65536,"data":{"token":"x"}})") << false << "";
    QTest::newRow("status 1") << QByteArray(R"({"status":1,"data":{"token":"x"}})") << false << "";
    // Turned into an int, 0.5 would become 0 and pass.
    QTest::newRow("status 0.5") << QByteArray(R"({"status":0.5,"data":{"token":"x"}})") << false << "";
    // The text "0" is not converted to a number.
    QTest::newRow("status as text") << QByteArray(R"({"status":"0","data":{"token":"x"}})") << false << "";
    QTest::newRow("no status") << QByteArray(R"({"data":{"token":"x"}})") << false << "";
    QTest::newRow("no data") << QByteArray(R"({"status":0})") << false << "";
    QTest::newRow("array") << QByteArray(R"([{"status":0}])") << false << "";
    QTest::newRow("not json") << QByteArray("<html>502</html>") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
}

void TstCloudParse::login()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, token);
    const TLoginAnswer a = ParseLogin(text);
    QCOMPARE(a.Ok, ok);
    // The rows have no column for HasToken; an empty expected token stands for none.
    QCOMPARE(a.HasToken, !token.isEmpty());
    QCOMPARE(a.Token, token);
}

void TstCloudParse::devList()
{
    // Three of the seven entries are complete: D1, D2 and D5. A numeric id, a missing name, an
    // online status given as text and an entry that is no object each drop that entry only, and D5
    // at the end shows that reading goes on past them.
    const QByteArray text = R"({"status":0,"data":{"total":25,"dev":[
        {"devid":"D1","name":"Pump <b>%s</b>","onlineStatus":1},
        {"devid":"D2","name":"Tank","onlineStatus":0},
        {"devid":7,"name":"bad id","onlineStatus":0},
        {"devid":"D3","onlineStatus":1},
        {"devid":"D4","name":"n","onlineStatus":"1"},
        "not an object",
        {"devid":"D5","name":"Well","onlineStatus":1}]}})";
    const TDevListAnswer a = ParseDevList(text);
    QVERIFY(a.Ok);
    QVERIFY(a.HasTotal);
    // The total is the cloud's own figure, not the length of this list: 25 devices make 3 pages
    // although 3 entries were kept.
    QCOMPARE(a.Total, 25);
    QCOMPARE(a.TotalPages, 3);
    QCOMPARE(a.Devs.size(), 3);
    QCOMPARE(a.Devs.at(0).DevId, "D1");
    QCOMPARE(a.Devs.at(0).Name, "Pump <b>%s</b>"); // kept as text
    QCOMPARE(a.Devs.at(0).OnlineStatus, 1);
    QCOMPARE(a.Devs.at(1).DevId, "D2");
    QCOMPARE(a.Devs.at(2).DevId, "D5");
}

// A wrong part costs only itself: the answer stays accepted, without the total or without devices.
// Only the refused status makes Ok false.
void TstCloudParse::devListBadInput_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("hasTotal");
    QTest::addColumn<int>("devs");
    QTest::newRow("no total") << QByteArray(R"({"status":0,"data":{"dev":[{"devid":"a","name":"b","onlineStatus":0}]}})")
                              << true << false << 1;
    // A quoted 13 counts as no total.
    QTest::newRow("total text") << QByteArray(R"({"status":0,"data":{"total":"13","dev":[]}})") << true << false << 0;
    QTest::newRow("dev not array") << QByteArray(R"({"status":0,"data":{"total":3,"dev":{}}})") << true << true << 0;
    QTest::newRow("data not object") << QByteArray(R"({"status":0,"data":[1,2]})") << true << false << 0;
    // After a refusal the data is not used, so the total of 3 is not reported either.
    QTest::newRow("refused") << QByteArray(R"({"status":401,"data":{"total":3}})") << false << false << 0;
}

void TstCloudParse::devListBadInput()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(bool, hasTotal);
    QFETCH(int, devs);
    const TDevListAnswer a = ParseDevList(text);
    QCOMPARE(a.Ok, ok);
    QCOMPARE(a.HasTotal, hasTotal);
    QCOMPARE(a.Devs.size(), devs);
}

void TstCloudParse::pointInfo()
{
    const QByteArray text = R"({"status":0,"data":[
      {"deviceId":"D1","slaves":[
        {"slaveName":"S0","slaveIndex":"1","iotDataDescription":[
          {"name":"Temp","type":0,"id":23,"unit":"℃","iotModbusDataCmd":{"writeRead":0}},
          {"name":"Set","type":0,"id":24,"iotModbusDataCmd":{"writeRead":1}},
          {"name":"NoWR","type":1,"id":25,"iotModbusDataCmd":{}},
          {"name":"NoCmd","type":1,"id":26},
          {"name":"WR2","type":1,"id":27,"iotModbusDataCmd":{"writeRead":2}},
          {"name":"WR257","type":1,"id":28,"iotModbusDataCmd":{"writeRead":257}},
          {"name":"T256","type":256,"id":29,"iotModbusDataCmd":{"writeRead":-255}}]}]},
      {"deviceId":"ELSE","slaves":[{"slaveName":"x","slaveIndex":"1","iotDataDescription":[
          {"name":"n","type":0,"id":1,"iotModbusDataCmd":{"writeRead":0}}]}]},
      {"deviceId":"D2"}]})";
    // The second argument names the devices wanted. D2 has no slaves but is kept with an empty
    // list.
    const TPointInfoAnswer a = ParseDataPointInfo(text, {"D1", "D2"});
    QVERIFY(a.Ok);
    QCOMPARE(a.Devices.size(), 2); // the unknown device is skipped entirely
    QCOMPARE(a.Devices.at(1).DevId, "D2");
    QVERIFY(a.Devices.at(1).Slaves.isEmpty()); // still subscribed, no frames
    const TSlaveEntry &s = a.Devices.at(0).Slaves.at(0);
    QCOMPARE(s.Index, "1");
    // Seven points come in and six stay: NoCmd has no iotModbusDataCmd and is dropped. From there
    // on the indexes are one lower than in the text, so at(3) is WR2.
    QCOMPARE(s.Points.size(), 6);
    QCOMPARE(s.Points.at(0).Unit, "℃");
    // A missing unit reads as empty and does not cost the point.
    QCOMPARE(s.Points.at(1).Unit, QString());
    QCOMPARE(s.Points.at(1).WriteRead, 1);
    // An empty command object keeps the point, marked as having no writeRead, so this cannot be
    // mistaken for a writeRead of 0.
    QVERIFY(!s.Points.at(2).HasWriteRead);
    // type and writeRead are bytes: their low eight bits. 2 stays 2 (a point
    // without a frame), 257 is 1, -255 is 1, type 256 is 0.
    QCOMPARE(s.Points.at(3).WriteRead, 2);
    // 257 - 256 = 1.
    QCOMPARE(s.Points.at(4).WriteRead, 1);
    QVERIFY(s.Points.at(4).HasWriteRead);
    QCOMPARE(s.Points.at(5).Type, 0);
    // -255 + 256 = 1, so a negative number wraps as well.
    QCOMPARE(s.Points.at(5).WriteRead, 1);
    // Asked for: every point with iotModbusDataCmd, with or without writeRead.
    QStringList asked;
    for (const TLastDataRequest &r : a.Requests)
        asked << r.DevId + '|' + r.SlaveIndex + '|' + r.DataId;
    // The numeric id 23 goes into the request as the text "23". NoCmd is missing here as well, and
    // so is the point of ELSE, which was not among the wanted devices.
    QCOMPARE(asked, QStringList({"D1|1|23", "D1|1|24", "D1|1|25", "D1|1|27", "D1|1|28", "D1|1|29"}));
}

void TstCloudParse::pointInfoSkips()
{
    // Incomplete slaves and points are skipped, the rest of the device stays.
    const QByteArray text = R"({"status":0,"data":[
      {"slaves":[]},
      {"deviceId":5},
      {"deviceId":"D1","slaves":[
        {"slaveName":"no index","iotDataDescription":[]},
        {"slaveName":"S","slaveIndex":"2","iotDataDescription":"x"},
        {"slaveName":"S2","slaveIndex":"3","iotDataDescription":[
          {"name":"no type","id":1,"iotModbusDataCmd":{"writeRead":0}},
          {"name":"id text","type":0,"id":"1","iotModbusDataCmd":{"writeRead":0}},
          {"name":"fraction","type":0,"id":1.5,"iotModbusDataCmd":{"writeRead":0}},
          {"name":"ok","type":1,"id":9,"iotModbusDataCmd":{"writeRead":1}}]}]}]})";
    const TPointInfoAnswer a = ParseDataPointInfo(text, {"D1"});
    QVERIFY(a.Ok);
    // The entry without an id and the one whose id is the number 5 are dropped.
    QCOMPARE(a.Devices.size(), 1);
    // One slave has no index and another has text where its list of points belongs; only S2 is
    // left.
    QCOMPARE(a.Devices.at(0).Slaves.size(), 1);
    // A missing type, an id given as text and the fraction 1.5 each cost their point. Rounding 1.5
    // would address some other point.
    QCOMPARE(a.Devices.at(0).Slaves.at(0).Points.size(), 1);
    QCOMPARE(a.Devices.at(0).Slaves.at(0).Points.at(0).Id, 9);

    // No data at all counts as a failed answer even with status 0, unlike an empty dev array,
    // which ParseDevList accepts.
    QVERIFY(!ParseDataPointInfo(R"({"status":0,"data":[]})", {"D1"}).Ok);
    QVERIFY(!ParseDataPointInfo(R"({"status":0,"data":{}})", {"D1"}).Ok);
    QVERIFY(!ParseDataPointInfo(R"({"status":2,"data":[{"deviceId":"D1"}]})", {"D1"}).Ok);
}

void TstCloudParse::lastData()
{
    const TLastDataAnswer a = ParseLastData(R"({"status":0,"data":[
        {"deviceId":"D1","slaveIndex":"1","dataPointId":"23","value":"21.5"},
        {"deviceId":"D1","slaveIndex":"1","dataPointId":24,"value":"1"},
        {"deviceId":"D1","slaveIndex":"1","dataPointId":"25"},
        {"deviceId":"D1","slaveIndex":"01","dataPointId":"26","value":" 0 "}]})");
    QVERIFY(a.Ok);
    // Two of the four are dropped: the one whose dataPointId is the number 24 and the one without
    // a value. The request side writes ids as text, and only text is taken back.
    QCOMPARE(a.Values.size(), 2);
    QCOMPARE(a.Values.at(0).Value, "21.5");
    // "01" is not turned into "1", so the two remain different slaves for whoever compares them.
    QCOMPARE(a.Values.at(1).SlaveIndex, "01"); // texts exactly as given
    QCOMPARE(a.Values.at(1).Value, " 0 ");
    QVERIFY(!ParseLastData(R"({"status":0,"data":[]})").Ok);
    QVERIFY(!ParseLastData(R"({"status":-1,"data":[{}]})").Ok);
}

// 0 and -1 differ: 0 is a push in which no point could be used, -1 a message that is no push at
// all.
void TstCloudParse::push_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count"); // -1: not a push
    QTest::newRow("two") << QByteArray(R"({"dataPoints":[{"slaveIndex":"1","pointId":"2","value":"3"},{"slaveIndex":"1","pointId":"4","value":"true"}]})") << 2;
    // The first point has a numeric pointId, the second no slaveIndex.
    QTest::newRow("incomplete skipped") << QByteArray(R"({"dataPoints":[{"slaveIndex":"1","pointId":2,"value":"3"},{"pointId":"4","value":"1"}]})") << 0;
    QTest::newRow("empty array") << QByteArray(R"({"dataPoints":[]})") << 0;
    QTest::newRow("no array") << QByteArray(R"({"dataPoints":{}})") << -1;
    QTest::newRow("not object") << QByteArray("\"dataPoints\"") << -1;
    // A message cut short yields nothing, not the points read so far.
    QTest::newRow("truncated") << QByteArray("{\"dataPoints\":[{\"slaveIndex\":\"1\"") << -1;
}

void TstCloudParse::push()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    const auto r = ParsePushDataPoints(text);
    QCOMPARE(r.has_value(), count >= 0);
    // Only a result that holds a list may be dereferenced; for the -1 rows the check above is the
    // whole test.
    if (r)
        QCOMPARE(r->size(), count);
}

// A number is on unless it is zero, so -3 is on and 0.0 is off. The words true and false count in
// either case; other text gives no reading, which is not the same as off.
void TstCloudParse::valueReadsTrue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("reading"); // 1 on, 0 off, -1 none
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("0.0") << "0.0" << 0;
    QTest::newRow("-3") << "-3" << 1;
    QTest::newRow("TRUE") << "TRUE" << 1;
    QTest::newRow("False") << "False" << 0;
    QTest::newRow("on") << "on" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("nan") << "nan" << -1;
}

void TstCloudParse::valueReadsTrue()
{
    QFETCH(QString, value);
    QFETCH(int, reading);
    const auto r = ValueReadsTrue(value);
    QCOMPARE(r.has_value() ? int(*r) : -1, reading);
}

// Bodies are compared byte for byte, so the order of the fields is part of the contract.
// QJsonObject sorts its keys and would not put sort before property_needed.
void TstCloudParse::bodies()
{
    QCOMPARE(PasswordDigest("123456"), "E1DB6F0379E148A24BE84916D1457BD0");
    // The quote in the account must be escaped, or it would end the string early. The password
    // goes in as its digest, in upper case.
    QCOMPARE(LoginBody("user\"1", "123456"),
             QByteArray("{\"account\":\"user\\\"1\",\"password\":\"E1DB6F0379E148A24BE84916D1457BD0\"}"));
    // Page 3 starts at (3 - 1) * 12 = 24.
    QCOMPARE(GetDevsBody(3, "tok"),
             QByteArray(R"({"sort":"up","property_needed":["group","name","img","onlineStatus","pass"],)"
                        R"("token":"tok","page_param":{"offset":24,"limit":12}})"));
    QCOMPARE(GetDevsBody(1, "t"), QByteArray(R"({"sort":"up","property_needed":["group","name","img","onlineStatus","pass"],)"
                                             R"("token":"t","page_param":{"offset":0,"limit":12}})"));
    QCOMPARE(DataPointInfoBody({"D1", "D2"}, "t"), QByteArray(R"({"deviceIds":["D1","D2"],"token":"t"})"));
    // An empty list is still written as [], so the field does not vanish.
    QCOMPARE(DataPointInfoBody({}, "t"), QByteArray(R"({"deviceIds":[],"token":"t"})"));
    // The line break in the second id goes out as an escape, since JSON allows no raw one inside a
    // string.
    QCOMPARE(LastDataBody({{"D1", "1", "23"}, {"D\n", "2", "5"}}, "t"),
             QByteArray(R"({"devDataIds":[{"devId":"D1","slaveIndex":"1","dataId":"23"},)"
                        "{\"devId\":\"D\\n\",\"slaveIndex\":\"2\",\"dataId\":\"5\"}],\"token\":\"t\"}"));
    // Every body is valid JSON.
    for (const QByteArray &b : {LoginBody("ü", "密码"), GetDevsBody(2, "x"), LastDataBody({}, "x")})
        QVERIFY(QJsonDocument::fromJson(b).isObject());
}

void TstCloudParse::hostile()
{
    // 100-deep nesting, huge arrays, oversized answers: no crash, sane results.
    QByteArray deep = R"({"status":0,"data":{"total":1,"dev":[)";
    // The 100 nested arrays form one entry of dev that is no object, so the answer is accepted and
    // lists no device.
    deep += QByteArray(100, '[') + QByteArray(100, ']') + "]}}";
    QVERIFY(ParseDevList(deep).Ok);
    QCOMPARE(ParseDevList(deep).Devs.size(), 0);

    QByteArray many = R"({"status":0,"data":{"total":99999,"dev":[)";
    for (int i = 0; i < cMaxItems + 50; ++i)
        many += (i ? "," : "") + QByteArray(R"({"devid":"d","name":"n","onlineStatus":1})");
    many += "]}}";
    const TDevListAnswer m = ParseDevList(many);
    // The 50 entries over the limit are cut off and the answer is still accepted.
    QCOMPARE(m.Devs.size(), cMaxItems);
    // The pages follow from the total, not from the shortened list: 99999 / 12 rounds up to 8334,
    // which the cap brings to 1000.
    QCOMPARE(m.TotalPages, PageCount(99999));

    // The token alone fills the limit and the JSON around it goes over, so the answer is refused
    // as a whole.
    QByteArray big = R"({"status":0,"data":{"token":")" + QByteArray(cMaxAnswerBytes, 'a') + "\"}}";
    QVERIFY(!ParseLogin(big).Ok);

    // The length is given outright; the first two bytes cannot occur in UTF-8.
    QVERIFY(!ParseLogin(QByteArray("\xff\xfe{", 3)).Ok);
}

// The parsers need no event loop, so no application object is made.
QTEST_APPLESS_MAIN(TstCloudParse)
#include "tst_cloudparse.moc"
