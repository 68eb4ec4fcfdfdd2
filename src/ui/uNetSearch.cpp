/*
 * Runs the search for controllers over UDP, lists the answers and connects by TCP to the one the
 * user picks. The constructor makes just the controls; Attach adds the channel, the search socket
 * and the list, and must run before a search, a mode change or a choice, since these use them
 * without a test. Replies arrive through UdpNewDev and become rows; a change in the box leads to
 * LookupNetDevice, which sets the shared device in the application values, and then to a new
 * connection.
 */
#include "uNetSearch.h"

#include "uAppValues.h"
#include "uDevice.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uModbusEngine.h"
#include "uNamedControls.h"
#include "uNetDeviceModel.h"
#include "uProFun.h"
#include "uRichEditCtrl.h"
#include "uTcpChannel.h"
#include "uUdpTrx.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

// User actions are passed through the guard. The URL opener is kept as a function so that it can
// be replaced.
TNetSearch::TNetSearch(TAppValues &values, QWidget *window, TGuardedCall guard)
    : QObject(window), FValues(values), FGuard(std::move(guard)),
      FOpenUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    ActionSearch = NewAction(this, "ActionSearch", "搜索");
    connect(ActionSearch, &QAction::triggered, this,
            [this] { FGuard([this] { ActionSearchExecute(); }); });

    // Made without a parent: placed in the window's layout, they take their
    // place in the tab order there.
    cxLookupUDPSearch = new QComboBox;
    cxLookupUDPSearch->setObjectName(QStringLiteral("cxLookupUDPSearch"));
    cxLookupUDPSearch->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cxLookupUDPSearch->setMinimumWidth(130);

    // Search settings drop-down of the search button.
    dxBarPopupMenuSearch = new QMenu(window);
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
    // textEdited fires for typing but not for setText, so a port shown by the program is not
    // written back to NETPort.
    connect(dxBarEditTcpSPort, &QLineEdit::textEdited, this,
            [this] { FGuard([this] { dxBarEditTcpSPortChange(); }); });
    MenuItem(dxBarPopupMenuSearch, "dxBarComboLoIp", "本机IP", new QComboBox);
    // MenuRow named the row's action with "Item" at the end. Hiding that action takes the label
    // and the box out of the menu together.
    dxBarPopupMenuSearch->findChild<QWidgetAction *>(QStringLiteral("dxBarComboLoIpItem"))
        ->setVisible(false);
    dxBarButton1 = dxBarPopupMenuSearch->addAction(QStringLiteral(" 清空搜索记录"));
    dxBarButton1->setObjectName(QStringLiteral("dxBarButton1"));
    connect(dxBarButton1, &QAction::triggered, this,
            [this] { FGuard([this] { dxBarButton1Click(); }); });

    cxButtonUDPSearch = new QToolButton;
    cxButtonUDPSearch->setObjectName(QStringLiteral("cxButtonUDPSearch"));
    cxButtonUDPSearch->setDefaultAction(ActionSearch);
    cxButtonUDPSearch->setMenu(dxBarPopupMenuSearch);
    // A click on the button starts the search, and its arrow opens the settings.
    cxButtonUDPSearch->setPopupMode(QToolButton::MenuButtonPopup);
    cxButtonUDPSearch->setMinimumWidth(70);

    cxBtnWebpage = Button(nullptr, "cxBtnWebpage", "内置网页");
    // Stays hidden until LookupNetDevice has found a device.
    cxBtnWebpage->setVisible(false);
    connect(cxBtnWebpage, &QPushButton::clicked, this,
            [this] { FGuard([this] { cxBtnWebpageClick(); }); });
}

TNetSearch::~TNetSearch() = default;

// Meant to run once, after the constructor. The channel and the search socket become children of
// this object, while the list belongs to the box.
void TNetSearch::Attach(TEngineContext &context, TLogSink *logView)
{
    TModbusEngine &engine = context.Engine();
    TDeviceView &view = context.View();
    FEngine = &engine;
    FLog = context.Log();
    ClientSocket1 = new TTcpChannel(FValues, FLog, this);
    context.AttachTcp(*ClientSocket1);

    // Answers the engine asks for while it works: they stay calls.
    TModbusEngine::TNetHooks hooks;
    // The hooks capture this object, so the engine must not call them after it is gone.
    hooks.ChosenAddress = [this] { return cxLookupUDPSearch->currentText(); };
    hooks.LookupNetDevice = [this](const QString &text) { return LookupNetDevice(text); };
    hooks.DelayMs = [](int ms) { DelayMs(ms); };
    engine.setNetHooks(hooks);

    FUdpSvr = new TUdpTrx(FValues, this);
    FUdpSvr->CreatLogCtrl(logView);
    FUdpSvr->RegisterOnNewDev([this](TDevice *ADev) { UdpNewDev(ADev); });

    // The list as a four-column drop-down; the box shows DevIP.
    ClientDataSet2 = new TNetDeviceModel(cxLookupUDPSearch);
    cxLookupUDPSearch->setModel(ClientDataSet2);
    cxLookupUDPSearch->setModelColumn(TNetDeviceModel::ncDevIP);
    auto *popup = new QTableView(cxLookupUDPSearch);
    popup->setSelectionBehavior(QAbstractItemView::SelectRows);
    popup->verticalHeader()->setVisible(false);
    popup->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    popup->setMinimumWidth(420);
    cxLookupUDPSearch->setView(popup);
    // Set before the change signal is connected, so preparing the box neither looks up a device
    // nor touches the connection.
    cxLookupUDPSearch->setCurrentIndex(-1);
    connect(cxLookupUDPSearch, &QComboBox::currentIndexChanged, this,
            [this] { FGuard([this] { cxLookupUDPSearchPropertiesChange(); }); });

    connect(&view, &TDeviceView::tcpPortTextChanged, dxBarEditTcpSPort, &QLineEdit::setText);
    // A controller given a new address is searched for again.
    connect(&view, &TDeviceView::deviceChoicesCleared, ClientDataSet2, &TNetDeviceModel::Clear);
}

QString TNetSearch::SearchWord() const
{
    return dxBarEditSearchWord->text();
}

QString TNetSearch::SearchPortText() const
{
    return dxBarEditSearchPort->text();
}

void TNetSearch::ShowChooser(bool shown)
{
    cxLookupUDPSearch->setVisible(shown);
    cxButtonUDPSearch->setVisible(shown);
}

// Going to network mode reports the count again and hands over the search settings. Leaving it
// ends the connection, including one still being set up; the list itself is kept.
void TNetSearch::ShowMode(bool network)
{
    ActionSearch->setEnabled(network);
    ShowChooser(network);
    if (network) {
        emit deviceCountChanged(ClientDataSet2->rowCount());
        ApplySearchParams();
    } else if (ClientSocket1->IsOpen() || ClientSocket1->IsConnecting()) {
        ClientSocket1->Close();
    }
}

void TNetSearch::ShowTcpPort()
{
    dxBarEditTcpSPort->setText(QString::number(FValues.NETPort));
}

void TNetSearch::dxBarEditTcpSPortChange()
{
    const QString text = dxBarEditTcpSPort->text();
    if (text.isEmpty())
        return; // being retyped: NETPort keeps its value
    bool ok = false;
    const int port = text.toInt(&ok);
    // The validator admits digits of any length, so the range is checked here: 65535 is taken,
    // while 70000, or a number too long for an int, brings the warning and leaves NETPort as it
    // was.
    if (ok && port >= 0 && port <= 65535) {
        FValues.NETPort = quint16(port);
        return;
    }
    FLog->AddWarn(QStringLiteral("TCPS端口超出了范围（0-65535）！"));
}

void TNetSearch::ApplySearchParams()
{
    TrUdpTrxParam param;
    param._sSearchWord = dxBarEditSearchWord->text();
    param._iSearchPort = SearchPortFromText(dxBarEditSearchPort->text());
    // The socket is bound to the same port number that the search is sent to.
    param._iBindPort = param._iSearchPort;
    FUdpSvr->SetTrxParam(&param);
}

// Empties the list in the box and in the search socket together, so that neither keeps devices the
// other has dropped.
void TNetSearch::ClearNetDevices()
{
    ClientDataSet2->Clear();
    FUdpSvr->Devices().Clear();
    // The box's change event runs: an open connection is closed.
    cxLookupUDPSearch->setCurrentIndex(-1);
    emit deviceCountChanged(0);
    // The lookup leaves the device untouched when the address is not found, so the old id has to
    // be reset separately.
    FValues.Device.SetDevId(0);
}

void TNetSearch::ActionSearchExecute()
{
    ClearNetDevices();
    // Disabled for the length of the search so that a second one cannot be started during the wait
    // below.
    ActionSearch->setEnabled(false);
    // The destructor enables the action again on every way out, also when the search throws and
    // the guard outside deals with it.
    struct TEnable
    {
        QAction *a;
        ~TEnable() { a->setEnabled(true); }
    } enable{ActionSearch};
    FUdpSvr->Search();
    // Replies that come in meanwhile are listed by UdpNewDev.
    DelayMs(500);
}

void TNetSearch::dxBarButton1Click()
{
    ClearNetDevices();
}

void TNetSearch::UdpNewDev(TDevice *ADev)
{
    if (!ADev)
        return;
    // A new row never chooses itself: the user picks.
    const int current = cxLookupUDPSearch->currentIndex();
    {
        // A combo box that was empty selects its first row by itself when one is added. Without
        // the blocker that would run the change handler and open a connection the user did not ask
        // for.
        QSignalBlocker block(cxLookupUDPSearch);
        ClientDataSet2->AddDevice(*ADev);
        // Rows are appended at the end, so the remembered index still means the same device, or -1
        // for none.
        cxLookupUDPSearch->setCurrentIndex(current);
    }
    emit deviceCountChanged(ClientDataSet2->rowCount());
}

// Makes the listed controller with this address the current device. Both the box and the engine's
// hook come here. If the address is not in the list it returns false, and the device and the web
// page button stay as they are.
bool TNetSearch::LookupNetDevice(const QString &text)
{
    const int row = ClientDataSet2->FindIp(text);
    if (row < 0)
        return false;
    // Outside 1..253 it is no slave address (256 would go out as the
    // broadcast 0): no device is chosen, and reads and writes say so.
    FValues.Device.Choose(
        TTcpChannel::NetDevIdFromText(ClientDataSet2->Field(row, TNetDeviceModel::ncDevID)), text);
    cxBtnWebpage->setVisible(true);
    return true;
}

// The device is set first, then the old connection is closed, and the new one is opened last. An
// empty text, as after the list is cleared, ends the connection and opens none.
void TNetSearch::cxLookupUDPSearchPropertiesChange()
{
    const QString text = cxLookupUDPSearch->currentText();
    LookupNetDevice(text);
    // An attempt still under way is aborted as well: a second connect on a
    // connecting socket is an error.
    if (ClientSocket1->IsOpen() || ClientSocket1->IsConnecting())
        ClientSocket1->Close();
    if (!text.isEmpty())
        ClientSocket1->OpenTcpChannel(text);
}

void TNetSearch::cxBtnWebpageClick()
{
    // The address is data: only a plain dotted IPv4 address becomes the host.
    QString dotted;
    // On success the address is written to dotted in its normal form; otherwise the click does
    // nothing.
    if (!TTcpChannel::NormalizeIPv4(FValues.Device.DevIp(), dotted))
        return;
    FOpenUrl(QUrl(QStringLiteral("http://") + dotted));
}
