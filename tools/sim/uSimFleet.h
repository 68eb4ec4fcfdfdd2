#pragma once

#include "uSimControl.h"
#include "uSimPollSource.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

class TSimRegisters;
class TSimSlave;
class TSimTcpServer;
class TSimTransmitter;
class TSimFaultResponder;

struct TSimFleetOptions
{
    int Count = 1;
    QList<int> Types{11}; // taken in turn
    int Address = 1;      // every controller's slave address
    QString FirstIp = QStringLiteral("127.0.0.1");
    quint16 FirstPort = 0;
    bool StepIp = false; // consecutive addresses on one port, else consecutive ports
    int Baud = 9600;
};

// Many simulated controllers over TCP in one process, each with its own
// listening socket, registers and faults: the way a plant's controllers each
// serve one client. One epoll descriptor serves them all, so a wait costs
// the same for ten controllers as for ten thousand.
class TSimFleet : public TSimPollSource, public TSimControlTarget
{
public:
    TSimFleet(std::mt19937 &rng, std::function<void(const QString &)> log);
    ~TSimFleet() override;
    TSimFleet(const TSimFleet &) = delete;
    TSimFleet &operator=(const TSimFleet &) = delete;

    bool Start(const TSimFleetOptions &options, QString &error);

    QString Host(int i) const;
    quint16 Port(int i) const;
    int Type(int i) const;
    // {"tcp": [{"host", "port", "address", "type"}, ...]}: a fleet file.
    QJsonObject FleetJson() const;

    // TSimControlTarget
    int Count() const override { return int(FMembers.size()); }
    TSimRegisters &Registers(int i) override;
    QString SetListening(int i, bool on) override;
    QString SetFault(int i, const QString &fault) override;

    // TSimPollSource
    void AddPollFds(std::vector<pollfd> &fds) override;
    void HandlePoll(const pollfd *fds, size_t count, qint64 nowNs) override;
    qint64 NextDeadlineNs() const override;
    void OnTime(qint64 nowNs) override;

private:
    struct TMember;

    bool Listen(int i, QString &error);
    // Brings the epoll registrations of member i in line with what its
    // server watches now. Called right after every call into the server, so
    // a descriptor it closed cannot meanwhile belong to another member.
    void Sync(int i);
    void Unregister(int i);
    void NoteActive(int i);

    std::mt19937 &FRng;
    std::function<void(const QString &)> FLog;
    int FEpoll = -1;
    int FBaud = 9600;
    std::vector<std::unique_ptr<TMember>> FMembers;
    std::set<int> FActive; // members with something due without input
};
