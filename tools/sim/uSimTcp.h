#pragma once

#include "uSimFramer.h"
#include "uSimPollSource.h"
#include "uSimSlave.h"
#include "uSimTransmit.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>

// Serves the simulated slave as RTU frames over raw TCP (CRC, no other
// header): one client at a time; a second one is accepted and closed at once
// so it is told plainly. Requests are cut as on the serial side; answers go
// out as the transmitter plans them (faults included).
class TSimTcpServer : public TSimPollSource
{
public:
    TSimTcpServer(TSimResponder &slave, TSimTransmitter &tx, int baud,
                  std::function<void(const QString &)> log);
    ~TSimTcpServer() override;
    TSimTcpServer(const TSimTcpServer &) = delete;
    TSimTcpServer &operator=(const TSimTcpServer &) = delete;

    // bindIp: dotted IPv4 (0.0.0.0 for every address); port 0 picks a free one.
    bool Listen(const QString &bindIp, quint16 port, QString &error);
    QString BindIp() const { return FBindIp; }
    quint16 Port() const { return FPort; }
    void SetVerbose(bool on) { FVerbose = on; }

    void AddPollFds(std::vector<pollfd> &fds) override;
    void HandlePoll(const pollfd *fds, size_t count, qint64 nowNs) override;
    qint64 NextDeadlineNs() const override;
    void OnTime(qint64 nowNs) override;

private:
    struct TPending
    {
        qint64 DueNs;
        QByteArray Bytes;
    };

    void Accept(qint64 nowNs);
    void Receive(qint64 nowNs);
    void HandleFrames(const QList<QByteArray> &frames, qint64 nowNs);
    void Transmit(qint64 nowNs);
    void DropClient(const QString &why);
    void Log(const QString &line) const;

    TSimResponder &FSlave;
    TSimTransmitter &FTx;
    int FBaud;
    std::function<void(const QString &)> FLog;
    bool FVerbose = false;
    int FListen = -1;
    int FClient = -1;
    QString FBindIp;
    quint16 FPort = 0;
    TSimRequestFramer FFramer;
    std::deque<TPending> FOut;
    qint64 FLastRxNs = 0;
    bool FBlocked = false; // the client's window is full
};
