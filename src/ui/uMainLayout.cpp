// Building the main window's controls. Object names are the control names
// the rest of the program (and the tests) look them up by.

#include "uMain.h"

#include "uIoPage.h"
#include "uLogView.h"
#include "uLogWording.h"
#include "uLogicCmdPanel.h"
#include "uParamGridView.h"
#include "uPortComboBox.h"
#include "uReportParamPanel.h"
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
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

QAction *NewAction(QObject *owner, const char *name, const char *caption)
{
    auto *a = new QAction(QString::fromUtf8(caption), owner);
    a->setObjectName(QLatin1String(name));
    return a;
}

QToolButton *LargeButton(QToolBar *bar, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setIcon(icon);
    b->setMinimumWidth(84);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

// A bar item of a drop-down menu: caption label and its editor on one line.
template <typename W> W *MenuItem(QMenu *menu, const char *name, const char *caption, W *editor)
{
    auto *holder = new QWidget(menu);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(8, 2, 8, 2);
    auto *label = new QLabel(QString::fromUtf8(caption), holder);
    label->setObjectName(QLatin1String(name) + QStringLiteral("Caption"));
    label->setMinimumWidth(70);
    editor->setParent(holder);
    editor->setObjectName(QLatin1String(name));
    editor->setMinimumWidth(150);
    h->addWidget(label);
    h->addWidget(editor, 1);
    auto *wa = new QWidgetAction(menu);
    wa->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
    wa->setDefaultWidget(holder);
    menu->addAction(wa);
    return editor;
}

QAction *MenuSeparator(QMenu *menu, const char *name, const char *caption)
{
    QAction *s = menu->addSection(QString::fromUtf8(caption));
    s->setObjectName(QLatin1String(name));
    return s;
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QLabel *Label(QWidget *parent, const char *name, const char *caption)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

void TFrmMain::BuildActions()
{
    ActionUseTcp = NewAction(this, "ActionUseTcp", "通过网络操作");
    ActionUseUart = NewAction(this, "ActionUseUart", "通过串口操作");
    ActionUseTcp->setCheckable(true);
    ActionUseUart->setCheckable(true);
    auto *mode = new QActionGroup(this);
    mode->setExclusive(true);
    mode->addAction(ActionUseTcp);
    mode->addAction(ActionUseUart);
    ActionUseUart->setChecked(true);
    ActionUseTcp->setIcon(ToolbarIcon(TToolbarGlyph::Network));
    ActionUseUart->setIcon(ToolbarIcon(TToolbarGlyph::Serial));

    ActionUartOpen = NewAction(this, "ActionUartOpen", "打开串口");
    ActionUartClose = NewAction(this, "ActionUartClose", "关闭串口");
    ActionUartOpen->setIcon(ToolbarIcon(TToolbarGlyph::PortOpen));
    ActionUartClose->setIcon(ToolbarIcon(TToolbarGlyph::PortClose));
    ActionSearch = NewAction(this, "ActionSearch", "搜索");
    ActionUartSearch = NewAction(this, "ActionUartSearch", "搜索");
    ActionUartStop = NewAction(this, "ActionUartStop", "停止");
    ActionShowLog = NewAction(this, "ActionShowLog", "隐藏Log");
    ActionHideLog = NewAction(this, "ActionHideLog", "显示Log");
    actionTab1 = NewAction(this, "actionTab1", "切换到”IO控制“");
    actionTab2 = NewAction(this, "actionTab2", "切换到”参数配置“");
    ActionUseCloud = NewAction(this, "ActionUseCloud", "Qel云");
    ActionUseCloud->setIcon(ToolbarIcon(TToolbarGlyph::Cloud));

    auto guard = [this](QAction *a, void (TFrmMain::*h)()) {
        connect(a, &QAction::triggered, this,
                [this, h] { RunGuarded([this, h] { (this->*h)(); }); });
    };
    guard(ActionUseTcp, &TFrmMain::ActionUseTcpExecute);
    guard(ActionUseUart, &TFrmMain::ActionUseUartExecute);
    guard(ActionUartOpen, &TFrmMain::ActionUartOpenExecute);
    guard(ActionUartClose, &TFrmMain::ActionUartCloseExecute);
    guard(ActionSearch, &TFrmMain::ActionSearchExecute);
    guard(ActionUartSearch, &TFrmMain::ActionUartSearchExecute);
    guard(ActionUartStop, &TFrmMain::ActionUartStopExecute);
    guard(ActionShowLog, &TFrmMain::ActionShowLogExecute);
    guard(ActionHideLog, &TFrmMain::ActionHideLogExecute);
    guard(actionTab1, &TFrmMain::actionTab1Execute);
    guard(actionTab2, &TFrmMain::actionTab2Execute);
    guard(ActionUseCloud, &TFrmMain::ActionUseCloudExecute);
}

QToolBar *TFrmMain::BuildMainToolbar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    dxBarLargeButton3 = LargeButton(bar, "dxBarLargeButton3", ToolbarIcon(TToolbarGlyph::Select));
    dxBarLargeButton3->setText(QStringLiteral("选择产品类型"));
    connect(dxBarLargeButton3, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { dxBarLargeButton3Click(); }); });

    dxBarLargeButtonUseUdp = LargeButton(bar, "dxBarLargeButtonUseUdp", QIcon());
    dxBarLargeButtonUseUdp->setDefaultAction(ActionUseTcp);
    dxBarLargeButtonUseUart = LargeButton(bar, "dxBarLargeButtonUseUart", QIcon());
    dxBarLargeButtonUseUart->setDefaultAction(ActionUseUart);

    // Serial settings drop-down of the open/close button.
    dxBarPopupMenuUartParam = new QMenu(this);
    dxBarPopupMenuUartParam->setObjectName(QStringLiteral("dxBarPopupMenuUartParam"));
    MenuSeparator(dxBarPopupMenuUartParam, "dxBarSeparatorSetUartParam", "设置串口参数");
    dxBarComboCommName =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboCommName", "串口号", new TPortComboBox);
    dxBarComboBaud = MenuItem(dxBarPopupMenuUartParam, "dxBarComboBaud", "波特率", new QComboBox);
    dxBarComboBaud->setEditable(true);
    dxBarComboBaud->addItems({"300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                              "38400", "43000", "56000", "57600", "115200", "230400"});
    dxBarComboBaud->setCurrentText(QStringLiteral("9600"));
    dxBarComboParity =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboParity", "校验位", new QComboBox);
    dxBarComboByteSize =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboByteSize", "数据位", new QComboBox);
    dxBarComboStopBits =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboStopBits", "停止位", new QComboBox);
    dxBarComboFC = MenuItem(dxBarPopupMenuUartParam, "dxBarComboFC", "流   控", new QComboBox);
    dxBarComboFC->addItems({"NFC", "FC"});
    dxBarComboFC->setCurrentText(QStringLiteral("NFC"));
    // Listed but never shown; its text is still stored.
    dxBarPopupMenuUartParam->findChild<QWidgetAction *>(QStringLiteral("dxBarComboFCItem"))
        ->setVisible(false);

    dxBarLargeButtonUartSwitch = LargeButton(bar, "dxBarLargeButtonUartSwitch", QIcon());
    dxBarLargeButtonUartSwitch->setPopupMode(QToolButton::MenuButtonPopup);
    dxBarLargeButtonUartSwitch->setMenu(dxBarPopupMenuUartParam);
    dxBarLargeButtonUartSwitch->setMinimumWidth(96);
    SetUartSwitchAction(false);

    dxBarLargeButtonQuery =
        LargeButton(bar, "dxBarLargeButtonQuery", ToolbarIcon(TToolbarGlyph::Read));
    dxBarLargeButtonQuery->setText(QStringLiteral("读取参数"));
    connect(dxBarLargeButtonQuery, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { dxBarLargeButtonQueryClick(); }); });

    dxBarLargeButtonFwUp =
        LargeButton(bar, "dxBarLargeButtonFwUp", ToolbarIcon(TToolbarGlyph::Firmware));
    dxBarLargeButtonFwUp->setText(QStringLiteral("固件升级"));
    connect(dxBarLargeButtonFwUp, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { dxBarLargeButtonFwUpClick(); }); });

    // Listed in the bar but never shown.
    dxBarLargeButtonCloud = LargeButton(bar, "dxBarLargeButtonCloud", QIcon());
    dxBarLargeButtonCloud->setDefaultAction(ActionUseCloud);
    for (QAction *a : bar->actions())
        if (bar->widgetForAction(a) == dxBarLargeButtonCloud) {
            FCloudBarAction = a;
            a->setVisible(false);
        }

    BuildInventoryButton(bar);

    dxBarPopupMenuLang = new QMenu(this);
    dxBarPopupMenuLang->setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    connect(dxBarPopupMenuLang, &QMenu::triggered, this,
            [this](QAction *a) { RunGuarded([this, a] { LanguageItemClick(a); }); });
    dxBarLargeButtonLang =
        LargeButton(bar, "dxBarLargeButtonLang", ToolbarIcon(TToolbarGlyph::Language));
    dxBarLargeButtonLang->setText(QStringLiteral("语言"));
    dxBarLargeButtonLang->setMenu(dxBarPopupMenuLang);
    dxBarLargeButtonLang->setPopupMode(QToolButton::InstantPopup);

    addToolBar(Qt::TopToolBarArea, bar);
    new TToolbarCaptions(bar);
    return bar;
}

QWidget *TFrmMain::BuildDeviceBar()
{
    cxGroupBox1 = new QGroupBox(pnl1);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    auto *h = new QHBoxLayout(cxGroupBox1);
    h->setContentsMargins(6, 4, 6, 4);

    h->addWidget(Label(cxGroupBox1, "cxLabel2", "设备"));

    cxTextEditUart = new QLineEdit(cxGroupBox1);
    cxTextEditUart->setObjectName(QStringLiteral("cxTextEditUart"));
    cxTextEditUart->setFixedWidth(110);
    connect(cxTextEditUart, &QLineEdit::textChanged, this,
            [this] { RunGuarded([this] { cxTextEditUartPropertiesChange(); }); });
    h->addWidget(cxTextEditUart);

    cxLookupUartSearch = new QComboBox(cxGroupBox1);
    cxLookupUartSearch->setObjectName(QStringLiteral("cxLookupUartSearch"));
    cxLookupUartSearch->setEditable(true);
    cxLookupUartSearch->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cxLookupUartSearch->setMinimumWidth(110);
    cxLookupUartSearch->installEventFilter(this);
    cxLookupUartSearch->lineEdit()->installEventFilter(this);
    connect(cxLookupUartSearch, &QComboBox::currentTextChanged, this,
            [this] { RunGuarded([this] { cxLookupUartSearchPropertiesChange(); }); });
    h->addWidget(cxLookupUartSearch);

    cxLookupUDPSearch = new QComboBox(cxGroupBox1);
    cxLookupUDPSearch->setObjectName(QStringLiteral("cxLookupUDPSearch"));
    cxLookupUDPSearch->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cxLookupUDPSearch->setMinimumWidth(130);
    h->addWidget(cxLookupUDPSearch);

    dxBarButtonUartSearch = new QToolButton(cxGroupBox1);
    dxBarButtonUartSearch->setObjectName(QStringLiteral("dxBarButtonUartSearch"));
    dxBarButtonUartSearch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    dxBarButtonUartSearch->setMinimumWidth(60);
    SetButtonAction(dxBarButtonUartSearch, ActionUartSearch);
    h->addWidget(dxBarButtonUartSearch);

    // Search settings drop-down of the network search button.
    dxBarPopupMenuSearch = new QMenu(this);
    dxBarPopupMenuSearch->setObjectName(QStringLiteral("dxBarPopupMenuSearch"));
    MenuSeparator(dxBarPopupMenuSearch, "dxBarSeparatorSetUdpParam", "设置搜索参数");
    dxBarEditSearchWord =
        MenuItem(dxBarPopupMenuSearch, "dxBarEditSearchWord", " 搜 索 字 ", new QLineEdit);
    dxBarEditSearchWord->setText(QStringLiteral("NET-IO"));
    dxBarEditSearchPort =
        MenuItem(dxBarPopupMenuSearch, "dxBarEditSearchPort", " 端 口 号 ", new QLineEdit);
    dxBarEditSearchPort->setText(QStringLiteral("48899"));
    dxBarEditTcpSPort =
        MenuItem(dxBarPopupMenuSearch, "dxBarEditTcpSPort", "TCPS端口", new QLineEdit);
    // Digits only; editing keys still work.
    dxBarEditTcpSPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    connect(dxBarEditTcpSPort, &QLineEdit::textEdited, this,
            [this] { RunGuarded([this] { dxBarEditTcpSPortChange(); }); });
    dxBarComboLoIp = MenuItem(dxBarPopupMenuSearch, "dxBarComboLoIp", "本机IP", new QComboBox);
    dxBarPopupMenuSearch->findChild<QWidgetAction *>(QStringLiteral("dxBarComboLoIpItem"))
        ->setVisible(false);
    dxBarButton1 = dxBarPopupMenuSearch->addAction(QStringLiteral(" 清空搜索记录"));
    dxBarButton1->setObjectName(QStringLiteral("dxBarButton1"));
    connect(dxBarButton1, &QAction::triggered, this,
            [this] { RunGuarded([this] { dxBarButton1Click(); }); });

    cxButtonUDPSearch = new QToolButton(cxGroupBox1);
    cxButtonUDPSearch->setObjectName(QStringLiteral("cxButtonUDPSearch"));
    cxButtonUDPSearch->setDefaultAction(ActionSearch);
    cxButtonUDPSearch->setMenu(dxBarPopupMenuSearch);
    cxButtonUDPSearch->setPopupMode(QToolButton::MenuButtonPopup);
    cxButtonUDPSearch->setMinimumWidth(70);
    h->addWidget(cxButtonUDPSearch);

    h->addSpacing(8);
    h->addWidget(Label(cxGroupBox1, "cxLabelSearchCount", "搜索到的设备数："));
    cxLabel7 = Label(cxGroupBox1, "cxLabel7", "0");
    cxLabel7->setMinimumWidth(24);
    h->addWidget(cxLabel7);
    h->addStretch(1);

    cxButtonlog = new QToolButton(cxGroupBox1);
    cxButtonlog->setObjectName(QStringLiteral("cxButtonlog"));
    cxButtonlog->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetButtonAction(cxButtonlog, ActionShowLog);
    h->addWidget(cxButtonlog);

    cxButtonchangepage = new QToolButton(cxGroupBox1);
    cxButtonchangepage->setObjectName(QStringLiteral("cxButtonchangepage"));
    cxButtonchangepage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetButtonAction(cxButtonchangepage, actionTab2);
    h->addWidget(cxButtonchangepage);
    return cxGroupBox1;
}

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
    auto *gridView = new TParamGridView(*FGrid, gridBox);
    gridView->setObjectName(QStringLiteral("cxVerticalGridParams"));
    connect(gridView, &TParamGridView::editValueChanged, this,
            [this](const QString &row, int editor, const QString &value) {
                RunGuarded([&] { cxVerticalGridParamsEditValueChanged(row, editor, value); });
            });
    cxVerticalGridParams = gridView;
    gv->addWidget(cxVerticalGridParams);
    upper->addWidget(gridBox, 1);

    cxGroupBoxReportParam = new QGroupBox(QStringLiteral("主动上报参数"), page);
    cxGroupBoxReportParam->setObjectName(QStringLiteral("cxGroupBoxReportParam"));
    cxGroupBoxReportParam->setFixedWidth(300);
    cxGroupBoxReportParam->installEventFilter(this);
    auto *rv = new QVBoxLayout(cxGroupBoxReportParam);
    rv->setContentsMargins(2, 2, 2, 2);
    cxScrollBox2 = new QScrollArea(cxGroupBoxReportParam);
    cxScrollBox2->setObjectName(QStringLiteral("cxScrollBox2"));
    cxScrollBox2->setWidgetResizable(true);
    cxScrollBox2->setFocusPolicy(Qt::StrongFocus);
    cxScrollBox2->viewport()->installEventFilter(this);
    cxScrollBox2->installEventFilter(this);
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
    cxScrollBox1 = new QScrollArea(cxGroupBoxCondition);
    cxScrollBox1->setObjectName(QStringLiteral("cxScrollBox1"));
    cxScrollBox1->setWidgetResizable(true);
    cxScrollBox1->setFocusPolicy(Qt::StrongFocus);
    cxScrollBox1->viewport()->installEventFilter(this);
    cxScrollBox1->installEventFilter(this);
    FLogicPanel = new TLogicCmdPanel(cxScrollBox1);
    FLogicPanel->setObjectName(QStringLiteral("LogicCmds"));
    cxScrollBox1->setWidget(FLogicPanel);
    cv->addWidget(cxScrollBox1);
    cxGroupBoxCondition->setVisible(false);
    v->addWidget(cxGroupBoxCondition);

    // Bottom toolbar: device commands above; the clock with its button and
    // the condition switch below, so that long captions show in full.
    auto *bottom = new QWidget(page);
    bottom->setObjectName(QStringLiteral("RzToolbar2"));
    auto *rows = new QVBoxLayout(bottom);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    auto *b = new QHBoxLayout;
    auto *b2 = new QHBoxLayout;
    b->setSpacing(4);
    b2->setSpacing(4);
    rows->addLayout(b);
    rows->addLayout(b2);
    struct TCmd
    {
        const char *name;
        const char *caption;
        void (TFrmMain::*handler)();
        QHBoxLayout *row;
    };
    const TCmd cmds[] = {
        {"cxButtonReset", "恢复出厂", &TFrmMain::cxButtonResetClick, b},
        {"cxButtonRestart", "重   启", &TFrmMain::cxButtonRestartClick, b},
        {"cxButtonSet", "设为默认", &TFrmMain::cxButtonSetClick, b},
        {"cxButtonRestore", "恢复默认设置", &TFrmMain::cxButtonRestoreClick, b},
        {"cxButtonModbus", "修改modbus地址", &TFrmMain::cxButtonModbusClick, b},
        {"cxButtonTiming", "校   时", &TFrmMain::cxButtonTimingClick, b2},
    };
    for (const TCmd &c : cmds) {
        QPushButton *btn = Button(bottom, c.name, c.caption);
        auto h = c.handler;
        connect(btn, &QPushButton::clicked, this,
                [this, h] { RunGuarded([this, h] { (this->*h)(); }); });
        c.row->addWidget(btn);
    }
    b->addStretch(1);
    bottom->findChild<QPushButton *>(QStringLiteral("cxButtonModbus"))->setVisible(false);
    cxLabelDateTime = Label(bottom, "cxLabelDateTime", "0");
    // Room for a whole date and time, so the row does not shift when it
    // arrives.
    cxLabelDateTime->setMinimumWidth(
        cxLabelDateTime->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
        8);
    b2->addWidget(cxLabelDateTime);
    b2->addStretch(1);
    cxBtnWebpage = Button(bottom, "cxBtnWebpage", "内置网页");
    cxBtnWebpage->setVisible(false);
    connect(cxBtnWebpage, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { cxBtnWebpageClick(); }); });
    b2->addWidget(cxBtnWebpage);
    cxCheckBoxCondition = new QCheckBox(QStringLiteral("条件指令"), bottom);
    cxCheckBoxCondition->setObjectName(QStringLiteral("cxCheckBoxCondition"));
    cxCheckBoxCondition->setVisible(false);
    connect(cxCheckBoxCondition, &QCheckBox::clicked, this,
            [this] { RunGuarded([this] { cxCheckBoxConditionClick(); }); });
    b2->addWidget(cxCheckBoxCondition);
    v->addWidget(bottom);
    return page;
}

QWidget *TFrmMain::BuildLogArea()
{
    cxGroupBoxLog = new QGroupBox(QStringLiteral("LOG"));
    cxGroupBoxLog->setObjectName(QStringLiteral("cxGroupBoxLog"));
    auto *v = new QVBoxLayout(cxGroupBoxLog);
    v->setContentsMargins(3, 3, 3, 3);
    v->setSpacing(3);

    FLogView = new TLogView(cxGroupBoxLog);
    FLogView->setWording(WordLogLine);
    FLogView->setObjectName(QStringLiteral("cxRichEditLog"));
    v->addWidget(FLogView, 1);

    cxProgressBar1 = new QProgressBar(cxGroupBoxLog);
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    cxProgressBar1->setVisible(false);
    v->addWidget(cxProgressBar1);

    cxRichEditSend = new QPlainTextEdit(cxGroupBoxLog);
    cxRichEditSend->setObjectName(QStringLiteral("cxRichEditSend"));
    cxRichEditSend->setFixedHeight(72);
    v->addWidget(cxRichEditSend);

    RzToolbar4 = new QWidget(cxGroupBoxLog);
    RzToolbar4->setObjectName(QStringLiteral("RzToolbar4"));
    RzToolbar4->installEventFilter(this);
    auto *h = new QHBoxLayout(RzToolbar4);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    RzSpacer3 = new QWidget(RzToolbar4);
    RzSpacer3->setObjectName(QStringLiteral("RzSpacer3"));
    RzSpacer3->setFixedWidth(5);
    h->addWidget(RzSpacer3);
    QPushButton *send = Button(RzToolbar4, "cxButtonSendHex", "发送");
    send->setMinimumWidth(100); // wider when its caption needs it
    send->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(send, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { cxButtonSendHexClick(); }); });
    h->addWidget(send);
    auto *sp1 = new QWidget(RzToolbar4);
    sp1->setObjectName(QStringLiteral("RzSpacer4"));
    sp1->setFixedWidth(6);
    h->addWidget(sp1);
    QPushButton *sendCrc = Button(RzToolbar4, "cxButtonSendAddCRC", "校验并发送");
    sendCrc->setMinimumWidth(100); // wider when its caption needs it
    sendCrc->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(sendCrc, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { cxButtonSendAddCRCClick(); }); });
    h->addWidget(sendCrc);
    auto *sp2 = new QWidget(RzToolbar4);
    sp2->setObjectName(QStringLiteral("RzSpacer5"));
    sp2->setFixedWidth(6);
    h->addWidget(sp2);
    QPushButton *hint = Button(RzToolbar4, "cxButton1", "");
    hint->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    hint->setFixedWidth(28);
    connect(hint, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { cxButton1Click(); }); });
    h->addWidget(hint);
    QPushButton *clear = Button(RzToolbar4, "cxButton5", "清空");
    clear->setMinimumWidth(100); // wider when its caption needs it
    clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(clear, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { cxButton5Click(); }); });
    h->addWidget(clear);
    h->addStretch(1);
    v->addWidget(RzToolbar4);
    return cxGroupBoxLog;
}

void TFrmMain::BuildControls()
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Qel-IO"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    BuildActions();
    FMainBar = BuildMainToolbar();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("FrmMainClient"));
    auto *h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    pnl1 = new QWidget(central);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFixedWidth(cLeftPanelWidth);
    auto *lv = new QVBoxLayout(pnl1);
    lv->setContentsMargins(2, 2, 2, 2);
    lv->setSpacing(2);
    lv->addWidget(BuildDeviceBar());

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
    FClientScroll->setWidgetResizable(true);
    FClientScroll->setWidget(central);
    setCentralWidget(FClientScroll);
}
