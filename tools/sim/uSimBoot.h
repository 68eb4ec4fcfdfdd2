#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <csignal>
#include <deque>
#include <functional>

class QCommandLineParser;

// Misbehaviour of the simulated boot loader, for tests.
struct TSimBootOptions
{
    QString Out;           // where a received image is written
    int NakEvery = 0;      // NAK every n-th block that arrives (0: never)
    int DropAck = 0;       // the ACK of block n is not sent, once (0: never)
    bool SplitPrompt = false;
    int CancelAfter = 0;   // two CANs instead of the ACK of block n (0: never)
    int SilentAfter = -1;  // no answer at all once n blocks are in (-1: never;
                           // 0: not even the "C" after "Y")
    int CRepeatMs = 1000;  // "C" again while no block has come
};

QList<QCommandLineOption> SimBootCommandLineOptions();
// Reads --boot and its fault options; false with the reason when one is bad.
bool ParseSimBootOptions(const QCommandLineParser &p, TSimBootOptions &o, QString &error);

// What the boot loader writes, DelayMs after the bytes that caused it.
struct TSimBootOutput
{
    int DelayMs = 0;
    QByteArray Bytes;
};

// The boot loader's side of the dialogue, without I/O: a menu ("H" prints it
// again), "F" asks for confirmation, "Y" starts an XModem-CRC receive of
// 128-byte blocks; the image goes to Out when the EOT arrives.
class TSimBootLoader
{
public:
    enum TState { bsMenu, bsConfirm, bsReceive, bsSilent };

    static QByteArray Menu();
    static QByteArray ConfirmPrompt();

    TSimBootLoader(const TSimBootOptions &options, std::function<void(const QString &)> log);

    // What goes out at power-up.
    QList<TSimBootOutput> PowerUp();
    QList<TSimBootOutput> Feed(const QByteArray &bytes, qint64 nowMs);
    // Time-driven answers: the repeated "C", the NAK of a block cut short.
    QList<TSimBootOutput> Tick(qint64 nowMs);
    // When Tick next has something to do; -1: nothing pending.
    qint64 NextTickMs() const;

    TState State() const { return FState; }
    int BlocksReceived() const { return FAccepted; }

private:
    QList<TSimBootOutput> Prompt(const QByteArray &text) const;
    void FeedReceive(char b, qint64 nowMs, QList<TSimBootOutput> &out);
    void BlockComplete(QList<TSimBootOutput> &out);
    void WriteImage();
    void Log(const QString &line) const;

    TSimBootOptions FOpt;
    std::function<void(const QString &)> FLog;
    TState FState = bsMenu;
    QByteArray FBlock;    // the block being received
    QByteArray FImage;    // blocks accepted so far
    int FExpected = 1;    // number of the next new block (1-based, not wrapped)
    int FAccepted = 0;
    int FArrivals = 0;    // blocks received, repeats included
    bool FAckDropped = false;
    bool FSenderCan = false;
    bool FGotBlock = false;
    qint64 FNextCMs = -1; // next "C" while no block has come
    qint64 FLastByteMs = 0;
};

// Serves the boot loader on a pseudo-terminal until stop becomes non-zero.
class TSimBootServer
{
public:
    TSimBootServer(const TSimBootOptions &options, std::function<void(const QString &)> log);
    ~TSimBootServer();
    TSimBootServer(const TSimBootServer &) = delete;
    TSimBootServer &operator=(const TSimBootServer &) = delete;

    bool Open(QString &error);
    QString SlavePath() const { return FSlavePath; }
    int Run(const volatile std::sig_atomic_t &stop, const sigset_t *waitMask);

private:
    struct TPending
    {
        qint64 DueMs;
        QByteArray Bytes;
    };
    void Queue(const QList<TSimBootOutput> &out, qint64 nowMs);
    void Transmit(qint64 nowMs);

    TSimBootLoader FLoader;
    std::function<void(const QString &)> FLog;
    int FMaster = -1;
    int FSlaveFd = -1;
    QString FSlavePath;
    std::deque<TPending> FOut;
};
