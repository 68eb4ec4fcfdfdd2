#pragma once

#include "uAppValues.h"

#include <memory>

class TDeviceView;
class TEngineContext;
class TModbusEngine;
class TRegisterMap;

// The engine context a link polls through, with the values it works on.
// Built here and nowhere else in the gateway.
//
// The gateway reads no parameter rows, so the grid and the map of a type are
// never written after they are built: every engine of that type shares one
// pair (a fleet of a thousand would otherwise hold a thousand copies).
class TGatewayEngine
{
public:
    // type 11..16; current: the analog inputs of 13/14 carry currents.
    // serial: the engine sends through a serial channel, else through TCP.
    TGatewayEngine(int type, bool current, bool serial);
    ~TGatewayEngine();
    TGatewayEngine(const TGatewayEngine &) = delete;
    TGatewayEngine &operator=(const TGatewayEngine &) = delete;

    TAppValues &Values() { return FValues; }
    TEngineContext &Context() { return *FContext; }
    TModbusEngine &Engine();
    const TDeviceView &View() const;
    const TRegisterMap &Map() const;

private:
    TAppValues FValues;
    std::unique_ptr<TEngineContext> FContext;
};
