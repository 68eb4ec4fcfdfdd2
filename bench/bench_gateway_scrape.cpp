// What one scrape of the gateway's /metrics costs, without the network and
// without the fleet: the per-controller table collected, written as the
// text format, and compressed as the metrics server does for a Prometheus
// that accepts gzip. CPU time of this thread, so the figures hold on a busy
// machine too.
//
//   bench_gateway_scrape [--count 100,1000,10000] [--reps 5]

#include "uFleetCollector.h"
#include "uPolledController.h"

#include <prometheus/text_serializer.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <zlib.h>

namespace {

double CpuMs()
{
    timespec t{};
    // Counts only the time this thread has run on a processor, so a value means something only as
    // the difference between two calls on the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// As the metrics server compresses: gzip, the default level.
size_t Gzip(const std::string &text)
{
    z_stream z{};
    // Window bits of 15 choose the largest window, and the added 16 makes zlib write a gzip header
    // and trailer instead of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for the settings just made, so it has to follow
    // deflateInit2. With that much room a single deflate call with Z_FINISH can complete the
    // stream.
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"count", "Fleet sizes (default 100,1000,10000).", "LIST", "100,1000,10000"},
                  {"reps", "Scrapes per size; the median is shown (default 5).", "N", "5"}});
    p.process(app);
    std::printf("%8s %8s %10s %12s %12s %10s %10s %10s\n", "fleet", "series", "text KB", "collect ms",
                "text ms", "gzip ms", "total ms", "gzip KB");
    for (const QString &c : p.value("count").split(',')) {
        const int count = c.toInt();
        // The collector is handed plain pointers. Each controller has a heap allocation of its
        // own, so its address survives the growth of the vector, and fleet is declared first so
        // that it outlives collector.
        std::vector<std::unique_ptr<TPolledController>> fleet;
        TFleetCollector collector;
        const int types[] = {11, 13, 15};
        for (int i = 0; i < count; ++i) {
            TFleetDevice d;
            d.type = types[i % 3];
            d.host = QStringLiteral("127.0.0.1");
            d.port = quint16(20000 + i);
            d.address = 1;
            d.id = DefaultDeviceId(d, {});
            fleet.push_back(std::make_unique<TPolledController>(d));
            TPolledController &ctrl = *fleet.back();
            TIoReading r = ctrl.Plan().Empty();
            r.haveInputs = r.inputs > 0;
            r.haveOutputs = true;
            r.inputBits = quint16(i);
            // The cast keeps the low 16 bits, so the pattern keeps changing in large fleets: i =
            // 9999 gives 69993, stored as 4457.
            r.outputBits = quint16(i * 7);
            if (d.type == 13) {
                r.temperatureRaw[0] = 12500 + i % 100;
                r.temperatureRaw[1] = 11000;
                r.voltageRaw[0] = 4321 + i % 1000;
                r.voltageRaw[1] = 1234;
            }
            ctrl.Answered();
            ctrl.PassDone(r, 0.004);
            collector.Add(&ctrl);
            collector.SetUp(&ctrl, true);
            collector.SetReading(&ctrl, r);
        }
        std::vector<double> collectMs, textMs, gzipMs;
        size_t textBytes = 0, gzipBytes = 0, series = 0;
        for (int rep = 0; rep < p.value("reps").toInt(); ++rep) {
            // Each clock reading ends one stage and starts the next. The copy made by os.str()
            // therefore counts as text time.
            const double t0 = CpuMs();
            const auto families = collector.Collect();
            const double t1 = CpuMs();
            std::ostringstream os;
            prometheus::TextSerializer().Serialize(os, families);
            const std::string text = os.str();
            const double t2 = CpuMs();
            gzipBytes = Gzip(text);
            const double t3 = CpuMs();
            collectMs.push_back(t1 - t0);
            textMs.push_back(t2 - t1);
            gzipMs.push_back(t3 - t2);
            textBytes = text.size();
            // Counted after the last clock reading, so it costs no stage anything. It restarts in
            // each repetition and ends as the count of one scrape, not a sum.
            series = 0;
            for (const auto &f : families)
                series += f.metric.size();
        }
        // Takes a copy, so sorting leaves the caller's order alone. An even number of values
        // yields the upper of the middle two: index 2 for four values as well as for five.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        // The total adds three medians, which may come from different repetitions, so it need not
        // equal the time of one actual scrape.
        std::printf("%8d %8zu %10.0f %12.1f %12.1f %10.1f %10.1f %10.0f\n", count, series, textBytes / 1024.0,
                    median(collectMs), median(textMs), median(gzipMs),
                    median(collectMs) + median(textMs) + median(gzipMs), gzipBytes / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
