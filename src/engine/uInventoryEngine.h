#pragma once

#include "uAppValues.h"

#include <QString>

#include <memory>

class TDeviceView;
class TEngineContext;
class TLogSink;
class TModbusEngine;
class TRichEditCtrl;

// A Modbus engine of its own for one inventory job (a serial scan, the
// version reads of one network controller): values, grid, register map and
// view of one type, decoding with English captions. The owner attaches a
// channel through Context().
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
    TEngineContext &Context() { return *FContext; }
    TModbusEngine &Engine();
    TDeviceView &View();
    TRichEditCtrl *Log() const;

    // Queues the reads of the software and hardware version of devId and
    // sends the first; the last versions shown are forgotten.
    void ReadVersions(int devId);
    bool Idle() const;
    // "V1.2.3" / "V1.2", empty while not (yet) answered.
    QString Software() const;
    QString Hardware() const;

private:
    TAppValues FValues;
    std::unique_ptr<TEngineContext> FContext;
};
