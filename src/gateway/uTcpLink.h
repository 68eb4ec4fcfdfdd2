#pragma once

#include "uPollSession.h"

#include <memory>

class TTcpChannel;
class TPolledController;

// A controller over TCP: its own connection and engine. A connection that
// fails or a pass that fails closes the connection; it is opened again when
// the controller is due to be tried again.
class TTcpLink : public TPollSession
{
    Q_OBJECT
public:
    TTcpLink(TPollClock &clock, const TFleetDevice &device, int retryMaxMs, TGatewayLog log,
             QObject *parent = nullptr);
    ~TTcpLink() override;

    void Start() override;
    TPolledController *Controller() const { return FCtrl; }

protected:
    void PassFailed(TPolledController *ctrl) override;
    void Wake() override;

private:
    void Connect();
    void OnConnected();
    void OnDisconnected();

    std::unique_ptr<TTcpChannel> FTcp;
    TPolledController *FCtrl = nullptr;
    bool FClosing = false; // a close of our own: the pass already failed
};
