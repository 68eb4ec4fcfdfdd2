/*
 * Tests TRichEditCtrl, which turns log calls into lines on a sink: usually a head line with type,
 * origin and time, then the message. A recording sink stands in for the view, so the tests compare
 * its lines, colours and batch counts instead of a window. A fixed clock makes the head texts
 * predictable. The sink and the settings object are shared with the writer and changed during a
 * test, since the writer must follow their current state. The later tests cover failing sinks,
 * saving, two threads writing at once and the folding of repeated messages.
 */
#include "uAppValues.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <stdexcept>

// Lets these types travel through the QVariant-based test tables, where addColumn and QFETCH need
// them registered.
Q_DECLARE_METATYPE(TsetHeadType)
Q_DECLARE_METATYPE(TeLineType)
Q_DECLARE_METATYPE(THexAscType)
Q_DECLARE_METATYPE(TLogColour)

namespace {

// Hour, second and milliseconds are short of full width, so the expected 09:15:02:047 also shows
// the padding with zeros.
const QDateTime cMorning(QDate(2024, 5, 17), QTime(9, 15, 2, 47));

// A writer as the serial channel sets one up, with a fixed clock.
struct TFixture
{
    // The order of the members matters: log is given the address of sink and reads values while it
    // works, so both are built before it and destroyed after it.
    TAppValues values;
    TRecordingSink sink;
    TRichEditCtrl log{&sink, values, QStringLiteral("COM3")};

    TFixture()
    {
        log.setHeadFilter(TsetHeadType{htLineType, htWhois, htTime});
        log.setMsgFontSize(12);
        // Replaces the real time for every head line, without which no head text could be
        // compared.
        log.setClock([] { return cMorning; });
    }
};

// Fails on every append once armed.
class TThrowingSink : public TRecordingSink
{
public:
    bool armed = false;
    void appendLine(const TLogLine &line) override
    {
        // Throws before the base class records anything, so a failed line leaves no trace in
        // lines. Opening and closing a batch still work and are still counted.
        if (armed)
            throw std::runtime_error("view gone");
        TRecordingSink::appendLine(line);
    }
};

} // namespace

// Each slot builds its own writer and sink, so no test depends on the lines of another.
class TestRichEditCtrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void headSetBytes();
    void headText_data();
    void headText();
    void lineAttributes_data();
    void lineAttributes();
    void showStreamDropsDataLinesOnly_data();
    void showStreamDropsDataLinesOnly();
    void showStreamReadOnEveryLine();
    void whoisChoice();
    void dataLinesUseWhoisAndRendering();
    void mdPrefixAndEmptyMessage();
    void lineBreaksSplitMessages_data();
    void lineBreaksSplitMessages();
    void clearsWhenFull_data();
    void clearsWhenFull();
    void formatMsg_data();
    void formatMsg();
    void formatFormsKeepArgumentsLiteral();
    void oneBatchPerLine();
    void writeErrorsAreSwallowed();
    void nullSinkWritesNothing();
    void saveToFile();
    void twoThreadsWriteWholePairs();
    void repeatsFold_data();
    void repeatsFold();
};

// Uses a bare writer instead of the fixture, which would overwrite the filter and the message size
// being checked. One hint gives two lines, and their sizes show that index 0 is the head and index
// 1 the message.
void TestRichEditCtrl::defaults()
{
    TAppValues values;
    TRecordingSink sink;
    TRichEditCtrl log(&sink, values, QStringLiteral("me"));
    QCOMPARE(log.HeadFilter().toByte(), quint8(42));
    QCOMPARE(log.HeadFontSize(), 8);
    QCOMPARE(log.MsgFontSize(), 24);
    QVERIFY(log.LineFilter().isEmpty());
    QCOMPARE(log.Whois(), QStringLiteral("me"));
    QCOMPARE(log.DataHexAscType(), haHex);

    log.AddHint(QStringLiteral("x"));
    QCOMPARE(sink.lines.size(), 2);
    QCOMPARE(sink.lines.at(0).pointSize, quint8(8));
    QCOMPARE(sink.lines.at(1).pointSize, quint8(24));
}

// The set is stored as one bit per member. The usual three members give 42 = 2 + 8 + 32, the
// marker adds 4 to make 46, and htNull is bit 1. The numbers are fixed here, so reordering the
// enumerators would change what a stored byte means.
void TestRichEditCtrl::headSetBytes()
{
    const TsetHeadType usual{htLineType, htWhois, htTime};
    QCOMPARE(usual.toByte(), quint8(42));
    QCOMPARE((usual + TsetHeadType{htHexAscType}).toByte(), quint8(46));
    QCOMPARE(TsetHeadType{htNull}.toByte(), quint8(1));

    const TsetHeadType back = TsetHeadType::fromByte(46);
    QVERIFY(back.contains(htHexAscType));
    QVERIFY(back.contains(htTime));
    QVERIFY(!back.contains(htDate));
    QVERIFY(!back.contains(htNull));
    // Works on a copy because back is const and remove changes the set it is called on.
    QCOMPARE(TsetHeadType(back).remove(htHexAscType), usual);
}

// A head is ">" followed by bracketed parts. A part appears only if the filter names it and it has
// something to say, so an empty origin gives no empty brackets.
void TestRichEditCtrl::headText_data()
{
    QTest::addColumn<TsetHeadType>("filter");
    QTest::addColumn<TeLineType>("type");
    QTest::addColumn<QString>("whois");
    QTest::addColumn<THexAscType>("hat");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("head"); // empty: no head line written

    const TsetHeadType usual{htLineType, htWhois, htTime};
    const TsetHeadType withMarker{htLineType, htHexAscType, htWhois, htTime};
    const TsetHeadType all{htLineType, htHexAscType, htWhois, htDate, htTime};

    QTest::newRow("serial Tx") << usual << ltTx << "COM3" << haHex << cMorning
                               << ">[Tx ->][COM3][09:15:02:047]";
    QTest::newRow("hint without origin")
        << usual << ltHint << "" << haUnknow << QDateTime(QDate(2024, 5, 17), QTime(9, 15, 2, 51))
        << ">[Hint][09:15:02:051]";
    QTest::newRow("afternoon 24h, padded")
        << usual << ltOk << "" << haUnknow << QDateTime(QDate(2024, 1, 2), QTime(21, 5, 7, 3))
        << ">[Success][21:05:07:003]";
    // The order of the parts is fixed and does not follow the filter: the marker is named second
    // in the set but comes last in the head.
    QTest::newRow("every part in order")
        << all << ltRxErr << "10.0.0.1:48899" << haAsc << cMorning
        << ">[Rx <-][10.0.0.1:48899][2024-05-17][09:15:02:047][Asc]";
    QTest::newRow("date padded") << TsetHeadType{htDate} << ltWarn << "x" << haHex
                                 << QDateTime(QDate(2024, 3, 4), QTime(0, 0)) << ">[2024-03-04]";
    QTest::newRow("udp marker hex")
        << withMarker << ltTx << "a" << haHex << cMorning << ">[Tx ->][a][09:15:02:047][Hex]";
    QTest::newRow("marker unknown gives none")
        << withMarker << ltRxOk << "" << haUnknow << cMorning << ">[Rx <-][09:15:02:047]";
    QTest::newRow("rx other name")
        << TsetHeadType{htLineType} << ltRxOther << "" << haHex << cMorning << ">[Rx <-]";
    QTest::newRow("warn name") << TsetHeadType{htLineType} << ltWarn << "" << haHex << cMorning
                               << ">[Warn]";
    QTest::newRow("custom name") << TsetHeadType{htLineType} << ltCustom << "" << haHex << cMorning
                                 << ">[Custom]";
    QTest::newRow("whois ignored when not in filter")
        << TsetHeadType{htLineType} << ltTx << "COM3" << haHex << cMorning << ">[Tx ->]";
    QTest::newRow("marker only") << TsetHeadType{htHexAscType} << ltTx << "" << haAsc << cMorning
                                 << ">[Asc]";
    // htNull switches the head off even when all the other parts are requested.
    QTest::newRow("null beats everything")
        << (all + TsetHeadType{htNull}) << ltTx << "COM3" << haHex << cMorning << "";
    QTest::newRow("empty filter") << TsetHeadType{} << ltTx << "COM3" << haHex << cMorning << "";
    // The filter is not empty here, but its one part is. No head line is written then, not even a
    // lone ">".
    QTest::newRow("whois only, empty origin")
        << TsetHeadType{htWhois} << ltHint << "" << haUnknow << cMorning << "";
    QTest::newRow("marker only, unknown rendering")
        << TsetHeadType{htHexAscType} << ltTx << "" << haUnknow << cMorning << "";
}

void TestRichEditCtrl::headText()
{
    QFETCH(TsetHeadType, filter);
    QFETCH(TeLineType, type);
    QFETCH(QString, whois);
    QFETCH(THexAscType, hat);
    QFETCH(QDateTime, now);
    QFETCH(QString, head);

    TFixture f;
    f.log.setHeadFilter(filter);
    // The lambda captures the time by value, so the writer can call it at any point during the
    // test.
    f.log.setClock([now] { return now; });
    f.log.AddLine(QStringLiteral("msg"), type, whois, hat);

    if (head.isEmpty()) {
        QCOMPARE(f.sink.texts(), QStringList{QStringLiteral("msg")});
    } else {
        QCOMPARE(f.sink.texts(), (QStringList{head, QStringLiteral("msg")}));
    }
}

// The colour alone does not identify a type: RxErr and Warn are both red and bold, while RxOk and
// Ok are both green and differ in boldness.
void TestRichEditCtrl::lineAttributes_data()
{
    QTest::addColumn<TeLineType>("type");
    QTest::addColumn<TLogColour>("colour");
    QTest::addColumn<bool>("bold");

    QTest::newRow("Tx") << ltTx << TLogColour::Blue << false;
    QTest::newRow("RxOk") << ltRxOk << TLogColour::Green << false;
    QTest::newRow("RxErr") << ltRxErr << TLogColour::Red << true;
    QTest::newRow("RxOther") << ltRxOther << TLogColour::WindowText << true;
    QTest::newRow("Hint") << ltHint << TLogColour::WindowText << true;
    QTest::newRow("Warn") << ltWarn << TLogColour::Red << true;
    QTest::newRow("Ok") << ltOk << TLogColour::Green << true;
    QTest::newRow("Custom") << ltCustom << TLogColour::WindowText << true;
}

void TestRichEditCtrl::lineAttributes()
{
    QFETCH(TeLineType, type);
    QFETCH(TLogColour, colour);
    QFETCH(bool, bold);

    TFixture f;
    // Two different sizes, neither of them a default, so that swapping head and message or
    // ignoring a setter shows up.
    f.log.setHeadFontSize(9);
    f.log.setMsgFontSize(13);
    f.log.AddLine(QStringLiteral("m"), type, QStringLiteral("w"), haHex);
    QCOMPARE(f.sink.lines.size(), 2);

    // The head looks the same for all types. Colour and weight of the type apply to the message
    // below it.
    const TLogLine &head = f.sink.lines.at(0);
    QCOMPARE(head.colour, TLogColour::WindowText);
    QCOMPARE(head.pointSize, quint8(9));
    QCOMPARE(head.bold, false);

    const TLogLine &msg = f.sink.lines.at(1);
    QCOMPARE(msg.colour, colour);
    QCOMPARE(msg.bold, bold);
    QCOMPARE(msg.pointSize, quint8(13));
}

// Sent and received data disappear when the stream is off, failed reception included. The other
// types still give their two lines, head and message.
void TestRichEditCtrl::showStreamDropsDataLinesOnly_data()
{
    QTest::addColumn<TeLineType>("type");
    QTest::addColumn<int>("lines");

    QTest::newRow("Tx") << ltTx << 0;
    QTest::newRow("RxOk") << ltRxOk << 0;
    QTest::newRow("RxErr") << ltRxErr << 0;
    QTest::newRow("RxOther") << ltRxOther << 0;
    QTest::newRow("Hint") << ltHint << 2;
    QTest::newRow("Warn") << ltWarn << 2;
    QTest::newRow("Ok") << ltOk << 2;
    QTest::newRow("Custom") << ltCustom << 2;
}

void TestRichEditCtrl::showStreamDropsDataLinesOnly()
{
    QFETCH(TeLineType, type);
    QFETCH(int, lines);

    TFixture f;
    f.values.ShowStream = false;
    f.log.AddLine(QStringLiteral("m"), type, QString(), haHex);
    QCOMPARE(f.sink.lines.size(), lines);
    // A dropped line does not even open a batch on the view.
    QCOMPARE(f.sink.beginCount, lines ? 1 : 0);
}

// The setting is switched between calls on the same writer. Of four calls only "02 " falls into
// the time it is off, which leaves three pairs, or six lines.
void TestRichEditCtrl::showStreamReadOnEveryLine()
{
    TFixture f;
    f.log.AddTx(QStringLiteral("01 "));
    f.values.ShowStream = false;
    f.log.AddRxOk(QStringLiteral("02 "));
    f.log.AddWarn(QStringLiteral("w"));
    f.values.ShowStream = true;
    f.log.AddRxErr(QStringLiteral("03 "));

    // Heads are at the even indexes and messages at the odd ones, so 1, 3 and 5 pick out the
    // messages.
    const QStringList msgs{f.sink.lines.at(1).text, f.sink.lines.at(3).text,
                           f.sink.lines.at(5).text};
    QCOMPARE(f.sink.lines.size(), 6);
    QCOMPARE(msgs, (QStringList{"01 ", "w", "03 "}));
}

// An origin given with the call applies to that line only, and an empty one means the writer's
// own. Once the writer's own is empty too, the part is left out, as the last hint shows.
void TestRichEditCtrl::whoisChoice()
{
    TFixture f;
    f.log.setHeadFilter(TsetHeadType{htLineType, htHexAscType, htWhois});

    f.log.AddHint(QStringLiteral("a"));
    f.log.AddWarn(QStringLiteral("b"), QStringLiteral("peer"));
    f.log.AddOk(QStringLiteral("c"), QString());
    f.log.AddOk(QStringLiteral("%s"), {QStringLiteral("d")}, QStringLiteral("tmp"));
    f.log.setWhois(QString());
    f.log.AddHint(QStringLiteral("e"));

    // Hint, warning and success lines never carry a data marker.
    QCOMPARE(f.sink.texts(),
             (QStringList{">[Hint][COM3]", "a", ">[Warn][peer]", "b", ">[Success][COM3]", "c",
                          ">[Success][tmp]", "d", ">[Hint]", "e"}));
}

// Data lines look up the origin when they are written, so setWhois affects later lines and leaves
// earlier ones alone. AddLine takes the origin passed to it instead.
void TestRichEditCtrl::dataLinesUseWhoisAndRendering()
{
    TFixture f;
    f.log.setHeadFilter(TsetHeadType{htLineType, htHexAscType, htWhois});
    f.log.AddTx(QStringLiteral("t"), haAsc);
    f.log.AddRxOk(QStringLiteral("o"), haHex);
    f.log.AddRxErr(QStringLiteral("e"), haUnknow);
    f.log.setWhois(QStringLiteral("COM7"));
    f.log.AddRxOther(QStringLiteral("x"), haAsc);
    f.log.AddLine(QStringLiteral("own"), ltRxOk, QStringLiteral("explicit"), haHex);

    QCOMPARE(f.sink.texts(),
             (QStringList{">[Tx ->][COM3][Asc]", "t", ">[Rx <-][COM3][Hex]", "o", ">[Rx <-][COM3]",
                          "e", ">[Rx <-][COM7][Asc]", "x", ">[Rx <-][explicit][Hex]", "own"}));
}

// The prefix is joined directly to the message, after formatting in the form with arguments. An
// empty message is still written, as one empty line.
void TestRichEditCtrl::mdPrefixAndEmptyMessage()
{
    TFixture f;
    f.log.setHeadFilter(TsetHeadType{});
    f.log.AddTx(QStringLiteral("01"), haHex, QStringLiteral("md:"));
    f.log.AddWarn(QStringLiteral("w"), QString(), QStringLiteral("md:"));
    f.log.AddLine(QStringLiteral("m"), ltHint, QString(), haUnknow, QStringLiteral("md:"));
    f.log.AddLine(QStringLiteral("%d"), {7}, ltHint, QString(), haUnknow, QStringLiteral("md:"));
    f.log.AddHint(QString());
    QCOMPARE(f.sink.texts(), (QStringList{"md:01", "md:w", "md:m", "md:7", ""}));
}

// CR LF counts as one break, and a lone CR or LF as one as well. Hints and warnings are split
// there and keep empty lines in the middle. Data lines stay whole, since a CR or LF in them is
// part of what was sent or received.
void TestRichEditCtrl::lineBreaksSplitMessages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lines");
    // clang-format off
    QTest::newRow("warn CR LF")   << int(ltWarn) << "a,\r\nb\r\nc"  << QStringList{"a,", "b", "c"};
    QTest::newRow("hint LF, CR")  << int(ltHint) << "a\nb\rc"        << QStringList{"a", "b", "c"};
    QTest::newRow("empty middle") << int(ltHint) << "a\r\n\r\nb"     << QStringList{"a", "", "b"};
    QTest::newRow("one line")     << int(ltWarn) << "a b"            << QStringList{"a b"};
    QTest::newRow("rx data kept") << int(ltRxOk) << "OK\r\n"         << QStringList{"OK\r\n"};
    QTest::newRow("tx data kept") << int(ltTx)   << "AT\r"           << QStringList{"AT\r"};
    // clang-format on
}

// With an empty filter there are no heads, so the recorded lines are exactly the parts of the
// message.
void TestRichEditCtrl::lineBreaksSplitMessages()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QStringList, lines);
    TFixture f;
    f.log.setHeadFilter(TsetHeadType{});
    f.log.AddLine(message, TeLineType(type), QString(), haAsc);
    QCOMPARE(f.sink.texts(), lines);
}

// The limit is 16777215, which is 2^24 - 1. The check looks at the count before the new pair is
// written: at exactly the limit the view may still grow to 16777217, and one line more empties it
// first.
void TestRichEditCtrl::clearsWhenFull_data()
{
    QTest::addColumn<qint64>("before");
    QTest::addColumn<bool>("cleared");

    QTest::newRow("at the limit") << qint64(16777215) << false;
    QTest::newRow("one past the limit") << qint64(16777216) << true;
    QTest::newRow("far past") << qint64(20000000) << true;
}

void TestRichEditCtrl::clearsWhenFull()
{
    QFETCH(qint64, before);
    QFETCH(bool, cleared);

    TFixture f;
    // Only sets the reported number without adding lines, so the texts compared below are just the
    // new pair.
    f.sink.setLineCount(before);
    f.log.AddWarn(QStringLiteral("next"));

    QCOMPARE(f.sink.clearCount, cleared ? 1 : 0);
    QCOMPARE(f.sink.lineCount(), cleared ? qint64(2) : before + 2);
    // The new pair is there either way, the head first.
    QCOMPARE(f.sink.texts(), (QStringList{">[Warn][COM3][09:15:02:047]", "next"}));
}

// The text is read once from left to right. Each %s or %d takes the next argument whatever its
// type, and inserted text is not searched again.
void TestRichEditCtrl::formatMsg_data()
{
    QTest::addColumn<QString>("fmt");
    QTest::addColumn<QList<TLogArg>>("args");
    QTest::addColumn<QString>("result");

    QTest::newRow("text and numbers")
        << "%s:%d -> %s:%d"
        << QList<TLogArg>{"192.168.1.2", 48899, QStringLiteral("192.168.1.9"), quint16(48899)}
        << "192.168.1.2:48899 -> 192.168.1.9:48899";
    QTest::newRow("negative and wide")
        << "%d/%d" << QList<TLogArg>{-5, qint64(10000000000)} << "-5/10000000000";
    // The argument is full of specifiers and must come out unchanged, which would fail if the
    // result were formatted a second time.
    QTest::newRow("percent in argument stays")
        << "got %s!" << QList<TLogArg>{"100%s %d %%"} << "got 100%s %d %%!";
    QTest::newRow("double percent") << "50%% of %d" << QList<TLogArg>{8} << "50% of 8";
    QTest::newRow("missing argument kept") << "%s and %s" << QList<TLogArg>{"a"} << "a and %s";
    QTest::newRow("surplus arguments ignored") << "%d" << QList<TLogArg>{1, 2} << "1";
    // An unknown specifier stays in the text and uses up no argument, so "a" is still there for
    // %s.
    QTest::newRow("unknown specifier kept") << "%x %s" << QList<TLogArg>{"a"} << "%x a";
    QTest::newRow("trailing percent") << "100%" << QList<TLogArg>{} << "100%";
    QTest::newRow("text for %d inserted") << "错误:%d" << QList<TLogArg>{"E1"} << "错误:E1";
    QTest::newRow("chinese text") << "已连接:%s" << QList<TLogArg>{"10.0.0.7"} << "已连接:10.0.0.7";
    QTest::newRow("multi-line") << "Local IP:\r\n%s\r\n"
                                << QList<TLogArg>{"1.2.3.4\r\n"} << "Local IP:\r\n1.2.3.4\r\n\r\n";
}

void TestRichEditCtrl::formatMsg()
{
    QFETCH(QString, fmt);
    QFETCH(QList<TLogArg>, args);
    QFETCH(QString, result);
    QCOMPARE(TRichEditCtrl::FormatMsg(fmt, args), result);
}

// A device's reply may contain percent signs. It has to survive both as an argument of the
// formatting forms and as the message of the plain form.
void TestRichEditCtrl::formatFormsKeepArgumentsLiteral()
{
    TFixture f;
    f.log.setHeadFilter(TsetHeadType{});
    const QString device = QStringLiteral("%s%d%n%%");
    f.log.AddWarn(QStringLiteral("错误:%d"), {10061});
    f.log.AddHint(QStringLiteral("[%s]"), {device});
    f.log.AddOk(QStringLiteral("%s (%d) Opend "), {QStringLiteral("COM3"), 9600});
    f.log.AddLine(QStringLiteral("%s"), {device}, ltRxOk, QString(), haAsc);
    // The plain forms never interpret their text.
    f.log.AddWarn(device);
    QCOMPARE(f.sink.texts(),
             (QStringList{"错误:10061", "[%s%d%n%%]", "COM3 (9600) Opend ", device, device}));
}

// Two calls write four lines but open, close and scroll only twice. Head and message therefore
// reach the view as one update.
void TestRichEditCtrl::oneBatchPerLine()
{
    TFixture f;
    f.log.AddTx(QStringLiteral("a"));
    f.log.AddHint(QStringLiteral("b"));
    QCOMPARE(f.sink.beginCount, 2);
    QCOMPARE(f.sink.endCount, 2);
    QCOMPARE(f.sink.scrollCount, 2);
}

// An exception from the view must not reach the code that logs. The message is lost, but the batch
// is closed and the writer stays usable.
void TestRichEditCtrl::writeErrorsAreSwallowed()
{
    TAppValues values;
    TThrowingSink sink;
    TRichEditCtrl log(&sink, values);
    sink.armed = true;
    log.AddWarn(QStringLiteral("lost"));
    QCOMPARE(sink.beginCount, 1);
    QCOMPARE(sink.endCount, 1); // the batch is closed after the failure
    QCOMPARE(sink.lines.size(), 0);

    // The lock was released: the next line goes through.
    sink.armed = false;
    log.AddWarn(QStringLiteral("kept"));
    QCOMPARE(sink.lines.size(), 2);
    QCOMPARE(sink.lines.at(1).text, QStringLiteral("kept"));
}

// Without a view the calls have no effect, yet saving still succeeds and creates an empty file, so
// callers need no special case.
void TestRichEditCtrl::nullSinkWritesNothing()
{
    TAppValues values;
    TRichEditCtrl log(nullptr, values, QStringLiteral("w"));
    log.AddTx(QStringLiteral("a"));
    log.AddHint(QStringLiteral("%s"), {"b"});
    QTemporaryDir dir;
    QVERIFY(log.Save2File(dir.filePath("empty.txt")));
    QCOMPARE(QFileInfo(dir.filePath("empty.txt")).size(), 0);
}

void TestRichEditCtrl::saveToFile()
{
    TFixture f;
    f.log.AddTx(QStringLiteral("01 03 "));
    f.log.AddHint(QStringLiteral("读取参数"));

    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    {
        // The block closes this file before the writer opens the same path. The old content is
        // longer than the log, so a save that did not truncate would leave its tail behind.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer than the log\nsecond\nthird\n");
    }
    QVERIFY(f.log.Save2File(path, false));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file is UTF-8 with a line feed after each line, the last one included, and heads are
    // saved along with the messages.
    QCOMPARE(QString::fromUtf8(saved.readAll()),
             QStringLiteral(">[Tx ->][COM3][09:15:02:047]\n01 03 \n>[Hint][COM3][09:15:02:047]\n"
                            "读取参数\n"));

    QVERIFY(!f.log.Save2File(dir.filePath("no/such/dir/log.txt")));
}

// Both threads use the same writer. The origin equals the message in each call, so a pair torn
// apart by the other thread shows as a head and a message that do not match.
void TestRichEditCtrl::twoThreadsWriteWholePairs()
{
    TFixture f;
    f.log.setHeadFilter(TsetHeadType{htWhois});
    const int perThread = 2000;
    auto writer = [&f](const QString &who) {
        // QThread::create returns a thread that is not running and belongs to the caller, hence
        // the start and delete below. The name is copied into the inner lambda because the outer
        // call has ended by the time it runs.
        return QThread::create([&f, who] {
            for (int i = 0; i < perThread; ++i)
                f.log.AddHint(who, who);
        });
    };
    QThread *a = writer(QStringLiteral("A"));
    QThread *b = writer(QStringLiteral("B"));
    a->start();
    b->start();
    // The limit of 30 seconds turns a deadlock into a failed test instead of a hang.
    QVERIFY(a->wait(30000));
    QVERIFY(b->wait(30000));
    delete a;
    delete b;

    // 2 threads x 2000 hints x 2 lines = 8000. The total relies on the sink not taking lines back,
    // as repeated hints would otherwise be folded together.
    QCOMPARE(f.sink.lines.size(), 4 * perThread);
    for (int i = 0; i < f.sink.lines.size(); i += 2) {
        const QString who = f.sink.lines.at(i + 1).text;
        QCOMPARE(f.sink.lines.at(i).text, QStringLiteral(">[%1]").arg(who));
    }
}

void TestRichEditCtrl::repeatsFold_data()
{
    // Each step: "w:" warning, "h:" hint, "t:" sent data, "b:" a warning of
    // another origin, "o:" a hint by another writer on the same view.
    QTest::addColumn<QStringList>("steps");
    // States whether the sink can take lines back. Folding depends on it, because the earlier
    // lines have to be replaced by the counted one.
    QTest::addColumn<bool>("removable");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("heads");
    QTest::newRow("three alike") << QStringList{"w:错误:10061", "w:错误:10061", "w:错误:10061"}
                                 << true << QStringList{"错误:10061 (×3)"} << 1;
    QTest::newRow("then another") << QStringList{"w:x", "w:x", "h:y"} << true
                                  << QStringList{"x (×2)", "y"} << 2;
    // Only a message directly after its equal is folded. With "y" in between, the second "x" is a
    // new message with its own head.
    QTest::newRow("another between") << QStringList{"w:x", "h:y", "w:x"} << true
                                     << QStringList{"x", "y", "x"} << 3;
    QTest::newRow("same text, other type") << QStringList{"w:x", "h:x"} << true
                                           << QStringList{"x", "x"} << 2;
    QTest::newRow("other origin") << QStringList{"w:x", "b:x"} << true << QStringList{"x", "x"}
                                  << 2;
    // Both writers share one view, so the last lines there belong to the other writer. Folding
    // without noticing that would remove the wrong lines.
    QTest::newRow("another writer between") << QStringList{"w:x", "o:y", "w:x"} << true
                                            << QStringList{"x", "y", "x"} << 3;
    // Equal data lines stay separate, so each transfer keeps its own time.
    QTest::newRow("data lines") << QStringList{"t:01 03", "t:01 03"} << true
                                << QStringList{"01 03", "01 03"} << 2;
    // A message split over several lines is not folded. Each call writes one head and two lines,
    // giving four texts under two heads.
    QTest::newRow("several lines") << QStringList{"w:a\nb", "w:a\nb"} << true
                                   << QStringList{"a", "b", "a", "b"} << 2;
    QTest::newRow("view cannot take back") << QStringList{"w:x", "w:x"} << false
                                           << QStringList{"x", "x"} << 2;
}

void TestRichEditCtrl::repeatsFold()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, removable);
    QFETCH(QStringList, messages);
    QFETCH(int, heads);
    TFixture f;
    f.sink.removable = removable;
    // Writes to the same sink with the same settings but under its own origin, which is what the
    // "o:" steps need.
    TRichEditCtrl other(&f.sink, f.values, QStringLiteral("COM4"));
    for (const QString &step : steps) {
        // Cuts off the letter and the first colon by position. Splitting at colons would break
        // "w:错误:10061", whose text contains another one.
        const QString text = step.mid(2);
        switch (step.at(0).toLatin1()) {
        case 'w':
            f.log.AddWarn(text);
            break;
        case 'h':
            f.log.AddHint(text);
            break;
        case 't':
            f.log.AddTx(text);
            break;
        case 'b':
            // The explicit origin differs from the fixture's COM3, so type and text alone cannot
            // make the two warnings equal.
            f.log.AddWarn(text, QStringLiteral("TCP"));
            break;
        default:
            other.AddHint(text);
            break;
        }
    }
    QStringList shown;
    for (const QString &line : f.sink.texts()) {
        // Heads are told apart by the leading ">", so a message used in the rows must not start
        // with that character. Everything not collected here is counted as a head below: four
        // lines with two messages leave two heads.
        if (!line.startsWith(QLatin1Char('>')))
            shown << line;
    }
    QCOMPARE(shown, messages);
    // A folded message keeps one head line.
    QCOMPARE(f.sink.lines.size() - shown.size(), qsizetype(heads));
}

// The sink only records, so a QCoreApplication without a display is enough to run these tests.
QTEST_GUILESS_MAIN(TestRichEditCtrl)
#include "tst_richeditctrl.moc"
