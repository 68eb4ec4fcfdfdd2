#pragma once

#include "uSimPollSource.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TSimRegisters;

// What the control commands act on: the simulated controllers by index,
// and for a fleet their listening and faults.
class TSimControlTarget
{
public:
    virtual ~TSimControlTarget() = default;
    virtual int Count() const = 0;
    virtual TSimRegisters &Registers(int i) = 0;
    // Empty when done, else why not.
    virtual QString SetListening(int i, bool on);
    virtual QString SetFault(int i, const QString &fault);
};

// One control line, e.g. "coil 3 2 on"; "ok" or "error: ...". The commands:
//   coil I N on|off        output N (1..16) of controller I
//   input I N on|off|run   input N (1..8) held on or off, or running again
//   reg I ADDR VALUE|run   holding register ADDR held at VALUE, or running again
//   down I / up I          controller I stops listening (its client dropped) / listens again
//   fault I none|drop|badcrc|garbage|refuse
// I is an index from 0 or "all".
QString SimControlCommand(TSimControlTarget &target, const QString &line);

// Reads control lines from a descriptor (standard input) inside the
// simulator's poll loop and writes each reply as a line on another one.
class TSimControl : public TSimPollSource
{
public:
    TSimControl(int inFd, int outFd, TSimControlTarget &target,
                std::function<void(const QString &)> log);

    void AddPollFds(std::vector<pollfd> &fds) override;
    void HandlePoll(const pollfd *fds, size_t count, qint64 nowNs) override;

private:
    int FIn;
    int FOut;
    TSimControlTarget &FTarget;
    std::function<void(const QString &)> FLog;
    QByteArray FBuf;
};
