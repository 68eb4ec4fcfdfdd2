// The main window's life cycle (creation, show, close, destruction), the
// binding of its controls to the engine's models and the event handlers.

#include "uMain.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uConfirmText.h"
#include "uDeviceChoosers.h"
#include "uDeviceView.h"
#include "uIniFile.h"
#include "uIniSys.h"
#include "uIoPage.h"
#include "uLedWidget.h"
#include "uLogView.h"
#include "uLogicCmdPanel.h"
#include "uMeter120.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uProFun.h"
#include "uPropStore.h"
#include "uPublic.h"
#include "uRegisterMap.h"
#include "uReportParamPanel.h"
#include "uRichEditCtrl.h"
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
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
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
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QWheelEvent>

#include <exception>

namespace {

// Title names by type, 11..16.
const char *const TitleNames[] = {"PX-A1-L",  "PX-A1-C", "PX-B2K-L",
                                  "PX-B2K-C", "PX-D3-L", "PX-D3-C"};

std::function<void(const QString &)> &ErrorHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

bool WholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

void TFrmMain::setErrorHook(std::function<void(const QString &)> hook)
{
    ErrorHook() = std::move(hook);
}

TFrmMain::TFrmMain(TAppValues &values, TIniSys &sys, QWidget *parent)
    : QMainWindow(parent), FValues(values), FSys(sys),
      FPropStore(std::make_unique<TPropStore>(TPropStore::DefaultLocation().Path))
{
    InitLanguageResources();
    FGrid = new TParamGrid(this);
    FView = new TDeviceView(this);
    FLocalizer = new TLocalizer(this);
    FLocalizer->AddListener(this);

    BuildControls();
    // The stored values are in the controls before the creation handler runs.
    FPropStore->Restore();
    RestoreStoredValues();
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    FormDestroy();
    // After the destruction handler: the store writes when it is active,
    // which only an instance that was alone at start is, closed or not.
    FPropStore->SetActive(FValues.InstanceCount == 1);
    FPropStore->Store();
    if (FLocalizer)
        FLocalizer->RemoveListener(this);
}

void TFrmMain::setSelectForm(TFrmSelect *form)
{
    FFrmSelect = form;
}

// ---------------------------------------------------------------------------
// Stored values

void TFrmMain::RestoreStoredValues()
{
    const TPropValues &p = FPropStore->Values();
    dxBarComboBaud->setCurrentText(p.BaudText);
    dxBarComboByteSize->setCurrentText(p.ByteSizeText);
    dxBarComboCommName->setCurrentText(p.CommNameText);
    dxBarComboFC->setCurrentText(p.FCText);
    dxBarComboParity->setCurrentText(p.ParityText);
    dxBarComboStopBits->setCurrentText(p.StopBitsText);
    // The combos of the three line settings are filled from these texts by
    // FormCreate; until then they hold only the text.
    for (QComboBox *c : {dxBarComboParity, dxBarComboByteSize, dxBarComboStopBits})
        c->setProperty("storedText", c == dxBarComboParity     ? p.ParityText
                                     : c == dxBarComboByteSize ? p.ByteSizeText
                                                               : p.StopBitsText);
    const int logWidth = qBound(120, p.LogWidth, 1200);
    cxGroupBoxLog->setFixedWidth(logWidth);
    SetDesignWidth(cLeftPanelWidth + logWidth);
}

void TFrmMain::CaptureStoredValues()
{
    TPropValues &p = FPropStore->Values();
    p.LogWidth = cxGroupBoxLog->minimumWidth();
    p.BaudText = dxBarComboBaud->currentText();
    p.ByteSizeText = dxBarComboByteSize->currentText();
    p.CommNameText = dxBarComboCommName->currentText();
    p.FCText = dxBarComboFC->currentText();
    p.ParityText = dxBarComboParity->currentText();
    p.StopBitsText = dxBarComboStopBits->currentText();
    if (FEngine) {
        p.TimerSendInterval = FEngine->TimerSend->interval();
        p.RefreshInterval = FEngine->tmrRefresh->interval();
    }
}

// ---------------------------------------------------------------------------
// Creation

void TFrmMain::FormCreate()
{
    FValues.TimeoutCount = 0;

    // Serial mode.
    FValues.UseUart = 1;
    ActionUseUart->setEnabled(true);
    FValues.CommState = 1;
    dxBarButtonUartSearch->setVisible(true);
    cxTextEditUart->setVisible(true);
    cxLookupUartSearch->setVisible(false);
    cxLookupUDPSearch->setVisible(false);
    cxButtonUDPSearch->setVisible(false);

    // Line settings: the restored text picks the setting, the list is refilled.
    struct TFill
    {
        QComboBox *box;
        int (*fromName)(const QString &);
        int (*fill)(QStringList &, int);
    };
    const TFill fills[] = {{dxBarComboParity, ParityFromName, FillParityList},
                           {dxBarComboByteSize, ByteSizeFromName, FillByteSizeList},
                           {dxBarComboStopBits, StopBitsFromName, FillStopBitsList}};
    for (const TFill &f : fills) {
        QStringList items;
        const int index = f.fill(items, f.fromName(f.box->property("storedText").toString()));
        f.box->clear();
        f.box->addItems(items);
        f.box->setCurrentIndex(index);
    }

    FComm = new TCommCtrl(FValues, this);
    FComm->CreatLogCtrl(FLogView);

    FMap = std::make_unique<TRegisterMap>();

    FLogCtrl = new TRichEditCtrl(FLogView, FValues, QString());
    FLogCtrl->setHeadFilter({htLineType, htWhois, htTime});
    FLogCtrl->setMsgFontSize(12);
    FLogCtrl->setDataHexAscType(haHex);

    FEngine = new TModbusEngine(FValues, *FGrid, *FMap, *FView, FLogCtrl, this);
    FEngine->setSerialChannel(FComm);
    FEngine->setSerialLog(FComm->LogCtrl());
    FEngine->setLanguageProvider([this] { return FLocalizer->ActiveLocale(); });
    FEngine->TimerSend->setInterval(FPropStore->Values().TimerSendInterval);
    FEngine->tmrRefresh->setInterval(FPropStore->Values().RefreshInterval);
    FEngine->setBaudRate(dxBarComboBaud->currentText().toInt());
    connect(FComm, &TCommCtrl::OnRcvModbus, FEngine, &TModbusEngine::ReceiveDataAndShow);
    WirePorts();
    connect(FEngine, &TModbusEngine::unhandledError, this, &TFrmMain::ShowUnhandledError);
    FLogicPanel->Wire(*FEngine, FValues, FLogCtrl, FComm->LogCtrl());
    FReportPanel->Wire(*FEngine, FValues, FLogCtrl);
    WireNetwork();
    BindModels();
    BuildWorkbenchTools();

    const TSettingsLocation cfg = CfgIniLocation();
    if (cfg.Fallback)
        FLogCtrl->AddHint(QStringLiteral("%s is not writable; settings are kept in %s"),
                          {cfg.PreferredPath, cfg.Path});

    BuildLanguageMenu();
    int locale = FSys.SystemLocale();
    if (locale == -1)
        locale = TLocalizer::SystemDefaultLocaleId();
    SelectLanguageByLocale(locale);

    FValues.InstanceCount =
        CountProcesses(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void TFrmMain::BindModels()
{
    connect(FView, &TDeviceView::labelChanged, this,
            [this](const QString &name, const QString &text) {
                if (name == QLatin1String("cxLabel7"))
                    cxLabel7->setText(text);
                else if (name == QLatin1String("cxLabelDateTime"))
                    cxLabelDateTime->setText(text);
                else if (QLabel *l = findChild<QLabel *>(name))
                    l->setText(text);
            });
    connect(FView, &TDeviceView::ledChanged, this,
            [this](int n, bool on) { FIoPage->Led(n)->setActive(on); });
    connect(FView, &TDeviceView::switchChanged, this,
            [this](int n, bool on) { FIoPage->setOutputState(n, on); });
    connect(FView, &TDeviceView::switchEnabledChanged, FIoPage, &TIoPage::setOutputEnabled);
    connect(FView, &TDeviceView::gaugeChanged, this, [this](const QString &name, int raw) {
        if (TMeter120 *m = FIoPage->findChild<TMeter120 *>(name))
            m->setDigital(raw);
        else if (TThermometer *t = FIoPage->findChild<TThermometer *>(name))
            t->setDigital(raw);
    });
    connect(FView, &TDeviceView::progressVisibleChanged, this, [this](bool visible) {
        cxProgressBar1->setRange(0, FView->progressMax());
        cxProgressBar1->setVisible(visible);
    });
    connect(FView, &TDeviceView::progressPositionChanged, this, [this](int position) {
        cxProgressBar1->setRange(0, FView->progressMax());
        cxProgressBar1->setValue(position);
    });
    connect(FView, &TDeviceView::tcpPortTextChanged, dxBarEditTcpSPort, &QLineEdit::setText);
    connect(FView, &TDeviceView::autoRefreshChanged, FIoPage, &TIoPage::setAutoRefresh);
    connect(FView, &TDeviceView::valuesStaleChanged, FIoPage, &TIoPage::setStale);
    connect(FView, &TDeviceView::headerCleared, this, &TFrmMain::ShowBareHeader);
    connect(FView, &TDeviceView::uartSearchRunningChanged, this, [this](bool running) {
        SetButtonAction(dxBarButtonUartSearch, running ? ActionUartStop : ActionUartSearch);
    });
    connect(FView, &TDeviceView::uartLookupShownChanged, this, [this](bool shown) {
        if (FValues.UseUart != 1)
            return;
        cxLookupUartSearch->setVisible(shown);
        cxTextEditUart->setVisible(!shown);
    });
    new TDeviceChoosers(*FView, cxLookupUartSearch, cxTextEditUart, cxLookupUDPSearch, this);

    connect(FIoPage, &TIoPage::toggleSwitchPressed, this,
            [this](int n) { RunGuarded([this, n] { AbToggleSwitch1MouseDown(n); }); });
    connect(FIoPage, &TIoPage::autoRefreshChanged, this,
            [this](bool on) { RunGuarded([this, on] { dxToggleSwitch1Click(on); }); });
    connect(dxBarComboBaud, &QComboBox::currentTextChanged, this,
            [this](const QString &t) { FEngine->setBaudRate(t.toInt()); });
}

// ---------------------------------------------------------------------------
// Show

void TFrmMain::setVisible(bool visible)
{
    if (visible && !FShowDone && !FShowRunning) {
        FShowRunning = true;
        const bool goOn = FormShow();
        FShowRunning = false;
        FShowDone = true;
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
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The title bar and the toolbar stay on the screen, whatever the size.
    const QRect room = s->availableGeometry();
    const QPoint centred = room.center() - QPoint(width() / 2, height() / 2);
    move(qMax(room.left(), centred.x()), qMax(room.top(), centred.y()));
}

void TFrmMain::SetDesignWidth(int width)
{
    FDesignWidth = width;
    const QSize design(width, cDesignHeight);
    QSize size = design;
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // What the window manager adds around the window is known once shown.
        const QSize frame = frameGeometry().size() - geometry().size();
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
    dxBarEditTcpSPort->setText(QString::number(FValues.NETPort));
    TIoPage::GreyThermometers({FIoPage->Thermometer(3)});

    if (FValues.SelectType == 0 || FValues.SelectType == 2) {
        TFrmSelect *chooser = FFrmSelect;
        std::unique_ptr<TFrmSelect> own;
        if (!chooser) {
            own = std::make_unique<TFrmSelect>(FValues);
            chooser = own.get();
        }
        const int result = chooser->exec();
        if (result < 11 || result > 16)
            return false;
        FValues.SelectType = result;
    }

    ApplyModelLayout();

    const bool imeiType =
        !(FValues.SelectType == 11 || FValues.SelectType == 13 || FValues.SelectType == 15);
    FGrid->setVisible(imeiType ? QStringLiteral("cxMultiEditorRowCloudRegister")
                               : QStringLiteral("cxMultiEditorRowCloudRegisterIMEI"),
                      false);

    FMap->BuildRegisterMap(FValues, *FGrid);

    cxPageControl1->setCurrentIndex(0);
    SetButtonAction(cxButtonchangepage, actionTab2);

    if (FSys.SystemLogShow() == 1)
        ActionShowLogExecute();
    else
        ActionHideLogExecute();

    cxTextEditUart->setText(QString::number(FValues.DevId));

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
    if (v.SelectType < 11 || v.SelectType > 16)
        return;

    setWindowTitle(QStringLiteral("%1-%2 V%3")
                       .arg(QStringLiteral("QEL"), QLatin1String(TitleNames[v.SelectType - 11]),
                            GetFileVersionStr(QCoreApplication::applicationFilePath())));

    FGrid->ApplyModelRows(v.SelectType, v.IsVoltage1, v.IsVoltage2, v.IsEletric1, v.IsEletric2);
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
    FormClose();
    QMainWindow::closeEvent(e);
}

void TFrmMain::FormClose()
{
    if (FValues.InstanceCount == 1)
        FLocalizer->SaveToFile(GetLanguageIniPath());
    FPropStore->SetActive(FValues.InstanceCount == 1);
}

void TFrmMain::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    CaptureStoredValues();
    if (FEngine) {
        FEngine->TimerSend->stop();
        FEngine->tmrRefresh->stop();
        FEngine->EmptyQueue();
    }
    delete FComm;
    FComm = nullptr;
    delete FEngine;
    FEngine = nullptr;
    FMap.reset();
    delete FLogCtrl;
    FLogCtrl = nullptr;
}

// ---------------------------------------------------------------------------
// Helpers

void TFrmMain::SetButtonAction(QToolButton *button, QAction *action)
{
    for (QAction *a : button->actions())
        button->removeAction(a);
    button->setDefaultAction(action);
}

void TFrmMain::SetUartSwitchAction(bool open)
{
    QMenu *menu = dxBarLargeButtonUartSwitch->menu();
    SetButtonAction(dxBarLargeButtonUartSwitch, open ? ActionUartClose : ActionUartOpen);
    dxBarLargeButtonUartSwitch->setMenu(menu);
}

void TFrmMain::RunGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ShowUnhandledError(QString::fromUtf8(e.what()));
    }
}

void TFrmMain::ShowUnhandledError(const QString &message)
{
    if (ErrorHook()) {
        ErrorHook()(message);
        return;
    }
    QMessageBox::critical(this, QCoreApplication::applicationName(), message);
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (watched == RzToolbar4 && t == QEvent::Resize) {
        RzToolbar4Resize();
    } else if (cxLookupUartSearch && watched == cxLookupUartSearch->lineEdit() &&
               t == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty() && text.at(0).isPrint()) {
            RunGuarded([this, c = text.at(0)] { cxLookupUartSearchKeyPress(c); });
            return true;
        }
    } else if (cxScrollBox1 && (watched == cxScrollBox1->viewport() || watched == cxScrollBox1 ||
                                watched == cxScrollBox2->viewport() || watched == cxScrollBox2)) {
        QScrollArea *box = (watched == cxScrollBox1 || watched == cxScrollBox1->viewport())
                               ? cxScrollBox1
                               : cxScrollBox2;
        if (t == QEvent::MouseMove || t == QEvent::Enter) {
            box->setFocus();
        } else if (t == QEvent::Wheel) {
            // One notch (120) scrolls 120 pixels.
            QScrollBar *bar = box->verticalScrollBar();
            bar->setValue(bar->value() - static_cast<QWheelEvent *>(event)->angleDelta().y());
            return true;
        } else if (t == QEvent::MouseButtonPress && box == cxScrollBox2) {
            cxScrollBox2->setFocus(); // ReportParamsClick
        }
    } else if (watched == cxGroupBoxReportParam && t == QEvent::MouseButtonPress) {
        cxScrollBox2->setFocus();
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TFrmMain::SerialSetting(QComboBox *combo) const
{
    return combo->currentText();
}

// ---------------------------------------------------------------------------
// Toolbar

void TFrmMain::dxBarLargeButton3Click()
{
    FValues.SelectType = 0;
    // The new instance must read SelectType 0: write Cfg.ini before it starts.
    if (FSaveSettings)
        FSaveSettings();
    close();
    if (FStartInstance)
        FStartInstance();
    else
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void TFrmMain::dxBarLargeButtonQueryClick()
{
    FEngine->dxBarLargeButtonQueryClick();
}

void TFrmMain::ActionUartOpenExecute()
{
    int baud = 0;
    if (!WholeNumber(dxBarComboBaud->currentText().trimmed(), baud))
        baud = 115200;
    const int parity = ParityFromName(dxBarComboParity->currentText());
    const int byteSize = ByteSizeFromName(dxBarComboByteSize->currentText());
    const int stopBits = StopBitsFromName(dxBarComboStopBits->currentText());
    FEngine->setBaudRate(baud);
    FComm->Open(dxBarComboCommName->currentText(), quint32(qMax(0, baud)),
                parity < 0 ? ptNone : TParity(parity), byteSize < 0 ? _8 : TByteSize(byteSize),
                stopBits < 0 ? _1 : TStopBits(stopBits));
    if (!FComm->OpenStatus())
        return;
    SetUartSwitchAction(true);
    if (FValues.DevId == 0 && !cxTextEditUart->text().isEmpty()) {
        int id = 0;
        if (WholeNumber(cxLookupUartSearch->currentText(), id))
            FValues.DevId = id;
    }
}

void TFrmMain::ActionUartCloseExecute()
{
    FComm->Close();
    SetUartSwitchAction(false);
    dxBarPopupMenuUartParam->hide();
    FEngine->EmptyQueue();
}

void TFrmMain::dxBarEditTcpSPortChange()
{
    const QString text = dxBarEditTcpSPort->text();
    if (text.isEmpty())
        return; // being retyped: NETPort keeps its value
    int port = 0;
    if (WholeNumber(text, port) && port >= 0 && port <= 65535) {
        FValues.NETPort = quint16(port);
        return;
    }
    FLogCtrl->AddWarn(QStringLiteral("TCPS端口超出了范围（0-65535）！"));
}

// ---------------------------------------------------------------------------
// Device bar

void TFrmMain::ActionUartSearchExecute()
{
    FEngine->ActionUartSearchExecute();
}

void TFrmMain::ActionUartStopExecute()
{
    FEngine->ActionUartStopExecute();
}

void TFrmMain::cxLookupUartSearchPropertiesChange()
{
    int id = 0;
    if (WholeNumber(cxLookupUartSearch->currentText(), id) && id != FValues.DevId) {
        FValues.DevId = id;
        FEngine->FollowChosenDevice();
    }
}

void TFrmMain::cxLookupUartSearchKeyPress(QChar key)
{
    FView->setUartLookupShown(false);
    cxTextEditUart->setVisible(true);
    cxLookupUartSearch->setVisible(false);
    cxLabel7->setText(QStringLiteral("0"));
    if (cxTextEditUart->isVisible())
        cxTextEditUart->setFocus();
    if (key.isDigit()) {
        cxTextEditUart->setText(QString(key));
        cxTextEditUart->setCursorPosition(1);
    }
    FView->clearSerialDevices();
}

void TFrmMain::cxTextEditUartPropertiesChange()
{
    // Text that is not a number (half typed, "12a") chooses no address, so
    // nothing is sent to it; only a number out of range is warned about.
    int id = 0;
    const int was = FValues.DevId;
    FValues.DevId = WholeNumber(cxTextEditUart->text().trimmed(), id) ? id : 0;
    if (FValues.DevId != was)
        FEngine->FollowChosenDevice();
    if (FValues.DevId > 253 || FValues.DevId < 0)
        FComm->LogCtrl()->AddWarn(QStringLiteral("输入的数字超出了范围（1-253）！"));
}

void TFrmMain::SetLogAreaVisible(bool visible)
{
    cxGroupBoxLog->setVisible(visible);
}

void TFrmMain::ActionShowLogExecute()
{
    FALogWidth = cxGroupBoxLog->minimumWidth();
    SetLogAreaVisible(false);
    SetDesignWidth(FDesignWidth - FALogWidth);
    SetButtonAction(cxButtonlog, ActionHideLog);
    FSys.SetSystemLogShow(1);
}

void TFrmMain::ActionHideLogExecute()
{
    SetLogAreaVisible(true);
    SetDesignWidth(FDesignWidth + FALogWidth);
    SetButtonAction(cxButtonlog, ActionShowLog);
    FSys.SetSystemLogShow(0);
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

void TFrmMain::cxButtonResetClick()
{
    // The controller loses every setting: asked first, unlike the other commands.
    if (!AskToConfirm(this, GetResStr(resCptcxButtonReset),
                      confirmtext::FactoryReset.in(CatalogueLocale())))
        return;
    FEngine->cxButtonResetClick();
}

void TFrmMain::cxButtonRestartClick()
{
    FEngine->cxButtonRestartClick();
}

void TFrmMain::cxButtonSetClick()
{
    FEngine->cxButtonSetClick();
}

void TFrmMain::cxButtonRestoreClick()
{
    FEngine->cxButtonRestoreClick();
}

void TFrmMain::cxButtonModbusClick()
{
    FEngine->cxButtonModbusClick([this](QString &text) {
        if (FAskNewAddress)
            return FAskNewAddress(text);
        bool ok = false;
        text =
            QInputDialog::getText(this, QStringLiteral("修改modbus地址并重启设备"),
                                  QStringLiteral("新地址为:"), QLineEdit::Normal, QString(), &ok);
        return ok;
    });
}

void TFrmMain::cxButtonTimingClick()
{
    FEngine->cxButtonTimingClick();
}

void TFrmMain::cxCheckBoxConditionClick()
{
    cxGroupBoxCondition->setVisible(cxCheckBoxCondition->isChecked());
}

void TFrmMain::cxVerticalGridParamsEditValueChanged(const QString &row, int editor,
                                                    const QString &value)
{
    FEngine->cxVerticalGridParamsEditValueChanged(row, editor, value);
}

// ---------------------------------------------------------------------------
// I/O page

void TFrmMain::dxToggleSwitch1Click(bool on)
{
    FEngine->dxToggleSwitch1Click(on);
}

void TFrmMain::AbToggleSwitch1MouseDown(int tag)
{
    FEngine->AbToggleSwitch1MouseDown(tag);
}

// ---------------------------------------------------------------------------
// Raw console

void TFrmMain::cxButtonSendHexClick()
{
    FEngine->cxButtonSendHexClick(cxRichEditSend->toPlainText());
}

void TFrmMain::cxButtonSendAddCRCClick()
{
    FEngine->cxButtonSendAddCRCClick(cxRichEditSend->toPlainText());
}

void TFrmMain::cxButton1Click()
{
    FEngine->cxButton1Click();
}

void TFrmMain::cxButton5Click()
{
    FLogView->clear();
    cxRichEditSend->clear();
}

void TFrmMain::RzToolbar4Resize()
{
    auto *send = RzToolbar4->findChild<QPushButton *>(QStringLiteral("cxButtonSendHex"));
    auto *hint = RzToolbar4->findChild<QPushButton *>(QStringLiteral("cxButton1"));
    auto *spacer = RzToolbar4->findChild<QWidget *>(QStringLiteral("RzSpacer4"));
    int w = RzToolbar4->width() - 3 * send->width() - hint->width() - 2 * spacer->width() - 25;
    if (w < 0)
        w = 5;
    RzSpacer3->setFixedWidth(w);
}

void TFrmMain::SetBarItemVisible(QWidget *item, bool visible)
{
    if (QToolBar *bar = qobject_cast<QToolBar *>(item->parentWidget())) {
        for (QAction *a : bar->actions()) {
            if (bar->widgetForAction(a) == item)
                a->setVisible(visible);
        }
    }
    // At once, not only at the bar's next layout.
    item->setVisible(visible);
}
