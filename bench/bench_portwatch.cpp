// What following the serial ports costs while nothing changes: one listing
// of the system's ports (QSerialPortInfo alone, and with the simulators'
// folder), the stamp the watcher's poll takes instead each second, and the
// listings the watcher makes in a few quiet seconds.
// Usage: bench_portwatch [--rounds N] [--quiet-seconds S]

#include "uCommCtrl.h"
#include "uPortWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median and worst of rounds calls, in microseconds.
void Time(const char *what, int rounds, const std::function<void()> &call)
{
    std::vector<double> us;
    us.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        call();
        us.push_back(t.nsecsElapsed() / 1e3);
    }
    std::sort(us.begin(), us.end());
    std::printf("%-44s median %8.1f us   worst %8.1f us\n", what, us[us.size() / 2], us.back());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"rounds", "Calls timed per case.", "n", "200"});
    cli.addOption({"quiet-seconds", "Seconds the watcher runs undisturbed.", "s", "5"});
    cli.process(app);
    const int rounds = qMax(1, cli.value("rounds").toInt());

    std::printf("%d ports listed\n", int(GetSerialPorts().size()));
    Time("QSerialPortInfo::availablePorts", rounds, [] {
        volatile auto n = QSerialPortInfo::availablePorts().size();
        (void)n;
    });
    Time("GetSerialPorts (system + simulators)", rounds, [] {
        volatile auto n = GetSerialPorts().size();
        (void)n;
    });
    TPortWatcher watcher;
    watcher.Start();
    int reported = 0;
    QObject::connect(&watcher, &TPortWatcher::portsChanged, [&] { ++reported; });
    Time("full rescan of the port watcher", rounds, [&] { watcher.Rescan(); });
    const QStringList dirs = watcher.WatchedDirs();
    Time("quiet poll (stamp of the watched folders)", rounds, [&] {
        volatile auto n = TPortWatcher::DirStamp(dirs).size();
        (void)n;
    });

    const int scans = watcher.ScanCount();
    const int seconds = qMax(1, cli.value("quiet-seconds").toInt());
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("%d s quiet: %d listings, %d changes reported\n", seconds,
                watcher.ScanCount() - scans, reported);
    return 0;
}
