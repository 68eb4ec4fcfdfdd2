/*
 * Runs an inventory as a chain of steps driven by the event loop: the serial ports in turn, then
 * one network search, then version probes running in parallel. Each step adds to FRows or fills
 * rows in, and every way out goes through Done. FRunning tells late callbacks that the run is
 * over. Probe i belongs to row FNetFirst + i, so rows must not be inserted, removed or sorted
 * while probes are at work.
 */
#include "uInventoryScan.h"

#include "uDevice.h"
#include "uNetVersionProbe.h"
#include "uSendIntf.h"
#include "uSerialInventoryScan.h"
#include "uTcpChannel.h"
#include "uUdpTrx.h"

TInventoryScan::TInventoryScan(QObject *parent) : QObject(parent)
{
    FSearchWait.setSingleShot(true);
    connect(&FSearchWait, &QTimer::timeout, this, &TInventoryScan::EndSearch);
    FProbeDeadline.setSingleShot(true);
    connect(&FProbeDeadline, &QTimer::timeout, this, &TInventoryScan::EndProbes);
}

TInventoryScan::~TInventoryScan()
{
    // Cleared first, so that a scan or probe that signals while being torn down finds its handler
    // doing nothing.
    FRunning = false;
    FSearchWait.stop();
    FProbeDeadline.stop();
    FProbes.clear();
    FSerial.reset();
    FOwnTrx.reset();
}

bool TInventoryScan::Start(const TInventoryJob &job)
{
    if (FRunning)
        return false;
    FJob = job;
    // Set before the first signal, so a slot that calls Start again gets false.
    FRunning = true;
    FRows.clear();
    FPortErrors.clear();
    FProbes.clear();
    FProbeTaken.clear();
    FNotProbed = 0;
    FSerialIndex = 0;
    Q_EMIT rowsChanged();
    // Each step starts from the event loop, never inside the caller.
    QTimer::singleShot(0, this, [this] {
        if (FRunning)
            NextSerial();
    });
    return true;
}

void TInventoryScan::Stop()
{
    if (!FRunning)
        return;
    FSearchWait.stop();
    // A scan that has finished stays in FSerial until the next step begins, with its rows already
    // in FRows. The flag keeps them from being added twice.
    if (FSerial && !FSerialTaken) {
        FSerial->Stop();
        FRows += FSerial->Rows();
        FSerialTaken = true;
    }
    // Stopped probes emit no finished, so versions not yet taken are dropped and their rows stay
    // as the search left them.
    for (auto &p : FProbes)
        p->Stop();
    Done();
}

void TInventoryScan::NextSerial()
{
    // Safe to destroy the previous scan here because this method is entered from a posted call,
    // not from inside that scan's own signal.
    FSerial.reset();
    if (FSerialIndex >= FJob.serials.size()) {
        StartSearch();
        return;
    }
    const QString port = FJob.serials.at(FSerialIndex++);
    Q_EMIT stepStarted(stSerial, port);
    FSerial = std::make_unique<TSerialInventoryScan>(port, FJob.baud, FJob.type, FSink);
    FSerialTaken = false;
    Q_EMIT progress(0, TSerialInventoryScan::cLastAddress);
    // Every tenth address: the scan's requests leave without waiting, and
    // answers that meet a busy event loop run into each other.
    connect(FSerial.get(), &TSerialInventoryScan::addressAsked, this, [this](int address) {
        if (address % 10 == 0 || address == TSerialInventoryScan::cLastAddress)
            Q_EMIT progress(address, TSerialInventoryScan::cLastAddress);
    });
    connect(FSerial.get(), &TSerialInventoryScan::finished, this, [this](bool ok) {
        if (!FRunning || FSerialTaken)
            return; // stopped: its rows are taken already
        FRows += FSerial->Rows();
        FSerialTaken = true;
        if (!ok) {
            FPortErrors << FSerial->Error();
            Q_EMIT portFailed(FSerial->Port(), FSerial->Error());
        }
        Q_EMIT rowsChanged();
        QTimer::singleShot(0, this, [this] {
            if (FRunning)
                NextSerial();
        });
    });
    // A port that fails to start is noted and passed over; the run goes on with the next one.
    if (!FSerial->Start()) {
        FPortErrors << FSerial->Error();
        Q_EMIT portFailed(port, FSerial->Error());
        QTimer::singleShot(0, this, [this] {
            if (FRunning)
                NextSerial();
        });
    }
}

void TInventoryScan::StartSearch()
{
    // Marks where the network rows begin: after 5 serial rows it is 5. Without a search the run
    // ends here.
    FNetFirst = int(FRows.size());
    if (!FJob.search) {
        Done();
        return;
    }
    Q_EMIT stepStarted(stSearch, QString());
    Q_EMIT progress(0, 0);
    if (FBeforeSearch)
        FBeforeSearch();
    FOwnTrx = std::make_unique<TUdpTrx>(FValues);
    if (FSink)
        FOwnTrx->CreatLogCtrl(FSink);
    TrUdpTrxParam p;
    p._sSearchWord = FJob.word;
    p._iSearchPort = FJob.searchPort;
    p._iBindPort = FJob.searchPort;
    FOwnTrx->SetTrxParam(&p);
    FOwnTrx->Devices().Clear();
    FOwnTrx->Search();
    // Replies that come in meanwhile are listed by the transceiver.
    FSearchWait.start(qMax(0, FJob.waitMs));
}

void TInventoryScan::EndSearch()
{
    // The transceiver is gone if the run ended before this timeout was handled.
    TUdpTrx *trx = FOwnTrx.get();
    if (!trx)
        return;
    for (int i = 0; i < trx->Devices().Count(); ++i) {
        const TDevice &d = *trx->Devices().Items(i);
        TInventoryRow row;
        row.source = QStringLiteral("network");
        row.ip = d.DsIp;
        row.mac = d.DsMac;
        row.name = d.DsName;
        row.address = TTcpChannel::NetDevIdFromText(d.DsVer);
        FRows.append(row);
    }
    // The search port is free again for others.
    FOwnTrx.reset();
    Q_EMIT rowsChanged();
    StartProbes();
}

void TInventoryScan::StartProbes()
{
    FProbes.clear();
    FProbeTaken.clear();
    FProbeNext = 0;
    FProbesBusy = 0;
    if (!FJob.netVersions || FNetFirst >= FRows.size()) {
        Done();
        return;
    }
    Q_EMIT stepStarted(stVersions, QString());
    Q_EMIT progress(0, int(FRows.size()) - FNetFirst);
    for (int i = FNetFirst; i < FRows.size(); ++i) {
        const TInventoryRow &r = FRows.at(i);
        auto probe = std::make_unique<TNetVersionProbe>(r.ip, r.address, FJob.tcpPort,
                                                        FJob.tcpTimeoutMs, FSink);
        const int index = int(FProbes.size());
        // The index is captured because it leads to the probe, its taken flag and its row alike.
        connect(probe.get(), &TNetVersionProbe::finished, this, [this, index] {
            if (!FRunning || FProbeTaken.at(size_t(index)))
                return;
            TakeProbe(index);
            --FProbesBusy;
            // Started minus running is the number done: 40 started with 32 still running reports
            // 8.
            Q_EMIT progress(FProbeNext - FProbesBusy, int(FProbes.size()));
            Q_EMIT rowsChanged();
            NextProbe();
        });
        FProbes.push_back(std::move(probe));
    }
    // The handlers read these flags with a checked index, so they must be in place before the
    // first probe starts.
    FProbeTaken.assign(FProbes.size(), false);
    // One limit for all probes together. With the default settings, 100 silent controllers take
    // four rounds of 2 s and fit into 10 s; 200 would need seven rounds and are cut off.
    FProbeDeadline.start(FJob.VersionsDeadline());
    NextProbe();
}

void TInventoryScan::TakeProbe(int probe)
{
    const TNetVersionProbe &p = *FProbes.at(size_t(probe));
    TInventoryRow &row = FRows[FNetFirst + probe];
    row.software = p.Software();
    row.hardware = p.Hardware();
    row.note = p.Note();
    FProbeTaken.at(size_t(probe)) = true;
}

void TInventoryScan::NextProbe()
{
    // At least one, since with zero no probe would start and the run would never end.
    const int parallel = qMax(1, FJob.tcpParallel);
    while (FProbesBusy < parallel && FProbeNext < int(FProbes.size())) {
        ++FProbesBusy;
        // Start does not emit finished from within the call but posts it, so the counters do not
        // change under this loop.
        FProbes.at(size_t(FProbeNext++))->Start();
    }
    if (FProbesBusy == 0 && FProbeNext >= int(FProbes.size()))
        Done();
}

void TInventoryScan::EndProbes()
{
    if (!FRunning)
        return;
    // Probes already started give up what they have. One whose finished is still posted keeps its
    // result through Expire, and the taken flag makes the late signal count for nothing.
    for (int i = 0; i < FProbeNext; ++i) {
        if (FProbeTaken.at(size_t(i)))
            continue;
        FProbes.at(size_t(i))->Expire();
        TakeProbe(i);
    }
    // These were never started: with 160 of 200 started, the last 40 rows get the note.
    for (int i = FProbeNext; i < int(FProbes.size()); ++i) {
        FRows[FNetFirst + i].note = QLatin1String(invnote::NotProbed);
        ++FNotProbed;
    }
    FProbesBusy = 0;
    FProbeNext = int(FProbes.size());
    Q_EMIT progress(FProbeNext, FProbeNext);
    Done();
}

void TInventoryScan::Done()
{
    if (!FRunning)
        return;
    // Cleared before the signals below, so a slot that calls Stop returns at once instead of
    // ending the run twice.
    FRunning = false;
    FSearchWait.stop();
    FProbeDeadline.stop();
    FOwnTrx.reset();
    // Runs once the table has its last row, so serial and network rows are compared together,
    // after Stop as well.
    FlagDuplicates(FRows);
    Q_EMIT rowsChanged();
    Q_EMIT stepStarted(stDone, QString());
    // The probes and the last scan go after the signal that ended them.
    QTimer::singleShot(0, this, [this] {
        // A slot may have started a new run meanwhile; the probes and the scan would then be that
        // run's and must stay.
        if (!FRunning) {
            FProbes.clear();
            FSerial.reset();
        }
        Q_EMIT finished();
    });
}
