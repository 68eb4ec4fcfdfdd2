// Building the main window's controls. Object names are the control names
// the rest of the program (and the tests) look them up by.

#include "uMain.h"

#include "uConnectionController.h"
#include "uDeviceCommandBar.h"
#include "uEngineContext.h"
#include "uIoPage.h"
#include "uLogPanel.h"
#include "uLogicCmdPanel.h"
#include "uNamedControls.h"
#include "uNetSearch.h"
#include "uParamGridView.h"
#include "uRawConsole.h"
#include "uPortComboBox.h"
#include "uReportParamPanel.h"
#include "uScrollBoxFocus.h"
#include "uSerialSearch.h"
#include "uToolbarCaptions.h"
#include "uToolbarIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

// Runs first in BuildControls because the later builders take these actions: the toolbar gives
// ActionUseCloud to its cloud button, and the device bar gives actionTab2 to the page button. The
// cloud action gets its icon here, since a button takes icon, text and tool tip from its default
// action.
void TFrmMain::BuildActions()
{
    actionTab1 = NewAction(this, "actionTab1", "切换到”IO控制“");
    actionTab2 = NewAction(this, "actionTab2", "切换到”参数配置“");
    ActionUseCloud = NewAction(this, "ActionUseCloud", "Qel云");
    ActionUseCloud->setIcon(ToolbarIcon(TToolbarGlyph::Cloud));

    // Connects an action to a member function without arguments: the checked flag of triggered is
    // dropped, and the call goes through RunGuarded as it does for the toolbar buttons.
    auto guard = [this](QAction *a, void (TFrmMain::*h)()) {
        connect(a, &QAction::triggered, this,
                [this, h] { RunGuarded([this, h] { (this->*h)(); }); });
    };
    guard(actionTab1, &TFrmMain::actionTab1Execute);
    guard(actionTab2, &TFrmMain::actionTab2Execute);
    guard(ActionUseCloud, &TFrmMain::ActionUseCloudExecute);
}

// Fills the bar in display order, left to right. FConnection must exist already, as it places its
// own items between the product and read buttons, and BuildActions must have run for the cloud
// button.
QToolBar *TFrmMain::BuildMainToolbar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // The toggle action would let the user hide the bar, and a main window's default context menu
    // offers it. Hiding the action and switching that menu off below keeps the bar in place.
    bar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    QToolButton *select =
        LargeButton(bar, "dxBarLargeButton3", ToolbarIcon(TToolbarGlyph::Select));
    select->setText(QStringLiteral("选择产品类型"));
    connect(select, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { dxBarLargeButton3Click(); }); });

    FConnection->PlaceOnBar(bar);

    dxBarLargeButtonQuery =
        LargeButton(bar, "dxBarLargeButtonQuery", ToolbarIcon(TToolbarGlyph::Read));
    dxBarLargeButtonQuery->setText(QStringLiteral("读取参数"));
    connect(dxBarLargeButtonQuery, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { dxBarLargeButtonQueryClick(); }); });

    QToolButton *upgrade =
        LargeButton(bar, "dxBarLargeButtonFwUp", ToolbarIcon(TToolbarGlyph::Firmware));
    upgrade->setText(QStringLiteral("固件升级"));
    connect(upgrade, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { dxBarLargeButtonFwUpClick(); }); });
    FConnection->AddSerialOnlyItem(upgrade);

    // Listed in the bar but never shown.
    QToolButton *cloud = LargeButton(bar, "dxBarLargeButtonCloud", QIcon());
    // The default action supplies the caption and icon and is triggered by a click, so this button
    // needs no clicked connection; the guard comes from BuildActions.
    cloud->setDefaultAction(ActionUseCloud);
    // A toolbar wraps each added widget in an action, and showing or hiding the item has to go
    // through that action, not the widget. The loop finds the one that holds the cloud button and
    // keeps it in FCloudBarAction, which setCloudForm and CloudButtonVisible use later.
    for (QAction *a : bar->actions())
        if (bar->widgetForAction(a) == cloud) {
            FCloudBarAction = a;
            a->setVisible(false);
        }

    BuildInventoryButton(bar);

    dxBarPopupMenuLang = new QMenu(this);
    dxBarPopupMenuLang->setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    // One connection on the menu covers each entry, including those added later, because QMenu
    // reports the triggered action itself.
    connect(dxBarPopupMenuLang, &QMenu::triggered, this,
            [this](QAction *a) { RunGuarded([this, a] { LanguageItemClick(a); }); });
    dxBarLargeButtonLang =
        LargeButton(bar, "dxBarLargeButtonLang", ToolbarIcon(TToolbarGlyph::Language));
    dxBarLargeButtonLang->setText(QStringLiteral("语言"));
    dxBarLargeButtonLang->setMenu(dxBarPopupMenuLang);
    // A click opens the menu at once, so the button has no click handler of its own.
    dxBarLargeButtonLang->setPopupMode(QToolButton::InstantPopup);

    addToolBar(Qt::TopToolBarArea, bar);
    // Created after the bar has its items. No pointer is kept here: the inventory button's resize
    // filter finds the object among the bar's children when it needs a refit.
    new TToolbarCaptions(bar);
    return bar;
}

// Builds the row above the pages. The group box starts without a parent and gets one when
// BuildControls adds it to the left panel's layout. Both search objects and FLogPanel must exist,
// since their widgets are placed here.
QWidget *TFrmMain::BuildDeviceBar()
{
    auto *cxGroupBox1 = new QGroupBox;
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    auto *h = new QHBoxLayout(cxGroupBox1);
    h->setContentsMargins(6, 4, 6, 4);

    h->addWidget(Label(cxGroupBox1, "cxLabel2", "设备"));

    // The serial and the network choosers share the bar; the mode shows one.
    for (QWidget *item : std::initializer_list<QWidget *>{
             FSerialSearch->AddressEdit(), FSerialSearch->Chooser(), FNetSearch->Chooser(),
             FSerialSearch->ScanButton(), FNetSearch->SearchButton()}) {
        // The search objects supplied these widgets; from here on the group box is their parent
        // and destroys them with itself.
        item->setParent(cxGroupBox1);
        h->addWidget(item);
    }

    h->addSpacing(8);
    h->addWidget(Label(cxGroupBox1, "cxLabelSearchCount", "搜索到的设备数："));
    cxLabel7 = Label(cxGroupBox1, "cxLabel7", "0");
    cxLabel7->setMinimumWidth(24);
    h->addWidget(cxLabel7);
    // The stretch takes the spare width, which pushes the log toggle and the page button to the
    // right edge.
    h->addStretch(1);

    h->addWidget(FLogPanel->ToggleButton());

    cxButtonchangepage = new QToolButton(cxGroupBox1);
    cxButtonchangepage->setObjectName(QStringLiteral("cxButtonchangepage"));
    cxButtonchangepage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The stack opens on its first page, the IO page, so the button starts with the action that
    // leads to the other one.
    SetButtonAction(cxButtonchangepage, actionTab2);
    h->addWidget(cxButtonchangepage);
    return cxGroupBox1;
}

// Builds the second page of the stack. cxPageControl1 must already be set because it becomes the
// page's parent, and FContext and FNetSearch are read for the grid and the web page button.
QWidget *TFrmMain::BuildParamPage()
{
    auto *page = new QWidget(cxPageControl1);
    page->setObjectName(QStringLiteral("cxTabSheet2"));
    page->setWindowTitle(QStringLiteral("参数配置"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);

    auto *upper = new QHBoxLayout;
    auto *gridBox = new QGroupBox(QStringLiteral("读写参数区"), page);
    gridBox->setObjectName(QStringLiteral("cxGroupBox5"));
    auto *gv = new QVBoxLayout(gridBox);
    gv->setContentsMargins(2, 2, 2, 2);
    auto *gridView = new TParamGridView(FContext->Grid(), gridBox);
    gridView->setObjectName(QStringLiteral("cxVerticalGridParams"));
    connect(gridView, &TParamGridView::editValueChanged, this,
            [this](const QString &row, int editor, const QString &value) {
                // The inner lambda borrows row, editor and value by reference, so it is valid only
                // while this signal handler is running; a deferred call would need copies.
                RunGuarded([&] { cxVerticalGridParamsEditValueChanged(row, editor, value); });
            });
    gv->addWidget(gridView);
    // Only the grid stretches: the report box beside it has a fixed width of 300, so extra width
    // goes to the grid.
    upper->addWidget(gridBox, 1);

    auto *cxGroupBoxReportParam = new QGroupBox(QStringLiteral("主动上报参数"), page);
    cxGroupBoxReportParam->setObjectName(QStringLiteral("cxGroupBoxReportParam"));
    cxGroupBoxReportParam->setFixedWidth(300);
    auto *rv = new QVBoxLayout(cxGroupBoxReportParam);
    rv->setContentsMargins(2, 2, 2, 2);
    auto *cxScrollBox2 = new QScrollArea(cxGroupBoxReportParam);
    cxScrollBox2->setObjectName(QStringLiteral("cxScrollBox2"));
    cxScrollBox2->setWidgetResizable(true);
    new TScrollBoxFocus(cxScrollBox2, cxGroupBoxReportParam);
    FReportPanel = new TReportParamPanel(cxScrollBox2);
    FReportPanel->setObjectName(QStringLiteral("ReportParams"));
    cxScrollBox2->setWidget(FReportPanel);
    rv->addWidget(cxScrollBox2);
    upper->addWidget(cxGroupBoxReportParam);
    v->addLayout(upper, 1);

    cxGroupBoxCondition = new QGroupBox(QStringLiteral("条件指令"), page);
    cxGroupBoxCondition->setObjectName(QStringLiteral("cxGroupBoxCondition"));
    cxGroupBoxCondition->setFixedHeight(250);
    auto *cv = new QVBoxLayout(cxGroupBoxCondition);
    cv->setContentsMargins(2, 2, 2, 2);
    auto *cxScrollBox1 = new QScrollArea(cxGroupBoxCondition);
    cxScrollBox1->setObjectName(QStringLiteral("cxScrollBox1"));
    cxScrollBox1->setWidgetResizable(true);
    new TScrollBoxFocus(cxScrollBox1);
    FLogicPanel = new TLogicCmdPanel(cxScrollBox1);
    FLogicPanel->setObjectName(QStringLiteral("LogicCmds"));
    cxScrollBox1->setWidget(FLogicPanel);
    cv->addWidget(cxScrollBox1);
    // The box and its check box both start hidden. A hidden widget takes no room in the layout, so
    // the stretched upper part also gets these 250 pixels until the box is shown.
    cxGroupBoxCondition->setVisible(false);
    v->addWidget(cxGroupBoxCondition);

    FCommands = new TDeviceCommandBar(page, Guarded());
    FCommands->AddToLowerRow(FNetSearch->WebPageButton());
    cxCheckBoxCondition = new QCheckBox(QStringLiteral("条件指令"), FCommands);
    cxCheckBoxCondition->setObjectName(QStringLiteral("cxCheckBoxCondition"));
    cxCheckBoxCondition->setVisible(false);
    // Connected to clicked, not toggled: a setChecked call from code changes the mark without
    // running the handler.
    connect(cxCheckBoxCondition, &QCheckBox::clicked, this,
            [this] { RunGuarded([this] { cxCheckBoxConditionClick(); }); });
    FCommands->AddToLowerRow(cxCheckBoxCondition);
    v->addWidget(FCommands);
    return page;
}

QWidget *TFrmMain::BuildLogArea()
{
    FConsole = new TRawConsole(FLogPanel->Area(), Guarded());
    FLogPanel->AddBelow(FConsole->SendBox());
    FLogPanel->AddBelow(FConsole->ButtonRow());
    return FLogPanel->Area();
}

// Puts the window together in dependency order. FContext and FLogPanel are used on the way but not
// created here, so both must be set before the call.
void TFrmMain::BuildControls()
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Qel-IO"));
    // CustomizeWindowHint drops the default title bar buttons, and the listed hints bring back all
    // but maximize; the last flag gives a fixed-size frame on Windows. Changing flags hides a
    // window that is already visible, so this belongs before the first show.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    BuildActions();
    // The three objects own controls that the toolbar, the device bar and the parameter page
    // place, so they come before any of those builders.
    FConnection = new TConnectionController(FValues, this, Guarded());
    FSerialSearch = new TSerialSearch(FValues, this, Guarded());
    FNetSearch = new TNetSearch(FValues, this, Guarded());
    FMainBar = BuildMainToolbar();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("FrmMainClient"));
    auto *h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto *pnl1 = new QWidget(central);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFixedWidth(cLeftPanelWidth);
    auto *lv = new QVBoxLayout(pnl1);
    lv->setContentsMargins(2, 2, 2, 2);
    lv->setSpacing(2);
    lv->addWidget(BuildDeviceBar());

    // Assigned before BuildParamPage runs, which reads this member. The order of the addWidget
    // calls below sets the page indexes: 0 is the IO page, 1 the parameter page.
    cxPageControl1 = new QStackedWidget(pnl1);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    auto *page0 = new QWidget(cxPageControl1);
    page0->setObjectName(QStringLiteral("cxTabSheet1"));
    page0->setWindowTitle(QStringLiteral("数据操控"));
    auto *p0 = new QVBoxLayout(page0);
    p0->setContentsMargins(0, 0, 0, 0);
    FIoPage = new TIoPage(page0);
    p0->addWidget(FIoPage);
    cxPageControl1->addWidget(page0);
    cxPageControl1->addWidget(BuildParamPage());
    lv->addWidget(cxPageControl1, 1);

    h->addWidget(pnl1);
    QWidget *log = BuildLogArea();
    log->setParent(central);
    h->addWidget(log);
    // On a screen smaller than the window the content scrolls under the
    // toolbar.
    FClientScroll = new QScrollArea(this);
    FClientScroll->setObjectName(QStringLiteral("FrmMainScroll"));
    FClientScroll->setFrameShape(QFrame::NoFrame);
    // The content grows with the viewport, and scroll bars appear only once the viewport is
    // smaller than the content's minimum size.
    FClientScroll->setWidgetResizable(true);
    // Installed last, when the layout is complete. The scroll area takes ownership of the content,
    // and the main window in turn owns the scroll area.
    FClientScroll->setWidget(central);
    setCentralWidget(FClientScroll);
}
