/*
 * Reads one controller's versions over a TCP connection with an engine of its own. The connected
 * event queues the reads, a poll timer waits for the engine to fall idle, and a deadline covers
 * the whole attempt. Whichever end comes first calls Finish, which sets FDone to silence the other
 * handlers and posts the teardown and the finished signal. Expire does the same work directly, for
 * a caller that wants the result without a signal.
 */
#include "uNetVersionProbe.h"

#include "uEngineContext.h"
#include "uInventory.h"
#include "uInventoryEngine.h"
#include "uModbusEngine.h"
#include "uTcpChannel.h"

namespace {

constexpr int cPollMs = 10;

} // namespace

TNetVersionProbe::TNetVersionProbe(const QString &ip, int address, quint16 tcpPort, int timeoutMs,
                                   TLogSink *sink, QObject *parent)
    : QObject(parent), FIp(ip), FAddress(address), FTcpPort(tcpPort),
      FTimeoutMs(qMax(1, timeoutMs)), FSink(sink)
{
    FPoll.setInterval(cPollMs);
    connect(&FPoll, &QTimer::timeout, this, &TNetVersionProbe::Tick);
    FDeadline.setSingleShot(true);
    connect(&FDeadline, &QTimer::timeout, this, &TNetVersionProbe::onDeadline);
}

TNetVersionProbe::~TNetVersionProbe()
{
    Stop();
}

void TNetVersionProbe::Start()
{
    Stop();
    FDone = false;
    FConnected = false;
    FSoftware.clear();
    FHardware.clear();
    FNote.clear();
    // Without a usable slave address nothing is opened, yet finished still arrives through the
    // event loop like any other result.
    if (FAddress < 1 || FAddress > 253) {
        Finish(QLatin1String(invnote::NoAddress));
        return;
    }
    FEng = std::make_unique<TInventoryEngine>(0, FSink);
    TAppValues &v = FEng->Values();
    v.UseUart = 0;
    v.NETPort = FTcpPort;
    v.Device.SetDevIp(FIp);
    v.Device.SetDevId(FAddress);
    FTcp = std::make_unique<TTcpChannel>(v, FEng->Log());
    // No pumping wait: the connected event drives the reads. The deadline
    // below governs; the channel's own limit only backs it up.
    FTcp->setOpenWaitMs(0);
    FTcp->setConnectTimeoutMs(FTimeoutMs + 1000);
    FEng->Context().AttachTcp(*FTcp);
    connect(FTcp.get(), &TTcpChannel::OnConnected, this, &TNetVersionProbe::onConnected);
    connect(FTcp.get(), &TTcpChannel::OnDisconnected, this, &TNetVersionProbe::onDisconnected);
    // Started before the connection is opened, so connecting and reading share the one time limit.
    FDeadline.start(FTimeoutMs);
    if (!FTcp->OpenTcpChannel(FIp))
        Finish(QLatin1String(invnote::NotIPv4));
}

void TNetVersionProbe::Stop()
{
    FPoll.stop();
    FDeadline.stop();
    if (FTcp) {
        // Cut off first, so that closing the channel does not come back as a lost connection.
        FTcp->disconnect(this);
        FEng->Engine().EmptyQueue();
        FTcp->Close();
    }
    // The channel was built on the engine's values and log, so it goes before the engine.
    FTcp.reset();
    FEng.reset();
}

void TNetVersionProbe::Expire()
{
    // No engine means the probe was never started or is already stopped; its texts are then left
    // alone.
    if (!FDone && FEng) {
        FDone = true;
        if (FConnected) {
            TakeVersions();
            FNote = VersionNote(FSoftware, FHardware);
        } else {
            FNote = QLatin1String(invnote::ConnectTimeout);
        }
    }
    Stop();
}

void TNetVersionProbe::onConnected()
{
    if (FDone)
        return;
    FConnected = true;
    FEng->ReadVersions(FAddress);
    // Polling begins only after the reads are queued; an engine with nothing to do yet would look
    // finished.
    FPoll.start();
}

void TNetVersionProbe::onDisconnected()
{
    if (FDone)
        return;
    if (FConnected) {
        TakeVersions();
        // A connection closed after both versions arrived is a full success and carries no note.
        Finish(FSoftware.isEmpty() || FHardware.isEmpty() ? QLatin1String(invnote::Closed)
                                                          : QString());
        return;
    }
    // Never connected: the channel's error code selects the note, and a code without a note of its
    // own is appended as a number.
    const int code = FTcp ? FTcp->LastError() : 0;
    if (code == TTcpChannel::seRefused)
        Finish(QLatin1String(invnote::Refused));
    else if (code == TTcpChannel::seTimedOut)
        Finish(QLatin1String(invnote::ConnectTimeout));
    else
        Finish(QLatin1String(invnote::NoConnectionError) + QString::number(code));
}

void TNetVersionProbe::onDeadline()
{
    if (FDone)
        return;
    if (!FConnected) {
        Finish(QLatin1String(invnote::ConnectTimeout));
        return;
    }
    TakeVersions();
    Finish(VersionNote(FSoftware, FHardware));
}

void TNetVersionProbe::Tick()
{
    if (FDone || !FEng->Idle())
        return;
    TakeVersions();
    Finish(VersionNote(FSoftware, FHardware));
}

void TNetVersionProbe::TakeVersions()
{
    if (!FEng)
        return;
    // Copied out because Stop destroys the engine, so this has to come before Finish or Stop.
    FSoftware = FEng->Software();
    FHardware = FEng->Hardware();
}

void TNetVersionProbe::Finish(const QString &note)
{
    FDone = true;
    FNote = note;
    FPoll.stop();
    FDeadline.stop();
    // No channel event may reach the probe between now and the posted teardown.
    if (FTcp)
        FTcp->disconnect(this);
    // The socket goes after the signal that got us here has returned.
    QTimer::singleShot(0, this, [this] {
        Stop();
        Q_EMIT finished();
    });
}
