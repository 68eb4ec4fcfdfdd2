/*
 * Checks helper functions for text, hex, IP addresses, paths, processes, delays and versions by
 * comparing what they return with fixed results. Table-driven tests come in pairs: a _data slot
 * declares columns and named rows, then its partner runs once per row, fetches the columns by name
 * and calls the helper. The test class has no fields, so no test relies on what another left
 * behind. Some tests use the real machine instead (running processes, network addresses, timers,
 * /bin/sleep), and there the checks are partly bounds or rules rather than exact values.
 */
#include "uProFun.h"
#include "uPublic.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Qt Test finds the private slots through the meta-object, so a new test has to be declared here
// to run. A slot named like another plus _data is run first and fills the table for it. As a
// Q_OBJECT class defined in a .cpp, it also needs the moc include at the end.
class TestUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deleteSubStr_data();
    void deleteSubStr();
    void deleteSubStrsInOrder();
    void startsEndsWith_data();
    void startsEndsWith();
    void splitStr_data();
    void splitStr();
    void bytesToHexStr_data();
    void bytesToHexStr();
    void hexStrToBytes_data();
    void hexStrToBytes();
    void hexStrToBytesRejects_data();
    void hexStrToBytesRejects();
    void isHexMac_data();
    void isHexMac();
    void tryStrToInt_data();
    void tryStrToInt();
    void isValidIp_data();
    void isValidIp();
    void escapeControls_data();
    void escapeControls();
    void paths();
    void countProcessesFakeTable();
    void countProcessesRealCopies();
    void localIpList();
    void delayMsKeepsEventsGoing();
    void delayMsZeroReturnsAtOnce_data();
    void delayMsZeroReturnsAtOnce();
    void fileVersion();
    void formatFileVersion_data();
    void formatFileVersion();
    void osMajorVersion_data();
    void osMajorVersion();
};

void TestUtilities::deleteSubStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("result");

    QTest::newRow("every occurrence") << "a:b:c:"
                                      << ":"
                                      << "abc";
    // Taking out the middle "ab" joins the outer letters into a new "ab", which has to stay: the
    // search goes on behind the removed part and doesn't look back.
    QTest::newRow("one pass, no rescan") << "aabb"
                                         << "ab"
                                         << "ab";
    // Only the pair at index 2 matches exactly; "Ab" before it and "AB" behind it are kept.
    QTest::newRow("case-sensitive") << "AbabAB"
                                    << "ab"
                                    << "AbAB";
    // An empty sub matches nothing and returns the text as it was, so callers need no check of
    // their own.
    QTest::newRow("empty sub") << "abc"
                               << ""
                               << "abc";
    QTest::newRow("absent") << "abc"
                            << "x"
                            << "abc";
    QTest::newRow("chinese") << "端口被占用"
                             << "被"
                             << "端口占用";
}

void TestUtilities::deleteSubStr()
{
    QFETCH(QString, text);
    QFETCH(QString, sub);
    QFETCH(QString, result);
    QCOMPARE(DeleteSubStr(text, sub), result);
}

void TestUtilities::deleteSubStrsInOrder()
{
    // Subs are removed in list order, each from the result of the one before: without \r it is
    // "+OK=a\nb\n", without \n "+OK=ab", and without "+OK=" it is "ab".
    QCOMPARE(DeleteSubStrs(QStringLiteral("+OK=a\r\nb\r\n"), {"\r", "\n", "+OK="}),
             QStringLiteral("ab"));
    // An earlier removal can form an occurrence of a later sub...
    QCOMPARE(DeleteSubStrs(QStringLiteral("xAyB"), {"y", "AB"}), QStringLiteral("x"));
    // ...but not of an earlier one.
    QCOMPARE(DeleteSubStrs(QStringLiteral("xAyB"), {"AB", "y"}), QStringLiteral("xAB"));
    QCOMPARE(DeleteSubStrs(QStringLiteral("abc"), {}), QStringLiteral("abc"));
}

void TestUtilities::startsEndsWith_data()
{
    QTest::addColumn<QByteArray>("s");
    QTest::addColumn<QByteArray>("affix");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("ends");

    // An empty affix counts as both start and end, even of an empty text.
    QTest::newRow("empty affix") << QByteArray("+OK") << QByteArray() << true << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true << true;
    QTest::newRow("affix longer") << QByteArray("+O") << QByteArray("+OK") << false << false;
    QTest::newRow("equal") << QByteArray("+OK") << QByteArray("+OK") << true << true;
    QTest::newRow("prefix only") << QByteArray("+OK=1") << QByteArray("+OK") << true << false;
    QTest::newRow("suffix only") << QByteArray("a\r\n") << QByteArray("\r\n") << false << true;
    QTest::newRow("case-sensitive") << QByteArray("err") << QByteArray("ERR") << false << false;
    // The first byte is FF and the last is 01, so only the start matches. Values above 7F must
    // compare as plain bytes.
    QTest::newRow("bytes above 7F")
        << QByteArray("\xff\x01", 2) << QByteArray("\xff") << true << false;
}

void TestUtilities::startsEndsWith()
{
    QFETCH(QByteArray, s);
    QFETCH(QByteArray, affix);
    QFETCH(bool, starts);
    QFETCH(bool, ends);
    QCOMPARE(StartsWithStr(s, affix), starts);
    QCOMPARE(EndsWithStr(s, affix), ends);
    // The same table serves the QString calls. Latin-1 turns each byte into exactly one character,
    // so lengths stay equal and FF becomes U+00FF, which keeps the expected results valid.
    QCOMPARE(StartsWithStr(QString::fromLatin1(s), QString::fromLatin1(affix)), starts);
    QCOMPARE(EndsWithStr(QString::fromLatin1(s), QString::fromLatin1(affix)), ends);
}

void TestUtilities::splitStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
    // A text without content gives no parts at all, not one empty part; a lone delimiter, further
    // down, gives two.
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("blanks only") << " \t " << QStringList{};
    QTest::newRow("delimiter at end") << "a,b," << QStringList{"a", "b", ""};
    // Differs from the row above only by the blank: "a,b," ends right on the delimiter and yields
    // a last empty part, while a blank after the delimiter yields none.
    QTest::newRow("delimiter at end then blank") << "a, " << QStringList{"a"};
    QTest::newRow("delimiter at start") << ",a" << QStringList{"", "a"};
    QTest::newRow("empty middle part") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("blanks around delimiter") << " a , b " << QStringList{"a", "b"};
    QTest::newRow("blank separates too") << "a b,c" << QStringList{"a", "b", "c"};
    // The literal is in two pieces because a hex escape takes in every hex digit that follows;
    // written together, \x01c would be one escape. The result also shows that \r\n separates once
    // and leaves no empty part between.
    QTest::newRow("control characters") << "a\r\nb\x01"
                                           "c"
                                        << QStringList{"a", "b", "c"};
    // Quotes are ordinary characters, so the comma inside them still splits and each half keeps
    // its quote.
    QTest::newRow("no quoting") << "\"a,b\"" << QStringList{"\"a", "b\""};
    QTest::newRow("single delimiter") << "," << QStringList{"", ""};
    // The length of 6 is needed to get the NUL and the ",c" behind it into the QString. The
    // splitter then has to stop at the NUL, so "c" doesn't turn up.
    QTest::newRow("nul ends the text")
        << QString::fromLatin1("a,b\0,c", 6) << QStringList{"a", "b"};
    QTest::newRow("non-ascii kept") << "端口,占用" << QStringList{"端口", "占用"};
}

void TestUtilities::splitStr()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QCOMPARE(SplitStr(text, QLatin1Char(',')), parts);
}

void TestUtilities::bytesToHexStr_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("hex");

    // The separator follows each byte, the last one included, hence the blank at the end. Code
    // that compares or joins such texts has to reckon with it.
    QTest::newRow("010300 blank") << QByteArray::fromHex("010300") << " "
                                  << "01 03 00 ";
    QTest::newRow("010300 none") << QByteArray::fromHex("010300") << ""
                                 << "010300";
    QTest::newRow("empty") << QByteArray() << " "
                           << "";
    QTest::newRow("FFAB0F upper case") << QByteArray::fromHex("ffab0f") << "-"
                                       << "FF-AB-0F-";
    QTest::newRow("010300000010C5CD frame") << QByteArray::fromHex("010300000010C5CD") << " "
                                            << "01 03 00 00 00 10 C5 CD ";
    QTest::newRow("long separator") << QByteArray::fromHex("80") << ", "
                                    << "80, ";
}

void TestUtilities::bytesToHexStr()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(QString, hex);
    QCOMPARE(BytesToHexStr(bytes, separator), hex);
    // Both functions must give the same text for the same bytes, so one expected column serves the
    // two.
    QCOMPARE(AnsiToHexStr(bytes, separator), hex);
}

void TestUtilities::hexStrToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Blanks are skipped and the digits paired: 01, 03, and a single 0 left over, which is dropped
    // without an error.
    QTest::newRow("01 03 0") << "01 03 0" << QByteArray::fromHex("0103");
    QTest::newRow("lower case") << "0a0b ff" << QByteArray::fromHex("0a0bff");
    QTest::newRow("blank inside a pair") << "0 1 0 3" << QByteArray::fromHex("0103");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("one digit") << "7" << QByteArray();
    // One byte of value zero is not the same as an empty result. The count-and-fill constructor is
    // used because a "\0" literal would give an empty array.
    QTest::newRow("zero byte") << "00" << QByteArray(1, '\0');
    // The G is left without a partner and dropped before anyone looks at it. In a full pair, as in
    // "0G" in the reject table, it raises the error.
    QTest::newRow("odd tail not checked") << "01G" << QByteArray::fromHex("01");
}

void TestUtilities::hexStrToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexStrToBytes(text), bytes);
}

void TestUtilities::hexStrToBytesRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("0G") << "0G";
    QTest::newRow("second pair bad") << "01zz";
    // A general number parser would accept this pair as minus one; here both characters must be
    // hex digits.
    QTest::newRow("sign") << "-1";
    // The tab has to be taken as half of the pair "\t2" and fail. Were it skipped like a blank,
    // the single 2 would be dropped and nothing thrown.
    QTest::newRow("tab is not a blank") << "01\t2";
    // The first character is a Unicode digit but not an ASCII one, so a test for "is a digit" in
    // the Unicode sense would wrongly let it through.
    QTest::newRow("full-width digit") << "０1";
}

void TestUtilities::hexStrToBytesRejects()
{
    QFETCH(QString, text);
    // Passes only if an EConvertError arrives; a normal return fails the row.
    QVERIFY_THROWS_EXCEPTION(EConvertError, HexStrToBytes(text));
}

void TestUtilities::isHexMac_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("ok");

    QTest::newRow("0A1B2C3D4E5F") << "0A1B2C3D4E5F"
                                  << "" << true;
    QTest::newRow("lower case") << "d8b04cfc0a1b"
                                << "" << true;
    QTest::newRow("with colons") << "0A:1B:2C:3D:4E:5F"
                                 << "" << false;
    QTest::newRow("ends in Z") << "0A1B2C3D4E5Z"
                               << "" << false;
    QTest::newRow("11 digits") << "0A1B2C3D4E5"
                               << "" << false;
    QTest::newRow("13 digits") << "0A1B2C3D4E5F0"
                               << "" << false;
    QTest::newRow("prefix matches") << "D8B04CFC0A1B"
                                    << "D8B0" << true;
    QTest::newRow("prefix differs") << "D8B04CFC0A1B"
                                    << "ACCF" << false;
    // The digits themselves may be in either case, but the prefix is compared exactly, so "d8"
    // doesn't match "D8".
    QTest::newRow("prefix case-sensitive") << "D8B04CFC0A1B"
                                           << "d8" << false;
    // With the blank this is exactly 12 characters, so checking the length alone would accept it.
    QTest::newRow("blank inside") << "0A1B2C 3D4E5"
                                  << "" << false;
}

void TestUtilities::isHexMac()
{
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(bool, ok);
    QCOMPARE(IsHexMac(text, prefix), ok);
}

void TestUtilities::tryStrToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << "28899" << true << 28899;
    // A leading zero doesn't mean octal: the result is 10, not 8.
    QTest::newRow("leading zeros decimal") << "010" << true << 10;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("dollar hex") << "$14" << true << 20;
    QTest::newRow("0x hex") << "0x1F" << true << 31;
    QTest::newRow("0X hex") << "0XfF" << true << 255;
    // Hex input may fill all 32 bits and is then read as a signed int, so eight Fs give -1. One
    // digit more, as in $100000000, is an overflow and not a cut-down 0.
    QTest::newRow("hex wraps to 32 bits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit an int, so the minus sign would be
    // applied to a constant of another type.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483647 - 1);
    // In rows that fail, the value column is only a filler; the test doesn't compare it.
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("hex overflow") << "$100000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("prefix only") << "$" << false << 0;
    QTest::newRow("0x only") << "0x" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("hex digit in decimal") << "1A" << false << 0;
    QTest::newRow("blank") << " 1" << false << 0;
    QTest::newRow("float") << "1.5" << false << 0;
}

void TestUtilities::tryStrToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // No row expects 12345, so a call that reports success without storing a number can't pass by
    // chance.
    int v = 12345;
    QCOMPARE(TryStrToInt(text, v), ok);
    if (ok)
        QCOMPARE(v, value);
}

void TestUtilities::isValidIp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");

    QTest::newRow("192.168.1.20") << "192.168.1.20" << true;
    QTest::newRow("three parts") << "192.168.1" << false;
    QTest::newRow("256") << "192.168.1.256" << false;
    // This part is a well-formed number, so the range check needs its lower bound of 0 as well as
    // the upper one of 255.
    QTest::newRow("negative") << "192.168.1.-1" << false;
    QTest::newRow("trailing point") << "192.168.1.20." << false;
    // Parts may be written in hex like the numbers in tryStrToInt: $14 is 20 and passes, while
    // $100 below is 256 and doesn't.
    QTest::newRow("dollar hex part") << "192.168.1.$14" << true;
    QTest::newRow("0x hex part") << "0xC0.168.1.20" << true;
    QTest::newRow("hex part too big") << "192.168.1.$100" << false;
    QTest::newRow("zeros and 255") << "0.0.0.255" << true;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("empty part") << "1..2.3" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "a.b.c.d" << false;
    QTest::newRow("huge part") << "99999999999.1.1.1" << false;
    // Blanks and line ends around the address are ignored.
    QTest::newRow("surrounding blanks") << " 10.0.0.1\r\n" << true;
}

void TestUtilities::isValidIp()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QCOMPARE(IsValidIp(text), ok);
}

void TestUtilities::escapeControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain and Chinese kept") << QStringLiteral("泵站 <b>1</b> %s") << QStringLiteral("泵站 <b>1</b> %s");
    QTest::newRow("line breaks and tab") << "a\r\nb\tc" << "a\\r\\nb\\tc";
    // ESC and BEL have no short form like \n, so they are shown as \x and two lower-case hex
    // digits. The printable "[2J" between them stays as it is.
    QTest::newRow("terminal sequence") << "\x1b[2J\x07" << "\\x1b[2J\\x07";
    QTest::newRow("DEL and C1") << QStringLiteral("x\u007F\u009By") << "x\\x7f\\x9by";
    // Built from a QChar because a "\0" literal would give an empty string and leave nothing to
    // escape.
    QTest::newRow("NUL") << QString(QChar(0)) << "\\x00";
    // The input is four ordinary characters starting with a backslash. It comes out with two
    // backslashes, whereas a real ESC comes out with one, so the two can be told apart in the
    // output.
    QTest::newRow("backslash doubled, so no escape can be forged") << "\\x1b" << "\\\\x1b";
}

void TestUtilities::escapeControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(EscapeControls(text), shown);
}

void TestUtilities::paths()
{
    const QString exe = GetExePath();
    // The path ends in a slash, which lets the two file names below be appended directly.
    QCOMPARE(exe, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QCOMPARE(GetCfgIniPath(), exe + QStringLiteral("Cfg.ini"));
    QCOMPARE(GetLanguageIniPath(), exe + QStringLiteral("Language.ini"));
}

// A process table laid out as the kernel shows it, with links that need not
// point anywhere real.
void TestUtilities::countProcessesFakeTable()
{
    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    QDir root(proc.path());
    // Makes one entry of the table: a folder named pid with a cmdline file and, unless exe is
    // empty, an exe link. Leaving out the link stands for a process whose executable can't be
    // read.
    auto process = [&root](const QString &pid, const QString &exe, const QByteArray &cmdline) {
        QVERIFY(root.mkpath(pid));
        if (!exe.isEmpty())
            QVERIFY(QFile::link(exe, root.filePath(pid + "/exe")));
        QFile f(root.filePath(pid + "/cmdline"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cmdline);
    };
    process("100", "/opt/a/qelio", "/opt/a/qelio\0");
    process("101", "/home/u/b/QELIO", "QELIO\0");                // case of ASCII ignored
    process("102", "/opt/a/qelio-old", "/opt/a/qelio-old\0");    // another file name
    process("103", "/opt/c/qelio (deleted)", "/opt/c/qelio\0");  // file replaced while running
    // The length of 19 keeps both NULs, which separate the arguments as in a real cmdline. With no
    // link, the name has to come from the first argument, up to the first NUL.
    process("104", "", QByteArray("/usr/bin/qelio\0--x\0", 19)); // link not readable
    process("105", "", "");                                      // kernel thread
    process("106", "/opt/qelio/other", "/opt/qelio/other\0");    // name only in the folder
    // The link would match, but the folder name isn't a number, so the entry mustn't count.
    process("net", "/opt/a/qelio", "");                          // not a process entry

    // The four are 100, 101, 103 and 104.
    QCOMPARE(CountProcesses("qelio", proc.path()), 4);
    QCOMPARE(CountProcesses("QelIO", proc.path()), 4);
    // The whole executable path matches as well.
    QCOMPARE(CountProcesses("/opt/a/qelio-old", proc.path()), 1);
    QCOMPARE(CountProcesses("sleep", proc.path()), 0);
    // A table that doesn't exist gives 0 rather than an error.
    QCOMPARE(CountProcesses("qelio", proc.filePath("missing")), 0);
}

void TestUtilities::countProcessesRealCopies()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The process id makes the name unique, so neither other programs nor a second run of this
    // test can add to the count.
    const QString name = QStringLiteral("qelcount%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QDir(dir.path()).mkpath("one") && QDir(dir.path()).mkpath("two"));
    const QString a = dir.filePath("one/" + name);
    const QString b = dir.filePath("two/" + name);
    const QString c = dir.filePath("two/" + name + "x");
    // Real copies are needed: for a program started through a symbolic link the kernel reports the
    // target, not the link's name.
    for (const QString &copy : {a, b, c})
        QVERIFY(QFile::copy("/bin/sleep", copy));

    QProcess pa, pb, pc;
    pa.start(a, {"30"});
    pb.start(b, {"30"});
    pc.start(c, {"30"});
    QVERIFY(pa.waitForStarted() && pb.waitForStarted() && pc.waitForStarted());

    // Both counts are taken while the children run and checked only after they have been stopped,
    // because a failing QCOMPARE leaves the function at once.
    const int counted = CountProcesses(name);
    const int self = CountProcesses(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    for (QProcess *p : {&pa, &pb, &pc}) {
        p->kill();
        p->waitForFinished();
    }
    // The copies in "one" and "two" share a name and both count; the third, with an "x" added,
    // shows that the whole name is compared and not just its start.
    QCOMPARE(counted, 2);
    // Only a lower bound, since further instances of this test program may be running.
    QVERIFY(self >= 1);
}

void TestUtilities::localIpList()
{
    // The old entry shows that the list is replaced, not added to.
    QStringList list{"stale"};
    const int n = GetLocalIpList(list);
    QCOMPARE(n, list.size());
    QVERIFY(!list.contains("stale"));
    // A set drops duplicates, so equal sizes mean that each address is listed once.
    QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), list.size());
    for (const QString &ip : list) {
        QVERIFY2(IsValidIp(ip), qPrintable(ip));
        QVERIFY2(!ip.startsWith("127."), qPrintable(ip));
    }
    // A second call must give the same addresses in the same order. A machine without any passes
    // too, with two empty lists.
    QStringList again;
    GetLocalIpList(again);
    QCOMPARE(again, list);
}

void TestUtilities::delayMsKeepsEventsGoing()
{
    // Declared before the timer, so it is destroyed after it and the lambda's reference stays
    // valid as long as the timer can fire.
    int ticks = 0;
    QTimer repeat;
    QObject::connect(&repeat, &QTimer::timeout, [&ticks] { ++ticks; });
    repeat.start(10);
    bool singleShotRan = false;
    QTimer::singleShot(50, [&singleShotRan] { singleShotRan = true; });

    QElapsedTimer clock;
    clock.start();
    DelayMs(300);
    const qint64 elapsed = clock.elapsed();

    // The lower limit allows a few milliseconds of timer tolerance; the upper one is wide so that
    // a busy machine doesn't fail the test.
    QVERIFY2(elapsed >= 295, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    QVERIFY(singleShotRan);
    // A 10 ms timer could fire about 30 times in 300 ms. Five is enough to show that events kept
    // running throughout the wait.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestUtilities::delayMsZeroReturnsAtOnce_data()
{
    QTest::addColumn<int>("ms");
    QTest::newRow("0") << 0;
    // A negative time must behave like zero.
    QTest::newRow("-5") << -5;
}

void TestUtilities::delayMsZeroReturnsAtOnce()
{
    QFETCH(int, ms);
    bool ran = false;
    // Due at once, so any event processing inside DelayMs would run it and set the flag.
    QTimer::singleShot(0, [&ran] { ran = true; });
    DelayMs(ms);
    QVERIFY(!ran); // no events were processed
    // Runs the event loop until the shot has fired. This proves that it was really pending, and
    // uses it up while the flag it refers to still exists.
    QTRY_VERIFY(ran);
}

void TestUtilities::fileVersion()
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString v = GetFileVersionStr(self);
    // The version compiled in through QELIO_VERSION goes through the same formatter, so the two
    // agree even if it has a fourth number.
    QCOMPARE(v, FormatFileVersion(QStringLiteral(QELIO_VERSION)));
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(v).hasMatch());

    QTemporaryDir dir;
    const QString link = dir.filePath("alias");
    // A link has to give the version of the file it points to.
    QVERIFY(QFile::link(self, link));
    QCOMPARE(GetFileVersionStr(link), v);
    // A foreign program, a missing file and an empty path all give an empty string, so callers
    // can't tell these cases apart by the result.
    QCOMPARE(GetFileVersionStr("/bin/sleep"), QString());
    QCOMPARE(GetFileVersionStr(dir.filePath("missing")), QString());
    QCOMPARE(GetFileVersionStr(QString()), QString());
}

void TestUtilities::formatFileVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");

    QTest::newRow("build dropped") << "2.0.1.52"
                                   << "2.0.1";
    QTest::newRow("three numbers") << "1.0.0"
                                   << "1.0.0";
    // Missing numbers are filled with 0, and a fourth one is cut off, so a valid version always
    // shows three.
    QTest::newRow("major only") << "3"
                                << "3.0.0";
    QTest::newRow("two numbers") << "3.4"
                                 << "3.4.0";
    QTest::newRow("multi-digit") << "10.20.300"
                                 << "10.20.300";
    QTest::newRow("empty") << ""
                           << "";
    // Text that doesn't start with a number gives an empty string, not "0.0.0".
    QTest::newRow("not a number") << "x.1"
                                  << "";
}

void TestUtilities::formatFileVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, text);
    QCOMPARE(FormatFileVersion(version), text);
}

void TestUtilities::osMajorVersion_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("major");

    QTest::newRow("debian") << "6.1.0-18-amd64" << 6;
    QTest::newRow("older") << "5.10.0" << 5;
    // The whole number before the first point counts, not just its first digit.
    QTest::newRow("two digits") << "10.2" << 10;
    // Without a leading number the parser falls back to 6, for an empty release as well as for
    // plain words.
    QTest::newRow("empty") << "" << 6;
    QTest::newRow("no number") << "unknown" << 6;
}

void TestUtilities::osMajorVersion()
{
    QFETCH(QString, release);
    QFETCH(int, major);
    QCOMPARE(ParseOSMajorVersion(release), major);
    // The release of the machine running the test isn't known here, so only a positive number can
    // be asked for.
    QVERIFY(GetOSMajorVersion() > 0);
}

// Creates a QCoreApplication, which the path functions and timers above need, but no GUI, so the
// test runs without a display.
QTEST_GUILESS_MAIN(TestUtilities)
#include "tst_utilities.moc"
