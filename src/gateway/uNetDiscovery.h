#pragma once

#include "uAppValues.h"
#include "uFleetConfig.h"
#include "uPollSession.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

class TUdpTrx;

// The network search of the fleet file's "discover": on the named
// interfaces only, at start and every so many minutes. Holds the search port
// only while a search runs, so the tool's window can search in between.
class TNetDiscovery : public QObject
{
    Q_OBJECT
public:
    TNetDiscovery(const TDiscoverConfig &config, TGatewayLog log, QObject *parent = nullptr);
    ~TNetDiscovery() override;

    const TDiscoverConfig &Config() const { return FConfig; }
    void Start();
    void SearchNow();

Q_SIGNALS:
    // The controllers that answered one search, as fleet entries.
    void found(const QList<TFleetDevice> &devices);

private:
    void Collect();

    TDiscoverConfig FConfig;
    TGatewayLog FLog;
    TAppValues FValues;
    std::unique_ptr<TUdpTrx> FTrx;
    QTimer FEvery;
    QTimer FWait;
};
