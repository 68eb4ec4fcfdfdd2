#pragma once

#include "uAppValues.h"

#include <QString>

#include <memory>

class TDeviceView;
class TLogSink;
class TModbusEngine;
class TParamGrid;
class TRegisterMap;
class TRichEditCtrl;

// A Modbus engine of its own for one inventory job (a serial scan, the
// version reads of one network controller): values, grid, register map and
// view of one type, decoding with English captions. The owner wires a
// channel to Engine() and Values().
class TInventoryEngine
{
public:
    // type 11..16; any other value reads with type 11's map (the scan and the
    // version registers are the same on every type). sink may be null.
    TInventoryEngine(int type, TLogSink *sink);
    ~TInventoryEngine();
    TInventoryEngine(const TInventoryEngine &) = delete;
    TInventoryEngine &operator=(const TInventoryEngine &) = delete;

    TAppValues &Values() { return FValues; }
    TModbusEngine &Engine() { return *FEngine; }
    TDeviceView &View() { return *FView; }
    TRichEditCtrl *Log() const { return FLog.get(); }

    // Queues the reads of the software and hardware version of devId and
    // sends the first; the last versions shown are forgotten.
    void ReadVersions(int devId);
    bool Idle() const;
    // "V1.2.3" / "V1.2", empty while not (yet) answered.
    QString Software() const;
    QString Hardware() const;

private:
    TAppValues FValues;
    std::unique_ptr<TParamGrid> FGrid;
    std::unique_ptr<TRegisterMap> FMap;
    std::unique_ptr<TDeviceView> FView;
    std::unique_ptr<TRichEditCtrl> FLog;
    std::unique_ptr<TModbusEngine> FEngine;
};
