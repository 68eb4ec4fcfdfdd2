/*
 * Checks the INI class on text held in memory and on real files in temporary folders. The table
 * tests feed raw bytes through FromText and compare either the values read or the exact bytes
 * after a write, so lines that were not addressed must survive unchanged. The file tests load by
 * path, change a value and call UpdateFile, then look at the bytes on disk, at leftover files and
 * at the error state. Failures are provoked by a file size limit, a read-only folder or a
 * directory standing where the file should be.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "uIniFile.h"
#include "uTestFiles.h"

namespace {

// No path is given, so tests built on this look at Content and the read methods, not at a file.
TIniFile FromText(const QByteArray &Text)
{
    TIniFile Ini;
    Ini.SetContent(Text);
    return Ini;
}

// Caps the size of files this process may write, so that a write fails even
// for root (who ignores folder permissions).
class TFileSizeLimit
{
public:
    // Keeps the old limit and signal handler for the destructor. Only the soft limit is lowered,
    // because a process without privileges could not raise the hard limit again.
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error that the save can report.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit L = FOld;
        L.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &L);
    }
    // The limit goes back before the handler, so there is no moment in which the small limit is
    // active and the signal could end the process.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

// Qt Test runs the slots in the order declared. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row.
class TstIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves the writable standard locations to separate test folders, so the fallback
    // folder needed by location() does not appear among the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void readString_data();
    void readString();
    void parseInteger_data();
    void parseInteger();
    void readBool_data();
    void readBool();
    void write_data();
    void write();
    void writeCannotInjectLines();
    void deleteAndErase();
    void sectionLists();
    void binaryContentKept();
    void hugeKeysAndValues();
    void saveCreatesAndReplaces();
    void unchangedIsNotRewritten();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void readOnlyFolderKeepsOldFile();
    void unreadableFileIsNotOverwritten();
    void location();
};

void TstIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("Text");
    QTest::addColumn<QString>("Section");
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QString>("Expected"); // "<def>" is the default

    const QByteArray Basic = "[NET]\nNETPort=502\n";
    QTest::newRow("plain") << Basic << "NET"
                           << "NETPort"
                           << "502";
    QTest::newRow("section case") << Basic << "net"
                                  << "NETPort"
                                  << "502";
    QTest::newRow("key case") << Basic << "NET"
                              << "netport"
                              << "502";
    QTest::newRow("missing key") << Basic << "NET"
                                 << "Other"
                                 << "<def>";
    QTest::newRow("missing section") << Basic << "AT"
                                     << "NETPort"
                                     << "<def>";
    QTest::newRow("spaces trimmed") << QByteArray("  [ NET ]  \n  NETPort  =  502  \n") << "NET"
                                    << "NETPort"
                                    << "502";
    QTest::newRow("crlf") << QByteArray("[NET]\r\nNETPort=502\r\n") << "NET"
                          << "NETPort"
                          << "502";
    QTest::newRow("no final newline") << QByteArray("[NET]\nNETPort=502") << "NET"
                                      << "NETPort"
                                      << "502";
    // The names differ only in case and count as the same key, so the earlier line wins with 1.
    QTest::newRow("first of two keys") << QByteArray("[NET]\nNETPort=1\nnetport=2\n") << "NET"
                                       << "NETPort"
                                       << "1";
    // Sections of the same name are not merged for reading: NETPort=2 stands in the second one,
    // the search ends with the first, and the default comes back.
    QTest::newRow("first of two sections") << QByteArray("[NET]\nA=1\n[net]\nNETPort=2\n") << "NET"
                                           << "NETPort"
                                           << "<def>";
    QTest::newRow("key before any section") << QByteArray("NETPort=1\n[NET]\n") << "NET"
                                            << "NETPort"
                                            << "<def>";
    QTest::newRow("key of the next section") << QByteArray("[AT]\n[NET]\nX=1\n") << "AT"
                                             << "X"
                                             << "<def>";
    QTest::newRow("comment line") << QByteArray("[NET]\n;NETPort=1\n#NETPort=2\nNETPort=3\n")
                                  << "NET"
                                  << "NETPort"
                                  << "3";
    QTest::newRow("header with trailing text") << QByteArray("[NET] ; port\nNETPort=4\n") << "NET"
                                               << "NETPort"
                                               << "4";
    // Without the closing bracket the line opens nothing, so NETPort=4 stands before any section
    // and is not found.
    QTest::newRow("unclosed header is no section") << QByteArray("[NET\nNETPort=4\n") << "NET"
                                                   << "NETPort"
                                                   << "<def>";
    QTest::newRow("empty value") << QByteArray("[C]\nUserName=\n") << "C"
                                 << "UserName"
                                 << "";
    QTest::newRow("value with equals") << QByteArray("[C]\nK=a=b\n") << "C"
                                       << "K"
                                       << "a=b";
    // Spaces around a value are trimmed, so quotes are the way to keep them: the result is a
    // space, the letter a and a space.
    QTest::newRow("double quotes removed") << QByteArray("[C]\nK=\" a \"\n") << "C"
                                           << "K"
                                           << " a ";
    QTest::newRow("single quotes removed") << QByteArray("[C]\nK='x'\n") << "C"
                                           << "K"
                                           << "x";
    // Quotes are removed only as a matching pair; here both characters stay part of the value.
    QTest::newRow("unmatched quote kept") << QByteArray("[C]\nK=\"x'\n") << "C"
                                          << "K"
                                          << "\"x'";
    // The three mark bytes must be skipped before the first line is examined, or [C] would not be
    // recognised as a header.
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF[C]\nK=v\n") << "C"
                              << "K"
                              << "v";
    QTest::newRow("utf8 value") << QByteArray("[Cloud]\nUserName=用户甲\n") << "Cloud"
                                << "UserName"
                                << "用户甲";
    // Folding only ASCII letters would miss this match; Ä and ä need Unicode case rules.
    QTest::newRow("non-ascii section case") << QByteArray("[ÄRGER]\nK=1\n") << "ärger"
                                            << "K"
                                            << "1";
    QTest::newRow("empty file") << QByteArray() << "NET"
                                << "NETPort"
                                << "<def>";
}

void TstIniFile::readString()
{
    QFETCH(QByteArray, Text);
    QFETCH(QString, Section);
    QFETCH(QString, Key);
    QFETCH(QString, Expected);
    const TIniFile Ini = FromText(Text);
    QCOMPARE(Ini.ReadString(Section, Key, QStringLiteral("<def>")), Expected);
    // The default doubles as the marker for an absent key. An empty value is not absent:
    // "UserName=" reads as "" and must still be reported as existing.
    QCOMPARE(Ini.ValueExists(Section, Key), Expected != QStringLiteral("<def>"));
}

void TstIniFile::parseInteger_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Ok");
    QTest::addColumn<int>("Value");

    QTest::newRow("12") << "12" << true << 12;
    QTest::newRow("+7") << "+7" << true << 7;
    QTest::newRow("-5") << "-5" << true << -5;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("$1F") << "$1F" << true << 31;
    QTest::newRow("0x1f") << "0x1f" << true << 31;
    QTest::newRow("0X1F") << "0X1F" << true << 31;
    QTest::newRow("-$10") << "-$10" << true << -16;
    // Hexadecimal text is taken as a 32-bit pattern, so eight F digits wrap to -1, while
    // $100000000 needs a 33rd bit and is refused.
    QTest::newRow("$FFFFFFFF is -1") << "$FFFFFFFF" << true << -1;
    QTest::newRow("$100000000 too big") << "$100000000" << false << 0;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // The minus sign is no part of a C++ literal, and 2147483648 alone does not fit an int, so the
    // minimum is built as -2147483647 - 1.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483647 - 1);
    // Decimal text is held to the signed range: one past the maximum is refused, not wrapped as
    // $FFFFFFFF is.
    QTest::newRow("int max + 1") << "2147483648" << false << 0;
    QTest::newRow("int min - 1") << "-2147483649" << false << 0;
    QTest::newRow("99999999999") << "99999999999" << false << 0;
    // An accumulator without an overflow check could wrap on so many digits and end at a number
    // that looks valid.
    QTest::newRow("long digit run") << QString(5000, u'9') << false << 0;
    QTest::newRow("12abc") << "12abc" << false << 0;
    QTest::newRow("abc") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("$ only") << "$" << false << 0;
    QTest::newRow("0x only") << "0x" << false << 0;
    QTest::newRow("1.5") << "1.5" << false << 0;
    QTest::newRow("inner space") << "1 2" << false << 0;
    QTest::newRow("$G") << "$G" << false << 0;
    // Unicode classes these characters as digits, and so does QChar::isDigit. Only ASCII digits
    // may count here.
    QTest::newRow("fullwidth digits") << "１２" << false << 0;
    QTest::newRow("arabic-indic digits") << "٣" << false << 0;
}

void TstIniFile::parseInteger()
{
    QFETCH(QString, Text);
    QFETCH(bool, Ok);
    QFETCH(int, Value);
    // No row expects 12345, so a parse that reports success without setting Got fails below. After
    // a refusal the content of Got is left open.
    int Got = 12345;
    QCOMPARE(TIniFile::ParseInteger(Text, Got), Ok);
    if (Ok)
        QCOMPARE(Got, Value);

    // The same text is then read as a value in a section, where refused text must yield the
    // default. No row has -77 as its value, so the two outcomes cannot be confused.
    const TIniFile Ini = FromText("[S]\nK=" + Text.toUtf8() + "\n");
    QCOMPARE(Ini.ReadInteger("S", "K", -77), Ok ? Value : -77);
}

void TstIniFile::readBool_data()
{
    QTest::addColumn<QByteArray>("Value");
    QTest::addColumn<bool>("Default");
    QTest::addColumn<bool>("Expected");

    // Booleans are read as integers, and anything but zero is true. The numeric rows use a default
    // opposite to the expected result, so falling back to it by mistake would show. The words
    // "true" and "false" are paired with the opposite default for the same reason: the default
    // must win over the word.
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("2") << QByteArray("2") << false << true;
    QTest::newRow("-1") << QByteArray("-1") << false << true;
    QTest::newRow("$0") << QByteArray("$0") << true << false;
    QTest::newRow("true is no integer") << QByteArray("true") << false << false;
    QTest::newRow("false is no integer") << QByteArray("false") << true << true;
    QTest::newRow("empty") << QByteArray("") << true << true;
}

void TstIniFile::readBool()
{
    QFETCH(QByteArray, Value);
    QFETCH(bool, Default);
    QFETCH(bool, Expected);
    const TIniFile Ini = FromText("[S]\nB=" + Value + "\n");
    QCOMPARE(Ini.ReadBool("S", "B", Default), Expected);
}

void TstIniFile::write_data()
{
    QTest::addColumn<QByteArray>("Before");
    QTest::addColumn<QString>("Section");
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QString>("Value");
    QTest::addColumn<QByteArray>("After");

    // Holds what a careless rewrite would lose: a comment, an unknown key, a line without an
    // equals sign, padding around a key and the blank line between sections.
    const QByteArray Mixed = "; made by hand\n"
                             "[AT]\n"
                             "Unknown = keep me\n"
                             "odd line without equals\n"
                             "  ATMaxReSendNum = 9  \n"
                             "\n"
                             "[NET]\n"
                             "NETPort=1\n";
    // The key is looked up as atmaxresendnum, yet the line keeps the spelling found in the file.
    // Its padding is dropped, because a changed line is written anew as key=value.
    QTest::newRow("update in place keeps other lines") << Mixed << "at"
                                                       << "atmaxresendnum"
                                                       << "3"
                                                       << QByteArray("; made by hand\n"
                                                                     "[AT]\n"
                                                                     "Unknown = keep me\n"
                                                                     "odd line without equals\n"
                                                                     "ATMaxReSendNum=3\n"
                                                                     "\n"
                                                                     "[NET]\n"
                                                                     "NETPort=1\n");
    // The new line goes above the blank one, so that the blank line still separates [AT] from
    // [NET]. The padded key keeps its spaces, as it is not the one being written.
    QTest::newRow("new key at section end, before blank lines")
        << Mixed << "AT"
        << "ShowStream"
        << "1"
        << QByteArray("; made by hand\n"
                      "[AT]\n"
                      "Unknown = keep me\n"
                      "odd line without equals\n"
                      "  ATMaxReSendNum = 9  \n"
                      "ShowStream=1\n"
                      "\n"
                      "[NET]\n"
                      "NETPort=1\n");
    QTest::newRow("new key in last section") << Mixed << "NET"
                                             << "X"
                                             << "y" << Mixed + "X=y\n";
    // A blank line is put before a section added to existing text. The "empty file" row shows the
    // exception: there the header comes first.
    QTest::newRow("new section at end") << Mixed << "System"
                                        << "Locale"
                                        << "-1" << Mixed + "\n[System]\nLocale=-1\n";
    // The missing line end has to be added first, or the result would be the single line
    // NETPort=1A=2.
    QTest::newRow("no final newline") << QByteArray("[NET]\nNETPort=1") << "NET"
                                      << "A"
                                      << "2" << QByteArray("[NET]\nNETPort=1\nA=2\n");
    // Two line ends follow the old text: one finishes the line "junk", the other is the blank line
    // before the new section.
    QTest::newRow("new section after text without newline")
        << QByteArray("junk") << "S"
        << "K"
        << "v" << QByteArray("junk\n\n[S]\nK=v\n");
    QTest::newRow("empty file") << QByteArray() << "S"
                                << "K"
                                << "v" << QByteArray("[S]\nK=v\n");
    QTest::newRow("empty section") << QByteArray("[S]\n[T]\n") << "S"
                                   << "K"
                                   << "v" << QByteArray("[S]\nK=v\n[T]\n");
    // New lines take over the line ending already used in the file, so it does not become a
    // mixture. The next row checks the same for the blank line and header of a new section.
    QTest::newRow("crlf kept for new lines") << QByteArray("[S]\r\nA=1\r\n") << "S"
                                             << "B"
                                             << "2" << QByteArray("[S]\r\nA=1\r\nB=2\r\n");
    QTest::newRow("crlf new section") << QByteArray("[S]\r\nA=1\r\n") << "T"
                                      << "B"
                                      << "2" << QByteArray("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n");
    // Reading takes the first duplicate, so writing has to change that one; otherwise the old
    // value would still be read back.
    QTest::newRow("only the first duplicate key changes") << QByteArray("[S]\nK=1\nK=2\n") << "S"
                                                          << "k"
                                                          << "9" << QByteArray("[S]\nK=9\nK=2\n");
    QTest::newRow("quoted value replaced") << QByteArray("[S]\nK=\"a\"\n") << "S"
                                           << "K"
                                           << "b" << QByteArray("[S]\nK=b\n");
    QTest::newRow("utf8 value") << QByteArray("[Cloud]\n") << "Cloud"
                                << "UserName"
                                << "用户甲" << QByteArray("[Cloud]\nUserName=用户甲\n");
    // The trimmed value is 5 already, so nothing changes and the padding stays, unlike in the
    // first row, where a new value reformats the line.
    QTest::newRow("same value leaves line as is") << QByteArray("[S]\n  K = 5 \n") << "S"
                                                  << "K"
                                                  << "5" << QByteArray("[S]\n  K = 5 \n");
}

void TstIniFile::write()
{
    QFETCH(QByteArray, Before);
    QFETCH(QString, Section);
    QFETCH(QString, Key);
    QFETCH(QString, Value);
    QFETCH(QByteArray, After);
    TIniFile Ini = FromText(Before);
    Ini.WriteString(Section, Key, Value);
    QCOMPARE(Ini.Content(), After);
    // The bytes could be right while the object still looks up an outdated line, so the value is
    // also read back through it.
    QCOMPARE(Ini.ReadString(Section, Key, "<def>"), Value);
}

void TstIniFile::writeCannotInjectLines()
{
    TIniFile Ini = FromText("[Cloud]\nUserName=a\n[NET]\nNETPort=1\n");
    // With its line breaks kept, this value would add a second [NET] ahead of the real one, and
    // the first section wins, so the port would read as 7. The breaks are dropped instead: the
    // value becomes x[NET]NETPort=7 on one line and the text keeps its four line ends.
    Ini.WriteString("Cloud", "UserName", "x\r\n[NET]\r\nNETPort=7");
    QCOMPARE(Ini.ReadInteger("NET", "NETPort", 0), 1);
    QCOMPARE(Ini.ReadString("Cloud", "UserName", ""), QString("x[NET]NETPort=7"));
    QCOMPARE(Ini.Content().count('\n'), 4);
}

void TstIniFile::deleteAndErase()
{
    TIniFile Ini = FromText("[A]\nK=1\nL=2\n[b]\nM=3\n[B]\nN=4\n");
    Ini.DeleteKey("a", "k");
    QCOMPARE(Ini.Content(), QByteArray("[A]\nL=2\n[b]\nM=3\n[B]\nN=4\n"));
    // Unlike reading, which stops at the first match, erasing takes both [b] and [B], together
    // with their keys.
    Ini.EraseSection("B");
    QCOMPARE(Ini.Content(), QByteArray("[A]\nL=2\n"));
    Ini.DeleteKey("Z", "K"); // absent: nothing happens
    QCOMPARE(Ini.Content(), QByteArray("[A]\nL=2\n"));
}

void TstIniFile::sectionLists()
{
    const TIniFile Ini = FromText("[A]\nK=1\nk=2\nL=3\n[a]\nX=1\n[B]\n");
    // Names that differ only in case are listed once, in the spelling that comes first. [a]
    // therefore adds no section and k no key, and X is absent from the key list because it stands
    // in the second section of that name.
    QCOMPARE(Ini.ReadSections(), QStringList({"A", "B"}));
    QCOMPARE(Ini.ReadSection("a"), QStringList({"K", "L"}));
    QVERIFY(Ini.SectionExists("b"));
    QVERIFY(!Ini.SectionExists("C"));
}

void TstIniFile::binaryContentKept()
{
    QByteArray Junk;
    // 151 is odd, so each run of 256 steps passes through all 256 byte values, and each value
    // occurs 16 times in the 4096 bytes.
    for (int I = 0; I < 4096; ++I)
        Junk.append(char((I * 151 + 7) & 0xFF)); // NULs, CRs, invalid UTF-8
    Junk.append("\n[NET]\nNETPort=12\n");
    // The explicit length carries the NUL between the brackets along. It also counts the
    // terminating NUL, so the text ends with an unfinished line, and a section added later needs a
    // line end first.
    Junk.append("\xFF\xFE[\x00]=\x80\n", 9);

    TIniFile Ini = FromText(Junk);
    QCOMPARE(Ini.ReadInteger("NET", "NETPort", 0), 12);
    QCOMPARE(Ini.ReadInteger("NET", "Missing", 5), 5);
    Ini.WriteInteger("NET", "NETPort", 13);
    Ini.WriteInteger("Z", "K", 1);
    QByteArray Expected = Junk;
    Expected.replace("NETPort=12", "NETPort=13");
    // The new section [Z] is added behind the old text, so only the beginning is compared: it must
    // equal the junk with nothing but 12 turned into 13.
    QVERIFY(Ini.Content().startsWith(Expected));
    QCOMPARE(Ini.ReadInteger("Z", "K", 0), 1);
}

void TstIniFile::hugeKeysAndValues()
{
    // 100000 is more than a 16-bit length can hold (65535), so a header, key or value cut to such
    // a length would fail the lookups below.
    const QByteArray LongKey(100000, 'k');
    const QByteArray LongValue(100000, 'v');
    QByteArray Text = "[S]\n" + LongKey + "=1\nA=" + LongValue + "\n[" + LongKey + "]\nB=2\n";
    TIniFile Ini = FromText(Text);
    QCOMPARE(Ini.ReadInteger("S", QString::fromLatin1(LongKey), 0), 1);
    QCOMPARE(Ini.ReadString("S", "A", ""), QString::fromLatin1(LongValue));
    QCOMPARE(Ini.ReadInteger(QString::fromLatin1(LongKey), "B", 0), 2);
    Ini.WriteString("S", "A", "short");
    QCOMPARE(Ini.Content(), "[S]\n" + LongKey + "=1\nA=short\n[" + LongKey + "]\nB=2\n");
}

void TstIniFile::saveCreatesAndReplaces()
{
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("Cfg.ini");
    {
        TIniFile Ini(Path);
        // A missing file is a normal start and may be created by saving, in contrast to
        // lsUnreadable, which blocks the save.
        QCOMPARE(Ini.LoadStatus(), TIniFile::lsMissing);
        Ini.WriteInteger("NET", "NETPort", 502);
        QVERIFY2(Ini.UpdateFile(), qPrintable(Ini.ErrorString()));
    }
    QCOMPARE(ReadAll(Path), QByteArray("[NET]\nNETPort=502\n"));
    {
        // A second object has to load what the first one saved, so this covers replacing an
        // existing file, not just creating one.
        TIniFile Ini(Path);
        QCOMPARE(Ini.LoadStatus(), TIniFile::lsLoaded);
        Ini.WriteInteger("NET", "NETPort", 503);
        QVERIFY(Ini.UpdateFile());
    }
    QCOMPARE(ReadAll(Path), QByteArray("[NET]\nNETPort=503\n"));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // noticed.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Cfg.ini"});

    TIniFile NoName;
    NoName.WriteInteger("S", "K", 1);
    // There is a change to save but no path to save it to, so the call has to report failure.
    QVERIFY(!NoName.UpdateFile());
}

void TstIniFile::unchangedIsNotRewritten()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteAll(Path, "[S]\nK=1\n");
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "K", 1);
    QVERIFY(!Ini.Modified());
    // Removing the file makes a needless write visible: UpdateFile must return true and yet not
    // bring the file back.
    QFile::remove(Path);
    QVERIFY(Ini.UpdateFile());
    QVERIFY(!QFile::exists(Path));

    // The same holds for a file that never existed: without a change, saving succeeds and creates
    // nothing.
    TIniFile Missing(Dir.filePath("none.ini"));
    QVERIFY(Missing.UpdateFile());
    QVERIFY(!QFile::exists(Dir.filePath("none.ini")));
}

void TstIniFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("ValueSize");
    QTest::addColumn<int>("Limit");
    // A small file would sit in a write buffer until commit.
    QTest::newRow("small file") << 40 << 16;
    // 65536 bytes are more than a usual write buffer holds, so the failure can come during the
    // write itself and not only at the commit.
    QTest::newRow("large file") << 64 * 1024 << 1024;
}

void TstIniFile::failedWriteKeepsOldFile()
{
    QFETCH(int, ValueSize);
    QFETCH(int, Limit);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    const QByteArray Old = "[NET]\nNETPort=1\n";
    WriteAll(Path, Old);

    TIniFile Ini(Path);
    Ini.WriteString("Cloud", "UserName", QString(ValueSize, u'u'));
    bool Ok = true;
    {
        // The limit holds for the whole process, including a test log written to a file, so it
        // covers just the save. The result is kept in Ok and checked after the block, when the old
        // limit is back.
        const TFileSizeLimit SizeLimit{rlim_t(Limit)};
        Ok = Ini.UpdateFile();
    }
    QVERIFY(!Ok);
    QVERIFY(!Ini.ErrorString().isEmpty());
    QCOMPARE(ReadAll(Path), Old);
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Cfg.ini"});
    // The change must stay pending after a failed save. Otherwise the retry below would find
    // nothing to do and return true without writing.
    QVERIFY(Ini.Modified());
    QVERIFY(Ini.UpdateFile()); // succeeds once the cause is gone
}

void TstIniFile::readOnlyFolderKeepsOldFile()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders; failedWriteKeepsOldFile covers the failure");
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    const QByteArray Old = "[NET]\nNETPort=1\n";
    WriteAll(Path, Old);
    // Without write permission on the folder no file can be created in it or renamed into place,
    // although Cfg.ini itself stays writable.
    QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TIniFile Ini(Path);
    Ini.WriteInteger("NET", "NETPort", 2);
    // The result is only stored here, because a failing check would leave the function before the
    // permissions are restored, and the temporary folder could then not be cleaned up.
    const bool Ok = Ini.UpdateFile();
    QFile::setPermissions(Dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!Ok);
    QCOMPARE(ReadAll(Path), Old);
}

void TstIniFile::unreadableFileIsNotOverwritten()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    // A directory under the file's name cannot be read as a file even by root, so this case needs
    // no skip.
    QVERIFY(QDir(Dir.path()).mkdir("Cfg.ini"));
    // The content makes the directory non-empty and shows afterwards that the refused save removed
    // nothing.
    WriteAll(Dir.filePath("Cfg.ini/inside"), "x");
    TIniFile Ini(Path);
    QCOMPARE(Ini.LoadStatus(), TIniFile::lsUnreadable);
    QCOMPARE(Ini.ReadInteger("NET", "NETPort", 28899), 28899);
    Ini.WriteInteger("NET", "NETPort", 1);
    // Saving would replace something whose content was never loaded, so the pending change is
    // refused and the directory stays.
    QVERIFY(!Ini.UpdateFile());
    QVERIFY(QFileInfo(Path).isDir());
    QCOMPARE(ReadAll(Dir.filePath("Cfg.ini/inside")), QByteArray("x"));
}

void TstIniFile::location()
{
    QTemporaryDir Dir;
    const TSettingsLocation Here = SettingsFileLocation("Cfg.ini", Dir.path());
    QVERIFY(!Here.Fallback);
    QCOMPARE(Here.Path, Dir.filePath("Cfg.ini"));
    QCOMPARE(Here.PreferredPath, Here.Path);

    const QString Missing = Dir.filePath("no/such/folder");
    const TSettingsLocation Away = SettingsFileLocation("Cfg.ini", Missing);
    // When the wanted folder does not exist, Path moves below the user's configuration location
    // while PreferredPath still names the place asked for, so a caller can tell the two apart.
    QVERIFY(Away.Fallback);
    QCOMPARE(Away.PreferredPath, Missing + "/Cfg.ini");
    QCOMPARE(QFileInfo(Away.Path).fileName(), QString("Cfg.ini"));
    QCOMPARE(QFileInfo(Away.Path).dir().dirName(), QString("QelIO"));
    // The fallback folder must exist by the time the call returns, so that a save to Path can
    // succeed at once.
    QVERIFY(QFileInfo(Away.Path).dir().exists());
    QVERIFY(Away.Path.startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));

    // A folder in the way of the file cannot be replaced either.
    QVERIFY(QDir(Dir.path()).mkdir("QelIO"));
    QVERIFY(SettingsFileLocation("QelIO", Dir.path()).Fallback);

    QCOMPARE(QFileInfo(CfgIniLocation().PreferredPath).fileName(), QString("Cfg.ini"));
}

// Starts a QCoreApplication without a GUI, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
