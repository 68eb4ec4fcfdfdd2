// The main window: its controls, the start sequence, the per-type layout,
// language switching, the log toggle, what it persists and how it treats
// bad input.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uIniFile.h"
#include "uIniSys.h"
#include "uIoPage.h"
#include "uLanguageRes.h"
#include "uLedWidget.h"
#include "uLogView.h"
#include "uLogicCmdPanel.h"
#include "uWindowRig.h"
#include "uMainApp.h"
#include "uMeter120.h"
#include "uModbusChannel.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uParamGridView.h"
#include "uProFun.h"
#include "uPropStore.h"
#include "uReportParamPanel.h"
#include "uSelect.h"
#include "uThermometer.h"
#include "uToggleSwitch.h"
#include "uWindowRig.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// A private settings folder and one main window over it.
struct TFixture : TWindowRig
{
    // Without a configuration text no Cfg.ini is written here, so the window meets an empty
    // settings folder.
    explicit TFixture(const QByteArray &cfg = QByteArray())
    {
        if (!cfg.isEmpty())
            writeFile(QStringLiteral("Cfg.ini"), cfg);
    }
    // An existing file is replaced. A failed QVERIFY leaves only this helper: the test is marked
    // as failed but its body runs on.
    void writeFile(const QString &name, const QByteArray &data)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

QString CfgValue(const QString &path, const char *section, const char *key)
{
    TIniFile ini(path);
    return ini.ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
}

// Runs the program's message loop until it quits or ms pass.
bool RunLoop(int ms)
{
    // Tells the two ways out apart: the watchdog sets it before it ends the loop, while a program
    // that quits by itself leaves it false. The exit code isn't looked at.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(ms);
    QApplication::exec();
    return !timedOut;
}

// Calls act on the chooser as soon as it is on screen.
void OnChooser(std::function<void(TFrmSelect *)> act)
{
    // Polls every 20 ms because the chooser is modal and the caller is by then inside the message
    // loop. It must be armed before the loop starts, and whatever act refers to has to live until
    // the loop has ended.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto *s = qobject_cast<TFrmSelect *>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so that a click which spins the message loop can't trigger
            // a second round. The timer is deleted later since this code runs from its own signal.
            poll->stop();
            poll->deleteLater();
            act(s);
        }
    });
    poll->start(20);
}

} // namespace

// Tests that use TFixture start with a window already open for one product type. Those that use
// TMainSession run the program's own start sequence against a folder named in the environment,
// because the chooser comes up only in that sequence.
class TstMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. The hook is static and some tests install a lambda
    // that refers to their local list, so it has to be dropped before the next window can report
    // an error through it.
    void init() { TFrmMain::setErrorHook({}); }

    void controlsByName();
    void firstStartShowsChooserAndCloseExits();
    void chooserClosedStoresOnlyWhenAlone_data();
    void chooserClosedStoresOnlyWhenAlone();
    void storedTwoShowsChooserAndChoiceIsApplied();
    void rechooseWritesCfgBeforeStartingAgain();
    void layout_data();
    void layout();
    void languageSwitchRecaptions();
    void oneLanguageAtATime_data();
    void oneLanguageAtATime();
    void logToggle();
    void windowFitsItsScreen();
    void toolbarIconsAreSharp();
    void logHiddenAtStart();
    void pageSwitch();
    void persistsByInstanceCount_data();
    void persistsByInstanceCount();
    void badGridInput_data();
    void badGridInput();
    void tcpsPortEdit_data();
    void tcpsPortEdit();
    void addressDialog_data();
    void addressDialog();
    void addressEdit_data();
    void addressEdit();
    void rawConsoleAndCommands();
};

void TstMainWindow::controlsByName()
{
    // Looking things up by object name is how the other tests find their targets, so a renamed
    // control shows up here first, with its name in the message.
    TFixture f;
    TFrmMain *w = f.open(11);
    const char *const names[] = {"dxBarLargeButton3",
                                 "dxBarLargeButtonUseUdp",
                                 "dxBarLargeButtonUseUart",
                                 "dxBarLargeButtonUartSwitch",
                                 "dxBarLargeButtonQuery",
                                 "dxBarLargeButtonFwUp",
                                 "dxBarLargeButtonCloud",
                                 "dxBarLargeButtonLang",
                                 "dxBarPopupMenuUartParam",
                                 "dxBarPopupMenuSearch",
                                 "dxBarPopupMenuLang",
                                 "dxBarComboCommName",
                                 "dxBarComboBaud",
                                 "dxBarComboParity",
                                 "dxBarComboByteSize",
                                 "dxBarComboStopBits",
                                 "dxBarComboFC",
                                 "dxBarEditSearchWord",
                                 "dxBarEditSearchPort",
                                 "dxBarEditTcpSPort",
                                 "dxBarComboLoIp",
                                 "dxBarButton1",
                                 "cxGroupBox1",
                                 "cxLabel2",
                                 "dxBarButtonUartSearch",
                                 "cxLookupUartSearch",
                                 "cxButtonUDPSearch",
                                 "cxLookupUDPSearch",
                                 "cxTextEditUart",
                                 "cxLabelSearchCount",
                                 "cxLabel7",
                                 "cxButtonlog",
                                 "cxButtonchangepage",
                                 "cxPageControl1",
                                 "cxTabSheet1",
                                 "cxTabSheet2",
                                 "cxLabel3",
                                 "cxLabel1",
                                 "cxLabel6",
                                 "cxLabel5",
                                 "cxLabel4",
                                 "dxToggleSwitch1",
                                 "cxVerticalGridParams",
                                 "cxGroupBoxCondition",
                                 "cxGroupBoxReportParam",
                                 "cxScrollBox1",
                                 "cxScrollBox2",
                                 "cxButtonReset",
                                 "cxButtonRestart",
                                 "cxButtonSet",
                                 "cxButtonRestore",
                                 "cxButtonModbus",
                                 "cxButtonTiming",
                                 "cxLabelDateTime",
                                 "cxBtnWebpage",
                                 "cxCheckBoxCondition",
                                 "cxGroupBoxLog",
                                 "cxRichEditLog",
                                 "cxProgressBar1",
                                 "cxRichEditSend",
                                 "RzToolbar4",
                                 "cxButtonSendHex",
                                 "cxButtonSendAddCRC",
                                 "cxButton1",
                                 "cxButton5",
                                 "pnl1",
                                 "ActionUartOpen",
                                 "ActionUartClose",
                                 "ActionUseUart",
                                 "ActionUseTcp",
                                 "ActionShowLog",
                                 "ActionHideLog",
                                 "actionTab1",
                                 "actionTab2",
                                 "ActionUartSearch",
                                 "ActionUartStop",
                                 "ActionSearch",
                                 "ActionUseCloud",
                                 "AbToggleSwitch16",
                                 "AbLED8",
                                 "Ab120Meter8",
                                 "AbThermometer3"};
    // Searched as QObject so that actions and menus are found as well as widgets.
    for (const char *n : names)
        QVERIFY2(w->findChild<QObject *>(QLatin1String(n)), n);

    // Design state: serial mode, hidden items.
    QCOMPARE(w->size(), QSize(1080, 713));
    // The width of this panel is also the width of the whole window once the log is hidden.
    QCOMPARE(f.find<QWidget>("pnl1")->width(), 709);
    QVERIFY(f.find<QWidget>("cxTextEditUart")->isVisible());
    QVERIFY(!f.find<QWidget>("cxLookupUDPSearch")->isVisible());
    QVERIFY(!f.find<QWidget>("cxButtonUDPSearch")->isVisible());
    // isHidden() asks for the widget's own state, whereas isVisible() is also false when a page or
    // panel above it is hidden. For a control that may lie on the page behind, only the first says
    // that it was hidden itself.
    QVERIFY(f.find<QWidget>("cxButtonModbus")->isHidden());
    QVERIFY(f.find<QWidget>("cxBtnWebpage")->isHidden());
    QVERIFY(f.find<QWidget>("cxGroupBoxCondition")->isHidden());
    QVERIFY(f.find<QWidget>("cxProgressBar1")->isHidden());
    QVERIFY(!f.find<QWidget>("dxBarLargeButtonCloud")->isVisible());
    QVERIFY(f.find<QAction>("ActionUseUart")->isChecked());
    QCOMPARE(f.find<QComboBox>("dxBarComboBaud")->currentText(), QStringLiteral("9600"));
    QCOMPARE(f.find<QComboBox>("dxBarComboBaud")->count(), 14);
    QCOMPARE(f.find<QComboBox>("dxBarComboParity")->currentText(), QStringLiteral("None"));
    // The underscore is part of the item text, in this box and in the one for the stop bits.
    QCOMPARE(f.find<QComboBox>("dxBarComboByteSize")->currentText(), QStringLiteral("_8"));
    QCOMPARE(f.find<QComboBox>("dxBarComboStopBits")->currentText(), QStringLiteral("_1"));
    QCOMPARE(f.find<QLineEdit>("dxBarEditSearchWord")->text(), QStringLiteral("NET-IO"));
    QCOMPARE(f.find<QLineEdit>("dxBarEditSearchPort")->text(), QStringLiteral("48899"));
    QCOMPARE(f.find<QLineEdit>("dxBarEditTcpSPort")->text(), QStringLiteral("28899"));
    QCOMPARE(f.find<QLineEdit>("cxTextEditUart")->text(), QStringLiteral("0"));
    QCOMPARE(f.find<QStackedWidget>("cxPageControl1")->currentIndex(), 0);
}

void TstMainWindow::firstStartShowsChooserAndCloseExits()
{
    QTemporaryDir dir;
    // The folder must be set before LoadSettings(), and the path check below confirms that it was
    // taken up. The variable belongs to the whole process, so it is removed again at the end of
    // the test.
    qputenv("QELIO_CONFIG_DIR", dir.path().toLocal8Bit());
    // Declared after the temporary folder and so destroyed before it: the session never outlives
    // its files.
    TMainSession session;
    session.LoadSettings();
    QCOMPARE(session.CfgPath(), dir.filePath(QStringLiteral("Cfg.ini")));
    session.CreateWindows();
    // Starts as true so that the check fails if the chooser never came up and the callback never
    // ran.
    bool mainVisibleUnderChooser = true;
    OnChooser([&](TFrmSelect *s) {
        mainVisibleUnderChooser = session.MainWindow()->isVisible();
        QTest::mouseClick(s->findChild<QPushButton *>(QStringLiteral("cxButtonClose")),
                          Qt::LeftButton);
    });
    // Only arranges the start; the chooser appears once the message loop below is running. Closing
    // it must end the program without the main window ever having been shown.
    session.ShowMainWindowLater();
    QVERIFY2(RunLoop(10000), "the program did not end");
    QVERIFY(!mainVisibleUnderChooser);
    QVERIFY(!session.MainWindow()->isVisible());
    QCOMPARE(session.MainWindow()->windowTitle(), QStringLiteral("Qel-IO"));
    // The file is read only after this call, when the session has written its settings. Closing
    // the chooser without a choice leaves type 0.
    session.Finish();
    QCOMPARE(CfgValue(dir.filePath(QStringLiteral("Cfg.ini")), "Select", "SelectType"),
             QStringLiteral("0"));
    qunsetenv("QELIO_CONFIG_DIR");
}

void TstMainWindow::chooserClosedStoresOnlyWhenAlone_data()
{
    QTest::addColumn<int>("instances");
    QTest::addColumn<bool>("stored");
    QTest::newRow("alone") << 1 << true;
    QTest::newRow("second copy") << 2 << false;
}

void TstMainWindow::chooserClosedStoresOnlyWhenAlone()
{
    QFETCH(int, instances);
    QFETCH(bool, stored);
    QTemporaryDir dir;
    qputenv("QELIO_CONFIG_DIR", dir.path().toLocal8Bit());
    TMainSession session;
    session.LoadSettings();
    session.CreateWindows();
    // As if counted while the window was created (other copies of this
    // test may run at the same time, so the real count is not used).
    session.Values().InstanceCount = instances;
    // The chooser is closed in both rows; only the instance count set above differs.
    OnChooser([](TFrmSelect *s) {
        QTest::mouseClick(s->findChild<QPushButton *>(QStringLiteral("cxButtonClose")),
                          Qt::LeftButton);
    });
    session.ShowMainWindowLater();
    QVERIFY2(RunLoop(10000), "the program did not end");
    session.Finish();
    // The property file is left only by a copy that runs alone, so a second copy can't overwrite
    // the first one's settings.
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("QelIO"))), stored);
    qunsetenv("QELIO_CONFIG_DIR");
}

void TstMainWindow::storedTwoShowsChooserAndChoiceIsApplied()
{
    QTemporaryDir dir;
    qputenv("QELIO_CONFIG_DIR", dir.path().toLocal8Bit());
    {
        // The inner block closes the file, and so flushes it, before the session reads it.
        QFile f(dir.filePath(QStringLiteral("Cfg.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A voltage flag is stored as well, so that its clearing by the chooser can be seen both
        // in the layout and in the file.
        f.write("[Select]\nSelectType=2\n[Device]\nIsVoltage1=1\n");
    }
    TMainSession session;
    session.LoadSettings();
    session.CreateWindows();
    OnChooser([](TFrmSelect *s) {
        // The fifth entry of the list stands for type 15, as the window title and the stored value
        // below confirm.
        s->findChild<QComboBox *>(QStringLiteral("cbbProductType"))->setCurrentIndex(4);
        QTest::mouseClick(s->findChild<QPushButton *>(QStringLiteral("cxButtonSure")),
                          Qt::LeftButton);
    });
    session.ShowMainWindowLater();
    // Once a type is chosen the window stays open and the loop would run on, so this timer ends
    // it. The chooser is polled every 20 ms and is normally answered well before that.
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    QVERIFY(RunLoop(10000));
    TFrmMain *w = session.MainWindow();
    QVERIFY(w->isVisible());
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("QEL-PX-D3-L V")));
    // The chooser cleared the sensor flags: no analog report groups.
    QVERIFY(w->ReportPanel()->Group(QStringLiteral("cxgrpbxAIReportEnableV"))->isHidden());
    // The window is closed and the session finished before the file is read, so these are the
    // values that the next start would find.
    w->close();
    session.Finish();
    const QString cfg = dir.filePath(QStringLiteral("Cfg.ini"));
    QCOMPARE(CfgValue(cfg, "Select", "SelectType"), QStringLiteral("15"));
    QCOMPARE(CfgValue(cfg, "Device", "IsVoltage1"), QStringLiteral("0"));
    qunsetenv("QELIO_CONFIG_DIR");
}

void TstMainWindow::rechooseWritesCfgBeforeStartingAgain()
{
    QTemporaryDir dir;
    qputenv("QELIO_CONFIG_DIR", dir.path().toLocal8Bit());
    TMainSession session;
    session.LoadSettings();
    // With a product type already set, the window is built for it directly and no chooser has to
    // be answered.
    session.Values().SelectType = 12;
    session.CreateWindows();
    TFrmMain *w = session.MainWindow();
    w->show();
    QString seenByNewInstance;
    // Starts as true, and the text above starts empty, so both checks fail if the start function
    // is never called.
    bool visibleAtStart = true;
    // Takes the place of launching a second process. It records what a new copy would find at that
    // very moment: type 0 must already be on disk, or the new copy would open the old type again,
    // and the old window must be gone.
    w->setStartInstance([&] {
        seenByNewInstance =
            CfgValue(dir.filePath(QStringLiteral("Cfg.ini")), "Select", "SelectType");
        visibleAtStart = w->isVisible();
    });
    QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("dxBarLargeButton3")),
                      Qt::LeftButton);
    QCOMPARE(seenByNewInstance, QStringLiteral("0"));
    QVERIFY(!visibleAtStart);
    // The value in memory has to match, because Finish() comes after this and must not put the old
    // type back.
    QCOMPARE(session.Values().SelectType, 0);
    session.Finish();
    qunsetenv("QELIO_CONFIG_DIR");
}

// In these rows the types whose title ends in L show the WiFi and MAC rows, and those ending in C
// show the APN rows. Two types are listed twice to tell what depends on the type from what depends
// on the sensor flags.
void TstMainWindow::layout_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage"); // IsVoltage1/2
    QTest::addColumn<bool>("current"); // IsEletric1/2
    QTest::addColumn<QString>("title");
    // Grid: APN rows, WiFi/WAN rows, MAC identity row, temperature calibration,
    // voltage calibration, current calibration.
    QTest::addColumn<bool>("apn");
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<bool>("mac");
    QTest::addColumn<bool>("calT");
    QTest::addColumn<bool>("calV");
    QTest::addColumn<bool>("calA");
    // I/O page: outputs 9..16 panel, meter panel, DO-5/DI-5 greyed, voltage
    // meter greyed, current meter greyed, temperature 1 greyed.
    QTest::addColumn<bool>("do9");
    QTest::addColumn<bool>("meters");
    QTest::addColumn<bool>("io5Grey");
    QTest::addColumn<bool>("mVGrey");
    QTest::addColumn<bool>("mEGrey");
    QTest::addColumn<bool>("t1Grey");
    // Report groups: DI, temperature, voltage, current; condition rows.
    QTest::addColumn<bool>("gDI");
    QTest::addColumn<bool>("gTemp");
    QTest::addColumn<bool>("gV");
    QTest::addColumn<bool>("gE");
    QTest::addColumn<int>("conditionRows");

    // clang-format off
    //                                    type  V      E      title       apn    wifi   mac    calT   calV   calA   do9    meters io5Gr  mVGr   mEGr   t1Gr   gDI    gTemp  gV     gE     rows
    QTest::newRow("11")            << 11 << true  << false << "PX-A1-L"  << false << true  << true  << false << false << false << false << true  << false << true  << true  << true  << true  << false << true  << false << 8;
    // Differs from the row above only in the voltage flags, and only the voltage report group goes
    // with them.
    QTest::newRow("11 no sensor")  << 11 << false << false << "PX-A1-L"  << false << true  << true  << false << false << false << false << true  << false << true  << true  << true  << true  << false << false << false << 8;
    QTest::newRow("12")            << 12 << true  << false << "PX-A1-C"  << true  << false << false << false << false << false << false << true  << false << true  << true  << true  << true  << false << true  << false << 8;
    QTest::newRow("13 voltage")    << 13 << true  << false << "PX-B2K-L" << false << true  << true  << true  << true  << false << false << true  << true  << false << true  << false << true  << true  << true  << false << 8;
    // Exchanges voltage for current: the calibration row, the greyed meter and the report group
    // all change sides, and the rest stays as for voltage.
    QTest::newRow("13 current")    << 13 << false << true  << "PX-B2K-L" << false << true  << true  << true  << false << true  << false << true  << true  << true  << false << false << true  << true  << false << true  << 8;
    // Matches type 13 with current sensors except for the title and the network side, where APN
    // rows replace the WiFi and MAC ones.
    QTest::newRow("14 current")    << 14 << false << true  << "PX-B2K-C" << true  << false << false << true  << false << true  << false << true  << true  << true  << false << false << true  << true  << false << true  << 8;
    // This type and the next have outputs 9 to 16 in place of the meters, and no condition rows at
    // all.
    QTest::newRow("15")            << 15 << true  << false << "PX-D3-L"  << false << true  << true  << false << false << false << true  << false << false << true  << true  << true  << false << false << true  << false << 0;
    QTest::newRow("16")            << 16 << false << false << "PX-D3-C"  << true  << false << false << false << false << false << true  << false << false << true  << true  << true  << false << false << false << false << 0;
    // clang-format on
}

void TstMainWindow::layout()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(QString, title);

    TFixture f;
    // Set before the window is opened, because the layout is made from these flags together with
    // the type.
    f.values.IsVoltage1 = f.values.IsVoltage2 = voltage;
    f.values.IsEletric1 = f.values.IsEletric2 = current;
    TFrmMain *w = f.open(type);
    const TParamGrid *g = w->Grid();
    TIoPage *io = w->IoPage();
    TReportParamPanel *rp = w->ReportPanel();

    // The version is read from the running program's own file, so the expected title needs no
    // change when the version does.
    QCOMPARE(w->windowTitle(),
             QStringLiteral("QEL-%1 V%2")
                 .arg(title, GetFileVersionStr(QCoreApplication::applicationFilePath())));
    // QTEST compares with the named data column directly, so most columns need no QFETCH. The
    // cases that need a negated or derived value fetch theirs further down.
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowAPNaddr")), "apn");
    QTEST(g->isVisible(QStringLiteral("cxVerticalGridPCatRowAPN")), "apn");
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowWanIP")), "wifi");
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowwifissid")), "wifi");
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowtcpMonitor")), "wifi");
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowCloudRegister")), "mac");
    QFETCH(bool, mac);
    // The identity row comes in two forms, and exactly one of them is visible: the MAC form or the
    // IMEI form.
    QCOMPARE(g->isVisible(QStringLiteral("cxMultiEditorRowCloudRegisterIMEI")), !mac);
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowtemperatureCalibration")), "calT");
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowCalibrationV1")), "calV");
    QTEST(g->isVisible(QStringLiteral("cxMultiEditorRowCalibrationA2")), "calA");
    // No column for this row: it is hidden for all types in the table.
    QVERIFY(!g->isVisible(QStringLiteral("cxMultiEditorRowDns2")));

    QTEST(!io->Panel(5)->isHidden(), "do9");
    QTEST(!io->Panel(4)->isHidden(), "meters");
    QTEST(!io->Panel(2)->isHidden(), "meters");
    // Channels 5 and 8 are checked as the two ends of the group, and channel 4 just before it must
    // stay active for every type.
    QTEST(io->ToggleSwitch(5)->isGreyed(), "io5Grey");
    QTEST(io->ToggleSwitch(8)->isGreyed(), "io5Grey");
    QTEST(io->Led(5)->isGreyed(), "io5Grey");
    QVERIFY(!io->ToggleSwitch(4)->isGreyed());
    QTEST(io->Meter(1)->isGreyed(), "mVGrey");
    QTEST(io->Meter(5)->isGreyed(), "mEGrey");
    QTEST(io->Thermometer(4)->isGreyed(), "t1Grey");
    // This thermometer is greyed in every row, unlike the one above, which depends on the type.
    QVERIFY(io->Thermometer(3)->isGreyed());

    QTEST(!rp->Group(QStringLiteral("cxgrpbxDIReportEnable"))->isHidden(), "gDI");
    QTEST(!rp->Group(QStringLiteral("cxgrpbxTempReportEnable"))->isHidden(), "gTemp");
    QTEST(!rp->Group(QStringLiteral("cxgrpbxAI2HighestV"))->isHidden(), "gV");
    QTEST(!rp->Group(QStringLiteral("cxgrpbxAIReportEnable"))->isHidden(), "gE");

    QFETCH(int, conditionRows);
    QCOMPARE(w->LogicPanel()->FLogicDictionary().size(), conditionRows);
    // The check box that opens the condition rows is hidden exactly when there are none to open.
    QCOMPARE(!f.find<QWidget>("cxCheckBoxCondition")->isHidden(), conditionRows > 0);
    // The register map follows the rows.
    QVERIFY(g->row(QStringLiteral("cxMultiEditorRowDevname"))->bind);
}

void TstMainWindow::languageSwitchRecaptions()
{
    TFixture f;
    TFrmMain *w = f.open(13);
    auto *query = f.find<QToolButton>("dxBarLargeButtonQuery");
    auto *reset = f.find<QPushButton>("cxButtonReset");
    auto *doLabel = w->ReportPanel()->findChild<QWidget *>(QStringLiteral("cxLabelDOEnable"));
    QVERIFY(doLabel);
    QMenu *menu = f.find<QMenu>("dxBarPopupMenuLang");
    QVERIFY(menu->actions().size() >= 2);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("English"));
    QVERIFY(!menu->actions().first()->icon().isNull());

    // The menu starts with English, which has no index of its own, so the language at index k is
    // the action at k + 1: index 0 is the second entry.
    const int zh = w->FindLanguageIndex(2052);
    QVERIFY(zh >= 0);
    w->LanguageItemClick(menu->actions().at(zh + 1));
    // The choice is stored as a locale number; going back to English stores 0.
    QCOMPARE(f.sys.SystemLocale(), 2052);
    QCOMPARE(query->text(), QStringLiteral("读取参数"));
    // Qt's own buttons and dialogs speak the window's language too.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(reset->text(), GetResStr(resCptcxButtonReset));
    QVERIFY(menu->actions().at(zh + 1)->isChecked());
    // The Chinese captions are kept for the end of the test. They are taken from the grid, a meter
    // and the report panel, each of which has to be told about a switch.
    const QString zhDevName =
        w->Grid()->row(QStringLiteral("cxMultiEditorRowDevname"))->captions.at(0);
    const QString zhMeter = w->IoPage()->Meter(5)->title();
    const QString zhLabel = doLabel->property("text").toString();

    // Switching back is the harder direction: a caption set only once, or only for translated
    // languages, would stay Chinese here.
    w->LanguageItemClick(menu->actions().first());
    QCOMPARE(f.sys.SystemLocale(), 0);
    QCOMPARE(query->text(), BuiltInResStr(resCptActionUartQuery));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QCOMPARE(reset->text(), BuiltInResStr(resCptcxButtonReset));
    QCOMPARE(f.find<QAction>("ActionShowLog")->text(), BuiltInResStr(resCptActionShowLog));
    // This row holds several fields, each with its own caption, so a later one is checked and not
    // just the first.
    QCOMPARE(w->Grid()->row(QStringLiteral("cxMultiEditorRow485Param"))->captions.at(3),
             BuiltInResStr(resCptcxMuti485Stop));
    QCOMPARE(w->Grid()->row(QStringLiteral("cxMultiEditorRowDevname"))->captions.at(0),
             BuiltInResStr(resCptcxMultiDevName));
    QCOMPARE(w->IoPage()->Meter(5)->title(), BuiltInResStr(resCptAb120MeterE1));
    QCOMPARE(w->IoPage()->Thermometer(3)->title(), BuiltInResStr(resCptAbThermometer2));
    QCOMPARE(doLabel->property("text").toString(), BuiltInResStr(rescxLblDoreport));
    // Broken onto two lines before its bracket where the column is narrow.
    QCOMPARE(w->LogicPanel()
                 ->findChild<QWidget *>(QStringLiteral("cxLabelThreshold"))
                 ->property("text")
                 .toString()
                 .remove(QLatin1Char('\n')),
             BuiltInResStr(resCptThreshold));
    // Without these, the comparisons above would also pass if the Chinese captions had been
    // English all along.
    QVERIFY(zhDevName != BuiltInResStr(resCptcxMultiDevName));
    QVERIFY(zhMeter != BuiltInResStr(resCptAb120MeterE1));
    QVERIFY(zhLabel != BuiltInResStr(rescxLblDoreport));
    QCOMPARE(f.find<QToolButton>("dxBarLargeButtonLang")->toolTip(),
             QStringLiteral("English (Original translation)"));
}

void TstMainWindow::oneLanguageAtATime_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("en") << true;
    QTest::newRow("zh") << false;
}

// What the window shows besides the catalogue's captions speaks the chosen
// language: the scan button while scanning, the auto-refresh state, the
// identity-packet category, the timed-report radios, the condition query
// button and the engine's log.
void TstMainWindow::oneLanguageAtATime()
{
    // Both rows go through the menu, English included, so neither relies on the language a new
    // window happens to start with.
    QFETCH(bool, english);
    TFixture f;
    TFrmMain *w = f.open(13);
    QMenu *menu = f.find<QMenu>("dxBarPopupMenuLang");
    w->LanguageItemClick(english ? menu->actions().first()
                                 : menu->actions().at(w->FindLanguageIndex(2052) + 1));
    // Gives the text for the language of this row. Called with its arguments swapped, it gives the
    // other language's text, which the last check uses.
    auto pick = [english](const char *en, const char *zh) {
        return QString::fromUtf8(english ? en : zh);
    };

    f.find<QAction>("ActionUartSearch")->trigger(); // the port is closed: refused, logged
    // The caption is read after the action was triggered, since the text belongs to the scanning
    // state and not to the button's design.
    QCOMPARE(f.find<QAction>("ActionUartStop")->text(), pick("Stop", "停止"));
    TToggleSwitch *refresh = w->IoPage()->RefreshSwitch();
    QCOMPARE(refresh->stateOffText(), pick("off", "关"));
    QCOMPARE(refresh->stateOnText(), pick("on", "开"));
    QCOMPARE(w->Grid()->row(QStringLiteral("cxVerticalGridPCatRowRegister"))->captions.at(0),
             pick("Identity Packet", "注册包"));
    // Object names are matched with their case, so the differing spellings here are needed as they
    // are.
    for (const char *radio : {"rbOntime", "rbontimeAI1", "rbOntimeAI2"}) {
        auto *r = w->ReportPanel()->findChild<QAbstractButton *>(QLatin1String(radio));
        QVERIFY2(r, radio);
        QCOMPARE(r->text(), pick("timed reporting", "定时上报"));
    }
    QCOMPARE(f.find<QPushButton>("cxButton2")->text(),
             pick("Query Logic Commands", "查询逻辑指令"));

    // A read with the port closed: the engine's warning in the window's language.
    w->LogView()->clear();
    // The log was emptied just before, because the refused scan had already written to it and
    // could have satisfied the check.
    f.find<QToolButton>("dxBarLargeButtonQuery")->click();
    // Waits, since the warning may come from the engine after the click has returned.
    QTRY_VERIFY(f.log().contains(pick("Serial port not open", "串口未打开")));
    // The arguments are swapped on purpose: in the English row this looks for the Chinese warning,
    // which must not appear beside the English one.
    QCOMPARE(f.log().contains(pick("串口未打开", "Serial port not open")), false);
}

void TstMainWindow::logToggle()
{
    TFixture f;
    TFrmMain *w = f.open(11);
    auto *button = f.find<QToolButton>("cxButtonlog");
    QCOMPARE(w->width(), 1080);
    // The button carries the action for the state the window is in: the show action while the log
    // is visible, the hide action while it is hidden. The tool bar text follows from that.
    QCOMPARE(button->defaultAction(), f.find<QAction>("ActionShowLog"));

    button->click();
    QCOMPARE(w->width(), 709);
    // The width taken away is remembered, 1080 - 709 = 371, so that showing the log again can
    // restore the full width.
    QCOMPARE(w->ALogWidth(), 371);
    QVERIFY(f.find<QWidget>("cxGroupBoxLog")->isHidden());
    // The stored value works the other way round from its name: 1 means the log is hidden and 0
    // that it is shown.
    QCOMPARE(f.sys.SystemLogShow(), 1);
    QCOMPARE(button->defaultAction(), f.find<QAction>("ActionHideLog"));

    button->click();
    QCOMPARE(w->width(), 1080);
    QVERIFY(!f.find<QWidget>("cxGroupBoxLog")->isHidden());
    QCOMPARE(f.sys.SystemLogShow(), 0);
    QCOMPARE(button->defaultAction(), f.find<QAction>("ActionShowLog"));
}

// On any screen the window's top-left and its toolbar are on the screen;
// where the screen is smaller than the window the content scrolls and all
// of it can be reached. (Run once more at twice the scale on a screen that
// cannot hold the window.)
void TstMainWindow::windowFitsItsScreen()
{
    TFixture f;
    TFrmMain *w = f.open(13);
    // The frame around the window has its final geometry only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect room = w->screen()->availableGeometry();
    // The order matters: the window opens with the log shown and the second round clicks the
    // button once to hide it.
    for (const bool logShown : {true, false}) {
        if (!logShown)
            f.find<QToolButton>("cxButtonlog")->click();
        // The frame includes the title bar, which the user needs in order to move the window, so
        // it is measured in place of the client area.
        const QRect frame = w->frameGeometry();
        QVERIFY2(room.contains(frame.topLeft()), qPrintable(QStringLiteral("%1,%2 in %3x%4")
                                                               .arg(frame.x())
                                                               .arg(frame.y())
                                                               .arg(room.width())
                                                               .arg(room.height())));
        QVERIFY2(frame.width() <= room.width() && frame.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(room.width())
                                .arg(room.height())));
        auto *bar = f.find<QToolBar>("dxBarManager1Bar1");
        const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QVERIFY(room.contains(barOnScreen.topLeft()));
        QVERIFY(bar->isVisible());

        // The whole design size is there, in view or a scroll away.
        auto *scroll = f.find<QScrollArea>("FrmMainScroll");
        QVERIFY(scroll);
        QWidget *content = scroll->widget();
        const int designWidth = logShown ? 1080 : 709;
        // The content never gets narrower than the design width and otherwise fills the viewport.
        // It may take a moment to settle after the log was toggled, hence the wait.
        QTRY_COMPARE(content->width(), qMax(designWidth, scroll->viewport()->width()));
        // One dimension that is too small is enough. Scrolling must be possible in exactly that
        // case, so a window that fits must not show a needless scroll range.
        const bool cut = w->width() < designWidth || w->height() < 713;
        QCOMPARE(scroll->horizontalScrollBar()->maximum() > 0 ||
                     scroll->verticalScrollBar()->maximum() > 0,
                 cut);
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The control that ends at the bottom right depends on whether the log is shown. With both
        // bars at their ends its last pixel must lie in view, which shows that nothing is out of
        // reach.
        QWidget *corner = logShown ? f.find<QWidget>("cxGroupBoxLog") : f.find<QWidget>("pnl1");
        const QPoint end = corner->mapTo(scroll->viewport(),
                                         QPoint(corner->width() - 1, corner->height() - 1));
        QVERIFY(scroll->viewport()->rect().contains(end));
        // Scrolled back so that the second round starts from the same position.
        scroll->horizontalScrollBar()->setValue(0);
        scroll->verticalScrollBar()->setValue(0);
    }
}

// Every toolbar button has a picture, drawn at the pixel ratio asked for
// (not a small one blown up) and filling its slot.
void TstMainWindow::toolbarIconsAreSharp()
{
    TFixture f;
    f.open(11);
    auto *bar = f.find<QToolBar>("dxBarManager1Bar1");
    QStringList names;
    // Goes through the buttons found in the bar, hidden ones included, so a new button is covered
    // without being listed here.
    for (QToolButton *b : bar->findChildren<QToolButton *>()) {
        if (!b->objectName().startsWith(QLatin1String("dxBar")))
            continue; // the bar's own extension button
        names << b->objectName();
        const QIcon icon = b->icon();
        QVERIFY2(!icon.isNull(), qPrintable(b->objectName()));
        for (const qreal ratio : {1.0, 2.0}) {
            // QIcon doesn't enlarge a bitmap beyond its own size, so an icon with only a small
            // picture comes back smaller than asked for. At ratio 2 a 32 pixel slot must give 64
            // pixels.
            const QImage img = icon.pixmap(b->iconSize(), ratio).toImage();
            QVERIFY2(img.size() == b->iconSize() * ratio,
                     qPrintable(QStringLiteral("%1 at %2: %3x%4")
                                    .arg(b->objectName())
                                    .arg(ratio)
                                    .arg(img.width())
                                    .arg(img.height())));
            // Drawn over at least three quarters of the slot's width or height.
            int left = img.width(), right = -1, top = img.height(), bottom = -1;
            // Finds the box around every pixel that isn't fully transparent. The starting values
            // are inverted, so an empty picture ends with a negative extent and is rejected below.
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) > 0) {
                        left = qMin(left, x);
                        right = qMax(right, x);
                        top = qMin(top, y);
                        bottom = qMax(bottom, y);
                    }
            // The larger side counts, so a wide, flat picture is accepted. In a 64 pixel image at
            // least 48 are needed: columns 8 to 55 are 47 + 1 = 48 and just pass.
            QVERIFY2(qMax(right - left, bottom - top) + 1 >= img.width() * 3 / 4,
                     qPrintable(b->objectName()));
        }
    }
    // Confirms that the loop really met buttons. The first of these isn't visible in the design
    // state, so hidden ones were looked at too.
    QVERIFY(names.contains(QStringLiteral("dxBarLargeButtonCloud")));
    QVERIFY(names.contains(QStringLiteral("dxBarLargeButtonUseUdp")));
}

void TstMainWindow::logHiddenAtStart()
{
    TFixture f;
    // Has to be set before the window is opened, since the stored state decides its first layout.
    f.sys.SetSystemLogShow(1);
    TFrmMain *w = f.open(15);
    QCOMPARE(w->width(), 709);
    QVERIFY(f.find<QWidget>("cxGroupBoxLog")->isHidden());
    f.find<QToolButton>("cxButtonlog")->click();
    // The full width must come back even though this window has never been that wide on screen.
    QCOMPARE(w->width(), 1080);
}

void TstMainWindow::pageSwitch()
{
    TFixture f;
    f.open(11);
    auto *pages = f.find<QStackedWidget>("cxPageControl1");
    auto *button = f.find<QToolButton>("cxButtonchangepage");
    button->click();
    QCOMPARE(pages->currentIndex(), 1);
    // The button always offers the way to the other page, so its action changes together with the
    // page.
    QCOMPARE(button->defaultAction(), f.find<QAction>("actionTab1"));
    button->click();
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(button->defaultAction(), f.find<QAction>("actionTab2"));

    auto *condition = f.find<QCheckBox>("cxCheckBoxCondition");
    // Brings the second page to the front first: isVisible() can only be true for a widget whose
    // page is showing.
    button->click();
    condition->click();
    QVERIFY(f.find<QWidget>("cxGroupBoxCondition")->isVisible());
    condition->click();
    QVERIFY(!f.find<QWidget>("cxGroupBoxCondition")->isVisible());
}

void TstMainWindow::persistsByInstanceCount_data()
{
    QTest::addColumn<int>("instances");
    QTest::addColumn<bool>("persists");
    QTest::newRow("alone") << 1 << true;
    QTest::newRow("second copy") << 2 << false;
    // A count of 0 means that the number of copies isn't known. Such a copy doesn't write, just as
    // if another one were running.
    QTest::newRow("process list unreadable") << 0 << false;
}

void TstMainWindow::persistsByInstanceCount()
{
    QFETCH(int, instances);
    QFETCH(bool, persists);
    TFixture f;
    TFrmMain *w = f.open(11);
    QCOMPARE(f.values.InstanceCount, 1); // this test is the only copy running
    // Set after opening, when the count has been taken, and before closing, when it is used.
    f.values.InstanceCount = instances;
    // Opening the window may have left this file behind. Once removed, its presence at the end
    // shows that closing wrote it.
    QFile::remove(f.dir.filePath(QStringLiteral("Language.ini")));
    f.find<QComboBox>("dxBarComboBaud")->setCurrentText(QStringLiteral("19200"));
    f.find<QComboBox>("dxBarComboCommName")->setCurrentText(QStringLiteral("/dev/ttyUSB7"));
    w->close();
    // The window is destroyed as well as closed before the folder is inspected, so whatever either
    // step writes is there.
    f.w.reset();

    QCOMPARE(QFile::exists(f.dir.filePath(QStringLiteral("Language.ini"))), persists);
    const QString store = f.dir.filePath(QStringLiteral("QelIO"));
    QCOMPARE(QFile::exists(store), persists);
    if (persists) {
        TPropStore p(store);
        QVERIFY(p.Restore());
        QCOMPARE(p.Values().BaudText, QStringLiteral("19200"));
        QCOMPARE(p.Values().CommNameText, QStringLiteral("/dev/ttyUSB7"));
        // The width of the log is stored although it was never toggled in this test.
        QCOMPARE(p.Values().LogWidth, 371);

        // The next window starts with them.
        TAppValues v;
        // Fresh value objects are used, so the two texts can only come from the files that the
        // first window left.
        v.SelectType = 11;
        TIniSys s;
        TFrmMain again(v, s);
        QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("dxBarComboBaud"))->currentText(),
                 QStringLiteral("19200"));
        QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("dxBarComboCommName"))->currentText(),
                 QStringLiteral("/dev/ttyUSB7"));
    }
}

void TstMainWindow::badGridInput_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("warned");
    // clang-format off
    QTest::newRow("ip ok")          << "cxMultiEditorRowWanIP"    << "192.168.1.77" << true  << false;
    QTest::newRow("ip text")        << "cxMultiEditorRowWanIP"    << "abc"          << false << true;
    QTest::newRow("ip empty")       << "cxMultiEditorRowWanIP"    << ""             << false << true;
    QTest::newRow("ip three parts") << "cxMultiEditorRowWanIP"    << "192.168.1"    << false << true;
    QTest::newRow("port text")      << "cxMultiEditorRowtcpcPort" << "8o80"         << false << true;
    QTest::newRow("port empty")     << "cxMultiEditorRowtcpcPort" << ""             << false << true;
    // The number is well formed but beyond the port range: nothing is sent, and neither of the two
    // messages about malformed input appears.
    QTest::newRow("port too big")   << "cxMultiEditorRowtcpcPort" << "70000"        << false << false;
    // clang-format on
}

void TstMainWindow::badGridInput()
{
    QFETCH(QString, row);
    QFETCH(QString, value);
    QFETCH(bool, sent);
    QFETCH(bool, warned);
    TFixture f;
    TFrmMain *w = f.open(11);
    TWindowFakeChannel fake;
    // The engine keeps using this local object, so the real channel is put back before the test
    // returns.
    w->Engine()->setSerialChannel(&fake);
    // A usable address is set so that an unsent frame is due to the value typed and not to the
    // address.
    f.values.Device.SetDevId(1);
    QStringList errors;
    TFrmMain::setErrorHook([&](const QString &m) { errors << m; });

    // Raises the grid's signal directly, as if the user had finished editing field 0 of the row,
    // which skips the cell editor and tests the window's own handling.
    Q_EMIT static_cast<TParamGridView *>(f.find<QWidget>("cxVerticalGridParams"))
        ->editValueChanged(row, 0, value);
    QCOMPARE(!fake.Frames.isEmpty(), sent);
    const QString log = f.log();
    // The window speaks English here.
    QCOMPARE(log.contains(QStringLiteral("The characters entered are not valid!")) ||
                 log.contains(QStringLiteral("Wrong data format, please enter it again!")),
             warned);
    // Bad input is answered in the log and must not reach the error handler, whether it was sent
    // or not.
    QVERIFY(errors.isEmpty());
    w->Engine()->setSerialChannel(w->MyComm());
}

void TstMainWindow::tcpsPortEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("netPort");
    QTest::addColumn<bool>("warned");
    QTest::newRow("502") << "502" << 502 << false;
    QTest::newRow("65535") << "65535" << 65535 << false;
    // Each keystroke counts: the last good value stays.
    QTest::newRow("70000") << "70000" << 7000 << true;
    QTest::newRow("letters refused") << "ab" << 28899 << false;
    // The digits arrive one at a time: 9, 99, 999 and 9999 are valid ports, 99999 is above 65535
    // and is refused, and so is everything after it. The port therefore stays at 9999.
    QTest::newRow("99999999999") << "99999999999" << 9999 << true;
}

void TstMainWindow::tcpsPortEdit()
{
    QFETCH(QString, typed);
    QFETCH(int, netPort);
    QFETCH(bool, warned);
    TFixture f;
    f.open(11);
    auto *edit = f.find<QLineEdit>("dxBarEditTcpSPort");
    // Emptying the field must leave the port alone: the row with letters expects the default 28899
    // afterwards, and no warning.
    edit->clear();
    // Typed key by key so that each intermediate text is handled, and so that the field can refuse
    // letters, which setText() would let through.
    QTest::keyClicks(edit, typed);
    QCOMPARE(int(f.values.NETPort), netPort);
    QCOMPARE(f.log().contains(QStringLiteral("TCPS")), warned);
}

void TstMainWindow::addressDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sent");
    QTest::newRow("12") << "12" << true;
    QTest::newRow("empty") << "" << false;
    // The first value above the accepted range of 1 to 253; the row for 0 lies just below it.
    QTest::newRow("254") << "254" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1000") << "1000" << false;
    QTest::newRow("text") << "ab" << false;
}

void TstMainWindow::addressDialog()
{
    QFETCH(QString, answer);
    QFETCH(bool, sent);
    TFixture f;
    TFrmMain *w = f.open(11);
    TWindowFakeChannel fake;
    w->Engine()->setSerialChannel(&fake);
    // The device's present address, 3, is the one the command goes to, so it is the first byte of
    // the expected frame. The new address 12 is its last byte, 0C. In between are function 06, a
    // single register write, and register 00B1.
    f.values.Device.SetDevId(3);
    QStringList errors;
    TFrmMain::setErrorHook([&](const QString &m) { errors << m; });
    // Stands in for the input dialog, which would block the test. Returning true means that the
    // user confirmed, even with an empty text.
    w->setAskNewAddress([&](QString &text) {
        text = answer;
        return true;
    });
    w->cxButtonModbusClick();
    // The address change goes out from the next tick of the send timer.
    if (sent)
        QTRY_COMPARE_WITH_TIMEOUT(fake.Frames.value(0), QByteArray::fromHex("030600B1000C"), 2000);
    else
        QTest::qWait(200);
    // For a refused answer the wait above covers several chances to send, so an empty list means
    // that nothing was queued.
    QCOMPARE(!fake.Frames.isEmpty(), sent);
    // A refusal has to be reported in one of two ways: a range message in the log or an error
    // passed to the hook, which may be how text that isn't a number ends up.
    if (!sent)
        QVERIFY(f.log().contains(QStringLiteral("1-253")) || !errors.isEmpty());
    QVERIFY(w->isVisible()); // still running after an error box
    w->Engine()->setSerialChannel(w->MyComm());
}

void TstMainWindow::addressEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("devId");
    QTest::addColumn<bool>("warned");
    QTest::newRow("9") << "9" << 9 << false;
    QTest::newRow("253") << "253" << 253 << false;
    // A number outside the range is still stored as typed and a warning is logged; the field isn't
    // put back to its old value.
    QTest::newRow("300") << "300" << 300 << true;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("-5") << "-5" << -5 << true;
    // Not a number: no address, and no range warning.
    QTest::newRow("12a") << "12a" << 0 << false;
    QTest::newRow("blank") << " " << 0 << false;
}

void TstMainWindow::addressEdit()
{
    QFETCH(QString, typed);
    QFETCH(int, devId);
    QFETCH(bool, warned);
    TFixture f;
    TFrmMain *w = f.open(11);
    // Emptied so that only a message caused by this input can be found.
    w->LogView()->clear();
    // The whole text arrives as a single change, unlike in the port test, so no intermediate
    // number such as 30 or 3 is handled on the way to 300.
    f.find<QLineEdit>("cxTextEditUart")->setText(typed);
    QCOMPARE(f.values.Device.DevId(), devId);
    QCOMPARE(f.log().contains(QStringLiteral("The number entered is out of range (1-253)!")), warned);

    // Nothing goes out to a bad address.
    TWindowFakeChannel fake;
    w->Engine()->setSerialChannel(&fake);
    f.find<QToolButton>("dxBarLargeButtonQuery")->click();
    QCOMPARE(fake.Frames.isEmpty(), devId == 0);
    // A query can leave further requests waiting. They are dropped before the real channel
    // returns, so that none of them goes out on it.
    w->Engine()->EmptyQueue();
    w->Engine()->setSerialChannel(w->MyComm());
}

void TstMainWindow::rawConsoleAndCommands()
{
    TFixture f;
    TFrmMain *w = f.open(11);
    TWindowFakeChannel fake;
    w->Engine()->setSerialChannel(&fake);
    f.values.Device.SetDevId(1);

    // Spaces between the bytes are for the reader only; the frames compared below hold just the
    // six bytes.
    f.find<QPlainTextEdit>("cxRichEditSend")->setPlainText(QStringLiteral("01 03 00 00 00 0A"));
    f.find<QPushButton>("cxButtonSendAddCRC")->click();
    // The checksum follows the data with its low byte first, as Modbus RTU has it: C5 CD for these
    // six bytes. value() gives an empty array when no such frame exists, so the test fails without
    // a crash.
    QCOMPARE(fake.Frames.value(0), QByteArray::fromHex("01030000000AC5CD"));
    f.find<QPushButton>("cxButtonSendHex")->click();
    // The same text goes out unchanged, without a checksum. The frames collect in order, so each
    // button's frame has the next index.
    QCOMPARE(fake.Frames.value(1), QByteArray::fromHex("01030000000A"));

    f.find<QPushButton>("cxButtonRestart")->click();
    // Function 06 writes the value 1 to register 00B3 of device 1. This frame is compared without
    // a checksum, unlike the first one typed by hand.
    QCOMPARE(fake.Frames.value(2), QByteArray::fromHex("010600B30001"));
    w->Engine()->EmptyQueue();

    // One button empties both the log and the input box.
    f.find<QPushButton>("cxButton5")->click();
    QCOMPARE(w->LogView()->lineCount(), 0);
    QVERIFY(f.find<QPlainTextEdit>("cxRichEditSend")->toPlainText().isEmpty());
    w->Engine()->setSerialChannel(w->MyComm());
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
