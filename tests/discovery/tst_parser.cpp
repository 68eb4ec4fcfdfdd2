// The reply parser: comma-text splitting, search replies (good, malformed and
// hostile) and AT replies matched to the waiting order.
#include "uDevice.h"
#include "uParseImpl.h"

#include <QtTest>

namespace {

// The binding handed to the parser along with each reply. Its PeerIP differs from the address
// written in several replies, which shows which of the two a listed device takes.
TUdpBinding Peer()
{
    TUdpBinding b;
    b.IP = QStringLiteral("10.0.0.1");
    b.Port = 48899;
    b.PeerIP = QStringLiteral("10.0.0.7");
    b.PeerPort = 48899;
    b.Index = 0;
    return b;
}

} // namespace

// Feeds text straight to SplitCommaText and TMultiOrderParse, with no socket or timer. The cases
// climb from raw splitting to whole search replies and then to AT replies. There GetArrOrder
// decides whether a datagram answers the order waiting in a device's queue and leaves the trimmed
// reply in it, while GetQueryOrder and GetSaveOrder judge such a text and set the order's status.
class TstParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitCommaText_data();
    void splitCommaText();
    void addNewDev_data();
    void addNewDev();
    void getArrOrder_data();
    void getArrOrder();
    void getQueryOrder_data();
    void getQueryOrder();
    void getSaveOrder_data();
    void getSaveOrder();
};

void TstParser::splitCommaText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("line end after last") << "a,b\r\n" << QStringList{"a", "b"};
    QTest::newRow("blanks around commas") << " a , b " << QStringList{"a", "b"};
    // Outside quotes a blank separates fields just as a comma does, so a name with a blank has to
    // be quoted to stay whole.
    QTest::newRow("blank splits") << "IO 1,x" << QStringList{"IO", "1", "x"};
    QTest::newRow("quoted blank and comma") << "\"IO 1, a\",x" << QStringList{"IO 1, a", "x"};
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
    // A missing closing quote is no error: the rest of the text, commas included, becomes the last
    // field.
    QTest::newRow("unclosed quote runs to end") << "\"abc,d" << QStringList{"abc,d"};
    // A comma at the end opens one more, empty field, also when a line end follows it. A blank
    // after that comma changes the result: "a,b," gives three fields but "a,b, " only two.
    // AddNewDev depends on this count.
    QTest::newRow("trailing comma") << "a,b," << QStringList{"a", "b", ""};
    QTest::newRow("trailing comma before CR LF") << "a,b,\r\n" << QStringList{"a", "b", ""};
    QTest::newRow("trailing comma before LF") << "a,b,\n" << QStringList{"a", "b", ""};
    QTest::newRow("blank after trailing comma") << "a,b, " << QStringList{"a", "b"};
    QTest::newRow("empty middle") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("only blanks") << " \r\n" << QStringList{};
    // The NUL is joined on as a QChar because a plain literal would already be cut there when
    // converted to QString, and the row would not test anything.
    QTest::newRow("NUL ends") << QStringLiteral("a,b") + QChar(0) + QStringLiteral(",c,d")
                              << QStringList{"a", "b"};
}

void TstParser::splitCommaText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitCommaText(text), fields);
}

void TstParser::addNewDev_data()
{
    // A reply is listed when it splits into exactly four fields, the second being twelve hex
    // digits without separators and the fourth a number. Refused rows leave name and ver empty, as
    // they are compared for listed devices only.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ver");
    QTest::newRow("example reply") << "192.168.1.7,D8B04CFC0A1B,IO-1,3\r\n" << true << "IO-1" << "3";
    // The blank splits the name, so the fields are the address, the MAC, IO, 1 and 3: one too
    // many.
    QTest::newRow("name with blank: five fields") << "192.168.1.7,D8B04CFC0A1B,IO 1,3" << false
                                                  << "" << "";
    QTest::newRow("name quoted") << "192.168.1.7,D8B04CFC0A1B,\"IO 1\",3" << true << "IO 1" << "3";
    QTest::newRow("quoted name with comma")
        << "192.168.1.7,D8B04CFC0A1B,\"Hall, east\",3" << true << "Hall, east" << "3";
    // The last comma adds an empty fifth field, which is enough to refuse the reply.
    QTest::newRow("comma after fourth") << "192.168.1.7,D8B04CFC0A1B,IO-1,3," << false << "" << "";
    QTest::newRow("comma after fourth, CR LF")
        << "192.168.1.7,D8B04CFC0A1B,IO-1,3,\r\n" << false << "" << "";
    QTest::newRow("three fields") << "192.168.1.7,D8B04CFC0A1B,3" << false << "" << "";
    QTest::newRow("search word itself") << "NET-IO" << false << "" << "";
    QTest::newRow("mac with separators") << "192.168.1.7,D8:B0:4C:FC:0A:1B,IO-1,3" << false << ""
                                         << "";
    QTest::newRow("fourth not a number") << "192.168.1.7,D8B04CFC0A1B,IO-1,V1" << false << ""
                                         << "";
    // This is 2^63 - 1, the largest signed 64-bit number. The row "id out of range" uses 2^64,
    // which does not fit even an unsigned 64-bit integer.
    QTest::newRow("64-bit id") << "10.0.0.7,D8B04CFC0A1B,IO,9223372036854775807" << true << "IO"
                               << "9223372036854775807";
    // The text is checked as a number but stored as it came, so the device shows $FF and not 255.
    QTest::newRow("hex id") << "10.0.0.7,D8B04CFC0A1B,IO,$FF" << true << "IO" << "$FF";
    QTest::newRow("id out of range") << "10.0.0.7,D8B04CFC0A1B,IO,18446744073709551616" << false
                                     << "" << "";
    QTest::newRow("format specifiers kept") << "10.0.0.7,D8B04CFC0A1B,%n%s%d,1" << true
                                            << "%n%s%d" << "1";
    QTest::newRow("markup kept") << "10.0.0.7,D8B04CFC0A1B,<b>x</b>,1" << true << "<b>x</b>"
                                 << "1";
    // Without the cut at the NUL the tail would add fields, and the reply would be refused.
    QTest::newRow("NUL ends the reply")
        << QStringLiteral("10.0.0.7,D8B04CFC0A1B,IO,1") + QChar(0) + QStringLiteral(",junk,x")
        << true << "IO" << "1";
    // An empty name still counts as a field, so the reply keeps its four.
    QTest::newRow("empty name") << "10.0.0.7,D8B04CFC0A1B,,1" << true << "" << "1";
}

void TstParser::addNewDev()
{
    QFETCH(QString, reply);
    QFETCH(bool, listed);
    QFETCH(QString, name);
    QFETCH(QString, ver);
    TMultiOrderParse parser(QStringLiteral("NET-IO"));
    TDevices devs;
    TDevice *d = parser.AddNewDev(devs, reply, Peer());
    QCOMPARE(d != nullptr, listed);
    // The count is checked next to the returned pointer, so a refused reply cannot leave a
    // half-filled device in the list.
    QCOMPARE(devs.Count(), listed ? 1 : 0);
    if (listed) {
        QCOMPARE(d->DsName, name);
        QCOMPARE(d->DsVer, ver);
        QCOMPARE(d->BindPeerIP(), QStringLiteral("10.0.0.7"));
    }
}

void TstParser::getArrOrder_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("datagram");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("newRcv");
    QTest::newRow("bare echo") << int(osWaitResult) << "AT+CMD1\r\n" << false << "";
    // Echo and reply share a datagram. The echo and the line ends around the reply are removed,
    // leaving "+OK=1,2".
    QTest::newRow("echo and reply") << int(osWaitResult) << "AT+CMD1\r\n\r\n+OK=1,2\r\n" << true
                                    << "+OK=1,2";
    // No echo is needed: an order that waits at the front of the queue takes the reply alone.
    QTest::newRow("reply alone") << int(osWaitResult) << "ERR\r\n" << true << "ERR";
    QTest::newRow("not waiting") << int(osUnExecuted) << "+OK=1\r\n" << false << "";
    // A reply that arrives after the time-out is dropped, as is one for an order that was not
    // sent.
    QTest::newRow("timed out") << int(osRequestTimedOut) << "+OK=1\r\n" << false << "";
}

void TstParser::getArrOrder()
{
    QFETCH(int, status);
    QFETCH(QString, datagram);
    QFETCH(bool, answered);
    QFETCH(QString, newRcv);
    TMultiOrderParse parser;
    TDevices devs;
    TDevice *d = devs.AddEx(QStringLiteral("10.0.0.7"), QStringLiteral("D8B04CFC0A1B"),
                            QStringLiteral("IO"), QStringLiteral("1"), Peer());
    TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("CMD1"));
    // With nothing queued there is no order to match, so even a proper reply yields an empty list.
    QVERIFY(parser.GetArrOrder(*d, datagram).isEmpty()); // empty queue
    d->Queue().push_back(q);
    // The status is forced, so that each state can be tried without a transceiver sending the
    // order.
    q->setOrderStatus(TOrderStatus(status));
    const QList<TOrder *> got = parser.GetArrOrder(*d, datagram);
    QCOMPARE(got.size(), answered ? 1 : 0);
    if (answered) {
        QCOMPARE(got.first(), q);
        QCOMPARE(q->sNewRcv(), newRcv);
    }
}

void TstParser::getQueryOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("queried");
    QTest::newRow("+OK=") << "+OK=1,2" << int(osSuccess) << "1,2";
    QTest::newRow("+ok=") << "+ok=1,2\r\n" << int(osSuccess) << "1,2";
    // A query reply may start with +OK= or +ok=, but not with mixed case. A failure leaves the
    // earlier queried values alone, hence "old,old".
    QTest::newRow("+Ok= refused") << "+Ok=1,2" << int(osFailure) << "old,old";
    QTest::newRow("ERR") << "ERR" << int(osFailure) << "old,old";
    QTest::newRow("+OK without =") << "+OK" << int(osFailure) << "old,old";
}

void TstParser::getQueryOrder()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, queried);
    TMultiOrderParse parser;
    TOrders orders;
    TQueryOrder *q = orders.AddQuery(QStringLiteral("CMD1"));
    q->Params().Add();
    q->Params().Add();
    q->Params().setParamsQueried(QStringLiteral("old,old"));
    // The returned status and the one stored in the order must agree, as callers may look at
    // either.
    QCOMPARE(int(parser.GetQueryOrder(*q, q->Params(), text)), status);
    QCOMPARE(int(q->OrderStatus()), status);
    QCOMPARE(q->Params().sParamsQueried(), queried);
}

void TstParser::getSaveOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::newRow("+OK") << "+OK" << int(osSuccess);
    QTest::newRow("+ok") << "+ok\r\n" << int(osSuccess);
    // Mixed case passes for a save order, unlike for a query.
    QTest::newRow("+Ok") << "+Ok" << int(osSuccess);
    QTest::newRow("ERR") << "+ERR=-1" << int(osFailure);
    // An empty reply counts as a failure and not as a reason to go on waiting.
    QTest::newRow("empty") << "" << int(osFailure);
}

void TstParser::getSaveOrder()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    TMultiOrderParse parser;
    TOrders orders;
    TSaveOrder *s = orders.AddSave(QStringLiteral("NAME"), QStringLiteral("x"));
    QCOMPARE(int(parser.GetSaveOrder(*s, text)), status);
    QCOMPARE(int(s->OrderStatus()), status);
}

QTEST_GUILESS_MAIN(TstParser)
#include "tst_parser.moc"
