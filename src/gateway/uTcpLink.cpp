#include "uTcpLink.h"

#include "uEngineContext.h"
#include "uGatewayEngine.h"
#include "uPolledController.h"
#include "uTcpChannel.h"

namespace {

constexpr int cConnectTimeoutMs = 5000;

QString ConnectionError(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("connection closed by the controller");
    case TTcpChannel::seRefused:
        return QStringLiteral("connection refused");
    case TTcpChannel::seTimedOut:
        return QStringLiteral("no connection in time");
    case TTcpChannel::seConnReset:
        return QStringLiteral("connection reset");
    default:
        return QStringLiteral("no connection (error %1)").arg(code);
    }
}

} // namespace

TTcpLink::TTcpLink(TPollClock &clock, const TFleetDevice &device, int retryMaxMs, TGatewayLog log,
                   QObject *parent)
    : TPollSession(clock, std::make_unique<TGatewayEngine>(device.type, device.current, false),
                   retryMaxMs, std::move(log), parent)
{
    FCtrl = AddController(device);
    TAppValues &v = Gateway().Values();
    v.NETPort = device.port;
    v.Device.SetDevIp(device.host);
    FTcp = std::make_unique<TTcpChannel>(v, nullptr);
    FTcp->setOpenWaitMs(0); // never a pumping wait: a thousand links share the loop
    FTcp->setConnectTimeoutMs(cConnectTimeoutMs);
    // Not AttachTcp: here a disconnect is a loss (OnDisconnected), and the
    // link connects on its own schedule.
    Gateway().Context().UseTcp(FTcp.get());
    // The tap first: it sees an answer before the engine ends its request.
    connect(FTcp.get(), &TTcpChannel::OnRcvModbus, this, &TTcpLink::TapAnswer);
    connect(FTcp.get(), &TTcpChannel::OnRcvModbus, &Gateway().Engine(),
            &TModbusEngine::ReceiveDataAndShow);
    connect(FTcp.get(), &TTcpChannel::OnRcvCorrupt, this, &TTcpLink::CorruptAnswer);
    connect(FTcp.get(), &TTcpChannel::OnConnected, this, &TTcpLink::OnConnected);
    connect(FTcp.get(), &TTcpChannel::OnDisconnected, this, &TTcpLink::OnDisconnected);
}

TTcpLink::~TTcpLink()
{
    FTcp->disconnect(this);
}

void TTcpLink::Start()
{
    Connect();
}

void TTcpLink::Connect()
{
    FTcp->OpenTcpChannel(FCtrl->Device().host);
}

void TTcpLink::Wake()
{
    if (!FTcp->IsOpen()) {
        if (!FTcp->IsConnecting())
            Connect();
        return;
    }
    TPollSession::Wake();
}

void TTcpLink::OnConnected()
{
    SetReady(true);
}

void TTcpLink::OnDisconnected()
{
    // Requests under way end as lost; the pass then fails by itself.
    Gateway().Engine().ChannelLost();
    SetReady(false);
    if (!FClosing)
        FailAll(ConnectionError(FTcp->LastError()));
    Clock().WakeAt(this, RetryAt(FCtrl));
}

void TTcpLink::PassFailed(TPolledController *)
{
    // A controller that did not answer over a standing connection gets a
    // fresh one when it is tried again.
    if (FTcp->IsOpen() || FTcp->IsConnecting()) {
        FClosing = true;
        FTcp->Close();
        FClosing = false;
    }
    Clock().WakeAt(this, RetryAt(FCtrl));
}
