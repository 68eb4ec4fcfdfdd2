/*
 * Searches chosen network interfaces for controllers by UDP and reports the usable answers as
 * TFleetDevice entries. SearchNow, called by Start and then by the FEvery timer, clears the device
 * list and starts a search; the single-shot FWait leaves time for answers, and Collect then turns
 * the list into the found signal. Both steps share FTrx, so a new search does not begin while
 * FWait runs.
 */
#include "uNetDiscovery.h"

#include "uDevice.h"
#include "uTcpChannel.h"
#include "uUdpSvr.h"
#include "uUdpTrx.h"

#include <QNetworkInterface>
#include <QSet>

TNetDiscovery::TNetDiscovery(const TDiscoverConfig &config, TGatewayLog log, QObject *parent)
    : QObject(parent), FConfig(config), FLog(std::move(log)), FTrx(std::make_unique<TUdpTrx>(FValues))
{
    // Only the interfaces named: a search broadcasts, and a plant's office
    // network is none of its business.
    const QStringList names = FConfig.interfaces;
    FTrx->UdpSvr().SetLocalAddrSource([names] {
        // Looks the names up at each call, so an interface that appears later is picked up. With
        // no names configured it returns no addresses.
        QSet<int> wanted;
        for (const QString &n : names) {
            const QNetworkInterface i = QNetworkInterface::interfaceFromName(n);
            if (i.isValid())
                wanted.insert(i.index());
        }
        QList<TUdpSvr::TLocalAddr> out;
        for (const TUdpSvr::TLocalAddr &a : TUdpSvr::LocalAddrs())
            if (wanted.contains(a.IfIndex))
                out << a;
        return out;
    });
    FEvery.setInterval(FConfig.everyMin * 60 * 1000);
    connect(&FEvery, &QTimer::timeout, this, &TNetDiscovery::SearchNow);
    FWait.setSingleShot(true);
    FWait.setInterval(FConfig.waitMs);
    connect(&FWait, &QTimer::timeout, this, &TNetDiscovery::Collect);
}

TNetDiscovery::~TNetDiscovery() = default;

void TNetDiscovery::Start()
{
    FEvery.start();
    SearchNow();
}

void TNetDiscovery::SearchNow()
{
    if (FWait.isActive())
        return; // one search at a time
    TrUdpTrxParam p;
    p._sSearchWord = FConfig.word;
    p._iSearchPort = FConfig.searchPort;
    p._iBindPort = FConfig.searchPort;
    FTrx->SetTrxParam(&p);
    FTrx->Devices().Clear();
    FTrx->Search();
    // FWait is not started in this case, so no found signal follows and the next tick of FEvery
    // tries again.
    if (!FTrx->GetIsActive()) {
        if (FLog)
            FLog(QStringLiteral("network search: port %1 cannot be bound on %2 (another search "
                                "running here?)")
                     .arg(FConfig.searchPort)
                     .arg(FConfig.interfaces.join(QLatin1String(", "))));
        return;
    }
    FWait.start();
}

void TNetDiscovery::Collect()
{
    QList<TFleetDevice> out;
    for (int i = 0; i < FTrx->Devices().Count(); ++i) {
        const TNetListRow row = NetListRowOf(*FTrx->Devices().Items(i));
        TFleetDevice d;
        const int address = TTcpChannel::NetDevIdFromText(row.DevID);
        // Address 0 counts as unreadable. The second test also writes d.host, so the entry has its
        // host once both have passed.
        if (address == 0 || !TTcpChannel::NormalizeIPv4(row.DevIP, d.host))
            continue; // nothing to poll it by
        d.address = address;
        d.port = FConfig.tcpPort;
        d.type = FConfig.type;
        d.current = FConfig.current && (d.type == 13 || d.type == 14);
        d.periodMs = FConfig.periodMs;
        d.discovered = true;
        d.id = DefaultDeviceId(d, {});
        d.name = row.DevName.trimmed();
        out << d;
    }
    FTrx->SetIsActive(false); // the port is free again until the next search
    if (FLog)
        FLog(QStringLiteral("network search: %1 controllers answered").arg(out.size()));
    Q_EMIT found(out);
}
