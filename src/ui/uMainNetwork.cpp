// TFrmMain's network side: the mode switch, the search and its list, the
// choice of a controller and its TCP connection, the built-in web page.
#include "uMain.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDevice.h"
#include "uDeviceView.h"
#include "uLogView.h"
#include "uModbusEngine.h"
#include "uProFun.h"
#include "uRichEditCtrl.h"
#include "uTcpChannel.h"
#include "uUdpTrx.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

namespace {

// The list's columns hold at most this many characters.
constexpr int cNetFieldLength = 20;
enum TNetColumn { ncDevIP, ncDevName, ncDevMAC, ncDevID, ncCount };

} // namespace

void TFrmMain::WireNetwork()
{
    ClientSocket1 = new TTcpChannel(FValues, FLogCtrl, this);
    FEngine->setTcpChannel(ClientSocket1);
    connect(ClientSocket1, &TTcpChannel::OnRcvModbus, FEngine,
            &TModbusEngine::ReceiveDataAndShow);
    connect(ClientSocket1, &TTcpChannel::OnDisconnected, FEngine, [this] {
        // Requests queued for this connection are never sent over the next.
        if (!FEngine->FQueue.empty())
            FEngine->EmptyQueue();
    });

    TModbusEngine::TNetHooks hooks;
    hooks.ChosenAddress = [this] { return cxLookupUDPSearch->currentText(); };
    hooks.OpenTcpChannel = [this](const QString &host) { ClientSocket1->OpenTcpChannel(host); };
    hooks.LookupNetDevice = [this](const QString &text) { return LookupNetDevice(text); };
    hooks.DelayMs = [](int ms) { DelayMs(ms); };
    FEngine->setNetHooks(hooks);

    FUdpSvr = new TUdpTrx(FValues, this);
    FUdpSvr->CreatLogCtrl(FLogView);
    FUdpSvr->RegisterOnNewDev([this](TDevice *ADev) { UdpNewDev(ADev); });

    // The network list as a four-column drop-down; the box shows DevIP.
    ClientDataSet2 = new QStandardItemModel(0, ncCount, cxLookupUDPSearch);
    ClientDataSet2->setHorizontalHeaderLabels({QStringLiteral("DevIP"), QStringLiteral("DevName"),
                                               QStringLiteral("DevMAC"), QStringLiteral("DevID")});
    cxLookupUDPSearch->setModel(ClientDataSet2);
    cxLookupUDPSearch->setModelColumn(ncDevIP);
    auto *popup = new QTableView(cxLookupUDPSearch);
    popup->setSelectionBehavior(QAbstractItemView::SelectRows);
    popup->verticalHeader()->setVisible(false);
    popup->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    popup->setMinimumWidth(420);
    cxLookupUDPSearch->setView(popup);
    cxLookupUDPSearch->setCurrentIndex(-1);
    connect(cxLookupUDPSearch, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { cxLookupUDPSearchPropertiesChange(); }); });

    if (!FOpenUrl)
        FOpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

void TFrmMain::ActionUseTcpExecute()
{
    FValues.UseUart = 0;
    ActionUartSearch->setEnabled(false);
    ActionSearch->setEnabled(true);
    cxLookupUartSearch->setVisible(false);
    dxBarButtonUartSearch->setVisible(false);
    cxLookupUDPSearch->setVisible(true);
    cxButtonUDPSearch->setVisible(true);
    cxTextEditUart->setVisible(false);
    if (FComm->OpenStatus())
        ActionUartCloseExecute();
    SetUartSwitchAction(false);
    SetBarItemVisible(dxBarLargeButtonFwUp, false);
    SetBarItemVisible(dxBarLargeButtonUartSwitch, false);
    cxLabel7->setText(QString::number(ClientDataSet2->rowCount()));
    FEngine->EmptyQueue();
    FEngine->StopAutoRefresh();
    ActionUseTcp->setChecked(true);
    ApplySearchParams();
}

void TFrmMain::ActionUseUartExecute()
{
    FValues.UseUart = 1;
    ActionUartSearch->setEnabled(true);
    ActionSearch->setEnabled(false);
    cxLookupUartSearch->setVisible(true);
    dxBarButtonUartSearch->setVisible(true);
    {
        QSignalBlocker block(cxLookupUartSearch);
        cxLookupUartSearch->setEditText(QString::number(FValues.DevId));
    }
    cxLookupUDPSearch->setVisible(false);
    cxButtonUDPSearch->setVisible(false);
    SetBarItemVisible(dxBarLargeButtonFwUp, true);
    SetBarItemVisible(dxBarLargeButtonUartSwitch, true);
    cxLabel7->setText(QString::number(FView->serialDevices().size()));
    FEngine->EmptyQueue();
    FEngine->StopAutoRefresh();
    if (ClientSocket1->IsOpen() || ClientSocket1->IsConnecting())
        ClientSocket1->Close();
    ActionUseUart->setChecked(true);
}

void TFrmMain::ApplySearchParams()
{
    TrUdpTrxParam param;
    param._sSearchWord = dxBarEditSearchWord->text();
    param._iSearchPort = SearchPortFromText(dxBarEditSearchPort->text());
    param._iBindPort = param._iSearchPort;
    FUdpSvr->SetTrxParam(&param);
}

void TFrmMain::ClearNetDevices()
{
    ClientDataSet2->removeRows(0, ClientDataSet2->rowCount());
    FUdpSvr->Devices().Clear();
    // The box's change event runs: an open connection is closed.
    cxLookupUDPSearch->setCurrentIndex(-1);
    cxLabel7->setText(QStringLiteral("0"));
    FValues.DevId = 0;
    FEngine->FollowChosenDevice();
}

void TFrmMain::ActionSearchExecute()
{
    ClearNetDevices();
    ActionSearch->setEnabled(false);
    struct TEnable
    {
        QAction *a;
        ~TEnable() { a->setEnabled(true); }
    } enable{ActionSearch};
    FUdpSvr->Search();
    // Replies that come in meanwhile are listed by UdpNewDev.
    DelayMs(500);
}

void TFrmMain::dxBarButton1Click()
{
    ClearNetDevices();
}

void TFrmMain::UdpNewDev(TDevice *ADev)
{
    if (!ADev)
        return;
    QList<QStandardItem *> row;
    for (const QString &field : {ADev->DsIp, ADev->DsName, ADev->DsMac, ADev->DsVer})
        row << new QStandardItem(field.left(cNetFieldLength));
    // A new row never chooses itself: the user picks.
    const int current = cxLookupUDPSearch->currentIndex();
    {
        QSignalBlocker block(cxLookupUDPSearch);
        ClientDataSet2->appendRow(row);
        cxLookupUDPSearch->setCurrentIndex(current);
    }
    cxLabel7->setText(QString::number(ClientDataSet2->rowCount()));
}

bool TFrmMain::LookupNetDevice(const QString &text)
{
    for (int r = 0; r < ClientDataSet2->rowCount(); ++r) {
        if (ClientDataSet2->item(r, ncDevIP)->text().compare(text, Qt::CaseInsensitive) != 0)
            continue;
        // Outside 1..253 it is no slave address (256 would go out as the
        // broadcast 0): no device is chosen, and reads and writes say so.
        FValues.DevId = TTcpChannel::NetDevIdFromText(ClientDataSet2->item(r, ncDevID)->text());
        FValues.DevIp = text;
        cxBtnWebpage->setVisible(true);
        return true;
    }
    return false;
}

void TFrmMain::cxLookupUDPSearchPropertiesChange()
{
    const QString text = cxLookupUDPSearch->currentText();
    const int wasId = FValues.DevId;
    const QString wasIp = FValues.DevIp;
    LookupNetDevice(text);
    if (FValues.DevId != wasId || FValues.DevIp != wasIp)
        FEngine->FollowChosenDevice();
    // An attempt still under way is aborted as well: a second connect on a
    // connecting socket is an error.
    if (ClientSocket1->IsOpen() || ClientSocket1->IsConnecting())
        ClientSocket1->Close();
    if (!text.isEmpty())
        ClientSocket1->OpenTcpChannel(text);
}

void TFrmMain::cxBtnWebpageClick()
{
    // The address is data: only a plain dotted IPv4 address becomes the host.
    QString dotted;
    if (!TTcpChannel::NormalizeIPv4(FValues.DevIp, dotted))
        return;
    FOpenUrl(QUrl(QStringLiteral("http://") + dotted));
}
