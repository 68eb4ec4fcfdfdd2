/*
 * Tests how TLocalizer reads, writes and switches language files, and how GetResStr answers from
 * the texts it holds. Small INI texts are encoded to bytes by the helpers, written into a shared
 * temporary directory or passed in memory, loaded by a localizer, and checked through lookups,
 * entry counts and a second localizer that reads the saved result. The current text source is
 * global state: a new localizer takes that place and gives it up when destroyed, so the tests keep
 * their localizers local. Table-driven tests take their rows from the slot of the same name ending
 * in _data.
 */
#include "uAddedResStrings.h"
#include "uLanguageRes.h"
#include "uLocalizer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QStringEncoder writes no byte order mark unless asked, so the mark is put in front by hand and
// can be left out for the detection tests. "[" becomes FF FE 5B 00, or just 5B 00 without the
// mark.
QByteArray Utf16Le(const QString &S, bool Bom = true)
{
    QStringEncoder Enc(QStringConverter::Utf16LE);
    QByteArray Out = Bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    return Out + QByteArray(Enc.encode(S));
}

// The same text with the high byte first: "[" becomes FE FF 00 5B.
QByteArray Utf16Be(const QString &S)
{
    QStringEncoder Enc(QStringConverter::Utf16BE);
    return QByteArray("\xFE\xFF", 2) + QByteArray(Enc.encode(S));
}

// Replaces whatever the file held, because WriteOnly truncates. The result is true only if the
// whole array was accepted, and F closes on return, so a following read sees the complete data.
bool WriteFile(const QString &Path, const QByteArray &Data)
{
    QFile F(Path);
    return F.open(QIODevice::WriteOnly) && F.write(Data) == Data.size();
}

// An unreadable file and an empty one both give an empty array, so a test that must tell them
// apart has to look for expected content.
QByteArray ReadFile(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Lines of one section of a decoded INI text, without the header.
QStringList SectionLines(const QString &Text, const QString &Section)
{
    // Walks the lines with one flag. A header line turns the flag on for the wanted section and
    // off for any other, so a section ends where the next header starts. Two sections with the
    // same header would both be collected.
    QStringList Out;
    bool In = false;
    for (const QString &Line : Text.split(QStringLiteral("\r\n"))) {
        if (Line.startsWith(u'[')) {
            In = Line == u'[' + Section + u']';
            continue;
        }
        // Blank lines are dropped so that the size of the result equals the number of entries in
        // the section.
        if (In && !Line.isEmpty())
            Out << Line;
    }
    return Out;
}

// The ids come in index order, so comparing the list checks the order of the languages as well as
// which ones were found.
QList<int> LocaleIds(const TLocalizer &L)
{
    QList<int> Ids;
    for (int I = 0; I < L.LanguageCount(); ++I)
        Ids << L.Language(I).LocaleID;
    return Ids;
}

// Counts the notifications and looks up one text during each of them. Seen therefore shows which
// language was already answering at the moment the listener was told, not merely the state
// afterwards. With RemoveSelfFrom set, it also unregisters itself from inside the call, while the
// localizer is still going through its listeners.
class TRecordingListener : public ILocalizerListener
{
public:
    void TranslationChanged() override
    {
        ++Calls;
        Seen << GetResStr(resCommError);
        if (RemoveSelfFrom)
            RemoveSelfFrom->RemoveListener(this);
    }
    int Calls = 0;
    QStringList Seen;
    // Not owned. When set, it must point to a living localizer for as long as notifications can
    // arrive.
    TLocalizer *RemoveSelfFrom = nullptr;
};

// The original catalogue's keys, and those added for texts it left out.
constexpr int OriginalKeys = 204;
// Adding or removing a catalogue key means changing these counts, since several tests compare
// against exact totals.
constexpr int AddedKeys = 55;
// 204 + 55 = 259 keys, which makes the built-in Chinese section 259 + 5 = 264 entries.
constexpr int CatalogueKeys = OriginalKeys + AddedKeys;
// The built-in Chinese section: every key, and five older ones (two more
// older keys are in the catalogue again).
constexpr int BuiltInZhKeys = CatalogueKeys + 5;

// The value markers (%1, %2, ...) of a text, sorted.
QStringList Markers(const QString &Text)
{
    // Sorting lets a translation use its values in another order: "%2 of %1" and "%1: %2" both
    // give %1, %2. Repeats are kept, so a marker used twice in one language and once in the other
    // still counts as a difference.
    QStringList Found;
    // Matches %1 to %99. A percent sign followed by a zero, a letter or nothing is ordinary text.
    // Being static, the expression is compiled once for all calls.
    static const QRegularExpression Marker(QStringLiteral("%[1-9][0-9]?"));
    for (auto It = Marker.globalMatch(Text); It.hasNext();)
        Found << It.next().captured();
    Found.sort();
    return Found;
}

} // namespace

// Holds the test slots, which share one temporary directory and nothing else in the object. Files
// stay there between tests and between data rows, so a test that needs a file to be absent removes
// it first, and the others write their content anew before opening it.
class TstLanguage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // Only composes the name. Nothing is created, so a path with missing subdirectories can serve
    // as an unwritable target.
    QString Path(const char *Name) const { return FDir.filePath(QString::fromLatin1(Name)); }

private Q_SLOTS:
    // Qt Test runs this slot before the others and skips them all if it fails, so no test works
    // with a directory that could not be made.
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // Names are compared in lower case because lookups ignore case: two keys differing only in
    // case would be the same key to FindResString.
    void catalogueKeys()
    {
        const auto &All = ResStrings();
        QCOMPARE(int(All.size()), CatalogueKeys);
        QSet<QString> Names;
        for (const TResString *R : All) {
            const QString Name = QString::fromLatin1(R->Name);
            QVERIFY2(!Names.contains(Name.toLower()), R->Name);
            Names.insert(Name.toLower());
            // Compares addresses, not texts, so a name must lead back to the very entry it came
            // from.
            QCOMPARE(FindResString(Name), R);
        }
        QCOMPARE(All.front(), &resTranslator);
        QCOMPARE(QString::fromLatin1(resTranslator.Name), QStringLiteral("_Translator"));
        QCOMPARE(FindResString(u"RESCOMMERROR"), &resCommError);
        // An unknown name gives a null pointer, which callers have to check for.
        QCOMPARE(FindResString(u"resNoSuchKey"), nullptr);
    }

    // Each row is a key with its exact English and Chinese text. The comparison is character by
    // character, so spelling, punctuation and the trailing space of "Previous " all count.
    void texts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("resCommError") << "resCommError"
                                      << "Serial port open failed"
                                      << "串口打开失败";
        QTest::newRow("resPortIsOccupied") << "resPortIsOccupied"
                                           << "Port Is Occupied"
                                           << "端口被占用";
        QTest::newRow("resFailure") << "resFailure"
                                    << "failure"
                                    << "升级失败";
        QTest::newRow("resrbRangeReport") << "resrbRangeReport"
                                          << "range reporting"
                                          << "根据范围上报";
        QTest::newRow("resFrameInptButton8") << "resFrameInptButton8"
                                             << "Button8"
                                             << "按键8";
        QTest::newRow("resCptActionShowLog") << "resCptActionShowLog"
                                             << "Hide Log"
                                             << "隐藏Log";
        QTest::newRow("resCptAb120MeterE2") << "resCptAb120MeterE2"
                                            << "electrcity(mA)"
                                            << "电流(mA)";
        QTest::newRow("resCptcxLabelCloudID") << "resCptcxLabelCloudID"
                                              << "Cloud ID:"
                                              << "Qel云ID:";
        QTest::newRow("resCptcxButtonPrevious") << "resCptcxButtonPrevious"
                                                << "Previous "
                                                << "上一页";
        // The English text is empty on purpose in the expectation: an empty text is a valid answer
        // and must not be replaced by the Chinese one or by the key name.
        QTest::newRow("resCptcxlabelPage") << "resCptcxlabelPage"
                                           << ""
                                           << "页";
        QTest::newRow("rescxlblHightestE1") << "rescxlblHightestE1"
                                            << "highest electricity1(mA)"
                                            << "电流1最高值(mA)";
        QTest::newRow("resCptMultiRelayMode")
            << "resCptMultiRelayMode"
            << "Hold mode of relay(1.Hode 2.Hode after reset and don't hold after repower 3.Don't "
               "hold.)"
            << "输出保持状态(1.一直保持 2.重启保持，断电不保持 3.一直不保持)";
        QTest::newRow("resRstartReload") << "resRstartReload"
                                         << "3.Push [Reload] and repower"
                                         << "3.按住【Reload键】的同时，重新上电";
        QTest::newRow("_Translator") << "_Translator"
                                     << "English (Official translation)"
                                     << "中文(简体，中国)";
    }

    // The built-in English texts, and the built-in Chinese ones once 2052 is chosen.
    void texts()
    {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Loading the built-in translation does not activate it, so the first lookup still gives
        // English. Going to 2052 and back to 0 then shows that no Chinese text remains once
        // English is chosen again.
        TLocalizer L;
        L.LoadBuiltInTranslation();
        QCOMPARE(GetResStr(key), english);
        // The call returns the locale id that is in force afterwards, so the same number back
        // means the language was found.
        QCOMPARE(L.SelectLanguageByLocale(2052), 2052);
        QCOMPARE(GetResStr(key), chinese);
        QCOMPARE(L.SelectLanguageByLocale(0), 0);
        QCOMPARE(GetResStr(key), english);
    }

    // Guards the Chinese texts against the catalogue: a new key without a Chinese text fails here,
    // with the key's name as the message.
    void builtInTranslationIsComplete()
    {
        TLocalizer L;
        QVERIFY(L.LoadBuiltInTranslation());
        QCOMPARE(LocaleIds(L), QList<int>{2052});
        const TLanguageTexts &Zh = L.Language(0).Texts;
        QCOMPARE(Zh.Count(), BuiltInZhKeys);
        for (const TResString *R : ResStrings()) {
            QString Text;
            QVERIFY2(Zh.Find(QString::fromLatin1(R->Name), &Text), R->Name);
            QVERIFY2(!Text.isEmpty(), R->Name);
            // A sentence with values takes the same values in both languages.
            QVERIFY2(Markers(Text) == Markers(BuiltInResStr(*R)), R->Name);
        }
    }

    // Opening a path where nothing exists creates the file from the built-in translation and
    // leaves the same language loaded. The bytes on disk are then decoded independently of the
    // localizer.
    void missingFileIsWrittenFromBuiltIn()
    {
        const QString File = Path("missing.ini");
        QFile::remove(File);
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        QCOMPARE(L.FileName(), File);
        QCOMPARE(LocaleIds(L), QList<int>{2052});

        const QByteArray Raw = ReadFile(File);
        QVERIFY(Raw.startsWith("\xFF\xFE"));
        // UTF-16 uses two bytes for each unit and the mark is two bytes too, so an odd size would
        // mean a cut-off character.
        QCOMPARE(Raw.size() % 2, 0);
        QStringDecoder Dec(QStringConverter::Utf16LE);
        // The two bytes of the mark are skipped, so the first decoded character is file text.
        const QString Text = Dec.decode(Raw.mid(2));
        QVERIFY(!Dec.hasError());

        const QStringList Zh = SectionLines(Text, QStringLiteral("2052"));
        QCOMPARE(Zh.size(), BuiltInZhKeys);
        QVERIFY(Zh.contains(QStringLiteral("resCommError=\"串口打开失败\"")));
        // The English texts get a named section instead of a numbered one. It holds the 259
        // catalogue keys, without the five older keys of the Chinese section.
        const QStringList En = SectionLines(Text, QStringLiteral("Custom Resource Strings"));
        QCOMPARE(En.size(), CatalogueKeys);
        // The quotes are what keeps the trailing space visible in the file, and the empty text
        // below is written as a pair of quotes instead of being left out.
        QVERIFY(En.contains(QStringLiteral("resCptcxButtonPrevious=\"Previous \"")));
        QVERIFY(En.contains(QStringLiteral("resCptcxlabelPage=\"\"")));

        // Re-read by a fresh localizer, the file gives the same texts.
        TLocalizer Again;
        QVERIFY(Again.LoadFromFile(File));
        // The English section is in the file as well but does not become a language, so 2052 is
        // the only id.
        QCOMPARE(LocaleIds(Again), QList<int>{2052});
        QCOMPARE(Again.Language(0).Texts.Entries(), L.Language(0).Texts.Entries());
    }

    // Once a file exists its content is respected: German stays the only language, no built-in
    // section is mixed in, and the bytes on disk are the same after opening.
    void existingFileIsKept()
    {
        const QString File = Path("existing.ini");
        const QByteArray Data = Utf16Le(QStringLiteral("[1031]\r\nresCommError=\"Fehler\"\r\n"));
        QVERIFY(WriteFile(File, Data));
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        QCOMPARE(LocaleIds(L), QList<int>{1031});
        QCOMPARE(ReadFile(File), Data);
    }

    // Indexes outside the list are brought into range. Negative ones become -1, which stands for
    // English with locale 0, and with two languages 99 becomes the last index, 1.
    void selectLanguageIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("locale");
        QTest::newRow("-1 English") << -1 << -1 << 0;
        QTest::newRow("-7 English") << -7 << -1 << 0;
        QTest::newRow("0 first") << 0 << 0 << 1031;
        QTest::newRow("1 second") << 1 << 1 << 2052;
        QTest::newRow("99 last") << 99 << 1 << 2052;
    }

    void selectLanguageIndex()
    {
        QFETCH(int, index);
        QFETCH(int, active);
        QFETCH(int, locale);
        const QString File = Path("two.ini");
        QVERIFY(WriteFile(File,
                          Utf16Le(QStringLiteral("[1031]\r\nresCommError=\"Fehler\"\r\n"
                                                 "[2052]\r\nresCommError=\"串口打开失败\"\r\n"))));
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        // The return value is the locale id, not the index: asking for 99 returns 2052 while
        // LanguageIndex gives 1.
        QCOMPARE(L.SelectLanguage(index), locale);
        QCOMPARE(L.LanguageIndex(), active);
        QCOMPARE(L.ActiveLocale(), locale);
    }

    void selectByLocale()
    {
        const QString File = Path("bylocale.ini");
        QFile::remove(File);
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        QCOMPARE(L.SelectLanguageByLocale(2052), 2052);
        QCOMPARE(L.ActiveLanguageName(), TLocalizer::LanguageNameOf(2052));
        QCOMPARE(GetResStr(resGroupReport), QStringLiteral("主动上报参数"));
        // English is stored as 0; a language the file lacks also falls to English.
        QCOMPARE(L.SelectLanguageByLocale(0), 0);
        QCOMPARE(GetResStr(resGroupReport), QStringLiteral("Initiative Reporting Params"));
        // Chinese is made active again first, so that the 0 from the next call comes from falling
        // back and is not left over from before.
        QCOMPARE(L.SelectLanguageByLocale(2052), 2052);
        QCOMPARE(L.SelectLanguageByLocale(1049), 0);
        // English has no entry in the list of languages, so the active name is empty.
        QCOMPARE(L.ActiveLanguageName(), QString());
    }

    void fillMissingTranslations()
    {
        const QString File = Path("partial.ini");
        QVERIFY(WriteFile(File, Utf16Le(QStringLiteral("[1031]\r\nresCommError=\"Fehler\"\r\n"
                                                       "oldKey=\"alt\"\r\n"))));
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));

        L.FillMissingTranslations(); // nothing active: nothing to fill
        // The two entries are resCommError and oldKey, just as the file gave them.
        QCOMPARE(L.Language(0).Texts.Count(), 2);

        QCOMPARE(L.SelectLanguageByLocale(1031), 1031);
        // Taken after the selection, because selecting reads the file again and may replace the
        // languages held in memory.
        const TLanguageTexts &De = L.Language(0).Texts;
        // Selecting also fills the gaps. The file had one catalogue key, so 258 are added to its
        // two entries: 2 + 258 = 260, which is the 259 catalogue keys plus oldKey.
        QCOMPARE(De.Count(), CatalogueKeys + 1);
        QString Text;
        QVERIFY(De.Find(QStringLiteral("_Translator"), &Text));
        // The _Translator entry is filled with the name of the language itself and not with the
        // English text, which would describe the wrong language.
        QCOMPARE(Text, TLocalizer::LanguageNameOf(1031));
        // Three cases follow: a text from the file is kept, a missing one becomes English as there
        // is no built-in German, and an empty English text is filled in as empty.
        QCOMPARE(GetResStr(resCommError), QStringLiteral("Fehler"));
        QCOMPARE(GetResStr(resSuccess), QStringLiteral("Update success and repower"));
        QCOMPARE(GetResStr(resCptcxlabelPage), QString());

        // The filled texts live in memory until the file is saved.
        QStringDecoder Dec(QStringConverter::Utf16LE);
        QCOMPARE(SectionLines(Dec.decode(ReadFile(File).mid(2)), QStringLiteral("1031")).size(), 2);
        QVERIFY(L.SaveToFile(File));
        TLocalizer Again;
        QVERIFY(Again.LoadFromFile(File));
        // After saving, the filled texts come back from disk together with oldKey, so a key the
        // catalogue does not know is not lost on the way.
        QCOMPARE(Again.Language(0).Texts.Count(), CatalogueKeys + 1);
        QVERIFY(Again.Language(0).Texts.Find(QStringLiteral("oldKey"), &Text));
        QCOMPARE(Text, QStringLiteral("alt"));
        QVERIFY(Again.Language(0).Texts.Find(QStringLiteral("resSuccess"), &Text));
        QCOMPARE(Text, QStringLiteral("Update success and repower"));
    }

    // A Chinese file written before keys were added gets their Chinese
    // texts from the built-in translation, not English, and keeps its own.
    void olderFileGetsAddedKeysInItsLanguage()
    {
        const QString File = Path("older-zh.ini");
        QVERIFY(WriteFile(File, Utf16Le(QStringLiteral("[2052]\r\nresCommError=\"改过的\"\r\n"))));
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        QCOMPARE(L.SelectLanguageByLocale(2052), 2052);
        QCOMPARE(GetResStr(resCommError), QStringLiteral("改过的"));
        QCOMPARE(GetResStr(resLogPortClosed), QStringLiteral("串口未打开"));
        QCOMPARE(GetResStr(resCptActionUartStop), QStringLiteral("停止"));
        QCOMPARE(GetResStr(resrbTimingReport), QStringLiteral("定时上报"));
        QCOMPARE(GetResStr(resCptcxButtonQueryLogic), QStringLiteral("查询逻辑指令"));
        // The two-string form of arg replaces both markers in one pass, so an inserted value is
        // not searched for markers itself.
        QCOMPARE(GetResStr(resFwBlockNoAnswer).arg(QStringLiteral("7"), QStringLiteral("4")),
                 QStringLiteral("第 7 块发送 4 次均无应答"));
        // The inserted value looks like a marker. With a single call to arg it stays as it is,
        // which the expected text shows.
        QCOMPARE(GetResStr(resProfileNoSuchRow).arg(QStringLiteral("%2x")),
                 QStringLiteral("%2x: 没有此参数"));
        // The one key in the file is a catalogue key, so filling ends at exactly 259. The five
        // older keys of the built-in section are not copied over.
        QCOMPARE(L.Language(0).Texts.Count(), CatalogueKeys);
        QCOMPARE(L.SelectLanguageByLocale(0), 0);
        QCOMPARE(GetResStr(resLogPortClosed), QStringLiteral("Serial port not open"));
        QCOMPARE(GetResStr(resCptcxButtonQueryLogic), QStringLiteral("Query Logic Commands"));
    }

    // Index 0 is selected twice with the file changed in between. The second call gets the new
    // text although the index stays the same, so selecting cannot be skipped as "no change".
    void selectReadsTheFileAgain()
    {
        const QString File = Path("reload.ini");
        QVERIFY(WriteFile(File, Utf16Le(QStringLiteral("[1031]\r\nresCommError=\"eins\"\r\n"))));
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        L.SelectLanguage(0);
        QCOMPARE(GetResStr(resCommError), QStringLiteral("eins"));
        QVERIFY(WriteFile(File, Utf16Le(QStringLiteral("[1031]\r\nresCommError=\"zwei\"\r\n"))));
        L.SelectLanguage(0);
        QCOMPARE(GetResStr(resCommError), QStringLiteral("zwei"));

        // The active language vanishing from the file drops back to English.
        TRecordingListener Listener;
        // Registered only now, so the count covers the reload alone and not the two selections
        // before it.
        L.AddListener(&Listener);
        QVERIFY(WriteFile(File, Utf16Le(QStringLiteral("[1036]\r\nresCommError=\"trois\"\r\n"))));
        QVERIFY(L.Reload());
        QCOMPARE(L.LanguageIndex(), -1);
        QCOMPARE(Listener.Calls, 1);
        QCOMPARE(GetResStr(resCommError), QStringLiteral("Serial port open failed"));
        // Listener is declared after L and so is destroyed before it. Removing it first leaves no
        // pointer to a dead object in the list.
        L.RemoveListener(&Listener);
    }

    // Each row gives raw file bytes, the languages that must be found in them, and the text of
    // resCommError after index 0 is selected. With no language found, that selection ends in
    // English.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<int>>("locales");
        QTest::addColumn<QString>("expected"); // resCommError with the first language active

        const QString English = QStringLiteral("Serial port open failed");
        const QString BuiltInZh = QStringLiteral("串口打开失败");
        const QString Good = QStringLiteral("[2052]\r\nresCommError=\"串口打开失败\"\r\n");
        QByteArray Binary(4096, '\0');
        // The fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
        QRandomGenerator Rng(7);
        for (char &C : Binary)
            C = char(Rng.bounded(256));

        QTest::newRow("empty") << QByteArray() << QList<int>{} << English;
        QTest::newRow("bom only") << QByteArray("\xFF\xFE") << QList<int>{} << English;
        QTest::newRow("random bytes") << Binary << QList<int>{} << English;
        QTest::newRow("zero bytes") << QByteArray(1000, '\0') << QList<int>{} << English;
        QTest::newRow("no section")
            << Utf16Le(QStringLiteral("resCommError=\"x\"\r\n")) << QList<int>{} << English;
        // The "x" must not appear: English texts come from the program, not from the English
        // section of the file.
        QTest::newRow("english section only")
            << Utf16Le(QStringLiteral("[Custom Resource Strings]\r\nresCommError=\"x\"\r\n"))
            << QList<int>{} << English;
        // These rows hold the same text in different encodings, with and without a byte order
        // mark. All must give the same Chinese text, so the reader has to work out the encoding
        // from the bytes.
        QTest::newRow("utf-8 without bom") << Good.toUtf8() << QList<int>{2052} << "串口打开失败";
        QTest::newRow("utf-8 with bom")
            << QByteArray("\xEF\xBB\xBF") + Good.toUtf8() << QList<int>{2052} << "串口打开失败";
        QTest::newRow("utf-16le without bom")
            << Utf16Le(Good, false) << QList<int>{2052} << "串口打开失败";
        QTest::newRow("utf-16be") << Utf16Be(Good) << QList<int>{2052} << "串口打开失败";
        QTest::newRow("ansi 936") << QByteArray(QStringEncoder("GB18030").encode(Good))
                                  << QList<int>{2052} << "串口打开失败";
        // One stray byte follows complete UTF-16 units. The units before it must still be read.
        QTest::newRow("odd utf-16 length")
            << Utf16Le(Good) + "\x41" << QList<int>{2052} << "串口打开失败";
        // resFailure comes first so that the row fails if a lone CR is not taken as a line end:
        // the rest would then belong to its text.
        QTest::newRow("cr line ends")
            << Utf16Le(QStringLiteral("[2052]\rresFailure=\"a\"\rresCommError=\"b\"\r"))
            << QList<int>{2052} << "b";
        // Space around the header, the key and the text is ignored. The commented line comes
        // before the real one, so reading it would give "no", as the first text of a key wins.
        QTest::newRow("lf line ends, blanks, comments")
            << Utf16Le(QStringLiteral(
                   "; c\n  [ 2052 ]  \n\n ; resCommError=\"no\"\n  resCommError = \"b\"  \n"))
            << QList<int>{2052} << "b";
        QTest::newRow("unquoted text") << Utf16Le(QStringLiteral("[2052]\r\nresCommError=b c\r\n"))
                                       << QList<int>{2052} << "b c";
        // A single quote is not a pair, so nothing is stripped and the quote itself is the text.
        QTest::newRow("lone quote")
            << Utf16Le(QStringLiteral("[2052]\r\nresCommError=\"\r\n")) << QList<int>{2052} << "\"";
        // Without an equals sign there is no entry, but the section still counts, so the built-in
        // Chinese text fills the gap.
        QTest::newRow("line without equals")
            << Utf16Le(QStringLiteral("[2052]\r\nresCommError\r\n")) << QList<int>{2052}
            << BuiltInZh;
        QTest::newRow("header without bracket")
            << Utf16Le(QStringLiteral("[2052\r\nresCommError=\"b\"\r\n")) << QList<int>{2052}
            << "b";
        // Only 1049 is accepted. Zero stands for English, and the huge number does not fit an int.
        // The entries under a refused header are dropped with it and must not reach a neighbouring
        // language.
        QTest::newRow("ids 0, negative, huge, text ignored")
            << Utf16Le(QStringLiteral(
                   "[0]\r\nresCommError=\"z\"\r\n[-5]\r\nresCommError=\"n\"\r\n"
                   "[99999999999999]\r\nresCommError=\"h\"\r\n[abc]\r\nresCommError=\"t\"\r\n"
                   "[1049]\r\nresCommError=\"r\"\r\n"))
            << QList<int>{1049} << "r";
        // The language keeps the place of its first section, hence 1049 before 1031, and the later
        // "second" does not replace "first".
        QTest::newRow("repeated section merges, first text wins")
            << Utf16Le(QStringLiteral(
                   "[1049]\r\nresCommError=\"first\"\r\n[1031]\r\nresFailure=\"x\"\r\n"
                   "[1049]\r\nresCommError=\"second\"\r\nresFailure=\"y\"\r\n"))
            << QList<int>{1049, 1031} << "first";
        QTest::newRow("key of 100000 characters")
            << Utf16Le(QStringLiteral("[2052]\r\n") + QString(100000, u'k') +
                       QStringLiteral("=\"v\"\r\nresCommError=\"b\"\r\n"))
            << QList<int>{2052} << "b";
        // The overlong text is not accepted for resCommError, so the built-in one answers, while
        // the section itself survives.
        QTest::newRow("text of 100000 characters")
            << Utf16Le(QStringLiteral("[2052]\r\nresCommError=\"") + QString(100000, u't') +
                       QStringLiteral("\"\r\nresFailure=\"f\"\r\n"))
            << QList<int>{2052} << BuiltInZh;
        // The key holding a control character is not taken for resCommError. If it were, its text
        // would win by coming first, and the answer would be "x" instead of "b".
        QTest::newRow("control characters in key")
            << Utf16Le(QStringLiteral("[2052]\r\nres\x01CommError=\"x\"\r\nresCommError=\"b\"\r\n"))
            << QList<int>{2052} << "b";
        QTest::newRow("binary tail after good lines")
            << Utf16Le(Good) + Binary << QList<int>{2052} << "串口打开失败";
    }

    // Whatever can be read is kept; a key the section lacks gets the built-in
    // translation's text (Chinese here), else English.
    void damagedFiles()
    {
        QFETCH(QByteArray, data);
        QFETCH(QList<int>, locales);
        QFETCH(QString, expected);
        const QString File = Path("damaged.ini");
        QVERIFY(WriteFile(File, data));
        TLocalizer L;
        // The result is not checked here, since the rows describe what was found and not whether
        // opening counts as a success.
        L.OpenLanguageFile(File);
        QCOMPARE(LocaleIds(L), locales);
        L.SelectLanguage(0);
        QCOMPARE(GetResStr(resCommError), expected);
        for (const TResString *R : ResStrings())
            GetResStr(*R);              // every key answers
        QCOMPARE(ReadFile(File), data); // an existing file is never rewritten on reading
        QVERIFY(L.SaveToFile(Path("resaved.ini")));
        TLocalizer Again;
        // Saving what was salvaged must give a well-formed file with the same languages, including
        // the case of none at all.
        QVERIFY(Again.LoadFromFile(Path("resaved.ini")));
        QCOMPARE(LocaleIds(Again), locales);
    }

    // A big file with many sections, some of them repeating a locale id: a
    // repeated section adds to its language, and a key already there keeps
    // its first text. (Its load time is measured by bench_language_load.)
    void manySections()
    {
        // The ids run 5000, 5001, 5002, 5000, 5004, 5005, 5006, 5004 and so on. Three of every
        // four are new, which makes 15000 languages out of 20000 sections.
        constexpr int Sections = 20000;
        QString Text;
        for (int I = 0; I < Sections; ++I) {
            // Every fourth section repeats the id of the section three before.
            const int Id = 5000 + (I % 4 == 3 ? I - 3 : I);
            // The first arg fills %1. The second then fills all places of %2, giving for section 7
            // the header [5004] with k7="t7" and shared="7".
            Text += QStringLiteral("[%1]\r\nk%2=\"t%2\"\r\nshared=\"%2\"\r\n").arg(Id).arg(I);
        }
        TLocalizer L;
        QVERIFY(L.LoadFromData(Utf16Le(Text)));
        QCOMPARE(L.LanguageCount(), Sections / 4 * 3);
        // Multiples of four are the ids that occur twice. Language 5004 merges sections 4 and 7
        // into k4, k7 and shared, and shared keeps "4" from the first of them.
        for (int I : {0, 4, Sections - 4}) {
            const TLocalizerLanguage &Lang = L.Language(L.FindLanguageIndex(5000 + I));
            QCOMPARE(Lang.Texts.Count(), 3);
            QString T;
            QVERIFY(Lang.Texts.Find(QStringLiteral("k%1").arg(I + 3), &T));
            QCOMPARE(T, QStringLiteral("t%1").arg(I + 3));
            QVERIFY(Lang.Texts.Find(QStringLiteral("shared"), &T));
            QCOMPARE(T, QString::number(I));
        }
        QCOMPARE(L.Language(1).LocaleID, 5001); // file order
    }

    // The first lines are good, but 16 MiB of spaces push the file over the size that is accepted.
    // It is refused as a whole, without keeping the part that could be read.
    void oversizedFileIsNotRead()
    {
        const QString File = Path("huge.ini");
        QByteArray Data = Utf16Le(QStringLiteral("[2052]\r\nresCommError=\"b\"\r\n"));
        Data.append(QByteArray(16 * 1024 * 1024, ' '));
        QVERIFY(WriteFile(File, Data));
        TLocalizer L;
        QVERIFY(!L.OpenLanguageFile(File));
        QCOMPARE(L.LanguageCount(), 0);
        QCOMPARE(L.SelectLanguage(0), 0);
    }

    // A failed load also drops what was loaded before: the built-in language is gone and lookups
    // give English. Opening a path in a missing directory can neither read nor create the file,
    // and leaves no language either.
    void unreadableAndUnwritable()
    {
        TLocalizer L;
        L.LoadBuiltInTranslation();
        QVERIFY(!L.SaveToFile(Path("no/such/dir/Language.ini")));
        QVERIFY(!L.LoadFromFile(Path("no/such/file.ini")));
        QCOMPARE(L.LanguageCount(), 0);
        QVERIFY(!L.OpenLanguageFile(Path("no/such/dir/Language.ini")));
        QCOMPARE(L.LanguageCount(), 0);
        QCOMPARE(GetResStr(resCommError), QStringLiteral("Serial port open failed"));
    }

    void savedTextsRoundTrip()
    {
        TLocalizer L;
        QVERIFY(L.LoadFromData(Utf16Le(QStringLiteral("[1031]\r\nRESCOMMERROR=\"a\"\r\n"))));
        L.SelectLanguage(0); // no file: the languages in memory stay
        QCOMPARE(GetResStr(resCommError), QStringLiteral("a")); // keys ignore case
        TLocalizer Writer;
        Writer.LoadFromData(Utf16Le(QStringLiteral("[1031]\r\nresFailure=x\r\n")));
        // Filling works on the active language, so one has to be set first. Data loaded from
        // memory has no file, which means nothing is read again in between.
        Writer.SetLanguageIndex(0);
        Writer.FillMissingTranslations();
        QCOMPARE(Writer.Language(0).Texts.Count(), CatalogueKeys);
        const QString File = Path("roundtrip.ini");
        QVERIFY(Writer.SaveToFile(File));
        TLocalizer Reader;
        QVERIFY(Reader.LoadFromFile(File));
        QCOMPARE(Reader.Language(0).Texts.Entries(), Writer.Language(0).Texts.Entries());
    }

    void awkwardTextsSurviveSaving()
    {
        // Only the outer pair of quotes is taken off, so ""quoted"" is read as "quoted" with its
        // own quotes, and spaces inside the pair are kept.
        TLocalizer L;
        L.LoadFromData(Utf16Le(QStringLiteral("[1031]\r\nresCommError=\"\"quoted\"\"\r\n"
                                              "resFailure=\"  spaced  \"\r\n")));
        // Held by value, so the comparison after saving uses the texts as they were first read.
        TLanguageTexts Texts = L.Language(0).Texts;
        QString Text;
        QVERIFY(Texts.Find(QStringLiteral("resCommError"), &Text));
        QCOMPARE(Text, QStringLiteral("\"quoted\""));
        QVERIFY(Texts.Find(QStringLiteral("resFailure"), &Text));
        QCOMPARE(Text, QStringLiteral("  spaced  "));

        QVERIFY(L.SaveToFile(Path("awkward.ini")));
        TLocalizer Again;
        Again.LoadFromFile(Path("awkward.ini"));
        QCOMPARE(Again.Language(0).Texts.Entries(), Texts.Entries());
    }

    void listeners()
    {
        const QString File = Path("listen.ini");
        QFile::remove(File);
        TLocalizer L;
        QVERIFY(L.OpenLanguageFile(File));
        TRecordingListener A, B;
        // The signal is expected alongside the listener calls, once for each translation, and
        // keeps counting after the listeners are gone.
        QSignalSpy Spy(&L, &TLocalizer::TranslationChanged);
        L.AddListener(&A);
        L.AddListener(&A); // a second registration is not a second call
        L.AddListener(&B);

        L.SetLanguageIndex(0); // a change translates once
        QCOMPARE(A.Calls, 1);
        QCOMPARE(A.Seen.last(), QStringLiteral("串口打开失败"));
        L.SetLanguageIndex(0); // no change, no call
        QCOMPARE(A.Calls, 1);

        L.SelectLanguage(-1); // changed: once on the change, once after filling
        QCOMPARE(A.Calls, 3);
        QCOMPARE(A.Seen.last(), QStringLiteral("Serial port open failed"));
        L.SelectLanguage(-1); // unchanged: the final translation only
        QCOMPARE(A.Calls, 4);
        QCOMPARE(B.Calls, 4);
        QCOMPARE(Spy.count(), 4);

        L.RemoveListener(&B);
        // B is already off the list, so this must have no effect. Its count staying at 4 shows it
        // is no longer told.
        B.RemoveSelfFrom = &L;
        A.RemoveSelfFrom = &L; // removing itself while being told
        L.Translate();
        // The call during which A removes itself still counts, taking it from 4 to 5. The next
        // translation no longer reaches it, while the signal goes from 4 to 6.
        QCOMPARE(A.Calls, 5);
        QCOMPARE(B.Calls, 4);
        L.Translate();
        QCOMPARE(A.Calls, 5);
        QCOMPARE(Spy.count(), 6);
    }

    // Follows the global source of texts through nested lifetimes. The first check also shows that
    // the localizers of earlier tests have withdrawn themselves.
    void translationSource()
    {
        QCOMPARE(ResStringSource(), nullptr);
        {
            TLocalizer First;
            First.LoadBuiltInTranslation();
            First.SetLanguageIndex(0);
            QCOMPARE(GetResStr(u"resCommError"), QStringLiteral("串口打开失败"));
            {
                TLocalizer Second; // the latest one answers
                QCOMPARE(ResStringSource(), &Second);
                // Second has loaded nothing, so the answer is English. First still has Chinese
                // active but is not asked.
                QCOMPARE(GetResStr(resCommError), QStringLiteral("Serial port open failed"));
            }
            // Destroying the latest localizer leaves no source at all. First does not come back by
            // itself and has to register again.
            QCOMPARE(ResStringSource(), nullptr);
            First.RegisterCustomStrings();
            QCOMPARE(GetResStr(resCommError), QStringLiteral("串口打开失败"));
            QCOMPARE(GetResStr(u"resNoSuchKey"), QString());
            QCOMPARE(GetResStr(u"resCptcxGroupBoxLog"), QString()); // an older key of the file
        }
        QCOMPARE(ResStringSource(), nullptr);
        QCOMPARE(GetResStr(resCommError), QStringLiteral("Serial port open failed"));
    }

    // The rows cover exact matches and the fallbacks: the script decides over the territory for
    // zh_Hant_CN, de_LU takes the id of German in Germany, and C and Swahili end at 1033.
    void localeIds_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("id");
        QTest::newRow("zh_CN") << "zh_CN" << 2052;
        QTest::newRow("zh_SG") << "zh_SG" << 4100;
        QTest::newRow("zh_TW") << "zh_TW" << 1028;
        QTest::newRow("zh_HK") << "zh_HK" << 3076;
        QTest::newRow("zh_Hant_CN") << "zh_Hant_CN" << 1028;
        QTest::newRow("zh") << "zh" << 2052;
        QTest::newRow("en_US") << "en_US" << 1033;
        QTest::newRow("en_GB") << "en_GB" << 2057;
        QTest::newRow("de_DE") << "de_DE" << 1031;
        QTest::newRow("de_LU") << "de_LU" << 1031;
        QTest::newRow("fr_FR") << "fr_FR" << 1036;
        QTest::newRow("ru_RU") << "ru_RU" << 1049;
        QTest::newRow("pt_PT") << "pt_PT" << 2070;
        QTest::newRow("pt_BR") << "pt_BR" << 1046;
        QTest::newRow("es_ES") << "es_ES" << 3082;
        QTest::newRow("C") << "C" << 1033;
        QTest::newRow("sw_KE") << "sw_KE" << 1033;
    }

    void localeIds()
    {
        QFETCH(QString, locale);
        QFETCH(int, id);
        QCOMPARE(TLocalizer::LocaleIdOf(QLocale(locale)), id);
    }

    void localeNamesAndFlags_data()
    {
        QTest::addColumn<int>("id");
        for (int Id : {1028, 1031, 1033, 1036, 1049, 2052, 2070, 3082})
            QTest::newRow(QByteArray::number(Id).constData()) << Id;
    }

    // Goes from id to locale and back, so an id must not turn into a related one such as the same
    // language in another country. Known starts as false, so the call itself has to set it.
    void localeNamesAndFlags()
    {
        QFETCH(int, id);
        bool Known = false;
        const QLocale L = TLocalizer::LocaleOf(id, &Known);
        QVERIFY(Known);
        QCOMPARE(TLocalizer::LocaleIdOf(L), id);
        QVERIFY(!TLocalizer::LanguageNameOf(id).isEmpty());
        const QString Flag = TLocalizer::FlagResourcePath(id);
        QVERIFY(!Flag.isEmpty());
        // Compares the eight-byte PNG signature. ReadFile gives an empty array for a path it
        // cannot open, so this also proves that the picture exists.
        QVERIFY(ReadFile(Flag).startsWith("\x89PNG\r\n\x1A\n"));
    }

    void unknownLocales()
    {
        bool Known = true;
        TLocalizer::LocaleOf(0x7FFF, &Known);
        QVERIFY(!Known);
        // 0x7FFF is 32767 in decimal, and an id without a known language is shown as that number.
        QCOMPARE(TLocalizer::LanguageNameOf(0x7FFF), QStringLiteral("LCID 32767"));
        // The low ten bits of a Windows locale id are the primary language. 1034 is 0x040A and
        // 3082 is 0x0C0A, so both have 0x0A, which is Spanish.
        QCOMPARE(TLocalizer::LocaleOf(1034).language(), QLocale::Spanish); // same primary language
        QVERIFY(TLocalizer::LanguageNameOf(2052).contains(QStringLiteral("中文")));
        QCOMPARE(TLocalizer::FlagResourcePath(1041), QString());
        const int System = TLocalizer::SystemDefaultLocaleId();
        // The value depends on the machine running the test, so only its being positive can be
        // checked.
        QVERIFY(System > 0);
    }
};

// Runs with a QCoreApplication, so no display is needed. The generated .moc has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstLanguage)
#include "tst_language.moc"
