/*
 * Checks how program settings survive a trip through an INI file: defaults when nothing is stored,
 * exact text on saving, tolerance of damaged input and preservation of lines the program does not
 * own. TIniOpt loads into and saves from the TAppValues object it was built on, TIniSys does the
 * same for its own fields, and both share one file, so the second save must keep what the first
 * wrote. TPropStore is tested separately, with a file and a set of values of its own. Tests that
 * touch the disk build their file in a fresh temporary directory, so they share no state and can
 * run alone.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include "uAppValues.h"
#include "uIniFile.h"
#include "uIniOpt.h"
#include "uIniSys.h"
#include "uPropStore.h"
#include "uTestFiles.h"

namespace {

// What the program does at start and at exit, on one file.
void LoadAll(const QString &Path, TIniOpt &Opt, TIniSys &Sys)
{
    // The results are dropped because a missing file is a normal first run. Tests that care about
    // a failed load call the loaders directly.
    Opt.LoadFromFile(Path);
    Sys.LoadFromFile(Path);
}

// Opt goes first, which puts [System] at the end of a newly created file; the expected text in
// firstRun depends on that order.
bool SaveAll(const QString &Path, const TIniOpt &Opt, const TIniSys &Sys)
{
    // Both saves run before the results are combined. With the two calls joined directly by &&, a
    // failure of the first would skip the second.
    const bool A = Opt.SaveToFile(Path);
    const bool B = Sys.SaveToFile(Path);
    return A && B;
}

} // namespace

// Qt Test runs the private slots in order of declaration, with initTestCase before the rest. A
// slot whose name ends in _data is not a test itself but supplies the rows for the test of the
// same name.
class TstSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Makes QStandardPaths return test directories for writable locations, so a default path
    // obtained from it does not lead to the user's real configuration. It has to be in force
    // before a test asks for such a path.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // An absent file must overwrite values already in memory with defaults, and the first save
    // must then write the complete file.
    void firstRun();
    void roundTrip();
    void waitModuleRespondKeptAsIs();
    void showStreamFromProgramFlag();
    void netPort_data();
    void netPort();
    void unreadableValuesGiveDefaults();
    void otherLinesKept();
    void caseInsensitiveKeysUpdatedInPlace();
    void lastInstanceToCloseWins();
    void unreadableFile();
    void failedSaveKeepsOldFile();
    void absentIniDoesNothing();

    void propStoreFirstRun();
    void propStoreRoundTrip();
    void propStoreGarbage();
    void propStoreInactiveDoesNotWrite();
    void propStoreByName();
};

void TstSettings::firstRun()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    TAppValues App;
    App.Device.SetDevId(99); // whatever the program held before loading
    App.SelectType = 12;
    App.NETPort = 1;
    // Opt keeps working on App after construction, so App is declared first and is destroyed last.
    TIniOpt Opt(App);
    TIniSys Sys;
    LoadAll(Path, Opt, Sys);

    QCOMPARE(App.SelectType, 0);
    QCOMPARE(App.Device.DevId(), 0);
    // QCOMPARE needs both sides to have the same type, hence the cast of the literal to the port's
    // 16-bit type.
    QCOMPARE(App.NETPort, quint16(28899));
    QCOMPARE(App.UserName, QString());
    QCOMPARE(App.IsEletric1, false);
    QCOMPARE(App.IsEletric2, false);
    QCOMPARE(App.IsVoltage1, true);
    QCOMPARE(App.IsVoltage2, true);
    QCOMPARE(Opt.ATUartSendIntervalMs(), 1200);
    QCOMPARE(Opt.ATUdpSendIntervalMs(), 1000);
    QCOMPARE(Opt.ATMaxReSendNum(), 3);
    QCOMPARE(Opt.ATWaitModuleRespond(), true);
    QCOMPARE(Opt.ATShowStream(), true);
    QCOMPARE(Sys.SystemLocale(), -1);
    QCOMPARE(Sys.SystemLogShow(), 0);
    QVERIFY(!QFile::exists(Path)); // loading creates nothing

    QVERIFY(SaveAll(Path, Opt, Sys));
    // Fourteen keys, in order, without WaitModuleRespond.
    QCOMPARE(ReadAll(Path), QByteArray("[AT]\n"
                                       "ATUartSendIntervalMs=1200\n"
                                       "ATUdpSendIntervalMs=1000\n"
                                       "ATMaxReSendNum=3\n"
                                       "ShowStream=1\n"
                                       "\n"
                                       "[Device]\n"
                                       "DevId=0\n"
                                       "IsEletric1=0\n"
                                       "IsEletric2=0\n"
                                       "IsVoltage1=1\n"
                                       "IsVoltage2=1\n"
                                       "\n"
                                       "[Cloud]\n"
                                       "UserName=\n"
                                       "\n"
                                       "[Select]\n"
                                       "SelectType=0\n"
                                       "\n"
                                       "[NET]\n"
                                       "NETPort=28899\n"
                                       "\n"
                                       "[System]\n"
                                       "Locale=-1\n"
                                       "LogShow=0\n"));
}

// Values are written by one set of objects and read by another, covering non-ASCII text and
// numbers at or beyond the usual range.
void TstSettings::roundTrip()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    {
        // The inner scope destroys the writing objects, so what is compared later can only have
        // come from the file.
        TAppValues App;
        App.Device.SetDevId(247);
        // Each pair of flags gets one true and one false, so two keys swapped on saving or loading
        // would show up.
        App.IsEletric1 = true;
        App.IsEletric2 = false;
        App.IsVoltage1 = false;
        App.IsVoltage2 = true;
        // The name holds an equals sign and a semicolon. Only the first equals sign of a line may
        // split key from value, and a semicolon inside a value must not start a comment.
        App.UserName = QStringLiteral("用户 甲=1;x");
        App.SelectType = 13;
        App.NETPort = 65535;
        TIniOpt Opt(App);
        Opt.SetATUartSendIntervalMs(500);
        // Negative and zero values come back unchanged, so these numbers are not clamped to a
        // range. A range check added to the loader would break this.
        Opt.SetATUdpSendIntervalMs(-7);
        Opt.SetATMaxReSendNum(0);
        TIniSys Sys;
        Sys.SetSystemLocale(2052);
        Sys.SetSystemLogShow(1);
        QVERIFY(SaveAll(Path, Opt, Sys));
    }
    TAppValues App;
    TIniOpt Opt(App);
    TIniSys Sys;
    LoadAll(Path, Opt, Sys);
    QCOMPARE(App.Device.DevId(), 247);
    QCOMPARE(App.IsEletric1, true);
    QCOMPARE(App.IsEletric2, false);
    QCOMPARE(App.IsVoltage1, false);
    QCOMPARE(App.IsVoltage2, true);
    QCOMPARE(App.UserName, QStringLiteral("用户 甲=1;x"));
    QCOMPARE(App.SelectType, 13);
    QCOMPARE(App.NETPort, quint16(65535));
    QCOMPARE(Opt.ATUartSendIntervalMs(), 500);
    QCOMPARE(Opt.ATUdpSendIntervalMs(), -7);
    QCOMPARE(Opt.ATMaxReSendNum(), 0);
    QCOMPARE(Sys.SystemLocale(), 2052);
    QCOMPARE(Sys.SystemLogShow(), 1);
    // Nothing else is touched on load.
    QCOMPARE(App.UseUart, quint8(1));
    QCOMPARE(App.Device.DevIp(), QString());
    QVERIFY(App.ShowStream);
}

// WaitModuleRespond is read but not written: a change made through the setter stays in memory, and
// the line in the file keeps its old text. This is also why a newly created file lacks the key.
void TstSettings::waitModuleRespondKeptAsIs()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    // Text after the number makes it no number: the default.
    WriteAll(Path, "[AT]\nWaitModuleRespond = 0 ; by hand\n");
    TAppValues App;
    TIniOpt Opt(App);
    Opt.LoadFromFile(Path);
    QCOMPARE(Opt.ATWaitModuleRespond(), true);
    WriteAll(Path, "[AT]\nWaitModuleRespond=0\n");
    Opt.LoadFromFile(Path);
    QCOMPARE(Opt.ATWaitModuleRespond(), false);

    Opt.SetATWaitModuleRespond(true);
    QVERIFY(Opt.SaveToFile(Path));
    const TIniFile After(Path);
    QCOMPARE(After.ReadString("AT", "WaitModuleRespond", "<none>"), QString("0"));
    QVERIFY(ReadAll(Path).startsWith("[AT]\nWaitModuleRespond=0\n"));
}

// Loading and saving use different sources here. The property takes the file's value, while saving
// writes the program's flag, so a file with ShowStream=0 gives a false property and is still saved
// as 1 when the flag is true.
void TstSettings::showStreamFromProgramFlag()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    WriteAll(Path, "[AT]\nShowStream=0\n");
    TAppValues App;
    TIniOpt Opt(App);
    Opt.LoadFromFile(Path);
    QCOMPARE(Opt.ATShowStream(), false);
    QCOMPARE(App.ShowStream, true); // the flag is never taken from the file
    QVERIFY(Opt.SaveToFile(Path));
    QCOMPARE(TIniFile(Path).ReadString("AT", "ShowStream", ""), QString("1"));

    // Without the key the property follows the flag as it stands.
    TAppValues Quiet;
    Quiet.ShowStream = false;
    TIniOpt QuietOpt(Quiet);
    // This file does not exist, so the property can only get its value from the flag, which was
    // set to false beforehand.
    QuietOpt.LoadFromFile(Dir.filePath("none.ini"));
    QCOMPARE(QuietOpt.ATShowStream(), false);
    QVERIFY(QuietOpt.SaveToFile(Path));
    QCOMPARE(TIniFile(Path).ReadString("AT", "ShowStream", ""), QString("0"));
}

// The text is first parsed as a 32-bit integer and then cut to 16 bits. So 70000 gives 70000 -
// 65536 = 4464 and -1 gives 65535, while text that fails the first step gives the default 28899.
void TstSettings::netPort_data()
{
    QTest::addColumn<QByteArray>("Text");
    QTest::addColumn<int>("Port");

    QTest::newRow("502") << QByteArray("502") << 502;
    QTest::newRow("65535") << QByteArray("65535") << 65535;
    QTest::newRow("65536 wraps to 0") << QByteArray("65536") << 0;
    QTest::newRow("70000 low 16 bits") << QByteArray("70000") << 4464;
    QTest::newRow("-1 low 16 bits") << QByteArray("-1") << 65535;
    // A leading $ marks hexadecimal: $10000 is 65536, whose low 16 bits are 0.
    QTest::newRow("$10000") << QByteArray("$10000") << 0;
    // 0x6F0B is 28427, which differs from the default 28899, so the row shows that the 0x prefix
    // was really parsed.
    QTest::newRow("0x6F0B") << QByteArray("0x6F0B") << 0x6F0B;
    QTest::newRow("99999999999 not a 32-bit integer") << QByteArray("99999999999") << 28899;
    QTest::newRow("12abc") << QByteArray("12abc") << 28899;
    QTest::newRow("empty") << QByteArray("") << 28899;
}

// Runs once for each row, and also checks that saving writes the reduced port rather than the
// original text.
void TstSettings::netPort()
{
    QFETCH(QByteArray, Text);
    QFETCH(int, Port);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    WriteAll(Path, "[NET]\nNETPort=" + Text + "\n");
    TAppValues App;
    // No row expects 1, so a load that left the port untouched would fail in each of them.
    App.NETPort = 1;
    TIniOpt Opt(App);
    QVERIFY(Opt.LoadFromFile(Path));
    QCOMPARE(int(App.NETPort), Port);
    QVERIFY(Opt.SaveToFile(Path));
    // The fallback of -1 cannot equal a 16-bit port, so a missing key cannot pass as a match.
    QCOMPARE(TIniFile(Path).ReadInteger("NET", "NETPort", -1), Port);
}

// Damage in one line must not affect its neighbours: bad values fall back one by one, good ones
// are still read, and bytes that mean nothing to the program survive the save.
void TstSettings::unreadableValuesGiveDefaults()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    QByteArray Junk;
    // The multiplier 97 is odd, so each run of 256 steps yields every byte value once, including
    // NUL, line breaks, brackets and equals signs.
    for (int I = 0; I < 2000; ++I)
        Junk.append(char((I * 97 + 13) & 0xFF));
    const QByteArray LongKey(100000, 'K');
    // Junk stands both before the first section and after the last one, so the parser has to
    // recover from it and the writer has to reproduce it. The very long key is unknown to the
    // program and must be kept whole.
    const QByteArray File =
        Junk + "\n[Device]\n" + LongKey + "=1\n" +
        "DevId=abc\nIsEletric1=yes\nIsVoltage1=0\nIsVoltage2=" + QByteArray(100000, '7') +
        "\n[Select]\nSelectType=13\n" + "[System]\nLocale=1.5\nLogShow=$1\n" +
        "[Cloud]\nUserName=" + QByteArray("\xFF\xFEname", 6) + "\n" + Junk;
    WriteAll(Path, File);

    TAppValues App;
    App.Device.SetDevId(5);
    TIniOpt Opt(App);
    TIniSys Sys;
    LoadAll(Path, Opt, Sys);
    QCOMPARE(App.Device.DevId(), 0);  // not a number: default
    QCOMPARE(App.IsEletric1, false);  // "yes": default
    QCOMPARE(App.IsVoltage1, false);  // read
    QCOMPARE(App.IsVoltage2, true);   // absurd: default
    QCOMPARE(App.SelectType, 13);     // read
    QCOMPARE(Sys.SystemLocale(), -1); // default
    QCOMPARE(Sys.SystemLogShow(), 1); // "$1" is hexadecimal
    // The name begins with bytes that are not valid UTF-8. Only the ASCII tail is compared, so the
    // test does not depend on how those bytes are decoded.
    QVERIFY(App.UserName.endsWith("name"));

    QVERIFY(SaveAll(Path, Opt, Sys));
    const QByteArray After = ReadAll(Path);
    // DevId=abc becomes DevId=0 on the same line, so the default replaces an unreadable value in
    // the file too, with the bytes before it unchanged.
    QVERIFY(After.startsWith(Junk + "\n[Device]\n" + LongKey + "=1\nDevId=0\n"));
    QVERIFY(After.contains(Junk));
    QVERIFY(After.contains("IsVoltage2=1\n"));
    // Reloading what was written gives the same values.
    TAppValues Again;
    TIniOpt Opt2(Again);
    Opt2.LoadFromFile(Path);
    QCOMPARE(Again.SelectType, 13);
    QCOMPARE(Again.IsVoltage2, true);
    // The decoded name must be stable: saving it and loading it again may not alter it further.
    QCOMPARE(Again.UserName, App.UserName);
}

// A hand-edited file keeps its comments, foreign keys, foreign sections and malformed lines in
// their places. Only the value of a known key changes, here SelectType from 11 to 14.
void TstSettings::otherLinesKept()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    const QByteArray Before = "; settings of the bench PC\r\n"
                              "[Select]\r\n"
                              "SelectType=11\r\n"
                              "Note=do not change\r\n"
                              "\r\n"
                              "[Extra]\r\n"
                              "Anything=1\r\n"
                              "garbage line\r\n";
    WriteAll(Path, Before);
    TAppValues App;
    TIniOpt Opt(App);
    TIniSys Sys;
    LoadAll(Path, Opt, Sys);
    QCOMPARE(App.SelectType, 11);
    App.SelectType = 14;
    QVERIFY(SaveAll(Path, Opt, Sys));
    const QByteArray After = ReadAll(Path);
    QVERIFY2(After.startsWith("; settings of the bench PC\r\n"
                              "[Select]\r\n"
                              "SelectType=14\r\n"
                              "Note=do not change\r\n"
                              "\r\n"
                              "[Extra]\r\n"
                              "Anything=1\r\n"
                              "garbage line\r\n"),
             After.constData());
    // A blank line between sections is \r\n\r\n under CRLF, so two adjacent \n characters would
    // mean that a separator was written with a bare LF.
    QVERIFY(!After.contains("\n\n")); // new lines follow the file's CRLF
    // Existing sections keep their positions, and missing ones are appended in the order in which
    // they are saved.
    QCOMPARE(TIniFile(Path).ReadSections(),
             QStringList({"Select", "Extra", "AT", "Device", "Cloud", "NET", "System"}));
}

// Names match without regard to case, and the spelling found in the file is kept when its value is
// updated.
void TstSettings::caseInsensitiveKeysUpdatedInPlace()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    WriteAll(Path, "[device]\ndevid=3\nISVOLTAGE1=0\n[net]\nnetport=600\n");
    TAppValues App;
    TIniOpt Opt(App);
    Opt.LoadFromFile(Path);
    QCOMPARE(App.Device.DevId(), 3);
    QCOMPARE(App.IsVoltage1, false);
    QCOMPARE(App.NETPort, quint16(600));
    App.Device.SetDevId(4);
    QVERIFY(Opt.SaveToFile(Path));
    const QByteArray After = ReadAll(Path);
    // IsEletric1 lands after ISVOLTAGE1, although a new file has it earlier: keys already present
    // stay where they are, and missing ones are added at the end of their section.
    QVERIFY2(After.startsWith("[device]\ndevid=4\nISVOLTAGE1=0\nIsEletric1=0\n"),
             After.constData());
    QVERIFY(After.contains("[net]\nnetport=600\n"));
    // A count of one shows that no second section was created under the program's own spelling.
    QCOMPARE(After.count("[Device]") + After.count("[device]"), 1);
    QCOMPARE(After.count("NETPort") + After.count("netport"), 1);
}

// Two sets of objects stand for two running programs. Both load before either saves, and a save
// writes all values from memory, so the second replaces the first one's DevId and Locale without
// merging.
void TstSettings::lastInstanceToCloseWins()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    TAppValues A, B;
    TIniOpt OptA(A), OptB(B);
    TIniSys SysA, SysB;
    LoadAll(Path, OptA, SysA);
    LoadAll(Path, OptB, SysB);
    A.Device.SetDevId(1);
    SysA.SetSystemLocale(1033);
    B.Device.SetDevId(2);
    SysB.SetSystemLocale(2052);
    QVERIFY(SaveAll(Path, OptA, SysA));
    QVERIFY(SaveAll(Path, OptB, SysB));
    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadInteger("Device", "DevId", 0), 2);
    QCOMPARE(Ini.ReadInteger("System", "Locale", 0), 2052);
}

void TstSettings::unreadableFile()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    // A directory with the file's name cannot be opened as a file, even by root, whereas removed
    // permissions would not stop root.
    QVERIFY(QDir(Dir.path()).mkdir("Cfg.ini"));
    TAppValues App;
    TIniOpt Opt(App);
    TIniSys Sys;
    QVERIFY(!Opt.LoadFromFile(Path));
    QVERIFY(!Sys.LoadFromFile(Path));
    // A failed load reports false, yet the values are still usable defaults.
    QCOMPARE(App.NETPort, quint16(28899));
    QCOMPARE(Sys.SystemLocale(), -1);
    QString Error;
    QVERIFY(!Opt.SaveToFile(Path, &Error));
    QVERIFY(!Error.isEmpty());
    QVERIFY(!Sys.SaveToFile(Path));
    QVERIFY(QFileInfo(Path).isDir());
}

// A save is all or nothing: when writing fails, the old content stays intact and no partial or
// temporary file remains beside it.
void TstSettings::failedSaveKeepsOldFile()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Cfg.ini");
    const QByteArray Old = "[Select]\nSelectType=12\n";
    WriteAll(Path, Old);
    TAppValues App;
    TIniOpt Opt(App);
    Opt.LoadFromFile(Path);

    // Cap the file size so the write fails part-way, even for root.
    rlimit OldLimit{};
    getrlimit(RLIMIT_FSIZE, &OldLimit);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that SaveToFile can report.
    auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = OldLimit;
    // Only the soft limit is lowered, because an unprivileged process can raise it again up to the
    // hard limit. The complete settings text is well over 64 bytes, so it cannot fit.
    Small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &Small);
    QString Error;
    const bool Ok = Opt.SaveToFile(Path, &Error);
    // Limit and handler are restored before the checks, since a failing QVERIFY returns from the
    // function at once and would leave both in force for later tests.
    setrlimit(RLIMIT_FSIZE, &OldLimit);
    std::signal(SIGXFSZ, OldHandler);

    QVERIFY(!Ok);
    QVERIFY(!Error.isEmpty());
    QCOMPARE(ReadAll(Path), Old);
    // QDir::Hidden makes a leftover temporary file visible even if its name starts with a dot.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Cfg.ini"});
}

// A null INI object leaves the values alone, unlike a missing file, which resets them to defaults.
// The numbers set here differ from the defaults, so a reset would be noticed.
void TstSettings::absentIniDoesNothing()
{
    TAppValues App;
    App.Device.SetDevId(42);
    App.NETPort = 7;
    TIniOpt Opt(App);
    Opt.SetATMaxReSendNum(9);
    Opt.LoadSettings(nullptr);
    Opt.SaveSettings(nullptr);
    QCOMPARE(App.Device.DevId(), 42);
    QCOMPARE(App.NETPort, quint16(7));
    QCOMPARE(Opt.ATMaxReSendNum(), 9);
    TIniSys Sys;
    Sys.SetSystemLocale(5);
    Sys.LoadSettings(nullptr);
    Sys.SaveSettings(nullptr);
    QCOMPARE(Sys.SystemLocale(), 5);
}

// With no file, Restore still succeeds and the built-in values stand. Store then writes them all,
// which fixes the section names, their order and the blank lines between them.
void TstSettings::propStoreFirstRun()
{
    QTemporaryDir Dir;
    TPropStore Store(Dir.filePath("QelIO"));
    QVERIFY(Store.Restore());
    const TPropValues &V = Store.Values();
    QCOMPARE(V.LogWidth, 371);
    QCOMPARE(V.BaudText, QString("9600"));
    QCOMPARE(V.ByteSizeText, QString("_8"));
    QCOMPARE(V.CommNameText, QString());
    QCOMPARE(V.FCText, QString("NFC"));
    QCOMPARE(V.ParityText, QString("None"));
    QCOMPARE(V.StopBitsText, QString("_1"));
    QCOMPARE(V.TimerSendInterval, 10);
    QCOMPARE(V.RefreshInterval, 1000);
    QCOMPARE(TPropStore::StorageName(), QString("QelIO"));
    // Only the last path component is compared, because the directory depends on the environment.
    QCOMPARE(QFileInfo(TPropStore::DefaultLocation().Path).fileName(), QString("QelIO"));

    QVERIFY(Store.Store());
    QCOMPARE(ReadAll(Dir.filePath("QelIO")), QByteArray("[cxGroupBoxLog]\nWidth=371\n\n"
                                                        "[dxBarComboBaud]\nText=9600\n\n"
                                                        "[dxBarComboByteSize]\nText=_8\n\n"
                                                        "[dxBarComboCommName]\nText=\n\n"
                                                        "[dxBarComboFC]\nText=NFC\n\n"
                                                        "[dxBarComboParity]\nText=None\n\n"
                                                        "[dxBarComboStopBits]\nText=_1\n\n"
                                                        "[TimerSend]\nInterval=10\n\n"
                                                        "[tmrRefresh]\nInterval=1000\n"));
}

// The store must bring back each of its values and leave a foreign section and comment at the top
// of the file untouched.
void TstSettings::propStoreRoundTrip()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("QelIO");
    WriteAll(Path, "; kept\n[Other]\nX=1\n");
    {
        TPropStore Store(Path);
        // Values() gives a reference into the store, so the assignments below change what Store()
        // writes without any setter. The reference must not be used after the store is gone.
        TPropValues &V = Store.Values();
        // Zero is an accepted width, whereas propStoreGarbage shows that a negative one is
        // refused.
        V.LogWidth = 0;
        V.BaudText = "115200";
        V.ByteSizeText = "_7";
        V.CommNameText = "/dev/ttyUSB0";
        V.FCText = "FC";
        V.ParityText = "Even";
        V.StopBitsText = "_2";
        V.TimerSendInterval = 37; // set by the send timer itself during the run
        V.RefreshInterval = 2500;
        QVERIFY(Store.Store());
    }
    QVERIFY(ReadAll(Path).startsWith("; kept\n[Other]\nX=1\n"));
    TPropStore Store(Path);
    QVERIFY(Store.Restore());
    const TPropValues &V = Store.Values();
    QCOMPARE(V.LogWidth, 0);
    QCOMPARE(V.BaudText, QString("115200"));
    QCOMPARE(V.ByteSizeText, QString("_7"));
    QCOMPARE(V.CommNameText, QString("/dev/ttyUSB0"));
    QCOMPARE(V.FCText, QString("FC"));
    QCOMPARE(V.ParityText, QString("Even"));
    QCOMPARE(V.StopBitsText, QString("_2"));
    QCOMPARE(V.TimerSendInterval, 37);
    QCOMPARE(V.RefreshInterval, 2500);
}

// Numbers are checked on restoring but texts are not: a width below zero or an interval of zero is
// refused, while any baud text is accepted, even one of 100000 characters for the parity.
void TstSettings::propStoreGarbage()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("QelIO");
    // The length is given explicitly because the data starts with a NUL byte, at which a plain C
    // string would end.
    QByteArray Junk("\x00\x01\xFF\xFE\x80[[[==\r\r", 12);
    WriteAll(Path, Junk +
                       "\n[cxgroupboxlog]\nwidth=-5\n[dxBarComboBaud]\nText=abc\n"
                       "[TimerSend]\nInterval=0\n[tmrRefresh]\nInterval=99999999999\n"
                       "[dxBarComboParity]\nText=" +
                       QByteArray(100000, 'p') + "\n" + Junk);
    TPropStore Store(Path);
    QVERIFY(Store.Restore());
    const TPropValues &V = Store.Values();
    QCOMPARE(V.LogWidth, 371);            // negative width: kept
    QCOMPARE(V.BaudText, QString("abc")); // text is taken as it stands
    QCOMPARE(V.TimerSendInterval, 10);    // 0 ms: kept
    QCOMPARE(V.RefreshInterval, 1000);    // not a 32-bit number: kept
    QCOMPARE(V.ParityText.size(), 100000);
    QCOMPARE(V.StopBitsText, QString("_1"));

    QVERIFY(Store.Store());
    // The refused width of -5 is replaced by 371 on its own line, under the lower-case names found
    // in the file.
    QVERIFY(ReadAll(Path).startsWith(Junk + "\n[cxgroupboxlog]\nwidth=371\n"));

    // The file has to go first, since mkdir fails while something of that name exists. From here
    // on the path is a directory, so both Restore and Store must report failure.
    QVERIFY(QFile::remove(Path));
    QVERIFY(QDir(Dir.path()).mkdir("QelIO"));
    TPropStore Blocked(Path);
    QVERIFY(!Blocked.Restore());
    QCOMPARE(Blocked.Values().RefreshInterval, 1000);
    QVERIFY(!Blocked.Store());
}

// An inactive store skips writing but still returns true, so a true result alone does not prove
// that a file was written. Activating it again makes the next call write.
void TstSettings::propStoreInactiveDoesNotWrite()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("QelIO");
    TPropStore Store(Path);
    Store.SetActive(false);
    Store.Values().LogWidth = 10;
    QVERIFY(Store.Store());
    QVERIFY(!QFile::exists(Path));
    Store.SetActive(true);
    QVERIFY(Store.Store());
    QVERIFY(QFile::exists(Path));
}

// Values can also be reached by a text name, which is the section and the key of the file joined
// by a dot. The list follows the order of the sections in a saved file.
void TstSettings::propStoreByName()
{
    QCOMPARE(TPropStore::PropertyNames(),
             QStringList({"cxGroupBoxLog.Width", "dxBarComboBaud.Text", "dxBarComboByteSize.Text",
                          "dxBarComboCommName.Text", "dxBarComboFC.Text", "dxBarComboParity.Text",
                          "dxBarComboStopBits.Text", "TimerSend.Interval", "tmrRefresh.Interval"}));
    // The braces matter: with QString() in their place, this line would declare a function instead
    // of creating a store.
    TPropStore Store(QString{});
    QCOMPARE(Store.Value("tmrRefresh.Interval"), QVariant(1000));
    QVERIFY(Store.SetValue("TimerSend.Interval", 25));
    QCOMPARE(Store.Values().TimerSendInterval, 25);
    // Text that is no number is refused and the earlier 25 stays, so a failed SetValue changes
    // nothing.
    QVERIFY(!Store.SetValue("TimerSend.Interval", "fast"));
    QCOMPARE(Store.Values().TimerSendInterval, 25);
    QVERIFY(Store.SetValue("dxBarComboCommName.Text", "/dev/ttyS1"));
    QCOMPARE(Store.Value("dxBarComboCommName.Text"), QVariant("/dev/ttyS1"));
    QVERIFY(!Store.SetValue("nothing.Here", 1));
    // An unknown name yields an invalid QVariant, which a caller can tell apart from a stored
    // empty text.
    QVERIFY(!Store.Value("nothing.Here").isValid());
}

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file, where its generated
// code must be compiled along with it.
QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
