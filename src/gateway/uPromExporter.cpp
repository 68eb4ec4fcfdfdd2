/*
 * Turns the signals of the fleet's controllers into Prometheus metrics and serves them over HTTP.
 * Add wires a controller's signals to the collector, the pass counters and a histogram; Remove
 * cuts them again. Scrapes draw on two sources, the collector FFleet for per-controller values and
 * FRegistry for the gateway's totals and pass times. Listen and Close start and stop the server
 * without touching the collected figures.
 */
#include "uPromExporter.h"

#include "uFleetCollector.h"
#include "uFleetRunner.h"
#include "uPolledController.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

namespace {

// Pass times from a few milliseconds over TCP to seconds on a slow line.
const prometheus::Histogram::BucketBoundaries &PassBuckets()
{
    static const prometheus::Histogram::BucketBoundaries b{0.005, 0.01, 0.025, 0.05, 0.1,
                                                           0.25,  0.5,  1,     2.5,  5};
    return b;
}

} // namespace

TPromExporter::TPromExporter(TFleetRunner &runner, QObject *parent)
    : QObject(parent), FRunner(runner), FRegistry(std::make_shared<prometheus::Registry>()),
      FFleet(std::make_shared<TFleetCollector>())
{
    FControllers = &prometheus::BuildGauge()
                        .Name("qelio_gateway_controllers")
                        .Help("Controllers in the fleet")
                        .Register(*FRegistry);
    // Adding the empty label set creates the gauge now, so it shows 0 even for a fleet with no
    // controllers.
    FControllers->Add({});
    FPolls = &prometheus::BuildCounter()
                  .Name("qelio_gateway_polls_total")
                  .Help("I/O passes started; late: more than a tenth of the period after they were due")
                  .Register(*FRegistry);
    FPollCount = &FPolls->Add({{"when", "all"}});
    // A late pass is counted under "all" as well, so the two must not be summed.
    FLateCount = &FPolls->Add({{"when", "late"}});
    FDuration = &prometheus::BuildHistogram()
                     .Name("qelio_poll_duration_seconds")
                     .Help("Time from the first request of an I/O pass to its last answer, by line "
                           "(tcp, or the serial port)")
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
    // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 and 9100 give
    // [::1]:9100.
    const QString address = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                                            : QStringLiteral("%1:%2").arg(host).arg(port);
    try {
        FExposer = std::make_unique<prometheus::Exposer>(address.toStdString(), 2);
    } catch (const std::exception &e) {
        error = QStringLiteral("cannot serve metrics at %1: %2").arg(address, QString::fromLocal8Bit(e.what()));
        return false;
    }
    // The exposer holds only weak pointers to both, so this object's shared pointers keep them
    // alive.
    FExposer->RegisterCollectable(FFleet);
    FExposer->RegisterCollectable(FRegistry);
    return true;
}

void TPromExporter::Close()
{
    FExposer.reset();
}

prometheus::Histogram &TPromExporter::DurationOf(const TPolledController &c)
{
    const TFleetDevice &d = c.Device();
    // Add returns the existing histogram when the labels match, so controllers on one serial port
    // share one, and so do those on TCP.
    return FDuration->Add({{"line", d.isTcp() ? std::string("tcp") : d.serialPort.toStdString()}},
                          PassBuckets());
}

void TPromExporter::Add(TPolledController *c)
{
    FFleet->Add(c);
    FControllers->Add({}).Set(FFleet->Size());
    prometheus::Histogram *duration = &DurationOf(*c);
    connect(c, &TPolledController::upChanged, this, [this, c](bool up) { FFleet->SetUp(c, up); });
    connect(c, &TPolledController::readingTaken, this, [this, c] { FFleet->SetReading(c, c->Reading()); });
    connect(c, &TPolledController::counted, this, [this, c](TPollCounter k, quint64 n) {
        if (k == pcPasses)
            FPollCount->Increment(double(n));
        else if (k == pcLatePasses)
            FLateCount->Increment(double(n));
        else
            FFleet->Count(c, k, n);
    });
    connect(c, &TPolledController::passTimed, this, [duration](double s) { duration->Observe(s); });
}

void TPromExporter::Remove(TPolledController *c)
{
    // Signals are cut first, so no late one reaches an entry already taken out of the collector.
    // The shared histogram and the pass totals stay.
    c->disconnect(this);
    FFleet->Remove(c);
    FControllers->Add({}).Set(FFleet->Size());
}
