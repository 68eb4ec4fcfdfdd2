/*
 * Runs one job at a time over one engine, either an output write or a controller's I/O pass.
 * Schedule picks the job, StartPass or StartWrite queues its requests, OnRequestEnded takes each
 * result, and Finish, posted to the event loop, reports the outcome and calls Schedule again. They
 * share FJob, whose Outstanding count tells when the job is over. With nothing due, the poll clock
 * holds one wake for the earliest slot. Jobs start only while SetReady has last been told true.
 */
#include "uPollSession.h"

#include "uDeviceView.h"
#include "uGatewayEngine.h"
#include "uPolledController.h"

#include <QRandomGenerator>

namespace {

QString ExceptionText(int code)
{
    return QStringLiteral("refused by the controller (exception %1)").arg(code);
}

} // namespace

TPollSession::TPollSession(TPollClock &clock, std::unique_ptr<TGatewayEngine> engine,
                           int retryMaxMs, TGatewayLog log, QObject *parent)
    : QObject(parent), FClock(clock), FEngine(std::move(engine)), FRetryMaxMs(retryMaxMs),
      FLog(std::move(log))
{
    connect(&FEngine->Engine(), &TModbusEngine::requestEnded, this, &TPollSession::OnRequestEnded);
}

TPollSession::~TPollSession()
{
    // The clock keeps a bare pointer to this session, so its wake goes first. The engine is
    // disconnected before the callbacks run, so no ending request can touch FJob any more.
    FClock.Cancel(this);
    FEngine->Engine().disconnect(this);
    if (FJob.Active && FJob.IsWrite && FJob.Write.Done)
        FJob.Write.Done(false, QStringLiteral("the gateway stopped polling this controller"));
    for (TWriteJob &w : FWrites)
        w.Done(false, QStringLiteral("the gateway stopped polling this controller"));
}

void TPollSession::Log(const QString &line) const
{
    if (FLog)
        FLog(line);
}

std::vector<TPolledController *> TPollSession::Controllers() const
{
    std::vector<TPolledController *> out;
    for (const TSlot &s : FSlots)
        out.push_back(s.Ctrl.get());
    return out;
}

// Call it while no job runs: FJob.Slot points into FSlots, and a growing vector may move its
// slots. The returned pointer stays good, as the slot owns the controller on the heap.
TPolledController *TPollSession::AddController(const TFleetDevice &device)
{
    TSlot s;
    s.Ctrl = std::make_unique<TPolledController>(device);
    // Controllers of a fleet start at random points of their period, so a
    // thousand of them do not all ask at the same moment of every second.
    s.DueMs = TPollClock::NowMs() + QRandomGenerator::global()->bounded(qMax(1, device.periodMs));
    FSlots.push_back(std::move(s));
    return FSlots.back().Ctrl.get();
}

TPollSession::TSlot *TPollSession::SlotOf(const TPolledController *ctrl)
{
    for (TSlot &s : FSlots)
        if (s.Ctrl.get() == ctrl)
            return &s;
    return nullptr;
}

const TPollSession::TSlot *TPollSession::SlotOf(const TPolledController *ctrl) const
{
    return const_cast<TPollSession *>(this)->SlotOf(ctrl);
}

qint64 TPollSession::RetryAt(const TPolledController *ctrl) const
{
    const TSlot *s = SlotOf(ctrl);
    return s ? s->DueMs : TPollClock::NowMs();
}

void TPollSession::SetReady(bool ready)
{
    FReady = ready;
    if (!ready) {
        while (!FWrites.empty()) {
            TWriteJob w = std::move(FWrites.front());
            FWrites.pop_front();
            w.Done(false, QStringLiteral("no connection to the controller"));
        }
        return;
    }
    // A controller that failed is polled as soon as it is reachable again.
    const qint64 now = TPollClock::NowMs();
    for (TSlot &s : FSlots)
        if (s.Failures > 0)
            s.DueMs = qMin(s.DueMs, now);
    Schedule();
}

void TPollSession::SetOutput(TPolledController *ctrl, int channel, bool on, TWriteDone done)
{
    // SlotOf only compares addresses, so this test has to come before anything is read through
    // ctrl. Each refusal calls done before SetOutput returns.
    if (!SlotOf(ctrl)) {
        done(false, QStringLiteral("no such controller"));
        return;
    }
    const int outputs = ctrl->Plan().OutputCount();
    if (channel < 1 || channel > outputs) {
        done(false, QStringLiteral("type %1 has outputs 1 to %2").arg(ctrl->Device().type).arg(outputs));
        return;
    }
    if (!FReady) {
        done(false, QStringLiteral("no connection to the controller"));
        return;
    }
    FWrites.push_back(TWriteJob{ctrl, channel, on, std::move(done)});
    Schedule();
}

void TPollSession::Wake()
{
    Schedule();
}

void TPollSession::Schedule()
{
    // While a job runs no wake is needed, since Finish comes back here.
    if (!FReady || FJob.Active)
        return;
    if (!FWrites.empty()) {
        TWriteJob w = std::move(FWrites.front());
        FWrites.pop_front();
        StartWrite(std::move(w));
        return;
    }
    TSlot *next = nullptr;
    for (TSlot &s : FSlots)
        if (!next || s.DueMs < next->DueMs)
            next = &s;
    if (!next)
        return;
    const qint64 now = TPollClock::NowMs();
    if (next->DueMs <= now)
        StartPass(*next, now);
    else
        FClock.WakeAt(this, next->DueMs);
}

void TPollSession::Prepare(const TPolledController &ctrl)
{
    // The engine decodes by type (the number of output switches) and
    // addresses the current device.
    TAppValues &v = FEngine->Values();
    v.SelectType = ctrl.Device().type;
    v.Device.SetDevId(ctrl.Device().address);
    v.Line.SetCommState(csModbus);
    // A code left from an earlier exchange must not be taken for this job's answer.
    FTapException = -1;
}

void TPollSession::StartPass(TSlot &slot, qint64 now)
{
    TPolledController &c = *slot.Ctrl;
    const int period = c.Device().periodMs;
    c.Count(pcPasses);
    // With a period of 1000 ms, a pass due at 5000 counts as late from 5101 on. After a failure
    // DueMs is a retry time, not a beat, so lateness is not judged.
    if (slot.Failures == 0 && now - slot.DueMs > period / 10)
        c.Count(pcLatePasses);
    // The next beat keeps the rhythm; beats missed altogether are not made up.
    slot.DueMs += period;
    // For a pass due at 5000 with a period of 1000: started at 5030, the next is due at 6000;
    // started at 6200, the next is due at 7200.
    if (slot.DueMs <= now)
        slot.DueMs = now + period;

    Prepare(c);
    FJob = TJob();
    FJob.Active = true;
    FJob.Slot = &slot;
    FJob.Reading = c.Plan().Empty();
    FJob.Started.start();
    TModbusEngine &e = FEngine->Engine();
    for (const TDataBind &t : c.Plan().Reads()) {
        std::unique_ptr<TDataBind> r = t.MakeRequest(c.Device().address, Tread);
        r->IsRefresh = true;
        e.QueueRequest(std::move(r));
        ++FJob.Outstanding;
    }
    e.TimerSendTimer(); // the first read goes out now
}

void TPollSession::StartWrite(TWriteJob write)
{
    TPolledController &c = *write.Ctrl;
    Prepare(c);
    FJob = TJob();
    FJob.Active = true;
    FJob.IsWrite = true;
    FJob.Slot = SlotOf(&c);
    FJob.Started.start();
    const quint8 a = quint8(c.Device().address);
    std::unique_ptr<TDataBind> r = c.Plan().Outputs().MakeRequest(a, TWrite);
    // Function 05 writes a single coil: address, function, coil number in two bytes, then FF 00
    // for on or 00 00 for off. Coils count from 0, so switching on channel 2 at address 3 gives 03
    // 05 00 01 FF 00.
    r->ToSendBuf = QByteArray(6, '\0');
    r->ToSendBuf[0] = char(a);
    r->ToSendBuf[1] = char(0x05);
    r->ToSendBuf[3] = char(write.Channel - 1);
    r->ToSendBuf[4] = write.On ? char(0xFF) : char(0x00);
    FJob.Write = std::move(write);
    FJob.Outstanding = 1;
    FEngine->Engine().QueueRequest(std::move(r));
    FEngine->Engine().TimerSendTimer();
}

// Must run before the engine ends the request, because OnRequestEnded reads the code to tell an
// exception from a wrong answer. Function 85 with code 02 stores 2; an answer that is no exception
// stores -1.
void TPollSession::TapAnswer(const TrModbusRtuRcv &answer)
{
    // An exception answer: address, function | 80, code, CRC.
    FTapException = (answer.FunCode & 0x80) && answer.Frame.size() == 5 ? quint8(answer.Frame.at(2)) : -1;
}

void TPollSession::CorruptAnswer()
{
    if (FJob.Active && FJob.Slot)
        FJob.Slot->Ctrl->Count(pcCrcErrors);
    else if (FSlots.size() == 1)
        FSlots.front().Ctrl->Count(pcCrcErrors);
}

void TPollSession::OnRequestEnded(const TDataBind *req, TRequestEnd how)
{
    if (!FJob.Active || !FJob.Slot || FJob.Outstanding <= 0)
        return;
    TPolledController &c = *FJob.Slot->Ctrl;
    const bool sent = how == reAnswered || how == reMismatched || how == reTimedOut ||
                      (how == reLost && req->Status == osWaitResult);
    if (sent)
        c.Count(pcRequests);
    switch (how) {
    case reAnswered:
        c.Answered();
        FJob.LastAnswerNs = FJob.Started.nsecsElapsed();
        if (!FJob.IsWrite)
            TIoPlan::TakeAnswer(*req, FEngine->View(), FJob.Reading);
        break;
    case reMismatched:
        c.Answered();
        FJob.LastAnswerNs = FJob.Started.nsecsElapsed();
        // An exception fails a write but not a pass: the controller did answer, so the pass goes
        // on with its other reads.
        if (FTapException >= 0) {
            c.Count(pcExceptions);
            if (FJob.IsWrite) {
                FJob.Failed = true;
                FJob.Reason = ExceptionText(FTapException);
            }
        } else if (FJob.IsWrite) {
            FJob.Failed = true;
            FJob.Reason = QStringLiteral("the answer did not confirm the write");
        }
        break;
    case reTimedOut:
        c.Count(pcTimeouts);
        if (!FJob.Failed) {
            FJob.Failed = true;
            FJob.Reason = QStringLiteral("no answer");
        }
        break;
    case reLost:
    case reDropped:
    case reScanSent:
        if (!FJob.Failed) {
            FJob.Failed = true;
            FJob.Reason = QStringLiteral("connection lost");
        }
        break;
    }
    FTapException = -1;
    --FJob.Outstanding;
    if (how == reTimedOut && FJob.Outstanding > 0)
        FEngine->Engine().EmptyQueue(); // the rest of the pass ends as dropped
    if (FJob.Outstanding == 0)
        // Not inside the engine's own handling: it sends its next request
        // after this signal and would count ours a tick late.
        QMetaObject::invokeMethod(this, &TPollSession::Finish, Qt::QueuedConnection);
}

void TPollSession::FailPass(TSlot &slot, const QString &reason)
{
    TPolledController &c = *slot.Ctrl;
    const bool wasUp = c.IsUp();
    ++slot.Failures;
    // The first retry comes one period on, later ones wait longer and longer.
    qint64 wait = c.Device().periodMs;
    // With a period of 1000 ms and a limit of 60000, the waits are 1000, 2000, 4000 and so on to
    // 32000, then 60000. Stopping at the limit also keeps the doubling from overflowing in a long
    // outage.
    for (int i = 1; i < slot.Failures && wait < FRetryMaxMs; ++i)
        wait *= 2;
    slot.DueMs = TPollClock::NowMs() + qMin<qint64>(wait, FRetryMaxMs);
    c.PassFailed(reason);
    // Said when it goes down, and for one never reached when first tried.
    if (wasUp || slot.Failures == 1)
        Log(QStringLiteral("%1 down: %2").arg(c.Device().id, reason));
}

void TPollSession::FailAll(const QString &reason)
{
    for (TSlot &s : FSlots)
        if (!(FJob.Active && FJob.Slot == &s)) // a job under way ends by itself
            FailPass(s, reason);
}

void TPollSession::Finish()
{
    // Two calls may be queued for one job, if EmptyQueue ends the remaining requests inside
    // OnRequestEnded and both the inner and the outer call see the count at 0. The second one
    // stops here.
    if (!FJob.Active || FJob.Outstanding > 0)
        return;
    // The job is taken out first: a callback or signal below may call SetOutput, which may start
    // the next job in FJob. The Schedule at the end then finds it active and returns.
    TJob job = std::move(FJob);
    FJob = TJob();
    TSlot &slot = *job.Slot;
    TPolledController &c = *slot.Ctrl;
    if (job.IsWrite) {
        if (!job.Failed)
            c.OutputConfirmed(job.Write.Channel, job.Write.On);
        // The reading is updated before the caller hears of the write. A failed write is told to
        // its caller and does not take the controller down.
        job.Write.Done(!job.Failed, job.Reason);
    } else if (job.Failed) {
        FailPass(slot, job.Reason);
        PassFailed(&c);
    } else {
        const bool wasUp = c.IsUp();
        slot.Failures = 0;
        c.PassDone(job.Reading, job.LastAnswerNs / 1e9);
        if (!wasUp)
            Log(QStringLiteral("%1 up").arg(c.Device().id));
    }
    Schedule();
}
