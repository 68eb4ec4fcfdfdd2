#pragma once

#include "uTrendBuffer.h"
#include "uTrendSample.h"

#include <QObject>

#include <functional>

class TDataBind;
class TDeviceView;
class TModbusEngine;
class TRegisterMap;

// Turns auto-refresh passes into samples: when the last refresh request of a
// pass has left the queue, the values that pass read are taken from the
// device view, appended to the trend buffer (one series per analog channel)
// and announced. A pass in which nothing of the inputs, outputs or analog
// values was answered gives no sample.
class TTrendSampler : public QObject
{
    Q_OBJECT
public:
    TTrendSampler(TModbusEngine &engine, TDeviceView &view, QObject *parent = nullptr);

    // The channels the map's auto refresh reads.
    static TTrendLayout LayoutOf(const TRegisterMap &map);

    // New layout (the buffer is emptied when it differs) and capacity for a
    // day at the refresh period (the newest samples are kept).
    void configure(const TTrendLayout &layout, int refreshMs);
    const TTrendLayout &layout() const { return FLayout; }
    const TTrendBuffer &buffer() const { return FBuffer; }
    void clear();

    // Source of the time stamps; local time unless replaced.
    void setClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }

    // Appends a sample made elsewhere (tests, a replay).
    void addSample(const TTrendSample &sample);

Q_SIGNALS:
    void sampleTaken(const TTrendSample &sample);
    void layoutChanged();

private:
    void onRequestEnded(const TDataBind *req, int how);
    void takeSample();

    TModbusEngine &FEngine;
    TDeviceView &FView;
    TTrendLayout FLayout;
    TTrendBuffer FBuffer;
    std::function<QDateTime()> FClock;
    // What the current pass has answered.
    bool FDiFresh = false;
    bool FDoFresh = false;
    std::vector<bool> FAnalogFresh;
};
