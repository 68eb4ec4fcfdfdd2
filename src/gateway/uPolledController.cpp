/*
 * Keeps one controller's state and tells listeners of changes. A link calls PassDone, PassFailed
 * and OutputConfirmed; each updates the fields before it emits, so a slot that reads them back
 * sees the new state.
 */
#include "uPolledController.h"

#include <QDateTime>

TPolledController::TPolledController(const TFleetDevice &device, QObject *parent)
    : QObject(parent), FDevice(device), FPlan(TIoPlan::For(device.type, device.current)),
      FDownReason(QStringLiteral("not polled yet")), FReading(FPlan.Empty())
{}

void TPolledController::PassDone(const TIoReading &reading, double seconds)
{
    FReading = reading;
    FDownReason.clear();
    const bool wasUp = FUp;
    FUp = true;
    if (!wasUp)
        Q_EMIT upChanged(true);
    Q_EMIT passTimed(seconds);
    Q_EMIT readingTaken();
}

void TPolledController::PassFailed(const QString &reason)
{
    FDownReason = reason;
    FReading = FPlan.Empty();
    if (!FUp)
        return;
    FUp = false;
    Q_EMIT upChanged(false);
}

void TPolledController::OutputConfirmed(int channel, bool on)
{
    // A confirmed write changes the last reading only while there is one with output states.
    // Channel 3 has bit 1 << 2, so switching it on turns binary 0001 into 0101.
    if (!FUp || !FReading.haveOutputs || channel < 1 || channel > FReading.outputs)
        return;
    const quint16 bit = quint16(1u << (channel - 1));
    FReading.outputBits = on ? (FReading.outputBits | bit) : (FReading.outputBits & ~bit);
    Q_EMIT readingTaken();
}

void TPolledController::Count(TPollCounter c, quint64 n)
{
    FCounters[c] += n;
    Q_EMIT counted(c, n);
}

void TPolledController::Answered()
{
    FLastAnswerMs.store(QDateTime::currentMSecsSinceEpoch(), std::memory_order_relaxed);
}
