/*
 * Drives one save, diff, dry run or apply as a chain of steps run from the event loop. Start lists
 * the rows and StartRead queues a read for each; OnRequestEnded ticks them off in FPending, and
 * when that set is empty the next step of the phase is posted. AfterRead gives each row a state
 * and ends the run unless an apply has rows to write. Then WriteNext sends the writes, AfterWrite
 * reads them back through StartRead, and AfterVerify settles the states before Finish.
 */
#include "uProfileRun.h"

#include "uAppValues.h"
#include "uDataBind.h"
#include "uParamGrid.h"
#include "uRowEncoder.h"

#include <QTimer>

int TProfileDeviceResult::Count(TProfileRowState s) const
{
    int n = 0;
    for (const TProfileRowResult &r : rows)
        n += r.state == s ? 1 : 0;
    return n;
}

// One failed row makes any action not Ok. For diff and dry run a difference does too: 20 rows
// unchanged and 1 rsDiffers gives false.
bool TProfileDeviceResult::Ok(TProfileAction action) const
{
    if (!reached || Count(rsFailed) > 0)
        return false;
    if (action == paDiff || action == paDryRun)
        return Count(rsDiffers) == 0 && Count(rsWouldWrite) == 0;
    return true;
}

TProfileRun::TProfileRun(TModbusEngine &engine, TParamGrid &grid, TAppValues &values,
                         QObject *parent)
    : QObject(parent), FEngine(engine), FGrid(grid), FValues(values)
{}

QString TProfileRun::EndReason(TRequestEnd how)
{
    switch (how) {
    case reAnswered:
        return QString();
    case reMismatched:
        return QStringLiteral("wrong or exception answer");
    case reTimedOut:
        return QStringLiteral("no answer");
    case reDropped:
        // Repeated time-outs.
        return QStringLiteral("not sent: queue emptied");
    case reLost:
        return QStringLiteral("line lost");
    case reScanSent:
        break;
    }
    return QStringLiteral("not answered");
}

// The pointer leads into FResult.rows, so it holds only until that list changes or Start replaces
// FResult. Null when no row has the name.
TProfileRowResult *TProfileRun::RowResult(const QString &name)
{
    for (TProfileRowResult &r : FResult.rows) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Expects no run in progress, since it replaces the state and the connection of the last one.
// Profile rows that the grid does not have get no entry in the result.
void TProfileRun::Start(TProfileAction action, const TProfile &profile, bool withSecrets,
                        const QString &deviceLabel)
{
    FAction = action;
    FProfile = profile;
    FWithSecrets = withSecrets;
    FResult = TProfileDeviceResult();
    FResult.device = deviceLabel;
    FAnswered = 0;
    FPhase = phRead;
    FConn = connect(&FEngine, &TModbusEngine::requestEnded, this, &TProfileRun::OnRequestEnded);

    QList<TGridRow *> rows;
    if (action == paSave) {
        rows = ProfileGridRows(FGrid, withSecrets);
    } else {
        for (const TProfileRow &pr : FProfile.rows) {
            if (TGridRow *r = FGrid.row(pr.name))
                rows.append(r);
        }
    }
    for (TGridRow *r : rows) {
        TProfileRowResult rr;
        rr.name = r->name;
        if (const TProfileRow *pr = FProfile.row(r->name))
            rr.profile = pr->values;
        FResult.rows.append(rr);
    }
    StartRead(rows);
}

// Serves both the first read and the read-back. It empties FEnded and FReadNow, so a caller that
// still needs them has to copy them first.
void TProfileRun::StartRead(const QList<TGridRow *> &rows)
{
    FPending.clear();
    FEnded.clear();
    FReadNow.clear();
    FValues.Line.SetCommState(csModbus);
    FPhaseTotal = int(rows.size());
    for (TGridRow *r : rows) {
        FPending.insert(r->name);
        FEngine.QueueRequest(r->bind->MakeRequest(FValues.Device.DevId(), Tread));
    }
    // With nothing queued no request end will come to move the run on, so the next step is posted
    // here, for example when no written row is left to read back.
    if (FPending.isEmpty()) {
        Next(FPhase == phVerify ? &TProfileRun::AfterVerify : &TProfileRun::AfterRead);
        return;
    }
    FEngine.TimerSendTimer();
}

void TProfileRun::Next(void (TProfileRun::*step)())
{
    // Never from inside the engine's signal: it is still taking its head out.
    QTimer::singleShot(0, this, step);
}

// An end counts when its row is still in FPending and its direction fits the phase: writes in
// phWrite, reads otherwise. As the name is then removed, a second end for the same row is ignored.
void TProfileRun::OnRequestEnded(const TDataBind *req, TRequestEnd how)
{
    if (FPhase == phIdle || !req || !req->Row)
        return;
    const QString name = req->Row->name;
    const bool ours = (FPhase == phWrite) == (req->Opera == TWrite);
    if (!ours || !FPending.contains(name))
        return;
    FPending.remove(name);
    FEnded.insert(name, how);
    if (how == reAnswered) {
        ++FAnswered;
        // Copied now, because WriteNext later puts the profile's values into the same grid row.
        if (req->Opera != TWrite)
            FReadNow.insert(name, req->Row->values);
    }
    Q_EMIT progress(FPhase == phRead    ? QStringLiteral("read")
                    : FPhase == phWrite ? QStringLiteral("write")
                                        : QStringLiteral("verify"),
                    FPhaseTotal - int(FPending.size()), FPhaseTotal);

    // A controller that does not answer its first request is taken as
    // unreachable: waiting out every row would cost minutes per device.
    if (FPhase == phRead && FAnswered == 0 && how != reAnswered && !FPending.isEmpty()) {
        // FPending is cleared before the queue, so that ends signalled while it empties match no
        // row. AfterRead then fails all rows, as FAnswered is still 0.
        FPending.clear();
        FEngine.EmptyQueue();
    }
    if (FPending.isEmpty()) {
        switch (FPhase) {
        case phRead:
            Next(&TProfileRun::AfterRead);
            break;
        case phWrite:
            Next(&TProfileRun::WriteNext);
            break;
        case phVerify:
            Next(&TProfileRun::AfterVerify);
            break;
        case phIdle:
            break;
        }
    }
}

void TProfileRun::AfterRead()
{
    FResult.reached = FAnswered > 0;
    if (!FResult.reached) {
        FResult.error = QStringLiteral("no answer");
        for (TProfileRowResult &r : FResult.rows) {
            r.state = rsFailed;
            r.reason = QStringLiteral("not read: device does not answer");
        }
        Finish();
        return;
    }
    QList<TGridRow *> toWrite;
    for (TProfileRowResult &r : FResult.rows) {
        if (!FReadNow.contains(r.name)) {
            r.state = rsFailed;
            const TRequestEnd how = FEnded.value(r.name, reDropped);
            r.reason = QStringLiteral("not read: ") + EndReason(how);
            continue;
        }
        r.device = FReadNow.value(r.name);
        if (FAction == paSave) {
            r.state = rsSaved;
            continue;
        }
        TGridRow *row = FGrid.row(r.name);
        // Values that encode to the same bytes count as unchanged even if their text differs,
        // which spares the device a needless write.
        if (SameRowValues(*row->bind, r.device, r.profile)) {
            r.state = rsUnchanged;
            continue;
        }
        if (FAction == paDiff) {
            r.state = rsDiffers;
        } else if (FAction == paDryRun) {
            r.state = rsWouldWrite;
        } else {
            r.state = rsFailed; // until it has been written and read back
            r.reason = QStringLiteral("not written");
            toWrite.append(row);
        }
    }
    if (FAction == paSave) {
        FResult.read = ProfileFromGrid(FGrid, FValues, FWithSecrets,
                                       QDateTime::currentDateTimeUtc());
        // Only what was read: a row that did not answer has no value to keep.
        QList<TProfileRow> kept;
        // Values come from FReadNow and not from the grid, so an edit made there during the read
        // does not get into the profile.
        for (const TProfileRow &pr : FResult.read.rows) {
            if (FReadNow.contains(pr.name))
                kept.append(TProfileRow{pr.name, FReadNow.value(pr.name)});
        }
        FResult.read.rows = kept;
    }
    if (toWrite.isEmpty()) {
        Finish();
        return;
    }

    // The phase has to change before the first write, as OnRequestEnded ignores write ends in the
    // other phases. Clearing FEnded leaves it to hold just the ends of writes, which AfterWrite
    // relies on.
    FPhase = phWrite;
    FPending.clear();
    FEnded.clear();
    FPhaseTotal = int(toWrite.size());
    FToWrite = toWrite;
    WriteNext();
}

// Passes over refused rows and returns after the first write that was queued; the end of that
// write brings the run back here. With no rows left it posts AfterWrite.
void TProfileRun::WriteNext()
{
    // One write at a time, as one edit after another in the grid: every edit
    // calls the send timer, and calls in a row would count as its ticks and
    // time out the write still on the line.
    while (!FToWrite.isEmpty()) {
        TGridRow *row = FToWrite.takeFirst();
        TProfileRowResult *r = RowResult(row->name);
        const QStringList values = r->profile;
        // The grid's own edit path: the values as typed, the last editor's
        // change writes the whole row.
        FPending.insert(row->name);
        const int before = FEngine.Pending();
        FGrid.setValues(row->name, values);
        FEngine.WriteRow(row->name, int(values.size()) - 1,
                                                     values.last());
        // The queue may be back at its old length if the write already ended inside the call, so
        // that case is tested too. OnRequestEnded has then posted WriteNext itself, and going on
        // with the loop would start a second chain.
        const bool queued = FEngine.Pending() > before || !FPending.contains(row->name) ||
                            FEnded.contains(row->name);
        if (queued)
            return; // the next one when this one has ended
        FPending.remove(row->name);
        // A trial encoding into a scratch buffer, just to find the reason; a Len of 16 registers
        // needs 32 bytes. The row stays rsFailed and, having no entry in FEnded, is left alone by
        // the later steps.
        QByteArray data(2 * row->bind->Len, '\0');
        const TRowEncode e = EncodeRowValues(*row->bind, values, data);
        r->reason = e == erOk ? QStringLiteral("refused: no channel or no device chosen")
                              : QStringLiteral("refused: ") + RowEncodeReason(e);
    }
    if (FPending.isEmpty())
        Next(&TProfileRun::AfterWrite);
}

void TProfileRun::AfterWrite()
{
    // Every row a write was sent for is read back, answered or not: a write
    // whose confirmation was lost may still have taken.
    QList<TGridRow *> verify;
    const QMap<QString, TRequestEnd> writeEnds = FEnded;
    for (TProfileRowResult &r : FResult.rows) {
        if (!writeEnds.contains(r.name))
            continue;
        const TRequestEnd how = writeEnds.value(r.name);
        if (how == reAnswered || how == reTimedOut || how == reMismatched)
            verify.append(FGrid.row(r.name));
        else if (how == reLost) // it may have been sent and taken
            r.reason = QStringLiteral("not confirmed: ") + EndReason(how);
        else
            r.reason = QStringLiteral("not written: ") + EndReason(how);
    }
    // Stored before StartRead, which empties FEnded to take the ends of the read-back.
    FWriteEnds = writeEnds;
    FPhase = phVerify;
    StartRead(verify);
}

// The read-back decides, not the answer to the write: a write that timed out but reads back as the
// profile's value is rsApplied, and an answered one that reads back differently is rsFailed.
void TProfileRun::AfterVerify()
{
    for (auto it = FWriteEnds.cbegin(); it != FWriteEnds.cend(); ++it) {
        TProfileRowResult *r = RowResult(it.key());
        if (!r || !FEnded.contains(it.key()))
            continue; // never written: reason already set
        if (!FReadNow.contains(r->name)) {
            r->state = rsFailed;
            const QString write = it.value() == reAnswered
                                      ? QStringLiteral("written")
                                      : QStringLiteral("write: ") + EndReason(it.value());
            r->reason = write + QStringLiteral("; read-back: ") + EndReason(FEnded.value(r->name));
            continue;
        }
        const QStringList now = FReadNow.value(r->name);
        TGridRow *row = FGrid.row(r->name);
        // The device's value is the one read back, whether it took or not.
        r->device = now;
        if (SameRowValues(*row->bind, now, r->profile)) {
            r->state = rsApplied;
            r->reason.clear();
        } else {
            r->state = rsFailed;
            r->reason = it.value() == reAnswered
                            ? QStringLiteral("did not take: the device kept another value")
                            : QStringLiteral("did not take: write ") + EndReason(it.value());
        }
    }
    Finish();
}

void TProfileRun::Finish()
{
    // Phase and connection are reset before the signal, so a slot of finished() can call Start
    // again. FResult stays as it is until then.
    FPhase = phIdle;
    disconnect(FConn);
    Q_EMIT finished();
}
