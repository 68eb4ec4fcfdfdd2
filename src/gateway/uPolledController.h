#pragma once

#include "uFleetConfig.h"
#include "uIoPlan.h"

#include <QObject>
#include <QString>

#include <atomic>

// The counters of one controller's exchanges.
enum TPollCounter { pcRequests, pcTimeouts, pcCrcErrors, pcExceptions, pcPasses, pcLatePasses, pcCounterCount };

// One controller of the fleet as the gateway knows it: its entry, whether it
// answers, what its last I/O pass read and how its exchanges went. Its link
// changes it; exporters and publishers listen.
class TPolledController : public QObject
{
    Q_OBJECT
public:
    explicit TPolledController(const TFleetDevice &device, QObject *parent = nullptr);

    const TFleetDevice &Device() const { return FDevice; }
    const TIoPlan &Plan() const { return FPlan; }
    bool IsUp() const { return FUp; }
    QString DownReason() const { return FDownReason; }
    // What the last answered pass read (and confirmed writes since);
    // meaningless while down.
    const TIoReading &Reading() const { return FReading; }
    // Wall-clock time of the last answer in ms since the epoch, 0 for none.
    // Read from other threads (the metrics server).
    qint64 LastAnswerMs() const { return FLastAnswerMs.load(std::memory_order_relaxed); }
    quint64 Counter(TPollCounter c) const { return FCounters[c]; }

    // --- its link's calls ---------------------------------------------------
    // A pass that every read of was answered (an exception is an answer).
    void PassDone(const TIoReading &reading, double seconds);
    // A pass that failed, or the connection to it: down, its values gone.
    void PassFailed(const QString &reason);
    // The controller confirmed an output write.
    void OutputConfirmed(int channel, bool on);
    void Count(TPollCounter c, quint64 n = 1);
    void Answered();

Q_SIGNALS:
    // After every answered pass (whether or not a value changed) and every
    // confirmed write.
    void readingTaken();
    void upChanged(bool up);
    void counted(TPollCounter counter, quint64 n);
    void passTimed(double seconds);

private:
    TFleetDevice FDevice;
    const TIoPlan &FPlan;
    bool FUp = false;
    QString FDownReason;
    TIoReading FReading;
    std::atomic<qint64> FLastAnswerMs{0};
    quint64 FCounters[pcCounterCount] = {};
};
