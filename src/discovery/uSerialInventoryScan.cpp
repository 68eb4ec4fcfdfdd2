#include "uSerialInventoryScan.h"

#include "uCommCtrl.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uInventoryEngine.h"
#include "uModbusEngine.h"

namespace {

constexpr int cPollMs = 10;
const char *const cClash = "address clash: corrupted answers";
// Scan requests a corrupted answer may be late by on a busy machine.
constexpr int cLateRequests = 3;

} // namespace

int TSerialInventoryScan::CorruptOwner(const QByteArray &block, int lastAsked)
{
    // Colliding answers still begin with the address both controllers
    // sent; a block that ends after a silence can arrive once the next
    // request has left.
    const int first = block.isEmpty() ? 0 : quint8(block.at(0));
    if (first >= 1 && first <= lastAsked && lastAsked - first <= cLateRequests)
        return first;
    return lastAsked;
}

TSerialInventoryScan::TSerialInventoryScan(const QString &port, quint32 baud, int type,
                                           TLogSink *sink, QObject *parent)
    : QObject(parent), FPort(port), FBaud(baud), FType(type), FSink(sink)
{
    FPoll.setInterval(cPollMs);
    connect(&FPoll, &QTimer::timeout, this, &TSerialInventoryScan::Tick);
}

TSerialInventoryScan::~TSerialInventoryScan()
{
    Stop();
}

bool TSerialInventoryScan::Start()
{
    Stop();
    FRows.clear();
    FCorrupt.clear();
    FFound.clear();
    FError.clear();
    FLastAsked = 0;
    FEng = std::make_unique<TInventoryEngine>(FType, FSink);
    FComm = std::make_unique<TCommCtrl>(FEng->Values());
    if (FSink)
        FComm->CreatLogCtrl(FSink);
    FEng->Context().AttachSerial(*FComm);
    TModbusEngine &engine = FEng->Engine();
    engine.setBaudRate(int(FBaud));
    if (!FComm->Open(FPort, FBaud, ptNone, _8, _1)) {
        FError = QStringLiteral("cannot open ") + FPort;
        FComm.reset();
        FEng.reset();
        return false;
    }
    // Scan requests leave without waiting; a corrupted block belongs to the
    // last address asked.
    connect(&engine, &TModbusEngine::requestEnded, this,
            [this](const TDataBind *r, TRequestEnd how) {
                if (how == reScanSent) {
                    FLastAsked = r->DevId;
                    Q_EMIT addressAsked(FLastAsked);
                }
            });
    connect(FComm.get(), &TCommCtrl::OnRcvCorrupt, this, [this](const QByteArray &block) {
        if (FEng->Values().Line.CommState() == csScan && FLastAsked > 0)
            ++FCorrupt[CorruptOwner(block, FLastAsked)];
    });
    connect(FComm.get(), &TCommCtrl::OnPortLost, this, [this](const QString &reason) {
        FError = FPort + QStringLiteral(": ") + reason;
        Finish(false);
    });
    FStage = sScan;
    engine.StartScan();
    FPoll.start();
    return true;
}

void TSerialInventoryScan::Stop()
{
    FPoll.stop();
    FStage = sIdle;
    if (FComm) {
        FComm->disconnect(this);
        FEng->Engine().disconnect(this);
        FEng->Engine().EmptyQueue();
        FComm->Close();
    }
    // The channel goes before the engine that sends through it.
    FComm.reset();
    FEng.reset();
}

void TSerialInventoryScan::Tick()
{
    switch (FStage) {
    case sScan:
        if (!FEng->Idle())
            return;
        // The last answers are still on their way.
        FStage = sSettle;
        QTimer::singleShot(FSettleMs, this, [this] {
            if (FStage == sSettle)
                StartVersions();
        });
        return;
    case sVersions:
        if (!FEng->Idle())
            return;
        {
            TInventoryRow row = RowFor(FFound.at(FNext).first);
            row.name = FFound.at(FNext).second;
            row.software = FEng->Software();
            row.hardware = FEng->Hardware();
            row.note = VersionNote(row.software, row.hardware);
            // The type is the one told; it stands only for a controller
            // that answered as one.
            if (!row.software.isEmpty() || !row.hardware.isEmpty())
                row.type = FType;
            FRows.append(row);
        }
        ++FNext;
        NextDevice();
        return;
    default:
        return;
    }
}

void TSerialInventoryScan::StartVersions()
{
    FEng->Values().Line.SetCommState(csModbus);
    FLastAsked = 0;
    FFound.clear();
    for (const TSerialDevice &d : FEng->View().serialDevices())
        FFound.append({d.DevID, d.DevName});
    FNext = 0;
    FStage = sVersions;
    NextDevice();
}

void TSerialInventoryScan::NextDevice()
{
    if (FNext < FFound.size()) {
        FEng->ReadVersions(FFound.at(FNext).first);
        return;
    }
    // Addresses heard only as corrupted answers.
    for (auto it = FCorrupt.cbegin(); it != FCorrupt.cend(); ++it) {
        bool listed = false;
        for (const auto &f : std::as_const(FFound))
            listed = listed || f.first == it.key();
        if (!listed)
            FRows.append(RowFor(it.key()));
    }
    Finish(true);
}

TInventoryRow TSerialInventoryScan::RowFor(int address) const
{
    TInventoryRow row;
    row.source = QStringLiteral("serial ") + FPort;
    row.address = address;
    if (FCorrupt.contains(address))
        row.flags << QLatin1String(cClash);
    return row;
}

void TSerialInventoryScan::Finish(bool ok)
{
    FPoll.stop();
    FStage = sIdle;
    if (FComm)
        FComm->disconnect(this);
    // The port and engine go after the signal that got us here has returned.
    QTimer::singleShot(0, this, [this, ok] {
        Stop();
        Q_EMIT finished(ok);
    });
}
