#pragma once

#include "uLocalizer.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolBar;
class QTranslator;
class QToolButton;
class QWidget;
class QStandardItemModel;
class QUrl;
class TCommCtrl;
class TDevice;
class TTcpChannel;
class TUdpTrx;
class TDeviceView;
class TWorkbenchTools;
class TProfileActions;
class TInventoryWindow;
class TFrmSelect;
class TFrmCloud;
class TIniSys;
class TIoPage;
class TLogView;
class TLogicCmdPanel;
class TReportParamPanel;
class TModbusEngine;
class TParamGrid;
class TPortWatcher;
class TPropStore;
class TRegisterMap;
class TRichEditCtrl;
struct TAppValues;

// The main window: builds the controls, binds them to the engine's models
// and forwards each user action to the handler of the same name, which is
// mostly one call into the engine.
class TFrmMain : public QMainWindow, public ILocalizerListener
{
    Q_OBJECT
public:
    static constexpr int cDesignWidth = 1080;
    static constexpr int cDesignHeight = 713;
    static constexpr int cLeftPanelWidth = 709;

    // values and sys outlive the window. The properties store is restored
    // from its file before FormCreate runs.
    TFrmMain(TAppValues &values, TIniSys &sys, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // The chooser shown at start when no type is known; the window makes
    // its own when none is given.
    void setSelectForm(TFrmSelect *form);
    // The cloud window (created hidden at start); its button shows only when
    // the cloud is set up.
    void setCloudForm(TFrmCloud *form, bool configured);
    TFrmCloud *CloudForm() const { return FFrmCloud; }
    bool CloudButtonVisible() const;
    // Writes Cfg.ini; re-choosing the type runs it before the new instance
    // starts, so that instance reads SelectType 0.
    void setSaveSettings(std::function<void()> save) { FSaveSettings = std::move(save); }
    // Starts the new instance when the type is re-chosen (tests replace it).
    void setStartInstance(std::function<void()> start) { FStartInstance = std::move(start); }

    TModbusEngine *Engine() const { return FEngine; }
    TParamGrid *Grid() const { return FGrid; }
    TDeviceView *View() const { return FView; }
    TRegisterMap *RegisterMap() const { return FMap.get(); }
    TCommCtrl *MyComm() const { return FComm; }
    TTcpChannel *ClientSocket() const { return ClientSocket1; }
    TUdpTrx *UdpTrx() const { return FUdpSvr; }
    // Follows the serial ports coming and going (uMainPorts.cpp); tests give
    // it their own lister and folders.
    TPortWatcher *PortWatcher() const { return FPortWatcher; }
    // Opens a web address with the desktop's default program (tests replace it).
    void setOpenUrl(std::function<bool(const QUrl &)> open) { FOpenUrl = std::move(open); }
    TLocalizer *Localizer() const { return FLocalizer; }
    TPropStore *PropStore() const { return FPropStore.get(); }
    TRichEditCtrl *LogCtrl() const { return FLogCtrl; }
    TLogView *LogView() const { return FLogView; }
    TIoPage *IoPage() const { return FIoPage; }
    TLogicCmdPanel *LogicPanel() const { return FLogicPanel; }
    TReportParamPanel *ReportPanel() const { return FReportPanel; }
    // Trend chart, data log, log find box (uMainTools.cpp).
    TWorkbenchTools *Tools() const { return FTools; }
    // Save, compare and apply profiles (uMainProfiles.cpp).
    TProfileActions *Profiles() const { return FProfiles; }
    // The fleet inventory window, made on first use (uMainInventory.cpp).
    TInventoryWindow *ShowInventory();
    int ALogWidth() const { return FALogWidth; }
    bool IsShownOnce() const { return FShowDone; }

    // --- life cycle -----------------------------------------------------------
    void FormCreate();
    // False when the chooser was closed without a type (the program ends).
    bool FormShow();
    void FormClose();
    void FormDestroy();
    void ApplyModelLayout();
    // ShowAnalogRows' report part and HideReportGroups, on the report panel.
    void ShowAnalogReportGroups();

    // --- toolbar ----------------------------------------------------------------
    void dxBarLargeButton3Click();
    void dxBarLargeButtonQueryClick();
    void dxBarLargeButtonFwUpClick();
    void ActionUseCloudExecute();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void dxBarComboCommNameDropDown();
    void dxBarEditTcpSPortChange();

    // --- device bar -------------------------------------------------------------
    void ActionUseTcpExecute();
    void ActionUseUartExecute();
    void ActionSearchExecute();
    void ActionUartSearchExecute();
    void ActionUartStopExecute();
    void dxBarButton1Click();
    void cxBtnWebpageClick();
    // uMainNetwork.cpp: the network list and the TCP connection.
    void ApplySearchParams();
    void UdpNewDev(TDevice *ADev);
    bool LookupNetDevice(const QString &text);
    void cxLookupUDPSearchPropertiesChange();
    // Rows of the network list (DevIP, DevName, DevMAC, DevID).
    QStandardItemModel *NetDeviceList() const { return ClientDataSet2; }
    void cxLookupUartSearchPropertiesChange();
    void cxLookupUartSearchKeyPress(QChar key);
    void cxTextEditUartPropertiesChange();
    void ActionShowLogExecute();
    void ActionHideLogExecute();
    void actionTab1Execute();
    void actionTab2Execute();

    // --- parameter page ------------------------------------------------------
    void cxButtonResetClick();
    void cxButtonRestartClick();
    void cxButtonSetClick();
    void cxButtonRestoreClick();
    void cxButtonModbusClick();
    void cxButtonTimingClick();
    void cxCheckBoxConditionClick();
    void cxVerticalGridParamsEditValueChanged(const QString &row, int editor, const QString &value);
    // The new-address dialog of cxButtonModbusClick (tests replace it).
    void setAskNewAddress(std::function<bool(QString &)> ask) { FAskNewAddress = std::move(ask); }

    // --- I/O page -------------------------------------------------------------
    void dxToggleSwitch1Click(bool on);
    void AbToggleSwitch1MouseDown(int tag);

    // --- raw console ------------------------------------------------------------
    void cxButtonSendHexClick();
    void cxButtonSendAddCRCClick();
    void cxButton1Click();
    void cxButton5Click();
    void RzToolbar4Resize();

    // --- languages ----------------------------------------------------------------
    void BuildLanguageMenu();
    int FindLanguageIndex(int localeId) const;
    void SelectLanguageByLocale(int localeId);
    void SelectLanguage(int index);
    // Qt's own texts (file dialogs, OK and Cancel) in the language of this
    // locale id, when Qt has a translation for it; English for 0.
    void ApplyQtTranslation(int localeId);
    void LanguageItemClick(QAction *entry);
    void TranslationChanged() override;

    // Shows an error that escaped a handler; the program goes on.
    void ShowUnhandledError(const QString &message);
    // Replaces the error box for every main window (tests record instead).
    static void setErrorHook(std::function<void(const QString &)> hook);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void setVisible(bool visible) override;

private:
    // uMainLayout.cpp
    void BuildControls();
    QToolBar *BuildMainToolbar();
    QWidget *BuildDeviceBar();
    QWidget *BuildParamPage();
    QWidget *BuildLogArea();
    void BuildActions();
    // uMainNetwork.cpp
    void WireNetwork();
    void ClearNetDevices();
    // uMainTools.cpp
    void BuildWorkbenchTools();
    void BuildProfileActions();
    // uMainPorts.cpp: the port list following the system, a port lost while open.
    void WirePorts();
    void PortsChanged(const QStringList &added, const QStringList &removed);
    void SerialPortLost();
    // uMainInventory.cpp
    void BuildInventoryButton(QToolBar *bar);
    // uMain.cpp
    void BindModels();
    void RestoreStoredValues();
    void CaptureStoredValues();
    void SetUartSwitchAction(bool open);
    void SetLogAreaVisible(bool visible);
    void SetButtonAction(QToolButton *button, QAction *action);
    // A toolbar lays its items out by their actions: hiding only the widget
    // lasts until the next layout.
    void SetBarItemVisible(QWidget *item, bool visible);
    void CenterOnScreen();
    // The window's size at design, width by the log area: the window takes
    // it where the screen has room, else the screen's room, and its content
    // scrolls.
    void SetDesignWidth(int width);
    void RunGuarded(const std::function<void()> &handler);
    void ApplyCaption(const QString &objectName, const QString &text);
    // The header's captions without values (no controller read yet).
    void ShowBareHeader();
    void ApplyComboCaption(QComboBox *combo, const QString &text);
    QString SerialSetting(QComboBox *combo) const;

    TAppValues &FValues;
    TIniSys &FSys;
    std::unique_ptr<TPropStore> FPropStore;
    std::unique_ptr<QTranslator> FQtTranslator;
    std::function<void()> FSaveSettings;
    std::function<void()> FStartInstance;
    std::function<bool(QString &)> FAskNewAddress;
    std::function<bool(const QUrl &)> FOpenUrl;
    QString FFirmwareFile; // the upgrade window's last file, offered again
    QPointer<TFrmSelect> FFrmSelect;
    TFrmCloud *FFrmCloud = nullptr; // owned by the session, outlives the window
    QAction *FCloudBarAction = nullptr; // the bar's entry of dxBarLargeButtonCloud
    bool FShowDone = false;
    bool FShowRunning = false;
    bool FDestroyed = false;

    // Owned objects, in the order they are created.
    int FALogWidth = 0;
    TCommCtrl *FComm = nullptr;
    TRichEditCtrl *FLogCtrl = nullptr;
    TParamGrid *FGrid = nullptr;
    TDeviceView *FView = nullptr;
    std::unique_ptr<TRegisterMap> FMap;
    TModbusEngine *FEngine = nullptr;
    TLocalizer *FLocalizer = nullptr;
    TTcpChannel *ClientSocket1 = nullptr;
    TUdpTrx *FUdpSvr = nullptr;
    QStandardItemModel *ClientDataSet2 = nullptr; // the network list
    TWorkbenchTools *FTools = nullptr;
    TProfileActions *FProfiles = nullptr;
    TPortWatcher *FPortWatcher = nullptr;
    // The port last lost while open, until it is listed again: its going is
    // not logged a second time.
    QString FLostPort;
    QPointer<TInventoryWindow> FInventory;

    // Controls (names as the object names).
    QToolBar *FMainBar = nullptr;
    QScrollArea *FClientScroll = nullptr;
    int FDesignWidth = cDesignWidth;
    QToolButton *dxBarLargeButton3 = nullptr;
    QToolButton *dxBarLargeButtonUseUdp = nullptr;
    QToolButton *dxBarLargeButtonUseUart = nullptr;
    QToolButton *dxBarLargeButtonUartSwitch = nullptr;
    QToolButton *dxBarLargeButtonQuery = nullptr;
    QToolButton *dxBarLargeButtonFwUp = nullptr;
    QToolButton *dxBarLargeButtonCloud = nullptr;
    QToolButton *dxBarLargeButtonLang = nullptr;
    QMenu *dxBarPopupMenuUartParam = nullptr;
    QMenu *dxBarPopupMenuSearch = nullptr;
    QMenu *dxBarPopupMenuLang = nullptr;
    QComboBox *dxBarComboCommName = nullptr;
    QComboBox *dxBarComboBaud = nullptr;
    QComboBox *dxBarComboParity = nullptr;
    QComboBox *dxBarComboByteSize = nullptr;
    QComboBox *dxBarComboStopBits = nullptr;
    QComboBox *dxBarComboFC = nullptr;
    QLineEdit *dxBarEditSearchWord = nullptr;
    QLineEdit *dxBarEditSearchPort = nullptr;
    QLineEdit *dxBarEditTcpSPort = nullptr;
    QComboBox *dxBarComboLoIp = nullptr;

    QAction *ActionUseTcp = nullptr;
    QAction *ActionUseUart = nullptr;
    QAction *ActionUartOpen = nullptr;
    QAction *ActionUartClose = nullptr;
    QAction *ActionSearch = nullptr;
    QAction *ActionUartSearch = nullptr;
    QAction *ActionUartStop = nullptr;
    QAction *ActionShowLog = nullptr;
    QAction *ActionHideLog = nullptr;
    QAction *actionTab1 = nullptr;
    QAction *actionTab2 = nullptr;
    QAction *ActionUseCloud = nullptr;
    QAction *dxBarButton1 = nullptr;

    QWidget *pnl1 = nullptr;
    QGroupBox *cxGroupBox1 = nullptr;
    QLineEdit *cxTextEditUart = nullptr;
    QComboBox *cxLookupUartSearch = nullptr;
    QComboBox *cxLookupUDPSearch = nullptr;
    QToolButton *dxBarButtonUartSearch = nullptr;
    QToolButton *cxButtonUDPSearch = nullptr;
    QLabel *cxLabel7 = nullptr;
    QToolButton *cxButtonlog = nullptr;
    QToolButton *cxButtonchangepage = nullptr;
    QStackedWidget *cxPageControl1 = nullptr;
    TIoPage *FIoPage = nullptr;
    QWidget *cxVerticalGridParams = nullptr;
    QGroupBox *cxGroupBoxCondition = nullptr;
    QGroupBox *cxGroupBoxReportParam = nullptr;
    QScrollArea *cxScrollBox1 = nullptr;
    QScrollArea *cxScrollBox2 = nullptr;
    TLogicCmdPanel *FLogicPanel = nullptr;
    TReportParamPanel *FReportPanel = nullptr;
    QCheckBox *cxCheckBoxCondition = nullptr;
    QPushButton *cxBtnWebpage = nullptr;
    QLabel *cxLabelDateTime = nullptr;
    QGroupBox *cxGroupBoxLog = nullptr;
    TLogView *FLogView = nullptr;
    QProgressBar *cxProgressBar1 = nullptr;
    QPlainTextEdit *cxRichEditSend = nullptr;
    QWidget *RzToolbar4 = nullptr;
    QWidget *RzSpacer3 = nullptr;
};
