#pragma once

#include "uIoPlan.h"
#include "uPolledController.h"

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The per-controller metrics, made when scraped from a table of rows: one
// row per controller with its labels written once. The event loop changes a
// row under the lock (a few times a second per controller); a scrape copies
// out under it. Much cheaper than a registry family per metric when a fleet
// has tens of thousands of series.
class TFleetCollector : public prometheus::Collectable
{
public:
    void Add(const TPolledController *c);
    void Remove(const TPolledController *c);
    void SetUp(const TPolledController *c, bool up);
    void SetReading(const TPolledController *c, const TIoReading &reading);
    void Count(const TPolledController *c, TPollCounter counter, quint64 n);
    int Size() const;

    std::vector<prometheus::MetricFamily> Collect() const override;

private:
    struct TRow
    {
        const TPolledController *Ctrl = nullptr;
        std::vector<prometheus::ClientMetric::Label> Labels; // device, name (if any), type
        bool Up = false;
        TIoReading Reading;
        double Counters[pcCounterCount] = {};
    };
    TRow *Find(const TPolledController *c);

    mutable std::mutex FMutex;
    std::vector<std::unique_ptr<TRow>> FRows; // in the order added
    std::unordered_map<const TPolledController *, size_t> FIndex;
};
