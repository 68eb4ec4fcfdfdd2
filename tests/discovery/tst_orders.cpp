// AT orders: wire texts, refused line breaks, parameters as comma text, the
// reply-by-echo match and each kind's reply judgement.
#include "uOrder.h"
#include "uParam.h"

#include <QtTest>

// Checks the order classes on their own, with no device or socket: orders are added to a TOrders
// list, their wire text is compared with literal strings, and reply text is handed straight to the
// parse calls. Several cases are table driven: a slot ending in _data fills rows, and the slot of
// the same name fetches them by column name. Each slot builds its own list or parameters, so
// nothing carries over from one case to the next. The pointers returned by the Add calls are used
// only while their list is alive and are not deleted here.
class TstOrders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wireTexts_data();
    void wireTexts();
    void lineBreaksRefused_data();
    void lineBreaksRefused();
    void saveOrderFillsChangedValues();
    void paramsWrite_data();
    void paramsWrite();
    void paramsRead_data();
    void paramsRead();
    void paramIndexedAccess();
    void findQueryCmdIgnoresOtherKinds();
    void rcvParseByEcho();
    void decodeRcv_data();
    void decodeRcv();
    void clearTellsOwnerBeforeFreeing();
};

void TstOrders::wireTexts_data()
{
    // The enum goes through the table as int, which QFETCH handles without a type registration.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("wire");
    QTest::newRow("query CMD1") << int(ocQuery) << "CMD1" << "" << "AT+CMD1\r\n";
    QTest::newRow("save CMD2=1,2") << int(ocSave) << "CMD2" << "1,2" << "AT+CMD2=1,2\r\n";
    // An empty parameter text keeps the equals sign: "AT+X=" is a save, while "AT+X" would be a
    // query.
    QTest::newRow("save empty params") << int(ocSave) << "X" << "" << "AT+X=\r\n";
    QTest::newRow("manager Z") << int(ocManager) << "Z" << "" << "AT+Z\r\n";
    // A search word gets neither the AT+ prefix nor a line end.
    QTest::newRow("search word as is") << int(ocSearch) << "NET-IO" << "" << "NET-IO";
}

void TstOrders::wireTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, word);
    QFETCH(QString, params);
    QFETCH(QString, wire);
    TOrders orders;
    TOrder *o = nullptr;
    switch (kind) {
    case ocQuery:
        o = orders.AddQuery(word);
        // The static encoder is held to the same text as the order object below, so the two ways
        // of building a command cannot drift apart.
        QCOMPARE(TQueryOrder::EncodeToSend(word), wire);
        break;
    case ocSave:
        o = orders.AddSave(word, params);
        QCOMPARE(TSaveOrder::EncodeToSend(word, params), wire);
        break;
    case ocManager:
        o = orders.AddManager(word);
        break;
    default: {
        // The downcast is right only because AddEx was asked for ocSearch; the word has to be set
        // afterwards, as this call takes none.
        auto *s = static_cast<TSearchOrder *>(orders.AddEx(ocSearch));
        s->setSearchWord(word);
        o = s;
    }
    }
    QVERIFY(o);
    QCOMPARE(int(o->OrderClass()), kind);
    QCOMPARE(o->sToSendText(), wire);
    QCOMPARE(o->OrderStatus(), osUnExecuted);
    QCOMPARE(o->iSendedNum(), 0);
}

void TstOrders::lineBreaksRefused_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("params");
    QTest::newRow("LF in params") << "WANN" << "DHCP\nAT+Z";
    QTest::newRow("CR in params") << "WANN" << "DHCP\rAT+Z";
    QTest::newRow("CRLF in word") << "VER\r\nAT+Z" << "";
    QTest::newRow("trailing LF in word") << "VER\n" << "1";
}

// A line break in a word or a parameter would put a second command on the
// controller's line: nothing is added and no wire text is built.
void TstOrders::lineBreaksRefused()
{
    QFETCH(QString, word);
    QFETCH(QString, params);
    TOrders orders;
    QVERIFY(!orders.AddSave(word, params));
    // With the word WANN a query or manager order would be valid, so only rows whose break sits in
    // the word come in here. The row "trailing LF in word" has the params "1", not empty but
    // without a break, and is let in by the second half of the test.
    if (params.isEmpty() || !HasLineBreak(params)) {
        QVERIFY(!orders.AddQuery(word));
        QVERIFY(!orders.AddManager(word));
        QVERIFY(TQueryOrder::EncodeToSend(word).isEmpty());
    }
    QVERIFY(TSaveOrder::EncodeToSend(word, params).isEmpty());
    QCOMPARE(orders.Count(), 0);

    // A setter on an existing order leaves it as it was.
    TSaveOrder *s = orders.AddSave(QStringLiteral("NAME"), QStringLiteral("a"));
    // The change is all or nothing. In the first rows the word WANN is good and only the params
    // are refused, so storing the word before checking the params would show up as a lost NAME.
    QVERIFY(!s->SetCmdParams(word, params));
    QCOMPARE(s->sToSendText(), QStringLiteral("AT+NAME=a\r\n"));
    QCOMPARE(s->sCmdWord(), QStringLiteral("NAME"));
}

void TstOrders::saveOrderFillsChangedValues()
{
    TOrders orders;
    TSaveOrder *s = orders.AddSave(QStringLiteral("CMD2"), QStringLiteral("1,2"));
    QVERIFY(s);
    // Parameters are declared after the fact: the text is applied to those
    // present when it is set.
    s->Params().Add();
    s->Params().Add();
    // Word and text are the same as when the order was added, yet the call must still hand out the
    // values: 1 to the first parameter and 2 to the second.
    QVERIFY(s->SetCmdParams(QStringLiteral("CMD2"), QStringLiteral("1,2")));
    QCOMPARE(s->Params().Items(0)->sParamChanged(), QStringLiteral("1"));
    QCOMPARE(s->Params().Items(1)->sParamChanged(), QStringLiteral("2"));
    QVERIFY(s->Params().bIsParamsChanged());
}

void TstOrders::paramsWrite_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    // A blank after a comma is skipped, while two commas in a row hold an empty value, so four
    // parameters get 1, 2, empty and 3.
    QTest::newRow("blank and empty") << 4 << "1, 2,,3" << QStringList{"1", "2", "", "3"};
    QTest::newRow("fewer values") << 3 << "a" << QStringList{"a", "", ""};
    QTest::newRow("surplus dropped") << 2 << "a,b,c" << QStringList{"a", "b"};
    QTest::newRow("blank separates") << 3 << "a b,c" << QStringList{"a", "b", "c"};
    // Writing splits inside quotes as well and keeps the quote characters, unlike SplitCommaText,
    // which would return x,y as one field.
    QTest::newRow("quotes are plain") << 2 << "\"x,y\"" << QStringList{"\"x", "y\""};
    QTest::newRow("line end ignored") << 2 << "1,2\r\n" << QStringList{"1", "2"};
}

void TstOrders::paramsWrite()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    TOdrParams params;
    for (int i = 0; i < count; ++i)
        params.Add()->setParamChanged(QStringLiteral("old"));
    params.setParamsQueried(text);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(params.Items(i)->sParamQueried(), values.at(i));
        QCOMPARE(params.Items(i)->sParamChanged(), QStringLiteral("old")); // other kind untouched
    }
}

void TstOrders::paramsRead_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("blank quoted") << QStringList{"a b", "c"} << "\"a b\",c";
    // A lone empty value is written as a pair of quotes so that it differs from having no
    // parameters, which gives an empty text. Among other values the commas mark its place and no
    // quotes are needed.
    QTest::newRow("single empty") << QStringList{""} << "\"\"";
    QTest::newRow("empty among others") << QStringList{"1", "", "3"} << "1,,3";
    QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("comma quoted") << QStringList{"x,y", "z"} << "\"x,y\",z";
    QTest::newRow("none") << QStringList{} << "";
}

void TstOrders::paramsRead()
{
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    TOdrParams params;
    for (const QString &v : values)
        params.Add()->setParamChanged(v);
    QCOMPARE(params.sParamsChanged(), text);
}

void TstOrders::paramIndexedAccess()
{
    TOdrParam p;
    // Index 0 and index 1 are the two values bIsChanged compares; -1 is the default, which is also
    // what reading an unknown index returns. Writing to an unknown index such as 7 changes
    // nothing.
    p.SetParam(-1, QStringLiteral("def"));
    p.SetParam(0, QStringLiteral("q"));
    p.SetParam(1, QStringLiteral("c"));
    p.SetParam(7, QStringLiteral("ignored"));
    QCOMPARE(p.GetParam(-1), QStringLiteral("def"));
    QCOMPARE(p.GetParam(0), QStringLiteral("q"));
    QCOMPARE(p.GetParam(1), QStringLiteral("c"));
    QCOMPARE(p.GetParam(2), QStringLiteral("def"));
    QVERIFY(p.bIsChanged());
    p.SetParam(1, QStringLiteral("q"));
    QVERIFY(!p.bIsChanged());
}

void TstOrders::findQueryCmdIgnoresOtherKinds()
{
    TOrders orders;
    // Both other kinds carry the same word and stand earlier in the list, so a lookup by word
    // alone would return the save order.
    orders.AddSave(QStringLiteral("VER"), QStringLiteral("1"));
    orders.AddManager(QStringLiteral("VER"));
    QVERIFY(!orders.FindQueryCmd(QStringLiteral("VER")));
    TQueryOrder *q = orders.AddQuery(QStringLiteral("VER"));
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("VER")), q);
    // The word is matched with its case.
    QVERIFY(!orders.FindQueryCmd(QStringLiteral("ver")));
}

void TstOrders::rcvParseByEcho()
{
    TOrders orders;
    TQueryOrder *q = orders.AddQuery(QStringLiteral("CMD1"));
    q->Params().Add();
    q->Params().Add();
    q->IncSendNum(); // sent once: replies are accepted

    // A line that follows no order's text: nothing matched, remembered.
    QVERIFY(!orders.RcvParse(QStringLiteral("noise")));
    QCOMPARE(orders.sPriorRcv(), QStringLiteral("noise"));

    // The echo is no hit itself, but it becomes the prior line, and the next text is credited to
    // the order whose wire text that line repeats.
    QVERIFY(!orders.RcvParse(QStringLiteral("AT+CMD1\r\n")));
    TOrder *hit = orders.RcvParse(QStringLiteral("\r\n+OK=7,8\r\n"));
    QCOMPARE(hit, q);
    QCOMPARE(q->sNewRcv(), QStringLiteral("\r\n+OK=7,8\r\n"));
    QCOMPARE(q->Params().sParamsQueried(), QStringLiteral("7,8"));
    // After a hit the reply takes the echo's place as prior line, so the echo does not stay behind
    // for a later text.
    QCOMPARE(orders.sPriorRcv(), QStringLiteral("\r\n+OK=7,8\r\n"));
}

void TstOrders::decodeRcv_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("query ok") << int(ocQuery) << 1 << "\r\n+OK=1\r\n" << true;
    QTest::newRow("query never sent") << int(ocQuery) << 0 << "\r\n+OK=1\r\n" << false;
    // DecodeRcv wants the line end on both sides of the reply, whereas the parser's GetQueryOrder
    // takes the bare "+OK=1,2".
    QTest::newRow("query no leading CRLF") << int(ocQuery) << 1 << "+OK=1\r\n" << false;
    QTest::newRow("query no trailing CRLF") << int(ocQuery) << 1 << "\r\n+OK=1" << false;
    QTest::newRow("save ok") << int(ocSave) << 1 << "\r\n+OK\r\n" << true;
    // Lower case is refused here, although the parser's GetSaveOrder accepts "+ok".
    QTest::newRow("save lower case") << int(ocSave) << 1 << "\r\n+ok\r\n" << false;
    QTest::newRow("manager ok") << int(ocManager) << 2 << "\r\n+OK\r\n" << true;
    QTest::newRow("manager error") << int(ocManager) << 1 << "\r\n+ERR=1\r\n" << false;
}

void TstOrders::decodeRcv()
{
    QFETCH(int, kind);
    QFETCH(int, sent);
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    TOrders orders;
    // The three Add calls return different pointer types, so each branch is cast to the base type
    // to give the conditional one common type.
    TOrder *o = kind == ocQuery  ? static_cast<TOrder *>(orders.AddQuery(QStringLiteral("A")))
                : kind == ocSave ? static_cast<TOrder *>(orders.AddSave(QStringLiteral("A"), QStringLiteral("1")))
                                 : static_cast<TOrder *>(orders.AddManager(QStringLiteral("A")));
    for (int i = 0; i < sent; ++i)
        o->IncSendNum();
    QCOMPARE(o->DecodeRcv(reply), accepted);
}

void TstOrders::clearTellsOwnerBeforeFreeing()
{
    TOrders orders;
    orders.AddQuery(QStringLiteral("A"));
    orders.AddManager(QStringLiteral("B"));
    QList<TOrder *> told;
    orders.OnRemove = [&](TOrder *o) { told << o; };
    // Taken before Clear, since the list has no items to ask for afterwards.
    const QList<TOrder *> had{orders.Items(0), orders.Items(1)};
    orders.Clear();
    // Only the addresses are compared. The orders are gone from the list by now, so neither list
    // of pointers may be dereferenced.
    QCOMPARE(told, had);
    QCOMPARE(orders.Count(), 0);
}

// Runs the slots under a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstOrders)
#include "tst_orders.moc"
