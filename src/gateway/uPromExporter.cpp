#include "uPromExporter.h"

#include "uFleetRunner.h"
#include "uPolledController.h"

#include <prometheus/collectable.h>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/metric_family.h>
#include <prometheus/registry.h>

#include <QDateTime>

#include <mutex>

using prometheus::Labels;

namespace {

std::string Std(const QString &s)
{
    return s.toStdString();
}

Labels ControllerLabels(const TFleetDevice &d)
{
    return {{"device", Std(d.id)}, {"name", Std(d.name)}, {"type", std::to_string(d.type)}};
}

Labels ChannelLabels(const TFleetDevice &d, int channel)
{
    Labels l = ControllerLabels(d);
    l.emplace("channel", std::to_string(channel));
    return l;
}

// Pass times from a few milliseconds over TCP to seconds on a slow line.
const prometheus::Histogram::BucketBoundaries &PassBuckets()
{
    static const prometheus::Histogram::BucketBoundaries b{0.005, 0.01, 0.025, 0.05, 0.1,
                                                           0.25,  0.5,  1,     2.5,  5};
    return b;
}

} // namespace

// The age of each controller's last answer, computed when scraped.
class TAnswerAgeCollector : public prometheus::Collectable
{
public:
    void Add(const TPolledController *c, Labels labels)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEntries[c] = std::move(labels);
    }
    void Remove(const TPolledController *c)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEntries.erase(c);
    }
    std::vector<prometheus::MetricFamily> Collect() const override
    {
        prometheus::MetricFamily f;
        f.name = "qelio_last_answer_age_seconds";
        f.help = "Seconds since the controller last answered (absent until it has answered)";
        f.type = prometheus::MetricType::Gauge;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::lock_guard<std::mutex> lock(FMutex);
        f.metric.reserve(FEntries.size());
        for (const auto &e : FEntries) {
            const qint64 last = e.first->LastAnswerMs();
            if (last <= 0)
                continue;
            prometheus::ClientMetric m;
            for (const auto &l : e.second)
                m.label.push_back(prometheus::ClientMetric::Label{l.first, l.second});
            m.gauge.value = qMax<qint64>(0, now - last) / 1000.0;
            f.metric.push_back(std::move(m));
        }
        return {f};
    }

private:
    mutable std::mutex FMutex;
    std::unordered_map<const TPolledController *, Labels> FEntries;
};

struct TPromExporter::TSeries
{
    prometheus::Gauge *Up = nullptr;
    prometheus::Counter *Counters[pcCounterCount] = {};
    prometheus::Histogram *Duration = nullptr;
    bool Shown = false; // the value metrics exist
    std::vector<prometheus::Gauge *> Inputs, Outputs;
    prometheus::Gauge *Celsius[2] = {}, *Volts[2] = {}, *Milliamperes[2] = {};
};

TPromExporter::TPromExporter(TFleetRunner &runner, TGatewayLog log, QObject *parent)
    : QObject(parent), FLog(std::move(log)), FRegistry(std::make_shared<prometheus::Registry>()),
      FAge(std::make_shared<TAnswerAgeCollector>())
{
    auto gauge = [&](const char *name, const char *help) {
        return &prometheus::BuildGauge().Name(name).Help(help).Register(*FRegistry);
    };
    auto counter = [&](const char *name, const char *help) {
        return &prometheus::BuildCounter().Name(name).Help(help).Register(*FRegistry);
    };
    FUp = gauge("qelio_up", "1 while the controller answers its I/O passes, else 0");
    FInputs = gauge("qelio_digital_input", "Digital input, 1 on, 0 off");
    FOutputs = gauge("qelio_digital_output", "Digital output, 1 on, 0 off");
    FVolts = gauge("qelio_analog_volts", "Analog input with the voltage accessory");
    FMilliamperes = gauge("qelio_analog_milliamperes", "Analog input with the current accessory");
    FCelsius = gauge("qelio_temperature_celsius", "Temperature input");
    FControllers = gauge("qelio_gateway_controllers", "Controllers in the fleet");
    FControllers->Add({});
    FCounters[pcRequests] = counter("qelio_requests_total", "Requests sent to the controller");
    FCounters[pcTimeouts] = counter("qelio_timeouts_total", "Requests the controller did not answer");
    FCounters[pcCrcErrors] =
        counter("qelio_crc_errors_total", "Answers dropped as corrupt (CRC or framing)");
    FCounters[pcExceptions] = counter("qelio_exceptions_total", "Exception answers");
    FCounters[pcPasses] = counter("qelio_polls_total", "I/O passes started");
    FCounters[pcLatePasses] =
        counter("qelio_polls_late_total", "I/O passes started more than a tenth of the period late");
    FDuration = &prometheus::BuildHistogram()
                     .Name("qelio_poll_duration_seconds")
                     .Help("Time from the first request of an I/O pass to its last answer")
                     .Register(*FRegistry);

    connect(&runner, &TFleetRunner::controllerAdded, this, &TPromExporter::Add);
    connect(&runner, &TFleetRunner::controllerRemoved, this, &TPromExporter::Remove);
    for (TPolledController *c : runner.Controllers())
        Add(c);
}

TPromExporter::~TPromExporter()
{
    Close();
}

bool TPromExporter::Listen(const QString &host, quint16 port, QString &error)
{
    Close();
    const QString address = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                                            : QStringLiteral("%1:%2").arg(host).arg(port);
    try {
        FExposer = std::make_unique<prometheus::Exposer>(Std(address), 2);
    } catch (const std::exception &e) {
        error = QStringLiteral("cannot serve metrics at %1: %2").arg(address, QString::fromLocal8Bit(e.what()));
        return false;
    }
    FExposer->RegisterCollectable(FRegistry);
    FExposer->RegisterCollectable(FAge);
    return true;
}

void TPromExporter::Close()
{
    FExposer.reset();
}

void TPromExporter::Add(TPolledController *c)
{
    const TFleetDevice &d = c->Device();
    const Labels labels = ControllerLabels(d);
    auto s = std::make_unique<TSeries>();
    s->Up = &FUp->Add(labels);
    s->Up->Set(c->IsUp() ? 1 : 0);
    for (int k = 0; k < pcCounterCount; ++k) {
        s->Counters[k] = &FCounters[k]->Add(labels);
        s->Counters[k]->Increment(double(c->Counter(TPollCounter(k))));
    }
    s->Duration = &FDuration->Add(labels, PassBuckets());
    FAge->Add(c, labels);
    TSeries *raw = s.get();
    FSeries[c] = std::move(s);
    FControllers->Add({}).Set(double(FSeries.size()));

    connect(c, &TPolledController::upChanged, this, [this, raw](bool up) {
        raw->Up->Set(up ? 1 : 0);
        if (!up)
            HideValues(*raw);
    });
    connect(c, &TPolledController::readingTaken, this, [this, c] { ShowReading(c); });
    connect(c, &TPolledController::counted, this, [raw](TPollCounter k, quint64 n) {
        if (k >= 0 && k < pcCounterCount)
            raw->Counters[k]->Increment(double(n));
    });
    connect(c, &TPolledController::passTimed, this, [raw](double seconds) { raw->Duration->Observe(seconds); });
    if (c->IsUp())
        ShowReading(c);
}

void TPromExporter::Remove(TPolledController *c)
{
    const auto it = FSeries.find(c);
    if (it == FSeries.end())
        return;
    c->disconnect(this);
    TSeries &s = *it->second;
    HideValues(s);
    FUp->Remove(s.Up);
    for (int k = 0; k < pcCounterCount; ++k)
        FCounters[k]->Remove(s.Counters[k]);
    FDuration->Remove(s.Duration);
    FAge->Remove(c);
    FSeries.erase(it);
    FControllers->Add({}).Set(double(FSeries.size()));
}

void TPromExporter::HideValues(TSeries &s)
{
    if (!s.Shown)
        return;
    for (prometheus::Gauge *g : s.Inputs)
        FInputs->Remove(g);
    for (prometheus::Gauge *g : s.Outputs)
        FOutputs->Remove(g);
    for (int i = 0; i < 2; ++i) {
        if (s.Celsius[i])
            FCelsius->Remove(s.Celsius[i]);
        if (s.Volts[i])
            FVolts->Remove(s.Volts[i]);
        if (s.Milliamperes[i])
            FMilliamperes->Remove(s.Milliamperes[i]);
        s.Celsius[i] = s.Volts[i] = s.Milliamperes[i] = nullptr;
    }
    s.Inputs.clear();
    s.Outputs.clear();
    s.Shown = false;
}

void TPromExporter::ShowReading(TPolledController *c)
{
    const auto it = FSeries.find(c);
    if (it == FSeries.end() || !c->IsUp())
        return;
    TSeries &s = *it->second;
    const TIoReading &r = c->Reading();
    const TFleetDevice &d = c->Device();
    if (!s.Shown) {
        // Created once a controller answers, removed when it stops.
        if (r.haveInputs)
            for (int n = 1; n <= r.inputs; ++n)
                s.Inputs.push_back(&FInputs->Add(ChannelLabels(d, n)));
        if (r.haveOutputs)
            for (int n = 1; n <= r.outputs; ++n)
                s.Outputs.push_back(&FOutputs->Add(ChannelLabels(d, n)));
        for (int i = 0; i < 2; ++i) {
            if (r.temperatureRaw[i] >= 0)
                s.Celsius[i] = &FCelsius->Add(ChannelLabels(d, i + 1));
            if (r.voltageRaw[i] >= 0)
                s.Volts[i] = &FVolts->Add(ChannelLabels(d, i + 1));
            if (r.currentRaw[i] >= 0)
                s.Milliamperes[i] = &FMilliamperes->Add(ChannelLabels(d, i + 1));
        }
        s.Shown = true;
    }
    for (size_t n = 0; n < s.Inputs.size(); ++n)
        s.Inputs[n]->Set(r.input(int(n) + 1) ? 1 : 0);
    for (size_t n = 0; n < s.Outputs.size(); ++n)
        s.Outputs[n]->Set(r.output(int(n) + 1) ? 1 : 0);
    for (int i = 0; i < 2; ++i) {
        if (s.Celsius[i] && r.temperatureRaw[i] >= 0)
            s.Celsius[i]->Set(TIoReading::Celsius(r.temperatureRaw[i]));
        if (s.Volts[i] && r.voltageRaw[i] >= 0)
            s.Volts[i]->Set(TIoReading::Volts(r.voltageRaw[i]));
        if (s.Milliamperes[i] && r.currentRaw[i] >= 0)
            s.Milliamperes[i]->Set(TIoReading::Milliamperes(r.currentRaw[i]));
    }
}
