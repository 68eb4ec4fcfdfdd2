// Peak memory of the push library under a flood: a real mosquitto broker
// (TLS, password file) on loopback, our library subscribed to one device,
// and the test cloud's bridge sending COUNT data-point pushes of SIZE bytes
// as fast as the broker takes them. The values cycle over ten points and count up, so
// the last value of each point is known.
//
//   bench_cloud_push [--count N] [--size BYTES] [--handler-us US]
//
// Prints the resident set before the flood, its peak while the pushes come
// in (sampled every 5 ms and read from VmHWM), how many pushes reached the
// handler, how many the library dropped as superseded, how many never
// arrived (none should: the broker here keeps what waits for us without
// limit), and whether every point ended on its newest value. --handler-us makes the handler take that
// long per push, as a window that logs and redraws does.

#include "uQelCloudLib.h"

#include "../tests/common/uCloudRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>

namespace {

qint64 StatusKb(const char *Key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(Key))
            return line.mid(int(qstrlen(Key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets VmHWM to the current resident set (Linux: write 5 to clear_refs).
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The bridge's flood counts up over ten points, ids 100..109.
constexpr int cPoints = 10;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"count", "pushes to send", "N", "1000"});
    p.addOption({"size", "bytes per push", "BYTES", "250000"});
    p.addOption({"handler-us", "time the handler takes per push", "US", "0"});
    p.process(app);
    const int count = p.value("count").toInt();
    const int size = p.value("size").toInt();
    const int handlerUs = p.value("handler-us").toInt();

    const QString missing = TCloudRig::Missing(true);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(missing));
        return 0;
    }
    TCloudRig rig;
    // The broker keeps every push for us: what is dropped, we drop.
    if (!rig.MakeCerts() || !rig.StartBroker(0, {"--max-queued", "0"}) || !rig.StartSim({}, true)) {
        std::fprintf(stderr, "rig: %s\n", qPrintable(rig.Error));
        return 1;
    }

    TQelCloudLib lib;
    bool up = false, subscribed = false;
    int received = 0;
    QHash<QString, int> last;
    lib.QEL_OnConnAck([&](int rc, const QString &) { up = rc == 0; });
    lib.QEL_OnSubscribeAck([&](int, const QString &, const QString &, const QString &) { subscribed = true; });
    lib.QEL_OnRcvParsedDataPointPush([&](int, const QString &, const QString &json) {
        ++received;
        // The whole text parsed, as the window and the command line do.
        const QJsonArray pts = QJsonDocument::fromJson(json.toUtf8()).object().value("dataPoints").toArray();
        for (const QJsonValue &v : pts) {
            const QJsonObject o = v.toObject();
            last[o.value("pointId").toString()] = o.value("value").toString().toInt();
        }
        if (handlerUs > 0)
            QThread::usleep(handlerUs);
    });
    QStringList logs;
    QObject::connect(&lib, &TQelCloudLib::Log, [&](const QString &l) { logs << l; });
    lib.SetCaFile(rig.Ca());
    if (!lib.QEL_Init("127.0.0.1", rig.BrokerPort, 1) || !lib.QEL_Connect("alice", "alice-test-pass") ||
        !SimWaitFor([&] { return up; }, 30000) || lib.QEL_SubscribeDevParsed("QD0001") < 0 ||
        !SimWaitFor([&] { return subscribed; }, 30000)) {
        std::fprintf(stderr, "could not subscribe\n");
        return 1;
    }

    SimSpin(200);
    const qint64 before = StatusKb("VmRSS:");
    ResetPeak();
    rig.SimCommand(QStringLiteral("flood QD0001 %1 %2").arg(count).arg(size).toUtf8());
    QElapsedTimer t;
    t.start();
    qint64 peak = 0;
    int lastReceived = -1;
    QElapsedTimer quiet;
    quiet.start();
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, StatusKb("VmRSS:")); });
    sampler.start();
    // Until every push is in, or nothing came for 5 s once the sender is done.
    SimWaitFor(
        [&] {
            if (received != lastReceived) {
                lastReceived = received;
                quiet.restart();
            }
            return received >= count ||
                   (rig.SimStderr().contains(QLatin1String("flooded")) && quiet.elapsed() > 5000);
        },
        600000);
    const double secs = t.elapsed() / 1000.0;
    sampler.stop();
    peak = qMax(peak, StatusKb("VmHWM:"));

    bool newest = true;
    for (int k = 0; k < cPoints; ++k) {
        int want = -1;
        for (int i = count - 1; i >= 0; --i)
            if (i % cPoints == k) {
                want = i;
                break;
            }
        if (want >= 0 && last.value(QString::number(100 + k), -1) != want)
            newest = false;
    }
    const TQelCloudLib::TBacklog b = lib.Backlog();
    std::printf("%d pushes of %d bytes, handler %d us: rss before %.1f MB, peak %.1f MB (+%.1f MB); "
                "handled %d, dropped as superseded %d, never arrived %d; backlog peak %.1f MB; "
                "newest value on every point: %s; %.1f s\n",
                count, size, handlerUs, before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, received,
                b.Dropped, count - received - b.Dropped, b.PeakBytes / 1048576.0, newest ? "yes" : "no", secs);
    for (const QString &l : logs)
        if (l.contains(QLatin1String("丢弃")))
            std::printf("log: %s\n", qPrintable(l));
    return 0;
}
