/*
 * Keeps the running poll links in step with the fleet configuration. Apply sorts the devices into
 * one TCP link per device id and one serial link per port, removes links whose setup differs, and
 * starts those still missing. AddDiscovered adds TCP links for controllers that the file and the
 * running links do not cover, and remembers them so that a later Apply keeps them. StartLink and
 * RemoveLink keep the id lookups in step with the link maps, and Find, Controllers and SetOutput
 * answer from those lookups.
 */
#include "uFleetRunner.h"

#include "uPolledController.h"
#include "uSerialLink.h"
#include "uTcpLink.h"

TFleetRunner::TFleetRunner(TGatewayLog log, QObject *parent) : QObject(parent), FLog(std::move(log))
{}

TFleetRunner::~TFleetRunner()
{
    StopAll();
}

// Fills the lookups before polling starts, so a receiver of controllerAdded can already find the
// controller by id. The lookups hold plain pointers: the link has to be owned by FTcp or FBuses
// for as long as it is listed here.
void TFleetRunner::StartLink(TPollSession &link)
{
    for (TPolledController *c : link.Controllers()) {
        FById.insert(c->Device().id, c);
        FLinkById.insert(c->Device().id, &link);
        Q_EMIT controllerAdded(c);
    }
    link.Start();
}

// Signals while the controller still exists and can still be found. The link itself is not
// destroyed here; the caller erases it from its map afterwards.
void TFleetRunner::RemoveLink(TPollSession &link)
{
    for (TPolledController *c : link.Controllers()) {
        Q_EMIT controllerRemoved(c);
        FById.remove(c->Device().id);
        FLinkById.remove(c->Device().id);
    }
}

void TFleetRunner::StopAll()
{
    for (auto &t : FTcp)
        RemoveLink(*t.second);
    FTcp.clear();
    for (auto &b : FBuses)
        RemoveLink(*b.second.Link);
    FBuses.clear();
}

void TFleetRunner::Apply(const TFleetConfig &config)
{
    FRetryMaxMs = config.retryMaxMs;
    // What the file asks for, by link.
    std::map<QString, TFleetDevice> tcp;
    std::map<QString, TBusEntry> buses;
    // Holds the wires of this file only, so a controller dropped from the file can be added again
    // by the search.
    FConfiguredWires.clear();
    for (const TFleetDevice &d : config.devices) {
        FConfiguredWires.insert(d.wireKey(), true);
        if (d.isTcp()) {
            tcp[d.id] = d;
        } else {
            TBusEntry &b = buses[config.buses.at(d.bus).port];
            b.Bus = config.buses.at(d.bus);
            b.Devices << d;
        }
    }
    // Found by the search and not in the file: they stay.
    for (const TFleetDevice &d : FDiscovered)
        if (!FConfiguredWires.contains(d.wireKey()) && !tcp.count(d.id))
            tcp[d.id] = d;

    // Each running link either matches a wanted entry, which is struck from tcp, or is taken down.
    // With A and B running and a changed B plus a new C wanted, both running links go, and B and C
    // remain in tcp to be started.
    for (auto it = FTcp.begin(); it != FTcp.end();) {
        const auto want = tcp.find(it->first);
        if (want != tcp.end() && want->second.sameSetup(it->second->Controller()->Device())) {
            tcp.erase(want); // unchanged: keeps running
            ++it;
            continue;
        }
        RemoveLink(*it->second);
        it = FTcp.erase(it);
    }
    for (auto it = FBuses.begin(); it != FBuses.end();) {
        const auto want = buses.find(it->first);
        bool same = want != buses.end() && want->second.Devices.size() == it->second.Devices.size();
        if (same) {
            const TSerialBusConfig &a = want->second.Bus, &b = it->second.Bus;
            same = a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
                   a.stopBits == b.stopBits;
            // Devices are compared by position, so a new order on the line restarts it too. The
            // size check above keeps at(i) in range.
            for (int i = 0; same && i < it->second.Devices.size(); ++i)
                same = want->second.Devices.at(i).sameSetup(it->second.Devices.at(i));
        }
        if (same) {
            buses.erase(want);
            ++it;
            continue;
        }
        RemoveLink(*it->second.Link);
        it = FBuses.erase(it);
    }

    // Freed ids first, so a controller that moved keeps its id.
    for (auto &t : tcp) {
        auto link = std::make_unique<TTcpLink>(FClock, t.second, FRetryMaxMs, FLog);
        TTcpLink &l = *link;
        FTcp[t.first] = std::move(link);
        StartLink(l);
    }
    for (auto &b : buses) {
        TBusEntry &e = FBuses[b.first];
        e.Bus = b.second.Bus;
        e.Devices = b.second.Devices;
        e.Link = std::make_unique<TSerialLink>(FClock, e.Bus, e.Devices, FRetryMaxMs, FLog);
        StartLink(*e.Link);
    }
}

void TFleetRunner::AddDiscovered(const QList<TFleetDevice> &devices)
{
    for (const TFleetDevice &d : devices) {
        if (FConfiguredWires.contains(d.wireKey()) || FDiscovered.contains(d.wireKey()))
            continue;
        bool polled = false;
        for (const auto &t : FTcp)
            polled = polled || t.second->Controller()->Device().wireKey() == d.wireKey();
        // FTcp and the lookups are keyed by id, so a find whose id is taken is passed over;
        // storing it would replace another controller's link.
        if (polled || FById.contains(d.id))
            continue;
        FDiscovered.insert(d.wireKey(), d);
        if (FLog)
            FLog(QStringLiteral("found %1 (type %2) by the network search").arg(d.id).arg(d.type));
        auto link = std::make_unique<TTcpLink>(FClock, d, FRetryMaxMs, FLog);
        TTcpLink &l = *link;
        FTcp[d.id] = std::move(link);
        StartLink(l);
    }
}

TPolledController *TFleetRunner::Find(const QString &id) const
{
    return FById.value(id, nullptr);
}

QList<TPolledController *> TFleetRunner::Controllers() const
{
    return FById.values();
}

void TFleetRunner::SetOutput(const QString &id, int channel, bool on, TWriteDone done)
{
    TPollSession *link = FLinkById.value(id, nullptr);
    TPolledController *c = FById.value(id, nullptr);
    // For an unknown id, done runs before this call returns; otherwise it is handed on to the
    // link.
    if (!link || !c) {
        done(false, QStringLiteral("no controller %1 in the fleet").arg(id));
        return;
    }
    link->SetOutput(c, channel, on, std::move(done));
}
