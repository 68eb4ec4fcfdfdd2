// Times the read-all pass of a type 13 controller against qelio-sim taking
// real wire time (--pace), and sets it against the wire-time limit: every
// request and answer byte at 10 bits, plus a 3.5-character silence (1.75 ms
// above 19200 baud) for each request and each answer frame.
//
//   bench_readall [--reps N] [--type T] [--rates 9600,115200] [--sim PATH]
//
// Goal: at most 1.10 x the limit at every rate.

#include "../tests/common/uSimEngineRig.h"
#include "../tests/common/uSimProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double cGoal = 1.10;

double SilenceMs(int baud)
{
    return baud > 19200 ? 1.75 : 3.5 * 10.0 * 1000.0 / baud;
}

struct TPass
{
    double ms = 0;
    qint64 bytes = 0;
    int frames = 0;
    int requests = 0;
    int failures = 0;  // time-outs and mismatches
    double lineMs = 0; // request handed to the channel .. its answer accepted
    double turnMs = 0; // answer accepted .. next request handed to the channel
    double limitMs(int baud) const
    {
        return bytes * 10.0 * 1000.0 / baud + frames * SilenceMs(baud);
    }
};

// One pass on a fresh engine and port (the controller keeps running).
bool RunPass(const QString &path, int type, int baud, TPass &out)
{
    TSimEngineRig rig(type);
    if (!rig.Open(path, quint32(baud))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    SimSpin(50); // let the open settle before the clock starts
    const qint64 bytesBefore = rig.channel.bytes;
    QElapsedTimer t;
    t.start();
    rig.engine->UartQueryData();
    // Ends at the last answer: the queue is empty once it has been decoded.
    QEventLoop loop;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded, &loop,
                     [&](const TDataBind *, TRequestEnd) {
                         if (rig.engine->IsIdle())
                             loop.quit();
                     });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (!rig.engine->IsIdle())
        loop.exec();
    out.ms = double(t.nsecsElapsed()) / 1e6;
    out.bytes = rig.channel.bytes - bytesBefore + rig.answerBytes;
    out.frames = rig.channel.frames + rig.answerFrames;
    out.requests = rig.channel.frames;
    out.failures = rig.timedOut + rig.mismatched;
    const QList<qint64> &sent = rig.channel.sentAtNs;
    const QList<qint64> &got = rig.answerAtNs;
    for (int i = 0; i < got.size() && i < sent.size(); ++i) {
        out.lineMs += double(got[i] - sent[i]) / 1e6;
        if (i + 1 < sent.size())
            out.turnMs += double(sent[i + 1] - got[i]) / 1e6;
    }
    return rig.engine->IsIdle();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Read-all pass against a paced simulated controller."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("reps"), QStringLiteral("Passes per rate (default 3)."),
         QStringLiteral("N"), QStringLiteral("3")},
        {QStringLiteral("type"), QStringLiteral("Controller type (default 13)."),
         QStringLiteral("T"), QStringLiteral("13")},
        {QStringLiteral("rates"), QStringLiteral("Baud rates (default 9600,115200)."),
         QStringLiteral("LIST"), QStringLiteral("9600,115200")},
        {QStringLiteral("sim"), QStringLiteral("Path of qelio-sim."), QStringLiteral("PATH")},
    });
    p.process(app);
    if (p.isSet(QStringLiteral("sim")))
        qputenv("QELIO_SIM", p.value(QStringLiteral("sim")).toLocal8Bit());

    const int reps = qMax(1, p.value(QStringLiteral("reps")).toInt());
    const int type = p.value(QStringLiteral("type")).toInt();
    if (type < 11 || type > 16) {
        std::fprintf(stderr, "--type wants 11..16\n");
        return 2;
    }
    QList<int> rates;
    for (const QString &r : p.value(QStringLiteral("rates")).split(QLatin1Char(','))) {
        const int b = r.trimmed().toInt();
        if (b < 300) {
            std::fprintf(stderr, "bad rate %s\n", qPrintable(r));
            return 2;
        }
        rates << b;
    }
    if (TSimProcess::Executable().isEmpty()) {
        std::fprintf(stderr, "qelio-sim not found: build it or pass --sim\n");
        return 2;
    }

    bool allMet = true;
    std::printf("read-all pass, type %d, %d passes per rate\n", type, reps);
    for (int baud : rates) {
        TSimProcess sim;
        if (!sim.Start({QStringLiteral("--type"), QString::number(type), QStringLiteral("--pace"),
                        QStringLiteral("--baud"), QString::number(baud)})) {
            std::fprintf(stderr, "%s\n", qPrintable(sim.Error));
            return 2;
        }
        QList<double> ratios;
        TPass last;
        for (int i = 0; i < reps; ++i) {
            TPass pass;
            if (!RunPass(sim.Path, type, baud, pass)) {
                std::fprintf(stderr, "pass did not finish at %d baud\n", baud);
                return 1;
            }
            const double limit = pass.limitMs(baud);
            ratios << pass.ms / limit;
            std::printf("  %6d baud  pass %d: %8.1f ms  limit %8.1f ms  ratio %.3f  "
                        "(%d requests, %d frames, %lld bytes, %d failed; "
                        "on the line %.1f ms, turnaround %.1f ms = %.3f ms per answer)\n",
                        baud, i + 1, pass.ms, limit, pass.ms / limit, pass.requests, pass.frames,
                        static_cast<long long>(pass.bytes), pass.failures, pass.lineMs, pass.turnMs,
                        pass.requests > 1 ? pass.turnMs / (pass.requests - 1) : 0.0);
            if (pass.failures > 0)
                allMet = false;
            last = pass;
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios.at(ratios.size() / 2);
        const bool met = median <= cGoal;
        allMet = allMet && met;
        std::printf("%6d baud: median ratio %.3f (best %.3f, worst %.3f), limit %.1f ms: %s\n",
                    baud, median, ratios.first(), ratios.last(), last.limitMs(baud),
                    met ? "within 1.10" : "ABOVE 1.10");
    }
    return allMet ? 0 : 1;
}
