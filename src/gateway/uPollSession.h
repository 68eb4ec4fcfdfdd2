#pragma once

#include "uFleetConfig.h"
#include "uIoPlan.h"
#include "uModbusEngine.h"
#include "uPollClock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TGatewayEngine;
class TPolledController;

// Called exactly once per output write: once the controller confirmed it,
// or with why it did not happen.
using TWriteDone = std::function<void(bool ok, const QString &reason)>;
using TGatewayLog = std::function<void(const QString &line)>;

// One engine and the controllers it reaches, polled in turn: each
// controller's I/O pass when it is due, output writes before passes. A pass
// ends at its first time-out (on a shared line the rest would only wait
// their time-outs too) and the controller is then tried again later, the
// wait doubling up to the retry limit. The link around it opens the channel
// and says when it is ready.
class TPollSession : public QObject, public TClockClient
{
    Q_OBJECT
public:
    TPollSession(TPollClock &clock, std::unique_ptr<TGatewayEngine> engine, int retryMaxMs,
                 TGatewayLog log, QObject *parent = nullptr);
    ~TPollSession() override;

    virtual void Start() = 0;
    std::vector<TPolledController *> Controllers() const;
    // ctrl must be one of Controllers(); channel from 1.
    void SetOutput(TPolledController *ctrl, int channel, bool on, TWriteDone done);

protected:
    TPolledController *AddController(const TFleetDevice &device);
    TGatewayEngine &Gateway() { return *FEngine; }
    TPollClock &Clock() { return FClock; }
    void Log(const QString &line) const;

    // The channel is open (jobs may start) or closed (none starts; writes
    // are refused).
    void SetReady(bool ready);
    bool Ready() const { return FReady; }
    // The channel's answers, handed over before the engine gets them.
    void TapAnswer(const TrModbusRtuRcv &answer);
    // The channel dropped bytes as no answer.
    void CorruptAnswer();
    // Every controller down (the channel is gone), each with its retry time.
    void FailAll(const QString &reason);
    // The earliest moment a failed controller is tried again.
    qint64 RetryAt(const TPolledController *ctrl) const;
    // A pass of ctrl failed and ctrl is down.
    virtual void PassFailed(TPolledController *ctrl) { Q_UNUSED(ctrl) }

    // TClockClient: a controller is due, or the link's own timer.
    void Wake() override;
    void Schedule();

private:
    struct TSlot
    {
        std::unique_ptr<TPolledController> Ctrl;
        qint64 DueMs = 0;
        int Failures = 0;
    };
    struct TWriteJob
    {
        TPolledController *Ctrl = nullptr;
        int Channel = 0;
        bool On = false;
        TWriteDone Done;
    };
    struct TJob
    {
        bool Active = false;
        bool IsWrite = false;
        TSlot *Slot = nullptr;
        TWriteJob Write;
        int Outstanding = 0;
        bool Failed = false;
        QString Reason;
        TIoReading Reading;
        QElapsedTimer Started;
        qint64 LastAnswerNs = 0;
    };

    void StartPass(TSlot &slot, qint64 now);
    void StartWrite(TWriteJob write);
    void OnRequestEnded(const TDataBind *req, TRequestEnd how);
    void Finish();
    void FailPass(TSlot &slot, const QString &reason);
    TSlot *SlotOf(const TPolledController *ctrl);
    const TSlot *SlotOf(const TPolledController *ctrl) const;
    void Prepare(const TPolledController &ctrl);

    TPollClock &FClock;
    std::unique_ptr<TGatewayEngine> FEngine;
    int FRetryMaxMs;
    TGatewayLog FLog;
    std::vector<TSlot> FSlots;
    std::deque<TWriteJob> FWrites;
    TJob FJob;
    bool FReady = false;
    int FTapException = -1; // exception code of the last answer, -1 for none
};
