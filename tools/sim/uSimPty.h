#pragma once

#include "uSimFramer.h"
#include "uSimPollSource.h"
#include "uSimResponder.h"
#include "uSimTransmit.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <deque>
#include <functional>
#include <vector>

// Creates a pseudo-terminal in raw mode: the master end (non-blocking) for the
// simulator, and a descriptor of the slave end that keeps the line up while
// clients come and go. False, with the reason in error, when that fails.
bool OpenRawPty(int &master, int &slaveFd, QString &slavePath, QString &error);

// Serves a simulated slave on a pseudo-terminal: the master end is ours, the
// client opens the slave end (SlavePath). We keep a slave descriptor open as
// well, so that a client closing its end does not hang the line up.
class TSimPtyServer
{
public:
    TSimPtyServer(TSimResponder &slave, TSimTransmitter &tx, int baud,
                  std::function<void(const QString &)> log);
    ~TSimPtyServer();
    TSimPtyServer(const TSimPtyServer &) = delete;
    TSimPtyServer &operator=(const TSimPtyServer &) = delete;

    bool Open(QString &error);
    QString SlavePath() const { return FSlavePath; }
    void SetVerbose(bool on) { FVerbose = on; }
    // Another endpoint served by Run's loop (not owned; must outlive Run).
    void AddSource(TSimPollSource *source) { FSources.push_back(source); }

    // Serves until stop becomes non-zero. Signals in waitMask are the ones
    // the caller keeps blocked outside the wait (see ppoll). Returns an exit
    // code.
    int Run(const volatile std::sig_atomic_t &stop, const sigset_t *waitMask);

private:
    struct TPending
    {
        qint64 DueNs;
        QByteArray Bytes;
    };

    void HandleFrames(const QList<QByteArray> &frames, qint64 nowNs);
    void Receive(qint64 nowNs);
    bool Transmit(qint64 nowNs); // false when the line does not take bytes
    void Log(const QString &line) const;

    TSimResponder &FSlave;
    TSimTransmitter &FTx;
    TSimRequestFramer FFramer;
    int FBaud;
    bool FVerbose = false;
    std::function<void(const QString &)> FLog;
    int FMaster = -1;
    int FSlaveFd = -1;
    QString FSlavePath;
    std::deque<TPending> FOut;
    std::vector<TSimPollSource *> FSources;
    qint64 FLastRxNs = 0;
    qint64 FQueueEndNs = 0;     // when the last queued byte has left the line
    qint64 FBlockedSinceNs = 0; // 0 while writes make progress
};
