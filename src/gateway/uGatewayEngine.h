#pragma once

#include "uAppValues.h"

#include <memory>

class TDeviceView;
class TModbusEngine;
class TParamGrid;
class TRegisterMap;

// The engine a link polls through: values, device view and the Modbus
// engine itself, with the grid and register map of a controller type.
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
    TModbusEngine &Engine() { return *FEngine; }
    const TDeviceView &View() const { return *FView; }
    const TRegisterMap &Map() const;

private:
    struct TTypeMaps;
    TAppValues FValues;
    std::shared_ptr<TTypeMaps> FMaps;
    std::unique_ptr<TDeviceView> FView;
    std::unique_ptr<TModbusEngine> FEngine;
};
