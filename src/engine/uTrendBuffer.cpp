/*
 * Keeps the newest samples of several series in a ring of fixed capacity, with one time per sample
 * shared by all series. Values lie series after series, each block FCapacity slots long, and FHead
 * is the slot written next. Readers count samples from the oldest, and append keeps the times from
 * falling, which both binary searches rely on.
 */
#include "uTrendBuffer.h"

#include <algorithm>

int TTrendBuffer::CapacityFor(int periodMs, qint64 spanMs)
{
    if (periodMs < 1)
        periodMs = 1;
    if (spanMs < 1)
        return 1;
    // Rounds up so that the span is fully covered: 1000 ms at 300 ms needs 4 samples.
    const qint64 n = (spanMs + periodMs - 1) / periodMs;
    // Well past a day at 1 ms; keeps the size an int.
    return int(std::clamp<qint64>(n, 1, 100'000'000));
}

void TTrendBuffer::reset(int seriesCount, int capacity)
{
    FSeries = std::max(0, seriesCount);
    FCapacity = std::max(1, capacity);
    FHead = 0;
    FSize = 0;
    // The storage is taken with the first sample: a day at one sample a
    // second is 0.7 MB and more, and many sessions never sample.
    std::vector<qint64>().swap(FTimes);
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<double>().swap(FValues);
}

void TTrendBuffer::allocate()
{
    FTimes.assign(size_t(FCapacity), 0);
    FValues.assign(size_t(FSeries) * size_t(FCapacity), missing());
}

// Shrinking drops the oldest samples: going from 5 stored to 3 copies samples 2, 3 and 4.
void TTrendBuffer::resize(int capacity)
{
    capacity = std::max(1, capacity);
    if (capacity == FCapacity)
        return;
    if (FTimes.empty()) {
        FCapacity = capacity;
        return;
    }
    const int keep = std::min(FSize, capacity);
    std::vector<qint64> times(size_t(capacity), 0);
    std::vector<double> values(size_t(FSeries) * size_t(capacity), missing());
    for (int k = 0; k < keep; ++k) {
        const int i = FSize - keep + k;
        times[size_t(k)] = time(i);
        for (int s = 0; s < FSeries; ++s)
            values[size_t(s) * size_t(capacity) + size_t(k)] = value(s, i);
    }
    // Only now may the members change, because time() and value() were still reading the old
    // layout during the copy.
    FTimes.swap(times);
    FValues.swap(values);
    FCapacity = capacity;
    FSize = keep;
    // The copy starts at slot 0, so the next free slot is keep; a full ring wraps to 0, where the
    // oldest sample lies.
    FHead = keep % capacity;
}

void TTrendBuffer::clear()
{
    FHead = 0;
    FSize = 0;
}

// values must point to at least FSeries numbers.
void TTrendBuffer::append(qint64 timeMs, const double *values)
{
    if (FCapacity == 0)
        reset(FSeries, 1);
    if (FTimes.empty())
        allocate();
    // A clock set back must not break the order: 990 after 1000 is stored as 1000.
    if (FSize > 0)
        timeMs = std::max(timeMs, lastTime());
    FTimes[size_t(FHead)] = timeMs;
    for (int s = 0; s < FSeries; ++s)
        FValues[size_t(s) * size_t(FCapacity) + size_t(FHead)] = values[s];
    FHead = FHead + 1 == FCapacity ? 0 : FHead + 1;
    if (FSize < FCapacity)
        ++FSize;
}

// First sample at or after t, or FSize if there is none. For times 10, 20, 20, 30 and t = 20 this
// gives 1 and upperBound gives 3, so the pair encloses the equal times as a half-open range.
int TTrendBuffer::lowerBound(qint64 t) const
{
    int lo = 0;
    int hi = FSize;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (time(mid) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int TTrendBuffer::upperBound(qint64 t) const
{
    int lo = 0;
    int hi = FSize;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (time(mid) <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Covers first up to but not including last, cut to the stored samples. When no finite value is
// found, lo and hi stay untouched.
bool TTrendBuffer::range(int series, int first, int last, double &lo, double &hi) const
{
    if (series < 0 || series >= FSeries)
        return false;
    first = std::max(first, 0);
    last = std::min(last, FSize);
    bool any = false;
    for (int i = first; i < last; ++i) {
        const double v = value(series, i);
        if (!std::isfinite(v))
            continue;
        if (!any) {
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    return any;
}
