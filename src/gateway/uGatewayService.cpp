/*
 * Carries the gateway from fleet file to running servers, links and search, and back down. Start
 * and Reload take the same path: ReadFleet, EnsureFileLimit, ApplyServers, then the runner's Apply
 * and StartNewSearch. ApplyServers compares the new settings with FConfig to see what changed, so
 * FConfig may be replaced only after it succeeds. The exporter and the MQTT bridge work on the
 * shared runner, and the search hands its finds to it through a signal.
 */
#include "uGatewayService.h"

#include "uFleetRunner.h"
#include "uMqttBridge.h"
#include "uNetDiscovery.h"
#include "uPromExporter.h"

#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

// FLog is declared before FRunner and so is filled first; the runner copies the member because the
// parameter has been moved from by then.
TGatewayService::TGatewayService(TGatewayLog log, QObject *parent)
    : QObject(parent), FLog(std::move(log)), FRunner(std::make_unique<TFleetRunner>(FLog))
{}

TGatewayService::~TGatewayService()
{
    // Done in the body, while the bridge and the exporter still exist; the members are destroyed
    // only afterwards, the runner after those two.
    FRunner->StopAll();
}

void TGatewayService::Log(const QString &line) const
{
    if (FLog)
        FLog(line);
}

bool TGatewayService::ReadFleet(const QString &path, const TFleetDefaults &defaults,
                                TFleetConfig &out, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read the fleet file: %2").arg(path, f.errorString());
        return false;
    }
    QString why;
    if (!ParseFleet(f.readAll(), defaults, out, why)) {
        // The parser's text already starts with the line, so "fleet.json" and "12: bad type"
        // become "fleet.json:12: bad type".
        error = path + QLatin1Char(':') + why;
        return false;
    }
    return true;
}

bool TGatewayService::ApplyServers(const TFleetConfig &cfg, bool first, QString &error)
{
    const TPrometheusConfig &p = cfg.prometheus;
    const TPrometheusConfig &was = FConfig.prometheus;
    // Created even when metrics are disabled, because the MQTT bridge below takes its registry.
    if (!FExporter)
        FExporter = std::make_unique<TPromExporter>(*FRunner);
    const bool moved = first || p.enabled != was.enabled || p.host != was.host || p.port != was.port;
    if (moved) {
        if (!p.enabled) {
            FExporter->Close();
        } else if (!FExporter->Listen(p.host, p.port, error)) {
            // The second attempt has its own error string, so the caller still gets the reason the
            // new address failed.
            if (!first && was.enabled) {
                QString again;
                FExporter->Listen(was.host, was.port, again); // keep serving where we were
            }
            return false;
        } else {
            Log(QStringLiteral("metrics at http://%1:%2/metrics").arg(p.host).arg(p.port));
        }
    }
    // A changed broker: the old connection ends, the new one starts.
    if (first || cfg.mqtt != FConfig.mqtt) {
        FMqtt.reset();
        if (cfg.mqtt.enabled) {
            auto bridge = std::make_unique<TMqttBridge>(*FRunner, cfg.mqtt, FLog, &FExporter->Registry());
            if (!bridge->Start(error))
                return false;
            FMqtt = std::move(bridge);
        }
    }

    // The search starts again with its new settings; a changed one searches at once.
    const TDiscoverConfig &d = cfg.discover;
    const TDiscoverConfig &had = FConfig.discover;
    // Compared field by field: a setting added to TDiscoverConfig has to be added here, or a
    // reload will not notice its change.
    const bool same = !first && d.enabled == had.enabled && d.interfaces == had.interfaces &&
                      d.everyMin == had.everyMin && d.type == had.type && d.current == had.current &&
                      d.tcpPort == had.tcpPort && d.searchPort == had.searchPort &&
                      d.word == had.word && d.waitMs == had.waitMs && d.periodMs == had.periodMs;
    if (!same) {
        FDiscovery.reset();
        // Only marks the search as new; StartNewSearch starts it once the runner has the fleet.
        FSearchIsNew = d.enabled;
        if (d.enabled) {
            FDiscovery = std::make_unique<TNetDiscovery>(d, FLog);
            connect(FDiscovery.get(), &TNetDiscovery::found, FRunner.get(), &TFleetRunner::AddDiscovered);
        }
    }
    return true;
}

void TGatewayService::EnsureFileLimit(const TFleetConfig &cfg)
{
    // Every TCP controller holds two descriptors (its socket and a duplicate
    // that tells a reset from a close); the rest is the servers' and the lines'.
    int tcp = 0;
    for (const TFleetDevice &d : cfg.devices)
        tcp += d.isTcp() ? 1 : 0;
    // For 400 TCP controllers and 3 serial lines this is 2 * 400 + 3 + 256 = 1059.
    const rlim_t needed = rlim_t(2 * tcp + cfg.buses.size() + 256);
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= needed)
        return;
    // The larger of the two values is used, so the hard limit is never lowered.
    rlimit more{needed, qMax(needed, lim.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &more) == 0) // a higher hard limit needs privilege
        return;
    // Second try: the soft limit goes up to the present hard limit, which needs no privilege. If
    // that is still too low, only a log line follows and the start goes on.
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < needed)
        Log(QStringLiteral("%1 TCP controllers want %2 file descriptors; the limit is %3 "
                           "(raise LimitNOFILE)")
                .arg(tcp)
                .arg(needed)
                .arg(lim.rlim_cur));
}

void TGatewayService::StartNewSearch()
{
    // After the fleet is applied: what the search finds is added to it.
    if (FSearchIsNew && FDiscovery)
        FDiscovery->Start();
    // Cleared so that a reload with unchanged search settings does not start the running search
    // again.
    FSearchIsNew = false;
}

bool TGatewayService::Start(const QString &path, const TFleetDefaults &defaults, QString &error)
{
    FPath = path;
    FDefaults = defaults;
    TFleetConfig cfg;
    if (!ReadFleet(path, defaults, cfg, error))
        return false;
    for (const QString &w : cfg.warnings)
        Log(path + QLatin1Char(':') + w);
    // Before the servers and links open their sockets, which count against the limit.
    EnsureFileLimit(cfg);
    if (!ApplyServers(cfg, true, error))
        return false;
    FConfig = cfg;
    FRunner->Apply(cfg);
    Log(QStringLiteral("polling %1 controllers").arg(cfg.devices.size()));
    StartNewSearch();
    return true;
}

bool TGatewayService::Reload(QString &error)
{
    // Parsed into a local copy, so a file that is refused touches neither FConfig nor the running
    // links.
    TFleetConfig cfg;
    if (!ReadFleet(FPath, FDefaults, cfg, error))
        return false;
    for (const QString &w : cfg.warnings)
        Log(FPath + QLatin1Char(':') + w);
    EnsureFileLimit(cfg);
    if (!ApplyServers(cfg, false, error))
        return false;
    FConfig = cfg;
    FRunner->Apply(cfg);
    Log(QStringLiteral("fleet file read again: %1 controllers").arg(cfg.devices.size()));
    StartNewSearch();
    return true;
}

void TGatewayService::Stop(int waitMs, std::function<void()> done)
{
    // The search goes first, so no find can add a controller during the stop.
    FDiscovery.reset();
    // Captures this, so the service has to stay alive until done has been called. Without a bridge
    // that happens before Stop returns; with one, the bridge gets finish to call.
    auto finish = [this, done] {
        if (FExporter)
            FExporter->Close();
        done();
    };
    if (FMqtt) {
        FMqtt->Stop(waitMs, finish); // says offline first, then waits for the broker
        FRunner->StopAll();
        return;
    }
    FRunner->StopAll();
    finish();
}
