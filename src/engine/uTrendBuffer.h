#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <vector>

// Bounded ring of trend samples: one time stamp (ms since the epoch) and one
// value per series. When full, the oldest sample makes room for the newest.
// Missing values are NaN. Times never go backwards: a sample older than the
// last one is stamped with the last time, so index searches stay valid when
// the PC clock is set back.
class TTrendBuffer
{
public:
    static constexpr qint64 cDefaultSpanMs = 24LL * 3600 * 1000;

    TTrendBuffer() = default;
    TTrendBuffer(int seriesCount, int capacity) { reset(seriesCount, capacity); }

    // Samples needed to hold spanMs at one sample every periodMs (at least 1).
    static int CapacityFor(int periodMs, qint64 spanMs = cDefaultSpanMs);

    // Empties the buffer and gives it a new shape.
    void reset(int seriesCount, int capacity);
    // New capacity, keeping the newest samples that fit.
    void resize(int capacity);
    void clear();

    int seriesCount() const { return FSeries; }
    int capacity() const { return FCapacity; }
    int size() const { return FSize; }
    bool isEmpty() const { return FSize == 0; }

    // values: seriesCount() of them.
    void append(qint64 timeMs, const double *values);
    void append(qint64 timeMs, const std::vector<double> &values) { append(timeMs, values.data()); }

    // i from 0 (oldest) to size() - 1 (newest).
    qint64 time(int i) const { return FTimes[size_t(slot(i))]; }
    double value(int series, int i) const
    {
        return FValues[size_t(series) * size_t(FCapacity) + size_t(slot(i))];
    }
    qint64 firstTime() const { return FSize ? time(0) : 0; }
    qint64 lastTime() const { return FSize ? time(FSize - 1) : 0; }

    // First index whose time is >= t (size() when none).
    int lowerBound(qint64 t) const;
    // First index whose time is > t (size() when none).
    int upperBound(qint64 t) const;

    // Smallest and largest finite value of a series over [first, last);
    // false when there is none.
    bool range(int series, int first, int last, double &lo, double &hi) const;

    static double missing() { return std::numeric_limits<double>::quiet_NaN(); }

private:
    void allocate();
    int slot(int i) const
    {
        const int s = FHead - FSize + i;
        return s < 0 ? s + FCapacity : s;
    }

    int FSeries = 0;
    int FCapacity = 0;
    int FHead = 0; // slot the next sample goes to
    int FSize = 0;
    std::vector<qint64> FTimes;
    std::vector<double> FValues; // series-major: series * capacity + slot
};
