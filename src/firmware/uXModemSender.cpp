/*
 * Drives a firmware upgrade from the repower prompt to the final result. Start() repeats "H" while
 * the line state is csBootWait; a "C" from the receiver starts the transmit timer, which writes
 * the front item of the queue. That item's status links the parts: the write makes it wait, ACK
 * removes it, and NAK or a timeout marks it for repetition. A run ends through Fail() or
 * Succeed(), which stop the timers, return the line to Modbus and emit Finished. A queue must be
 * in place before Start().
 */
#include "uXModemSender.h"

#include "uAddedResStrings.h"
#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uRichEditCtrl.h"
#include "uXModemPort.h"

QString TeStatusText(TeStatus s)
{
    switch (s) {
    case sNoStart:
        return QStringLiteral("未开始");
    case sWait:
        return QStringLiteral("请耐心等待");
    case sCommErr:
        return QStringLiteral("串口打开失败");
    case sRetry:
        return QStringLiteral("请重新上电");
    case sSucceed:
        return QStringLiteral("升级成功");
    case sFail:
        break;
    }
    return QStringLiteral("升级失败");
}

TXModemSender::TXModemSender(TAppValues &values, TXModemPort &port, QObject *parent)
    : QObject(parent), FValues(values), FPort(port)
{
    FTmrXModemTx.setObjectName(QStringLiteral("TmrXModemTx"));
    FTimer1.setObjectName(QStringLiteral("Timer1"));
    // Single-shot, since these two are deadlines; the transmit and hint timers repeat until
    // stopped.
    FAnswerTimer.setSingleShot(true);
    FBootTimer.setSingleShot(true);
    setTimings(FTimings);
    connect(&FTmrXModemTx, &QTimer::timeout, this, &TXModemSender::TmrXModemTxTimer);
    connect(&FTimer1, &QTimer::timeout, this, &TXModemSender::Timer1Timer);
    connect(&FAnswerTimer, &QTimer::timeout, this, &TXModemSender::AnswerTimeout);
    connect(&FBootTimer, &QTimer::timeout, this, &TXModemSender::BootTimeout);
}

TXModemSender::~TXModemSender() = default;

void TXModemSender::setTimings(const TXModemTimings &t)
{
    FTimings = t;
    FTimings.MaxTries = qMax(1, t.MaxTries);
    // At least 1 ms: a QTimer with interval 0 would fire on every turn of the event loop.
    FTmrXModemTx.setInterval(qMax(1, t.TickMs));
    FTimer1.setInterval(qMax(1, t.HintMs));
}

bool TXModemSender::LoadFile(const QString &path, QString *error)
{
    // The old queue goes first, so after a refused file Start() finds nothing to send.
    FXModemQueue.clear();
    QByteArray image;
    QString why;
    if (!ReadFirmwareFile(path, image, why)) {
        if (FLog)
            FLog->AddWarn(why);
        if (error)
            *error = why;
        return false;
    }
    FXModemQueue = BuildXModemQueue(image);
    if (FLog)
        FLog->AddHint(GetResStr(resFwLoaded)
                          .arg(path, QString::number(image.size()),
                               QString::number(FXModemQueue.size() - 1)));
    // The count logged above is the queue size less one, as the EOT is not a block.
    return true;
}

// The status is stored even when the text is unchanged, but the signal is emitted just for a new
// text.
void TXModemSender::SetStatus(TeStatus s, const QString &text)
{
    FeStatus = s;
    if (text == FStatusText)
        return;
    FStatusText = text;
    Q_EMIT StatusChanged(text);
}

void TXModemSender::Start()
{
    if (FRunning)
        return;
    if (FXModemQueue.empty()) {
        if (FLog)
            FLog->AddWarn(GetResStr(resFwNothingToSend));
        return;
    }
    FRunning = true;
    FSending = false;
    FLastWasCan = false;
    FAcked = 0;
    FNoise = 0;
    FSinceRx.invalidate();
    FQuietWait.invalidate();
    FProgress = 0;
    Q_EMIT ProgressChanged(0);
    // Has to precede the timer's first tick, because Timer1Timer stops itself in any other state.
    // The first "H" goes out one interval after this, 3 s by default.
    FValues.Line.SetCommState(csBootWait);
    SetStatus(sRetry, GetResStr(resRepower));
    FTimer1.start();
    if (FTimings.BootWaitMs > 0)
        FBootTimer.start(FTimings.BootWaitMs);
}

void TXModemSender::Timer1Timer()
{
    if (!FRunning || FValues.Line.CommState() != csBootWait) {
        FTimer1.stop();
        return;
    }
    FPort.Write(QByteArrayLiteral("H"));
    if (FLog)
        FLog->AddHint(GetResStr(restimerHint));
}

// An answer is a chunk of exactly one byte; longer chunks are searched for a cancel and otherwise
// count as noise. Answers are matched to the front item of the queue.
void TXModemSender::RcvXModem(const QByteArray &chunk)
{
    if (!FRunning)
        return;
    // Noise restarts this clock as well, so the EOT waits for real silence.
    FSinceRx.start();
    // Two CANs in a row cancel, also when each came in a chunk of its own.
    for (const char b : chunk) {
        if (b == XModem::CAN && FLastWasCan) {
            Fail(GetResStr(resFwCancelled));
            return;
        }
        FLastWasCan = (b == XModem::CAN);
    }
    if (FXModemQueue.empty())
        return;
    if (chunk.size() != 1) {
        Noise(int(chunk.size()));
        return;
    }

    TXModemData &head = FXModemQueue.front();
    switch (chunk.at(0)) {
    case XModem::ACK: {
        // Only an answer to what was sent counts: a stray ACK never drops an
        // item that has not gone out.
        if (head.Status != xmsWaitResult) {
            Noise(1);
            return;
        }
        FAnswerTimer.stop();
        FNoise = 0;
        head.Status = xmsSuccess;
        // Read before pop_front(), which destroys the item head refers to.
        const bool eot = head.listcount == 0;
        if (!eot) {
            ++FAcked;
            // Whole percent: block 1 of 3 gives 33, block 2 gives 66. 100 is reached with the last
            // block, before the EOT is acknowledged.
            const int percent = head.listcount * 100 / head.sumcount;
            if (percent != FProgress) {
                FProgress = percent;
                Q_EMIT ProgressChanged(percent);
            }
        }
        FXModemQueue.pop_front();
        if (eot) {
            Succeed();
            return;
        }
        // Sends the next block without waiting for a tick. After the last block, the ACK has just
        // restarted FSinceRx, so the EOT is normally held back here and sent by a later tick.
        TmrXModemTxTimer();
        return;
    }
    case XModem::NAK:
        if (head.Status != xmsWaitResult) {
            Noise(1);
            return;
        }
        FAnswerTimer.stop();
        FNoise = 0;
        // Tries counts writes, not refusals, so timeouts use up the same allowance. With 10
        // allowed, a NAK to the tenth write ends the transfer.
        if (head.Tries >= FTimings.MaxTries) {
            Fail(head.listcount > 0
                     ? GetResStr(resFwBlockRefused)
                           .arg(QString::number(head.listcount), QString::number(head.Tries))
                     : GetResStr(resFwEndRefused).arg(head.Tries));
            return;
        }
        // The next tick of the transmit timer writes the item again.
        head.Status = xmsRepeat;
        return;
    case XModem::CRC:
        // Further "C" bytes change nothing once the timer runs, and they do not count as noise.
        if (FPort.IsOpen() && !FTmrXModemTx.isActive())
            FTmrXModemTx.start();
        if (!FSending)
            SetStatus(sWait, GetResStr(resPlsWait));
        return;
    case XModem::CAN:
        // A single CAN has already been noted in FLastWasCan; a second one directly after it
        // cancels.
        return;
    default:
        Noise(1);
        return;
    }
}

// Bytes before the first block goes out are not counted. An accepted ACK or NAK sets the count
// back to 0; with the default limit of 32, the 33rd stray byte fails the transfer.
void TXModemSender::Noise(int bytes)
{
    if (!FSending)
        return;
    FNoise += bytes;
    if (FNoise > FTimings.MaxNoiseBytes)
        Fail(GetResStr(resFwNoReceiver).arg(FNoise));
}

// Runs on ticks and directly after an ACK. An item still waiting for its answer is left alone, so
// frequent ticks do not send it twice.
void TXModemSender::TmrXModemTxTimer()
{
    if (!FRunning || FXModemQueue.empty())
        return;
    TXModemData &head = FXModemQueue.front();
    if (head.Status != xmsUnExecuted && head.Status != xmsRepeat)
        return;
    if (!FPort.IsOpen()) {
        Fail(GetResStr(resFwPortClosed));
        return;
    }
    // With the defaults the EOT needs 50 ms of silence. FQuietWait starts at the first delay, and
    // if bytes keep arriving for more than AnswerMs, the transfer fails instead of waiting
    // forever.
    if (head.listcount == 0 && FSinceRx.isValid() && FSinceRx.elapsed() < FTimings.EotQuietMs) {
        if (!FQuietWait.isValid())
            FQuietWait.start();
        else if (FQuietWait.elapsed() > FTimings.AnswerMs)
            Fail(GetResStr(resFwNeverQuiet));
        return;
    }
    FQuietWait.invalidate();
    // Whatever came before this item went out cannot be its answer.
    FPort.DiscardInput();
    head.Status = xmsWaitResult;
    ++head.Tries;
    FSending = true;
    // The boot limit covers the time up to the first write; from here the answer timer takes over.
    FBootTimer.stop();
    if (!FPort.Write(head.SendChar)) {
        Fail(GetResStr(resFwWriteFailed));
        return;
    }
    FAnswerTimer.start(FTimings.AnswerMs);
}

// Marks the item for repetition and leaves the writing to the next tick. With the defaults, a
// block that gets no answer at all fails after 10 waits of 10 s, roughly 100 s.
void TXModemSender::AnswerTimeout()
{
    if (!FRunning || FXModemQueue.empty())
        return;
    TXModemData &head = FXModemQueue.front();
    if (head.Status != xmsWaitResult)
        return;
    const bool block = head.listcount > 0;
    const QString number = QString::number(head.listcount);
    if (head.Tries >= FTimings.MaxTries) {
        const QString tries = QString::number(head.Tries);
        Fail(block ? GetResStr(resFwBlockNoAnswer).arg(number, tries)
                   : GetResStr(resFwEndNoAnswer).arg(tries));
        return;
    }
    head.Status = xmsRepeat;
    const QString ms = QString::number(FTimings.AnswerMs);
    if (FLog)
        FLog->AddHint(block ? GetResStr(resFwBlockResent).arg(number, ms)
                            : GetResStr(resFwEndResent).arg(ms));
}

void TXModemSender::BootTimeout()
{
    if (FRunning && !FSending)
        Fail(GetResStr(resFwBootTimeout).arg(FTimings.BootWaitMs / 1000.0));
}

void TXModemSender::Abort(const QString &why)
{
    if (FRunning)
        Fail(why);
}

void TXModemSender::StopTimers()
{
    FTmrXModemTx.stop();
    FTimer1.stop();
    FAnswerTimer.stop();
    FBootTimer.stop();
}

// Clearing FRunning first makes a nested call, such as Abort() from a slot, do nothing. The CANs
// must go out before the line state is set back, since the test for them needs csTransfer.
void TXModemSender::Fail(const QString &why)
{
    if (!FRunning)
        return;
    FRunning = false;
    StopTimers();
    // A receiver in the middle of a transfer is told it is over.
    if (FValues.Line.CommState() == csTransfer && FPort.IsOpen())
        FPort.Write(QByteArray(2, XModem::CAN));
    FValues.Line.SetCommState(csModbus);
    if (FLog)
        FLog->AddWarn(why);
    SetStatus(sFail, GetResStr(resFailure));
    Q_EMIT Finished(false);
}

void TXModemSender::Succeed()
{
    FRunning = false;
    StopTimers();
    FValues.Line.SetCommState(csModbus);
    if (FLog)
        FLog->AddOk(GetResStr(resFwSent).arg(FAcked));
    SetStatus(sSucceed, GetResStr(resSuccess));
    // Emitted last, when the sender is already idle and its status final.
    Q_EMIT Finished(true);
}
