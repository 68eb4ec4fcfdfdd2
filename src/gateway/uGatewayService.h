#pragma once

#include "uFleetConfig.h"
#include "uPollSession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TFleetRunner;
class TMqttBridge;
class TNetDiscovery;
class TPromExporter;

// qelio-gateway's life: the fleet file read and applied, the metrics
// server, the MQTT bridge and the network search; a new file on reload; a
// clean stop.
class TGatewayService : public QObject
{
    Q_OBJECT
public:
    explicit TGatewayService(TGatewayLog log, QObject *parent = nullptr);
    ~TGatewayService() override;

    // Reads the fleet file and starts everything. False with the reason (a
    // fleet file's error names its line) when the file is refused or the
    // metrics address cannot be bound; then nothing runs.
    bool Start(const QString &path, const TFleetDefaults &defaults, QString &error);
    // The fleet file again. A refused file leaves everything as it was
    // (false, with the reason).
    bool Reload(QString &error);
    // Stops polling and searching, says offline on MQTT (waiting at most
    // waitMs for the broker), closes the metrics server; then done().
    void Stop(int waitMs, std::function<void()> done);

    TFleetRunner &Runner() { return *FRunner; }
    const TFleetConfig &Config() const { return FConfig; }
    // Reads and checks a fleet file; error is "PATH:LINE: ...".
    static bool ReadFleet(const QString &path, const TFleetDefaults &defaults, TFleetConfig &out,
                          QString &error);

private:
    bool ApplyServers(const TFleetConfig &cfg, bool first, QString &error);
    void StartNewSearch();
    void EnsureFileLimit(const TFleetConfig &cfg);
    void Log(const QString &line) const;

    TGatewayLog FLog;
    QString FPath;
    TFleetDefaults FDefaults;
    TFleetConfig FConfig;
    std::unique_ptr<TFleetRunner> FRunner;
    std::unique_ptr<TPromExporter> FExporter;
    std::unique_ptr<TMqttBridge> FMqtt;
    std::unique_ptr<TNetDiscovery> FDiscovery;
    bool FSearchIsNew = false;
};
