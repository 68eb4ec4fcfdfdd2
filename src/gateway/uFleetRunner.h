#pragma once

#include "uFleetConfig.h"
#include "uPollClock.h"
#include "uPollSession.h"

#include <QHash>
#include <QObject>

#include <map>
#include <memory>

class TPolledController;
class TSerialLink;
class TTcpLink;

// Polls a fleet: a link per TCP controller and per serial line, all on one
// clock. A new fleet is applied as a change: links whose setup is the same
// keep running (and keep their counters), the others stop or start.
class TFleetRunner : public QObject
{
    Q_OBJECT
public:
    explicit TFleetRunner(TGatewayLog log, QObject *parent = nullptr);
    ~TFleetRunner() override;

    // The fleet to poll now (the first call starts it).
    void Apply(const TFleetConfig &config);
    // Controllers a network search found; those already polled are left alone.
    void AddDiscovered(const QList<TFleetDevice> &devices);
    void StopAll();

    TPolledController *Find(const QString &id) const;
    QList<TPolledController *> Controllers() const;
    // Switches an output of the controller with this id; done is called once.
    void SetOutput(const QString &id, int channel, bool on, TWriteDone done);

Q_SIGNALS:
    void controllerAdded(TPolledController *ctrl);
    // Just before it goes away.
    void controllerRemoved(TPolledController *ctrl);

private:
    struct TBusEntry
    {
        TSerialBusConfig Bus;
        QList<TFleetDevice> Devices;
        std::unique_ptr<TSerialLink> Link;
    };
    void StartLink(TPollSession &link);
    void RemoveLink(TPollSession &link);
    int RetryMaxMs() const { return FRetryMaxMs; }

    TGatewayLog FLog;
    TPollClock FClock;
    int FRetryMaxMs = 60000;
    std::map<QString, std::unique_ptr<TTcpLink>> FTcp; // by device id
    std::map<QString, TBusEntry> FBuses;                // by port
    QHash<QString, TPolledController *> FById;
    QHash<QString, TPollSession *> FLinkById;
    QHash<QString, TFleetDevice> FDiscovered; // by wire key
    QHash<QString, bool> FConfiguredWires;    // wire keys the file lists
};
