#pragma once

#include "uXModem.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class TRichEditCtrl;
class TXModemPort;
struct TAppValues;

enum TeStatus { sNoStart, sWait, sCommErr, sRetry, sSucceed, sFail };

// The fixed status texts of TeStatus ("未开始" ... "升级失败").
QString TeStatusText(TeStatus s);

struct TXModemTimings
{
    int HintMs = 3000;    // Timer1: "H" to the boot loader while it has not answered
    int TickMs = 10;      // TmrXModemTx: the transmit step
    int AnswerMs = 10000; // a block without an answer for this long is sent again
    int MaxTries = 10;    // times a block is written before the transfer fails
    int BootWaitMs = 0;   // from Start to the first block; 0: no limit
    // The line silent this long before the EOT goes out: a late copy of the
    // last block's ACK must not pass for the EOT's.
    int EotQuietMs = 50;
    // Bytes that answer nothing, since the last answer, before the line is
    // taken for something other than a receiver.
    int MaxNoiseBytes = 32;
};

// The upgrade dialogue after the port is open: "H" until the boot loader has
// answered (the serial channel answers its prompts and moves CommState), then
// the XModem transfer of the queue as the receiver's one-byte answers arrive.
// Knows nothing of widgets; reaches the line through a TXModemPort and gets the
// received chunks of state 3 through RcvXModem.
class TXModemSender : public QObject
{
    Q_OBJECT
public:
    TXModemSender(TAppValues &values, TXModemPort &port, QObject *parent = nullptr);
    ~TXModemSender() override;

    void setLog(TRichEditCtrl *log) { FLog = log; }
    void setTimings(const TXModemTimings &t);
    const TXModemTimings &Timings() const { return FTimings; }

    // Builds the queue from the file as it is now. False, with the reason
    // logged and in *error, when the file is refused.
    bool LoadFile(const QString &path, QString *error = nullptr);
    void SetQueue(TXModemQueue queue) { FXModemQueue = std::move(queue); }
    const TXModemQueue &Queue() const { return FXModemQueue; }

    // The port is open: CommState 2, "please repower", Timer1 running.
    void Start();
    // Ends an upgrade under way as failed (the user left); the receiver is
    // told with two CANs when the transfer had begun.
    void Abort(const QString &why);

    // One chunk received in state 3.
    void RcvXModem(const QByteArray &chunk);
    void TmrXModemTxTimer();
    void Timer1Timer();

    bool Running() const { return FRunning; }
    TeStatus Status() const { return FeStatus; }
    QString StatusText() const { return FStatusText; }
    int Progress() const { return FProgress; }
    int BlocksAcknowledged() const { return FAcked; }

    QTimer *TmrXModemTx() { return &FTmrXModemTx; }
    QTimer *Timer1() { return &FTimer1; }

Q_SIGNALS:
    void StatusChanged(const QString &text);
    void ProgressChanged(int percent);
    void Finished(bool ok);

private:
    void SetStatus(TeStatus s, const QString &text);
    void Write(const QByteArray &bytes);
    void AnswerTimeout();
    void BootTimeout();
    void Fail(const QString &why);
    void Succeed();
    void StopTimers();
    void Noise(int bytes);

    TAppValues &FValues;
    TXModemPort &FPort;
    TRichEditCtrl *FLog = nullptr;
    TXModemTimings FTimings;
    TXModemQueue FXModemQueue;
    TeStatus FeStatus = sNoStart;
    QString FStatusText;
    QTimer FTmrXModemTx;
    QTimer FTimer1;
    QTimer FAnswerTimer;
    QTimer FBootTimer;
    bool FRunning = false;
    bool FSending = false; // the first block has gone out
    bool FLastWasCan = false;
    int FProgress = 0;
    int FAcked = 0;
    int FNoise = 0;
    QElapsedTimer FSinceRx;   // since the last chunk received
    QElapsedTimer FQuietWait; // since the EOT began to wait for a silent line
};
