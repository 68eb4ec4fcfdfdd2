#pragma once

#include "uPollSession.h"

#include <memory>

class TCommCtrl;

// A serial line and the controllers on it: one port, one engine, the
// controllers in turn. A port that cannot be opened or is lost is tried
// again, the wait doubling up to the retry limit.
class TSerialLink : public TPollSession
{
    Q_OBJECT
public:
    TSerialLink(TPollClock &clock, const TSerialBusConfig &bus, const QList<TFleetDevice> &devices,
                int retryMaxMs, TGatewayLog log, QObject *parent = nullptr);
    ~TSerialLink() override;

    void Start() override;
    const TSerialBusConfig &Bus() const { return FBus; }

protected:
    void Wake() override;

private:
    void Open();
    void OnPortLost(const QString &reason);
    void Closed(const QString &reason);

    TSerialBusConfig FBus;
    std::unique_ptr<TCommCtrl> FComm;
    int FOpenFailures = 0;
    int FRetryMaxMs;
    qint64 FReopenAt = -1;
};
