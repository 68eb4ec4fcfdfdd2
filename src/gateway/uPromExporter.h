#pragma once

#include "uPolledController.h"
#include "uPollSession.h"

#include <QObject>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

namespace prometheus {
class Counter;
class Exposer;
class Gauge;
class Histogram;
class Registry;
template <typename T> class Family;
} // namespace prometheus

class TFleetRunner;
class TAnswerAgeCollector;

// The fleet at /metrics for Prometheus: per controller its I/O values (the
// unit in the name), whether it answers, the age of its last answer, counters
// of its exchanges and a histogram of its pass times. A controller that does
// not answer shows qelio_up 0 and none of its values. Metrics are updated on
// the event loop's thread; scrapes are served on the HTTP server's own.
class TPromExporter : public QObject
{
    Q_OBJECT
public:
    explicit TPromExporter(TFleetRunner &runner, TGatewayLog log, QObject *parent = nullptr);
    ~TPromExporter() override;

    // Serves /metrics at host:port; false with the reason when the address
    // cannot be bound. A second call moves the server.
    bool Listen(const QString &host, quint16 port, QString &error);
    void Close();
    bool IsListening() const { return bool(FExposer); }

    // For the gateway's own metrics (the MQTT queue, the fleet's size).
    prometheus::Registry &Registry() { return *FRegistry; }

private:
    struct TSeries;
    void Add(TPolledController *c);
    void Remove(TPolledController *c);
    void ShowReading(TPolledController *c);
    void HideValues(TSeries &s);

    TGatewayLog FLog;
    std::shared_ptr<prometheus::Registry> FRegistry;
    std::shared_ptr<TAnswerAgeCollector> FAge;
    std::unique_ptr<prometheus::Exposer> FExposer;
    prometheus::Family<prometheus::Gauge> *FUp, *FInputs, *FOutputs, *FVolts, *FMilliamperes,
        *FCelsius, *FControllers;
    prometheus::Family<prometheus::Counter> *FCounters[pcCounterCount];
    prometheus::Family<prometheus::Histogram> *FDuration;
    std::unordered_map<TPolledController *, std::unique_ptr<TSeries>> FSeries;
};
