#pragma once

#include "uFleetConfig.h"
#include "uPollSession.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class TFleetRunner;
class TMqttClient;
class TPolledController;

namespace prometheus {
class Registry;
}

// The fleet on an MQTT broker. Under PREFIX:
//   PREFIX/gateway/status              online | offline (retained; offline is the will)
//   PREFIX/ID/status                   online | offline (retained)
//   PREFIX/ID/di/N, PREFIX/ID/do/N     0 | 1
//   PREFIX/ID/temperature/N            degrees Celsius, e.g. 25.00
//   PREFIX/ID/voltage/N                volts, e.g. 4.321
//   PREFIX/ID/current/N                milliamperes, e.g. 12.000
//   PREFIX/ID/do/N/set                 1 | 0 | on | off | true | false, or
//                                      {"value": ..., "id": "..."}: switches output N
//   PREFIX/ID/do/N/ack                 {"value": 1, "ok": true} once the controller
//                                      confirmed, or {"ok": false, "error": "..."}
// Values go out when they change and all of them again every republish
// seconds and after every (re)connection. QoS 1 throughout.
class TMqttBridge : public QObject
{
    Q_OBJECT
public:
    TMqttBridge(TFleetRunner &runner, const TMqttConfig &config, TGatewayLog log,
                prometheus::Registry *metrics, QObject *parent = nullptr);
    ~TMqttBridge() override;

    // False with the reason when the settings cannot work (credentials, CA).
    bool Start(QString &error);
    // Every controller and the gateway offline, then a goodbye; done() once
    // the broker acknowledged (or waitMs passed).
    void Stop(int waitMs, std::function<void()> done);
    const TMqttConfig &Config() const { return FConfig; }
    TMqttClient &Client() { return *FClient; }

private:
    struct TMetrics;
    void Add(TPolledController *c);
    void Remove(TPolledController *c);
    void PublishStatus(TPolledController *c);
    // Values whose text differs from what was last sent (all with force).
    void PublishValues(TPolledController *c, bool force);
    void PublishAll();
    void OnMessage(const QString &topic, const QByteArray &payload);
    QString Topic(const QString &id, const QString &rest) const;

    TFleetRunner &FRunner;
    TMqttConfig FConfig;
    TGatewayLog FLog;
    std::unique_ptr<TMqttClient> FClient;
    std::unique_ptr<TMetrics> FMetrics;
    QTimer FRepublish;
    // Last text sent per topic of each controller.
    QHash<TPolledController *, QHash<QString, QByteArray>> FSent;
};
