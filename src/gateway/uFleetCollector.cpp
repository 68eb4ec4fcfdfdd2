/*
 * Mirrors the state of the polled controllers in a table and turns it into Prometheus metric
 * families when Collect is called. Add seeds a row from the controller's present state; SetUp,
 * SetReading and Count then keep it current until Remove drops it. FIndex maps a controller to its
 * place in FRows, and FMutex guards both, so the two must change together under one lock. An
 * update for a controller that has no row is ignored.
 */
#include "uFleetCollector.h"

#include <QDateTime>

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

MetricFamily Family(const char *name, const char *help, MetricType type)
{
    MetricFamily f;
    f.name = name;
    f.help = help;
    f.type = type;
    return f;
}

} // namespace

// Takes no lock itself: the caller must hold FMutex, and the pointer returned is good for as long
// as that lock is held, since Remove may free the row afterwards.
TFleetCollector::TRow *TFleetCollector::Find(const TPolledController *c)
{
    const auto it = FIndex.find(c);
    return it == FIndex.end() ? nullptr : FRows[it->second].get();
}

// The row is built before the lock is taken, so a scrape is not held up by the string work. Adding
// a controller twice keeps the first row and discards the new one.
void TFleetCollector::Add(const TPolledController *c)
{
    auto row = std::make_unique<TRow>();
    const TFleetDevice &d = c->Device();
    row->Ctrl = c;
    row->Labels.push_back({"device", d.id.toStdString()});
    if (!d.name.isEmpty())
        row->Labels.push_back({"name", d.name.toStdString()});
    row->Labels.push_back({"type", std::to_string(d.type)});
    row->Up = c->IsUp();
    row->Reading = c->Reading();
    // Starts from the controller's own totals rather than zero, because Count adds increments and
    // would otherwise miss whatever was counted before the row existed.
    for (int k = 0; k < pcCounterCount; ++k)
        row->Counters[k] = double(c->Counter(TPollCounter(k)));
    std::lock_guard<std::mutex> lock(FMutex);
    if (FIndex.count(c))
        return;
    // The index is the size before the push, which is the place the new row is about to take.
    FIndex[c] = FRows.size();
    FRows.push_back(std::move(row));
}

// Must run before the controller is destroyed, because Collect calls through the row's Ctrl
// pointer. Removal takes constant time but changes the order: removing A from A, B, C leaves C, B.
void TFleetCollector::Remove(const TPolledController *c)
{
    std::lock_guard<std::mutex> lock(FMutex);
    const auto it = FIndex.find(c);
    if (it == FIndex.end())
        return;
    const size_t i = it->second;
    FIndex.erase(it);
    // The last row takes the freed place.
    if (i + 1 != FRows.size()) {
        FRows[i] = std::move(FRows.back());
        // The moved row's index entry must follow it, or later updates for that controller would
        // reach the wrong row or run past the end.
        FIndex[FRows[i]->Ctrl] = i;
    }
    FRows.pop_back();
}

void TFleetCollector::SetUp(const TPolledController *c, bool up)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (TRow *r = Find(c))
        r->Up = up;
}

void TFleetCollector::SetReading(const TPolledController *c, const TIoReading &reading)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (TRow *r = Find(c))
        r->Reading = reading;
}

// Here n is an increment, not a new total. A double holds whole numbers exactly up to 2^53.
void TFleetCollector::Count(const TPolledController *c, TPollCounter counter, quint64 n)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (TRow *r = Find(c))
        r->Counters[counter] += double(n);
}

int TFleetCollector::Size() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return int(FRows.size());
}

std::vector<MetricFamily> TFleetCollector::Collect() const
{
    std::vector<MetricFamily> out;
    out.push_back(Family("qelio_up", "1 while the controller answers its I/O passes, else 0",
                         MetricType::Gauge));
    out.push_back(Family("qelio_last_answer_age_seconds",
                         "Seconds since the controller last answered (absent until it has)",
                         MetricType::Gauge));
    out.push_back(Family("qelio_requests_total", "Requests sent to the controller", MetricType::Counter));
    out.push_back(Family("qelio_timeouts_total", "Requests the controller did not answer",
                         MetricType::Counter));
    out.push_back(Family("qelio_crc_errors_total", "Answers dropped as corrupt (CRC or framing)",
                         MetricType::Counter));
    out.push_back(Family("qelio_exceptions_total", "Exception answers", MetricType::Counter));
    out.push_back(Family("qelio_digital_input", "Digital input: 1 on, 0 off", MetricType::Gauge));
    out.push_back(Family("qelio_digital_output", "Digital output: 1 on, 0 off", MetricType::Gauge));
    out.push_back(Family("qelio_analog_volts", "Analog input with the voltage accessory, volts",
                         MetricType::Gauge));
    out.push_back(Family("qelio_analog_milliamperes",
                         "Analog input with the current accessory, milliamperes", MetricType::Gauge));
    out.push_back(Family("qelio_temperature_celsius", "Temperature input, degrees Celsius",
                         MetricType::Gauge));
    // These values index out, so they must stay in the same order as the pushes above.
    enum { fUp, fAge, fRequests, fTimeouts, fCrc, fExceptions, fDi, fDo, fVolts, fMa, fCelsius };
    // Entry k fills family fRequests + k, so this order must match fRequests to fExceptions in the
    // enum.
    static const TPollCounter counterOf[] = {pcRequests, pcTimeouts, pcCrcErrors, pcExceptions};

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard<std::mutex> lock(FMutex);
    auto gauge = [](MetricFamily &f, const std::vector<ClientMetric::Label> &labels, double v) {
        f.metric.emplace_back();
        f.metric.back().label = labels;
        f.metric.back().gauge.value = v;
    };
    auto channel = [](MetricFamily &f, const std::vector<ClientMetric::Label> &labels, int n, double v) {
        f.metric.emplace_back();
        ClientMetric &m = f.metric.back();
        m.label.reserve(labels.size() + 1);
        // Labels in name order, as the text format's readers expect them.
        m.label.push_back({"channel", std::to_string(n)});
        m.label.insert(m.label.end(), labels.begin(), labels.end());
        m.gauge.value = v;
    };
    // Channel counts vary by controller type, so they are summed first to let the two largest
    // families grow without reallocating under the lock.
    size_t inputs = 0, outputs = 0;
    for (const auto &p : FRows) {
        inputs += size_t(p->Reading.inputs);
        outputs += size_t(p->Reading.outputs);
    }
    for (MetricFamily &f : out)
        f.metric.reserve(FRows.size() * 2);
    out[fDi].metric.reserve(inputs);
    out[fDo].metric.reserve(outputs);
    for (const auto &p : FRows) {
        const TRow &r = *p;
        gauge(out[fUp], r.Labels, r.Up ? 1 : 0);
        const qint64 last = r.Ctrl->LastAnswerMs();
        // A controller that has not answered yet gets no age sample. The age is held at zero or
        // above because the clock may be set back, or an answer may arrive after now was taken;
        // 2500 ms gives 2.5.
        if (last > 0)
            gauge(out[fAge], r.Labels, qMax<qint64>(0, now - last) / 1000.0);
        for (int k = 0; k < 4; ++k) {
            MetricFamily &f = out[fRequests + k];
            f.metric.emplace_back();
            f.metric.back().label = r.Labels;
            f.metric.back().counter.value = r.Counters[counterOf[k]];
        }
        if (!r.Up)
            continue; // no stale values
        const TIoReading &v = r.Reading;
        if (v.haveInputs)
            for (int n = 1; n <= v.inputs; ++n)
                channel(out[fDi], r.Labels, n, v.input(n) ? 1 : 0);
        if (v.haveOutputs)
            for (int n = 1; n <= v.outputs; ++n)
                channel(out[fDo], r.Labels, n, v.output(n) ? 1 : 0);
        // A negative raw value means there is nothing to report for that channel. Array index 0 is
        // published as channel 1, matching the numbering of the digital channels.
        for (int i = 0; i < 2; ++i) {
            if (v.voltageRaw[i] >= 0)
                channel(out[fVolts], r.Labels, i + 1, TIoReading::Volts(v.voltageRaw[i]));
            if (v.currentRaw[i] >= 0)
                channel(out[fMa], r.Labels, i + 1, TIoReading::Milliamperes(v.currentRaw[i]));
            if (v.temperatureRaw[i] >= 0)
                channel(out[fCelsius], r.Labels, i + 1, TIoReading::Celsius(v.temperatureRaw[i]));
        }
    }
    return out;
}
