// The main window's life cycle (creation, show, close, destruction), the
// binding of its controls to the engine's models and the event handlers.

#include "uMain.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uConnectionController.h"
#include "uDeviceCommandBar.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uIniFile.h"
#include "uIniSys.h"
#include "uIoPage.h"
#include "uLedWidget.h"
#include "uLogPanel.h"
#include "uLogView.h"
#include "uLogicCmdPanel.h"
#include "uMeter120.h"
#include "uModbusEngine.h"
#include "uNamedControls.h"
#include "uNetDeviceModel.h"
#include "uNetSearch.h"
#include "uParamGrid.h"
#include "uProFun.h"
#include "uPropStore.h"
#include "uPublic.h"
#include "uRawConsole.h"
#include "uRegisterMap.h"
#include "uReportParamPanel.h"
#include "uRichEditCtrl.h"
#include "uSerialSearch.h"
#include "uSelect.h"
#include "uThermometer.h"
#include "uToggleSwitch.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>

#include <exception>

namespace {

// Title names by type, 11..16.
const char *const TitleNames[] = {"PX-A1-L",  "PX-A1-C", "PX-B2K-L",
                                  "PX-B2K-C", "PX-D3-L", "PX-D3-C"};

// The hook is a function-local static, built on the first call and shared by every main window.
// The reference returned lets setErrorHook assign to the same object that ShowUnhandledError
// reads.
std::function<void(const QString &)> &ErrorHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

} // namespace

// Passing an empty function brings the message box back, since ShowUnhandledError tests the hook
// before calling it.
void TFrmMain::setErrorHook(std::function<void(const QString &)> hook)
{
    ErrorHook() = std::move(hook);
}

TFrmMain::TFrmMain(TAppValues &values, TIniSys &sys, QWidget *parent)
    : QMainWindow(parent), FValues(values), FSys(sys),
      FPropStore(std::make_unique<TPropStore>(TPropStore::DefaultLocation().Path))
{
    InitLanguageResources();
    // The controls are built with their built-in captions and get the chosen
    // language before the window shows. Without font merging meanwhile, the
    // sizes taken on the way load no fallback font for texts that are then
    // replaced; the font change at the end measures again what stays.
    QFont building = font();
    building.setStyleStrategy(QFont::NoFontMerging);
    setFont(building);
    // The log view is there before the engine that writes into it.
    FLogPanel = new TLogPanel(this, Guarded());
    FContext = std::make_unique<TEngineContext>(FValues, FLogPanel->View());
    // The design width moves by the width the signal carries: with a log area of 371, hiding it
    // takes 1080 down to 709 and showing it adds the 371 again.
    connect(FLogPanel, &TLogPanel::areaToggled, this, [this](bool shown, int width) {
        SetDesignWidth(FDesignWidth + (shown ? width : -width));
        FSys.SetSystemLogShow(shown ? 0 : 1);
    });
    FLocalizer = new TLocalizer(this);
    FLocalizer->AddListener(this);

    // This comes before the restoring below, which already reaches into the connection controller,
    // the scroll area and the toolbar; all of these are null until the controls exist.
    BuildControls();
    // The stored values are in the controls before the creation handler runs.
    FPropStore->Restore();
    RestoreStoredValues();
    FormCreate();
    // A default-constructed QFont has no attributes set, so the window goes back to the inherited
    // application font and the no-merging strategy ends here.
    setFont(QFont());
}

TFrmMain::~TFrmMain()
{
    // Runs first because it copies the current widths, connection settings and engine intervals
    // into the store's values, which Store() below then works on.
    FormDestroy();
    // After the destruction handler: the store writes when it is active,
    // which only an instance that was alone at start is, closed or not.
    FPropStore->SetActive(FValues.InstanceCount == 1);
    FPropStore->Store();
    if (FLocalizer)
        FLocalizer->RemoveListener(this);
}

TModbusEngine *TFrmMain::Engine() const
{
    return FContext ? &FContext->Engine() : nullptr;
}

TParamGrid *TFrmMain::Grid() const
{
    return FContext ? &FContext->Grid() : nullptr;
}

TDeviceView *TFrmMain::View() const
{
    return FContext ? &FContext->View() : nullptr;
}

TRegisterMap *TFrmMain::RegisterMap() const
{
    return FContext ? &FContext->Map() : nullptr;
}

TRichEditCtrl *TFrmMain::LogCtrl() const
{
    return FContext ? FContext->Log() : nullptr;
}

TLogView *TFrmMain::LogView() const
{
    return FLogPanel->View();
}

int TFrmMain::ALogWidth() const
{
    return FLogPanel->ALogWidth();
}

TCommCtrl *TFrmMain::MyComm() const
{
    return FConnection->Comm();
}

TPortWatcher *TFrmMain::PortWatcher() const
{
    return FConnection->PortWatcher();
}

TTcpChannel *TFrmMain::ClientSocket() const
{
    return FNetSearch->Channel();
}

TUdpTrx *TFrmMain::UdpTrx() const
{
    return FNetSearch->UdpTrx();
}

QStandardItemModel *TFrmMain::NetDeviceList() const
{
    return FNetSearch->Devices();
}

void TFrmMain::setOpenUrl(std::function<bool(const QUrl &)> open)
{
    FNetSearch->setOpenUrl(std::move(open));
}

void TFrmMain::UdpNewDev(TDevice *ADev)
{
    FNetSearch->UdpNewDev(ADev);
}

void TFrmMain::setSelectForm(TFrmSelect *form)
{
    FFrmSelect = form;
}

// ---------------------------------------------------------------------------
// Stored values

void TFrmMain::RestoreStoredValues()
{
    // The stored log width is clamped to 120..1200 before use: 50 becomes 120 and gives a design
    // width of 709 + 120 = 829, while 2000 becomes 1200 and gives 1909.
    const TPropValues &p = FPropStore->Values();
    FConnection->Restore(p);
    const int logWidth = qBound(120, p.LogWidth, 1200);
    FLogPanel->setWidth(logWidth);
    SetDesignWidth(cLeftPanelWidth + logWidth);
}

// The counterpart of RestoreStoredValues and of the interval lines in FormCreate. It only fills
// the store's values in memory; the destructor calls Store() later. The engine intervals can be
// read only while the context exists, so FormDestroy calls this before it releases the context.
void TFrmMain::CaptureStoredValues()
{
    TPropValues &p = FPropStore->Values();
    p.LogWidth = FLogPanel->Width();
    FConnection->Capture(p);
    if (FContext) {
        p.TimerSendInterval = FContext->Engine().sendInterval();
        p.RefreshInterval = FContext->Engine().refreshInterval();
    }
}

// ---------------------------------------------------------------------------
// Creation

void TFrmMain::FormCreate()
{
    // From here on the order matters: the engine gets its intervals first, then the controllers
    // and panels are attached to it, then the view's signals are bound. The language is chosen
    // near the end, when the controls and tools that show text have been built.
    FValues.TimeoutCount = 0;

    FValues.Line.SetCommState(csModbus);
    FNetSearch->ShowChooser(false);

    TRichEditCtrl &log = *FContext->Log();
    log.setHeadFilter({htLineType, htWhois, htTime});
    log.setMsgFontSize(12);
    log.setDataHexAscType(haHex);

    TModbusEngine &engine = FContext->Engine();
    // The engine gets a function rather than a locale value, so each call returns the language
    // active at that moment, also after the user has switched it.
    engine.setLanguageProvider([this] { return FLocalizer->ActiveLocale(); });
    engine.setSendInterval(FPropStore->Values().TimerSendInterval);
    engine.setRefreshInterval(FPropStore->Values().RefreshInterval);
    // Serial mode at start.
    TLogView *logView = FLogPanel->View();
    FConnection->Attach(*FContext, logView);
    FSerialSearch->Attach(engine, FContext->View(), MyComm()->LogCtrl());
    // The two searches are alternatives: a change of mode shows one and hides the other, so both
    // calls must stay together.
    connect(FConnection, &TConnectionController::modeChanged, this, [this](bool network) {
        FSerialSearch->ShowMode(!network);
        FNetSearch->ShowMode(network);
    });
    connect(FConnection, &TConnectionController::serialOpened, FSerialSearch,
            &TSerialSearch::ChooseTypedAddress);
    connect(&engine, &TModbusEngine::unhandledError, this, &TFrmMain::ShowUnhandledError);
    FLogicPanel->Wire(engine, FValues, &log, MyComm()->LogCtrl());
    FReportPanel->Wire(engine, FValues, &log);
    FNetSearch->Attach(*FContext, logView);
    FConsole->Attach(engine, *logView);
    FCommands->Attach(engine);
    // One count label for the list of the mode shown.
    connect(FSerialSearch, &TSerialSearch::deviceCountChanged, cxLabel7,
            qOverload<int>(&QLabel::setNum));
    connect(FNetSearch, &TNetSearch::deviceCountChanged, cxLabel7,
            qOverload<int>(&QLabel::setNum));
    BindModels();
    BuildWorkbenchTools();

    const TSettingsLocation cfg = CfgIniLocation();
    if (cfg.Fallback)
        log.AddHint(QStringLiteral("%s is not writable; settings are kept in %s"),
                          {cfg.PreferredPath, cfg.Path});

    BuildLanguageMenu();
    // A locale of -1 stands for no stored choice, and the system's default language is taken
    // instead.
    int locale = FSys.SystemLocale();
    if (locale == -1)
        locale = TLocalizer::SystemDefaultLocaleId();
    SelectLanguageByLocale(locale);

    // Counts the processes that carry this executable's file name. The result is kept for the
    // whole run: FormClose and the destructor compare it with 1 to decide whether this instance
    // may write its language file and properties.
    FValues.InstanceCount =
        CountProcesses(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void TFrmMain::BindModels()
{
    // Joins the view and the controls in both directions. Changes in the view arrive as signals
    // and are painted on the widgets; presses on the I/O page go the other way, through the
    // handlers into the engine.
    TDeviceView *view = View();
    // Labels are addressed by object name. cxLabel7, which also shows the searches' device counts,
    // is set through its member; other names are looked up among the window's children, and a name
    // with no label is ignored.
    connect(view, &TDeviceView::labelChanged, this,
            [this](const QString &name, const QString &text) {
                if (name == QLatin1String("cxLabel7"))
                    cxLabel7->setText(text);
                else if (QLabel *l = findChild<QLabel *>(name))
                    l->setText(text);
            });
    connect(view, &TDeviceView::ledChanged, this,
            [this](int n, bool on) { FIoPage->Led(n)->setActive(on); });
    connect(view, &TDeviceView::switchChanged, this,
            [this](int n, bool on) { FIoPage->setOutputState(n, on); });
    connect(view, &TDeviceView::switchEnabledChanged, FIoPage, &TIoPage::setOutputEnabled);
    // The same signal serves both kinds of gauge. The name is tried as a meter first and then as a
    // thermometer, and nothing happens when neither carries it. The raw value is handed on
    // unscaled.
    connect(view, &TDeviceView::gaugeChanged, this, [this](const QString &name, int raw) {
        if (TMeter120 *m = FIoPage->findChild<TMeter120 *>(name))
            m->setDigital(raw);
        else if (TThermometer *t = FIoPage->findChild<TThermometer *>(name))
            t->setDigital(raw);
    });
    connect(view, &TDeviceView::progressVisibleChanged, this, [this](bool visible) {
        FLogPanel->ProgressBar()->setRange(0, View()->progressMax());
        FLogPanel->ProgressBar()->setVisible(visible);
    });
    // The range is set before the value because QProgressBar ignores a value outside its range.
    // The maximum is read from the view each time, so a run of a different length is drawn
    // correctly.
    connect(view, &TDeviceView::progressPositionChanged, this, [this](int position) {
        FLogPanel->ProgressBar()->setRange(0, View()->progressMax());
        FLogPanel->ProgressBar()->setValue(position);
    });
    connect(view, &TDeviceView::autoRefreshChanged, FIoPage, &TIoPage::setAutoRefresh);
    connect(view, &TDeviceView::valuesStaleChanged, FIoPage, &TIoPage::setStale);
    connect(view, &TDeviceView::headerCleared, this, &TFrmMain::ShowBareHeader);

    // Both page handlers run under RunGuarded, so a standard exception from the engine ends in
    // ShowUnhandledError instead of passing through Qt's signal and event code.
    connect(FIoPage, &TIoPage::toggleSwitchPressed, this,
            [this](int n) { RunGuarded([this, n] { AbToggleSwitch1MouseDown(n); }); });
    connect(FIoPage, &TIoPage::autoRefreshChanged, this,
            [this](bool on) { RunGuarded([this, on] { dxToggleSwitch1Click(on); }); });
}

// ---------------------------------------------------------------------------
// Show

void TFrmMain::setVisible(bool visible)
{
    // The first show is where the start-up work runs. The stage changes before FormShow because
    // the chooser in it runs its own event loop: a setVisible call arriving meanwhile must not
    // start FormShow a second time. Later calls go straight to QMainWindow.
    if (visible && FStage == lsCreated) {
        FStage = lsShowing;
        const bool goOn = FormShow();
        FStage = lsShown;
        if (!goOn)
            return; // the program is ending: the window never appears
        CenterOnScreen();
        QMainWindow::setVisible(visible);
        // Now the frame around the window is known: the window with its
        // frame fits the screen.
        SetDesignWidth(FDesignWidth);
        CenterOnScreen();
        return;
    }
    QMainWindow::setVisible(visible);
}

void TFrmMain::CenterOnScreen()
{
    // The window's own screen is preferred and the primary one is the substitute; without either
    // the window stays where it is.
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The title bar and the toolbar stay on the screen, whatever the size.
    const QRect room = s->availableGeometry();
    // Half the window's size is taken from the middle of the free area, and the result is kept
    // from going past its left and top edges. In an area of 1920 x 1040 at 0,0 a window of 1080 x
    // 713 lands at 419,163; one 2000 wide would get x = -41 and is moved to 0.
    const QPoint centred = room.center() - QPoint(width() / 2, height() / 2);
    move(qMax(room.left(), centred.x()), qMax(room.top(), centred.y()));
}

void TFrmMain::SetDesignWidth(int width)
{
    // Keeps the width asked for, not the one the screen allows, so that later log toggles and the
    // second pass after the first show calculate from the uncut size.
    FDesignWidth = width;
    const QSize design(width, cDesignHeight);
    QSize size = design;
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // What the window manager adds around the window is known once shown.
        const QSize frame = frameGeometry().size() - geometry().size();
        // Each dimension is cut on its own. With a design of 1080 x 713, a free area of 1024 x 768
        // and a frame of 2 x 30, the room is 1022 x 738 and the window becomes 1022 x 713. That
        // differs from the design, so the content below keeps its width of 1080 and scrolls.
        size = design.boundedTo(s->availableGeometry().size() - frame);
    }
    setFixedSize(size);
    // Where the screen cuts the window, the content keeps its design size
    // and scrolls.
    FClientScroll->widget()->setMinimumSize(
        size == design ? QSize(0, 0)
                       : QSize(width, cDesignHeight - FMainBar->sizeHint().height()));
}

bool TFrmMain::FormShow()
{
    FNetSearch->ShowTcpPort();
    TIoPage::GreyThermometers({FIoPage->Thermometer(3)});

    // Types 0 and 2 bring up the chooser; with other values the start goes on without asking.
    // Choosing the type anew relies on this by saving 0 for the next instance.
    if (FValues.SelectType == 0 || FValues.SelectType == 2) {
        // FFrmSelect is a QPointer, so it reads null when no form was given or the given one has
        // been deleted. A chooser made here lives until the end of this block.
        TFrmSelect *chooser = FFrmSelect;
        std::unique_ptr<TFrmSelect> own;
        if (!chooser) {
            own = std::make_unique<TFrmSelect>(FValues);
            chooser = own.get();
        }
        // The dialog's result is itself the type number. Anything outside 11..16 leaves SelectType
        // unchanged and makes setVisible return without showing the window.
        const int result = chooser->exec();
        if (result < 11 || result > 16)
            return false;
        FValues.SelectType = result;
    }

    // Needs the final SelectType, so it follows the chooser.
    ApplyModelLayout();

    // Types 12, 14 and 16 count as IMEI types, the odd ones do not. One of the two register rows
    // is hidden: type 12 loses cxMultiEditorRowCloudRegister, type 11 loses
    // cxMultiEditorRowCloudRegisterIMEI.
    const bool imeiType =
        !(FValues.SelectType == 11 || FValues.SelectType == 13 || FValues.SelectType == 15);
    FContext->Grid().setVisible(imeiType ? QStringLiteral("cxMultiEditorRowCloudRegister")
                               : QStringLiteral("cxMultiEditorRowCloudRegisterIMEI"),
                      false);

    FContext->BuildMap();

    // The page button carries the action for the page that is not shown. Page 0 therefore goes
    // with actionTab2, and the two tab handlers keep the same pairing; change index and action
    // together.
    cxPageControl1->setCurrentIndex(0);
    SetButtonAction(cxButtonchangepage, actionTab2);

    if (FSys.SystemLogShow() == 1)
        ActionShowLogExecute();
    else
        ActionHideLogExecute();

    FSerialSearch->ShowChosenAddress();

    // For types 15 and 16 no condition rows are built, and the check box that opens their group is
    // not made visible here.
    if (FValues.SelectType != 15 && FValues.SelectType != 16) {
        FLogicPanel->BuildLogicCmdRows();
        cxCheckBoxCondition->setVisible(true);
    }
    return true;
}

void TFrmMain::ApplyModelLayout()
{
    const TAppValues &v = FValues;
    // The page starts from its unstyled state: lower panels shown, outputs
    // 9..16 hidden, then the type's own styling.
    FIoPage->ApplyModelLayout(v.SelectType, v.IsVoltage1, v.IsVoltage2, v.IsEletric1, v.IsEletric2);
    // Guards the title lookup below, which subtracts 11 from the type: 11 reads the first of the
    // six names and 16 the last. Other types get the page layout above but keep the window title,
    // grid rows and report groups as they are.
    if (v.SelectType < 11 || v.SelectType > 16)
        return;

    setWindowTitle(QStringLiteral("%1-%2 V%3")
                       .arg(QStringLiteral("QEL"), QLatin1String(TitleNames[v.SelectType - 11]),
                            GetFileVersionStr(QCoreApplication::applicationFilePath())));

    FContext->LayOutRows();
    ShowAnalogReportGroups();
}

void TFrmMain::ShowAnalogReportGroups()
{
    // The panel applies both steps: the analog groups by the sensor flags,
    // then for the types without analog inputs the groups they lack.
    const TAppValues &v = FValues;
    FReportPanel->ApplyModelLayout(v.SelectType, v.IsVoltage1, v.IsVoltage2, v.IsEletric1,
                                   v.IsEletric2);
}

// ---------------------------------------------------------------------------
// Close and destruction

void TFrmMain::closeEvent(QCloseEvent *e)
{
    // Runs the program's close handling before Qt's own, while the window is still open.
    FormClose();
    QMainWindow::closeEvent(e);
}

void TFrmMain::FormClose()
{
    // An instance that was started beside another one leaves the language file alone.
    if (FValues.InstanceCount == 1)
        FLocalizer->SaveToFile(GetLanguageIniPath());
    // Only sets the store's state; the Store() call itself comes in the destructor, after the last
    // values are captured.
    FPropStore->SetActive(FValues.InstanceCount == 1);
}

void TFrmMain::FormDestroy()
{
    // This method is public and also runs from the destructor. A second run stops here, since the
    // context it would use has already been released.
    if (FStage == lsDestroyed)
        return;
    FStage = lsDestroyed;
    // The order is fixed: the intervals are read while the engine still exists, the engine is shut
    // down, the connection lets go of it, and only then is the context freed.
    CaptureStoredValues();
    FContext->Engine().Shutdown();
    FConnection->Detach();
    FContext.reset();
}

// ---------------------------------------------------------------------------
// Helpers

void TFrmMain::RunGuarded(const std::function<void()> &handler)
{
    // Catches exceptions derived from std::exception and reads their text as UTF-8. The handler is
    // abandoned at the point of the throw, and the program goes on after the report.
    try {
        handler();
    } catch (const std::exception &e) {
        ShowUnhandledError(QString::fromUtf8(e.what()));
    }
}

TGuardedCall TFrmMain::Guarded()
{
    // The callable holds a plain pointer to this window, so whoever receives it must not call it
    // after the window is gone.
    return [this](const std::function<void()> &handler) { RunGuarded(handler); };
}

void TFrmMain::ShowUnhandledError(const QString &message)
{
    if (ErrorHook()) {
        ErrorHook()(message);
        return;
    }
    QMessageBox::critical(this, QCoreApplication::applicationName(), message);
}

// ---------------------------------------------------------------------------
// Toolbar

void TFrmMain::dxBarLargeButton3Click()
{
    // With 0 in the settings, the next instance's FormShow opens the chooser.
    FValues.SelectType = 0;
    // The new instance must read SelectType 0: write Cfg.ini before it starts.
    if (FSaveSettings)
        FSaveSettings();
    // Reaches FormClose through closeEvent, so the language file is handled before the new process
    // is started.
    close();
    if (FStartInstance)
        FStartInstance();
    else
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void TFrmMain::dxBarLargeButtonQueryClick()
{
    FContext->Engine().ReadAll();
}

void TFrmMain::ActionUartOpenExecute()
{
    FConnection->ActionUartOpenExecute();
}

void TFrmMain::ActionUartCloseExecute()
{
    FConnection->ActionUartCloseExecute();
}

// ---------------------------------------------------------------------------
// Device bar

void TFrmMain::ActionUartSearchExecute()
{
    FSerialSearch->ActionUartSearchExecute();
}

void TFrmMain::ActionUartStopExecute()
{
    FSerialSearch->ActionUartStopExecute();
}

void TFrmMain::ActionShowLogExecute()
{
    FLogPanel->ActionShowLogExecute();
}

void TFrmMain::ActionHideLogExecute()
{
    FLogPanel->ActionHideLogExecute();
}

void TFrmMain::actionTab1Execute()
{
    cxPageControl1->setCurrentIndex(0);
    SetButtonAction(cxButtonchangepage, actionTab2);
}

void TFrmMain::actionTab2Execute()
{
    cxPageControl1->setCurrentIndex(1);
    SetButtonAction(cxButtonchangepage, actionTab1);
}

// ---------------------------------------------------------------------------
// Parameter page

void TFrmMain::cxButtonRestartClick()
{
    FCommands->cxButtonRestartClick();
}

void TFrmMain::cxButtonModbusClick()
{
    FCommands->cxButtonModbusClick();
}

void TFrmMain::setAskNewAddress(std::function<bool(QString &)> ask)
{
    FCommands->setAskNewAddress(std::move(ask));
}

void TFrmMain::cxCheckBoxConditionClick()
{
    cxGroupBoxCondition->setVisible(cxCheckBoxCondition->isChecked());
}

void TFrmMain::cxVerticalGridParamsEditValueChanged(const QString &row, int editor,
                                                    const QString &value)
{
    FContext->Engine().WriteRow(row, editor, value);
}

// ---------------------------------------------------------------------------
// I/O page

void TFrmMain::dxToggleSwitch1Click(bool on)
{
    // Passes the wish to the engine only. The page's own switch is set by the view's
    // autoRefreshChanged signal, bound in BindModels.
    FContext->Engine().SetAutoRefresh(on);
}

void TFrmMain::AbToggleSwitch1MouseDown(int tag)
{
    // The tag is the output number that the page's toggleSwitchPressed signal carried. The switch
    // is not redrawn here; its state comes from the view through switchChanged.
    FContext->Engine().ToggleOutput(tag);
}
