#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <vector>

// One analog input as the trend and the data log show it: the gauge it
// belongs to, an English name for files, its unit and how a register value
// becomes a value in that unit (value = raw * scale + offset).
struct TTrendChannel
{
    QString gauge; // control name, e.g. "Ab120Meter1"
    QString name;  // "Voltage 1"
    QString unit;  // "V", "mA", "℃"
    double scale = 1;
    double offset = 0;
    int decimals = 3;

    double fromRaw(int raw) const { return raw * scale + offset; }
    bool operator==(const TTrendChannel &o) const
    {
        return gauge == o.gauge && name == o.name && unit == o.unit;
    }
};

// What a controller's auto refresh reads: input and output counts and the
// analog channels, in the order of the register map.
struct TTrendLayout
{
    int diCount = 0;
    int doCount = 0;
    std::vector<TTrendChannel> channels;

    bool operator==(const TTrendLayout &o) const
    {
        return diCount == o.diCount && doCount == o.doCount && channels == o.channels;
    }
    bool operator!=(const TTrendLayout &o) const { return !(*this == o); }
};

// One completed auto-refresh pass. A part whose read failed in this pass is
// marked missing (bits not valid, value NaN).
struct TTrendSample
{
    QDateTime time;
    bool diValid = false;
    quint32 di = 0; // bit n-1 = input n
    bool doValid = false;
    quint32 dout = 0; // bit n-1 = output n
    std::vector<double> analog;
};

#include <QMetaType>
Q_DECLARE_METATYPE(TTrendSample)
