// A fleet answering one search at once: 1,000 controllers (distinct source
// ports of one address in the network lab) answer within 50 ms, and the
// transceiver lists them. Reports the time from the first to the last listed,
// replies lost, and the program's peak memory. Needs root (network
// namespaces); prints why and exits 0 otherwise.
//
//   bench_search [--fleet 1000] [--spread-ms 50] [--reps 3]
//
// Goal: all of them listed, none lost to a full socket buffer.

#include "../tests/common/uNetLab.h"

#include "uAppValues.h"
#include "uLogSink.h"
#include "uUdpTrx.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// The log writer formats every line; the lines are only counted.
class TCountingSink : public TLogSink
{
public:
    qint64 n = 0;
    void appendLine(const TLogLine &) override { ++n; }
    qint64 lineCount() const override { return n; }
    void clear() override { n = 0; }
};

// Takes the address, the number of controllers and the spread in milliseconds. Each controller has
// its own socket, hence the raised file limit: 1064 for 1000. The replies are built beforehand, so
// that the timed loop only sends. Reply i is due at spread x i / n, so number 500 of 1000 leaves
// at 25 ms; the loop spins because a sleep is too coarse for steps of 50 us. The ready line comes
// after all sockets are bound, and the flushes matter because stdout is a pipe.
const char *const cFleet = R"PY(
import resource, socket, sys, time
ip, n, spread = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) / 1000.0
resource.setrlimit(resource.RLIMIT_NOFILE, (n + 64, n + 64))
listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listen.bind(("", 48899))
fleet = []
for i in range(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 0))
    fleet.append(s)
replies = [b"%s,%012X,FLEET-%d,%d\r\n" % (ip.encode(), 0x020000000000 + i, i, i % 253 + 1) for i in range(n)]
print("ready", flush=True)
while True:
    data, peer = listen.recvfrom(2048)
    if data != b"NET-IO":
        continue
    t0 = time.perf_counter()
    for i, s in enumerate(fleet):
        due = t0 + spread * i / n
        while time.perf_counter() < due:
            pass
        s.sendto(replies[i], peer)
    print("sent %d in %.1f ms" % (n, (time.perf_counter() - t0) * 1000), flush=True)
)PY";

// Finds the line starting with VmHWM:, drops those six characters and the padding, and takes the
// number before the unit. The peak covers this process over its whole life, not one search and not
// the Python fleet. Gives -1 if the file cannot be opened or has no such line.
long PeakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"fleet", "Controllers answering (default 1000).", "N", "1000"},
                  {"spread-ms", "Time over which they answer (default 50).", "MS", "50"},
                  {"reps", "Searches (default 3).", "N", "3"},
                  {"no-stream", "Data lines not logged (ShowStream off)."}});
    p.process(app);
    const int fleet = p.value("fleet").toInt();
    const int reps = qMax(1, p.value("reps").toInt());
    if (!TNetLab::IsRoot()) {
        std::printf("bench_search skipped: %s\n", qPrintable(TNetLab::SkipReason()));
        return 0;
    }
    TNetLab lab(1);
    if (!lab.Up()) {
        std::fprintf(stderr, "lab: %s\n", qPrintable(lab.Error));
        return 1;
    }
    // With -c, Python puts the first argument after the script in sys.argv[1], so the order here
    // must match the script's first lines.
    QProcess *py = lab.Start(lab.ControllerNs(0), QStringLiteral("/usr/bin/python3"),
                             {"-c", cFleet, lab.ControllerIp(0, 0), QString::number(fleet),
                              p.value("spread-ms")});
    // Reading the ready line here also removes it from the pipe, so the next line is the report of
    // the first search.
    if (!py || !py->waitForReadyRead(60000) || !py->readLine().startsWith("ready")) {
        std::fprintf(stderr, "fleet did not start: %s\n", py ? py->readAllStandardError().constData() : "");
        return 1;
    }
    // Must come before the transceiver is made: a Linux socket stays in the network namespace it
    // was created in.
    if (!lab.Enter()) {
        std::fprintf(stderr, "lab: %s\n", qPrintable(lab.Error));
        return 1;
    }

    // The transceiver is handed both values and sink, so they are declared before it and destroyed
    // after it.
    TAppValues values;
    values.ShowStream = !p.isSet("no-stream");
    TCountingSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    std::printf("bench_search: %d controllers answering within %s ms, %d searches\n", fleet,
                qPrintable(p.value("spread-ms")), reps);
    bool allListed = true;
    for (int r = 0; r < reps; ++r) {
        // Empties the list, so that controllers found by the previous search can count as new
        // again.
        trx.Devices().Clear();
        QElapsedTimer clock;
        qint64 first = -1, last = -1;
        int found = 0;
        // The callback refers to locals of this search, so the event loop may run only while they
        // are in scope.
        trx.RegisterOnNewDev([&](TDevice *) {
            last = clock.nsecsElapsed();
            if (first < 0)
                first = last;
            ++found;
        });
        // Started before the search, because the callback reads this clock.
        clock.start();
        trx.Search();
        QElapsedTimer wait;
        wait.start();
        // Lost replies end the wait after 5 s. The 5 ms slices only set how often the count is
        // checked; the times come from the callback.
        while (found < fleet && wait.elapsed() < 5000) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // A controller listed twice would show here too: 1001 of 1000 fails the equality test
        // below.
        QEventLoop settle; // anything late
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        QByteArray sent;
        // Waits up to 20 x 100 ms for the fleet's report. One line is taken per search, which
        // keeps reports and searches in step.
        for (int i = 0; i < 20 && !py->canReadLine(); ++i)
            py->waitForReadyRead(100);
        sent = py->readLine().trimmed();
        std::printf("  search %d: listed %d of %d (lost %d); first listed %.1f ms after the search, "
                    "first -> last %.1f ms; fleet: %s\n",
                    r + 1, found, fleet, fleet - found, first / 1e6, (last - first) / 1e6,
                    sent.constData());
        allListed = allListed && found == fleet;
    }
    std::printf("  peak memory (VmHWM): %ld KB\n", PeakKb());
    lab.Leave();
    return allListed ? 0 : 1;
}
