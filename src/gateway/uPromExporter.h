#pragma once

#include "uPollSession.h"

#include <QObject>
#include <QString>

#include <memory>

namespace prometheus {
class Counter;
class Exposer;
class Gauge;
class Histogram;
class Registry;
template <typename T> class Family;
} // namespace prometheus

class TFleetCollector;
class TFleetRunner;
class TPolledController;

// The fleet at /metrics for Prometheus: per controller its I/O values (the
// unit in the name), whether it answers, the age of its last answer and
// counters of its exchanges; per line (TCP, or a serial port) a histogram of
// pass times; the gateway's own counters. A controller that does not answer
// shows qelio_up 0 and none of its values. Scrapes are served on the HTTP
// server's threads from a table the event loop keeps up to date.
class TPromExporter : public QObject
{
    Q_OBJECT
public:
    explicit TPromExporter(TFleetRunner &runner, QObject *parent = nullptr);
    ~TPromExporter() override;

    // Serves /metrics at host:port; false with the reason when the address
    // cannot be bound. A second call moves the server.
    bool Listen(const QString &host, quint16 port, QString &error);
    void Close();
    bool IsListening() const { return bool(FExposer); }

    // For the gateway's own metrics (the MQTT queue).
    prometheus::Registry &Registry() { return *FRegistry; }

private:
    void Add(TPolledController *c);
    void Remove(TPolledController *c);
    prometheus::Histogram &DurationOf(const TPolledController &c);

    TFleetRunner &FRunner;
    std::shared_ptr<prometheus::Registry> FRegistry;
    std::shared_ptr<TFleetCollector> FFleet;
    std::unique_ptr<prometheus::Exposer> FExposer;
    prometheus::Family<prometheus::Gauge> *FControllers;
    prometheus::Family<prometheus::Counter> *FPolls;
    prometheus::Family<prometheus::Histogram> *FDuration;
    prometheus::Counter *FPollCount = nullptr, *FLateCount = nullptr;
};
