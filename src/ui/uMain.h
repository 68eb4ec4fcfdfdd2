#pragma once

#include "uGuardedCall.h"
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
class TNetSearch;
class TTcpChannel;
class TUdpTrx;
class TConnectionController;
class TDeviceCommandBar;
class TDeviceView;
class TEngineContext;
class TWorkbenchTools;
class TProfileActions;
class TInventoryWindow;
class TFrmSelect;
class TFrmCloud;
class TIniSys;
class TIoPage;
class TLogPanel;
class TLogView;
class TLogicCmdPanel;
class TReportParamPanel;
class TSerialSearch;
class TModbusEngine;
class TParamGrid;
class TPortWatcher;
class TPropStore;
class TRawConsole;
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

    // The engine and what it works on, built by the window's engine context
    // (null once the window is destroyed).
    TModbusEngine *Engine() const;
    TParamGrid *Grid() const;
    TDeviceView *View() const;
    TRegisterMap *RegisterMap() const;
    TCommCtrl *MyComm() const;
    TTcpChannel *ClientSocket() const;
    TUdpTrx *UdpTrx() const;
    // Follows the serial ports coming and going; tests give it their own
    // lister and folders.
    TPortWatcher *PortWatcher() const;
    // Mode, serial port and line settings.
    TConnectionController *Connection() const { return FConnection; }
    // Opens a web address with the desktop's default program (tests replace it).
    void setOpenUrl(std::function<bool(const QUrl &)> open);
    // The network search, its list and the TCP connection to the chosen controller.
    TNetSearch *NetSearch() const { return FNetSearch; }
    TLocalizer *Localizer() const { return FLocalizer; }
    TPropStore *PropStore() const { return FPropStore.get(); }
    TRichEditCtrl *LogCtrl() const;
    TLogView *LogView() const;
    TIoPage *IoPage() const { return FIoPage; }
    TLogicCmdPanel *LogicPanel() const { return FLogicPanel; }
    TReportParamPanel *ReportPanel() const { return FReportPanel; }
    // Trend chart, data log, log find box (uMainTools.cpp).
    TWorkbenchTools *Tools() const { return FTools; }
    // Save, compare and apply profiles (uMainProfiles.cpp).
    TProfileActions *Profiles() const { return FProfiles; }
    // The fleet inventory window, made on first use (uMainInventory.cpp).
    TInventoryWindow *ShowInventory();
    int ALogWidth() const;
    bool IsShownOnce() const { return FStage >= lsShown; }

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

    // --- device bar -------------------------------------------------------------
    void ActionUartSearchExecute();
    void ActionUartStopExecute();
    void UdpNewDev(TDevice *ADev);
    // Rows of the network list (DevIP, DevName, DevMAC, DevID).
    QStandardItemModel *NetDeviceList() const;
    void ActionShowLogExecute();
    void ActionHideLogExecute();
    void actionTab1Execute();
    void actionTab2Execute();

    // --- parameter page ------------------------------------------------------
    // The commands under the parameter page (uDeviceCommandBar).
    TDeviceCommandBar *Commands() const { return FCommands; }
    void cxButtonRestartClick();
    void cxButtonModbusClick();
    void cxCheckBoxConditionClick();
    void cxVerticalGridParamsEditValueChanged(const QString &row, int editor, const QString &value);
    // The new-address dialog of cxButtonModbusClick (tests replace it).
    void setAskNewAddress(std::function<bool(QString &)> ask);

    // --- I/O page -------------------------------------------------------------
    void dxToggleSwitch1Click(bool on);
    void AbToggleSwitch1MouseDown(int tag);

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
    // uMainTools.cpp
    void BuildWorkbenchTools();
    void BuildProfileActions();
    // uMainInventory.cpp
    void BuildInventoryButton(QToolBar *bar);
    // uMain.cpp
    void BindModels();
    void RestoreStoredValues();
    void CaptureStoredValues();
    void CenterOnScreen();
    // The window's size at design, width by the log area: the window takes
    // it where the screen has room, else the screen's room, and its content
    // scrolls.
    void SetDesignWidth(int width);
    void RunGuarded(const std::function<void()> &handler);
    // RunGuarded for the controllers' handlers.
    TGuardedCall Guarded();
    void ApplyCaption(const QString &objectName, const QString &text);
    // The header's captions without values (no controller read yet).
    void ShowBareHeader();
    void ApplyComboCaption(QComboBox *combo, const QString &text);

    TAppValues &FValues;
    TIniSys &FSys;
    std::unique_ptr<TPropStore> FPropStore;
    std::unique_ptr<QTranslator> FQtTranslator;
    std::function<void()> FSaveSettings;
    std::function<void()> FStartInstance;
    QString FFirmwareFile; // the upgrade window's last file, offered again
    QPointer<TFrmSelect> FFrmSelect;
    TFrmCloud *FFrmCloud = nullptr; // owned by the session, outlives the window
    QAction *FCloudBarAction = nullptr; // the bar's entry of dxBarLargeButtonCloud
    // Where the window is in its life: show runs once, destruction once.
    enum TLifeStage { lsCreated, lsShowing, lsShown, lsDestroyed };
    TLifeStage FStage = lsCreated;

    // Owned objects, in the order they are created.
    TLogPanel *FLogPanel = nullptr;
    std::unique_ptr<TEngineContext> FContext;
    TLocalizer *FLocalizer = nullptr;
    TConnectionController *FConnection = nullptr;
    TSerialSearch *FSerialSearch = nullptr;
    TNetSearch *FNetSearch = nullptr;
    TRawConsole *FConsole = nullptr;
    TDeviceCommandBar *FCommands = nullptr;
    TWorkbenchTools *FTools = nullptr;
    TProfileActions *FProfiles = nullptr;
    QPointer<TInventoryWindow> FInventory;

    // Controls (names as the object names).
    QToolBar *FMainBar = nullptr;
    QScrollArea *FClientScroll = nullptr;
    int FDesignWidth = cDesignWidth;
    QToolButton *dxBarLargeButtonQuery = nullptr;
    QToolButton *dxBarLargeButtonLang = nullptr;
    QMenu *dxBarPopupMenuLang = nullptr;

    QAction *actionTab1 = nullptr;
    QAction *actionTab2 = nullptr;
    QAction *ActionUseCloud = nullptr;

    QLabel *cxLabel7 = nullptr;
    QToolButton *cxButtonchangepage = nullptr;
    QStackedWidget *cxPageControl1 = nullptr;
    TIoPage *FIoPage = nullptr;
    QGroupBox *cxGroupBoxCondition = nullptr;
    TLogicCmdPanel *FLogicPanel = nullptr;
    TReportParamPanel *FReportPanel = nullptr;
    QCheckBox *cxCheckBoxCondition = nullptr;
};
