/*
 * Keeps one serial port open for the controllers that share it and polls them through
 * TPollSession. Start opens the port; success lets jobs start, while failure or a later loss goes
 * through Closed, which takes the controllers down and asks the poll clock for a new try. Wake
 * then opens the port again or, while it is open, passes the wake on to the polling.
 */
#include "uSerialLink.h"

#include "uCommCtrl.h"
#include "uEngineContext.h"
#include "uGatewayEngine.h"

TSerialLink::TSerialLink(TPollClock &clock, const TSerialBusConfig &bus,
                         const QList<TFleetDevice> &devices, int retryMaxMs, TGatewayLog log,
                         QObject *parent)
    : TPollSession(clock,
                   std::make_unique<TGatewayEngine>(devices.value(0).type, devices.value(0).current,
                                                    true),
                   retryMaxMs, std::move(log), parent),
      FBus(bus), FRetryMaxMs(retryMaxMs)
{
    for (const TFleetDevice &d : devices)
        AddController(d);
    FComm = std::make_unique<TCommCtrl>(Gateway().Values());
    Gateway().Engine().setBaudRate(int(bus.baud));
    // The tap first: it sees an answer before the engine ends its request;
    // the engine ends what is under way before the link reports the loss.
    connect(FComm.get(), &TCommCtrl::OnRcvModbus, this, &TSerialLink::TapAnswer);
    Gateway().Context().AttachSerial(*FComm);
    connect(FComm.get(), &TCommCtrl::OnRcvCorrupt, this, &TSerialLink::CorruptAnswer);
    connect(FComm.get(), &TCommCtrl::OnPortLost, this, &TSerialLink::OnPortLost);
}

TSerialLink::~TSerialLink()
{
    // No loss may be reported into a link that is being taken down, so the signals are cut before
    // the port closes.
    FComm->disconnect(this);
    FComm->Close();
}

void TSerialLink::Start()
{
    Open();
}

void TSerialLink::Open()
{
    FReopenAt = -1;
    if (FComm->Open(FBus.port, FBus.baud, FBus.parity, FBus.dataBits, FBus.stopBits)) {
        if (FOpenFailures > 0)
            Log(QStringLiteral("serial line %1 open again").arg(FBus.port));
        FOpenFailures = 0;
        SetReady(true);
        return;
    }
    Closed(QStringLiteral("serial port %1 cannot be opened").arg(FBus.port));
}

void TSerialLink::OnPortLost(const QString &reason)
{
    Closed(QStringLiteral("serial port %1 lost (%2)").arg(FBus.port, reason));
}

void TSerialLink::Closed(const QString &reason)
{
    SetReady(false);
    if (FOpenFailures == 0)
        Log(reason);
    FailAll(reason);
    ++FOpenFailures;
    // The waits are 1000, 2000, 4000 ms and so on up to FRetryMaxMs, and a successful Open starts
    // them over.
    qint64 wait = 1000;
    for (int i = 1; i < FOpenFailures && wait < FRetryMaxMs; ++i)
        wait *= 2;
    FReopenAt = TPollClock::NowMs() + qMin<qint64>(wait, FRetryMaxMs);
    Clock().WakeAt(this, FReopenAt);
}

void TSerialLink::Wake()
{
    // The clock holds one wake per client, so reopening and polling share it. A wake that comes
    // before FReopenAt is asked for again.
    if (!Ready()) {
        if (FReopenAt >= 0 && TPollClock::NowMs() >= FReopenAt)
            Open();
        else if (FReopenAt >= 0)
            Clock().WakeAt(this, FReopenAt);
        return;
    }
    TPollSession::Wake();
}
