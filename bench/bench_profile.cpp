// Times applying a profile that changes 10 rows to 20 controllers on one
// line (qelio-sim --address 1-20 --pace at 115200 baud): per controller, the
// reads of the profile's rows, the 10 writes and their read-back, set against
// the wire-time limit of what went over the line: every request and answer
// byte at 10 bits, plus a 3.5-character silence (1.75 ms above 19200 baud)
// for each frame.
//
//   bench_profile [--devices 20] [--baud 115200] [--sim PATH]

#include "../tests/common/uSimEngineRig.h"
#include "../tests/common/uSimProcess.h"
#include "uProfile.h"
#include "uProfileRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The arithmetic is in doubles, so low rates keep their fraction: 35 bits at 9600 baud come to
// 3.65 ms. At exactly 19200 the formula still applies and gives 1.82 ms. The baud must not be
// zero; main keeps it at 300 or more.
double SilenceMs(int baud)
{
    return baud > 19200 ? 1.75 : 3.5 * 10.0 * 1000.0 / baud;
}

// Ten rows of a type 11 controller, all different from the simulator's
// contents (round 0) or from round 0 (round 1), so every apply writes ten.
TProfile TenRows(int round)
{
    // The round goes into each of the ten values, so no row repeats between rounds: the port is
    // 5020, then 5021, and the WanG address ends in 250, then 251. That octet leaves room for
    // rounds up to 5.
    const QString r = QString::number(round);
    TProfile p;
    // Must agree with the --type given to the simulator and with the type of the rig in main.
    p.type = 11;
    p.rows = {{QStringLiteral("cxMultiEditorRowtcpcIP"), {"10.9.0." + r}},
              {QStringLiteral("cxMultiEditorRowtcpcPort"), {QString::number(5020 + round)}},
              {QStringLiteral("cxMultiEditorRowusername"), {"op" + r}},
              {QStringLiteral("cxMultiEditorRowwifissid"), {"line-" + r}},
              {QStringLiteral("cxMultiEditorRowstassid"), {"plant-" + r}},
              {QStringLiteral("cxMultiEditorRowWanIP"), {"10.8.0." + QString::number(10 + round)}},
              {QStringLiteral("cxMultiEditorRowWanG"), {"10.8.0." + QString::number(250 + round)}},
              {QStringLiteral("cxMultiEditorRowLanIP"), {"10.7.0." + QString::number(1 + round)}},
              {QStringLiteral("cxMultiEditorRowRegisterUser"), {"REG-" + r}},
              {QStringLiteral("cxMultiEditorRowOutStick"), {QString::number(2 + round)}}};
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Profile apply to a bus of paced simulated controllers."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("devices"), QStringLiteral("Controllers on the line (default 20)."),
         QStringLiteral("N"), QStringLiteral("20")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate (default 115200)."),
         QStringLiteral("B"), QStringLiteral("115200")},
        {QStringLiteral("sim"), QStringLiteral("Path of qelio-sim."), QStringLiteral("PATH")},
    });
    p.process(app);
    // Has to come before the first use of TSimProcess below, which is where the simulator's path
    // is looked up.
    if (p.isSet(QStringLiteral("sim")))
        qputenv("QELIO_SIM", p.value(QStringLiteral("sim")).toLocal8Bit());
    // Text that is no number reads as 0 and is raised to 1; 300 is cut to 253.
    const int devices = qBound(1, p.value(QStringLiteral("devices")).toInt(), 253);
    const int baud = qMax(300, p.value(QStringLiteral("baud")).toInt());
    if (TSimProcess::Executable().isEmpty()) {
        std::fprintf(stderr, "qelio-sim not found: build it or pass --sim\n");
        return 2;
    }
    TSimProcess sim;
    // The simulated addresses 1 to devices are the ones the loop below visits, and the paced baud
    // is the one used for the port and for the limit. If they differed, the ratio would mean
    // nothing.
    if (!sim.Start({QStringLiteral("--type"), QStringLiteral("11"), QStringLiteral("--address"),
                    QStringLiteral("1-%1").arg(devices), QStringLiteral("--pace"),
                    QStringLiteral("--baud"), QString::number(baud)})) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.Error));
        return 2;
    }
    TSimEngineRig rig(11);
    if (!rig.Open(sim.Path, quint32(baud))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(sim.Path));
        return 2;
    }
    // Lets the opened port settle before the first counters and clock are taken.
    SimSpin(50);

    std::printf("profile apply, 10 rows changed, %d controllers, %d baud (paced)\n", devices,
                baud);
    bool allOk = true;
    QList<double> perDevice;
    QList<double> ratios;
    double totalMs = 0;
    double totalLimit = 0;
    double totalBytesMs = 0; // the bytes alone, without the silences
    // Two rounds make 2 x devices applies, 40 by default, so the lists sorted below are never
    // empty.
    for (int round = 0; round < 2; ++round) {
        const TProfile profile = TenRows(round);
        for (int dev = 1; dev <= devices; ++dev) {
            rig.values.Device.SetDevId(dev);
            // The rig's counters run on over all controllers, so each apply is measured as the
            // difference between two snapshots. Both directions count: requests from the channel,
            // answers from the rig.
            const qint64 bytes0 = rig.channel.bytes + rig.answerBytes;
            const int frames0 = rig.channel.frames + rig.answerFrames;
            // A new run for each controller, so that its result holds this apply alone. The
            // reference r below is valid only while this object lives.
            TProfileRun run(*rig.engine, rig.grid, rig.values);
            QElapsedTimer t;
            t.start();
            run.Start(paApply, profile, false, QStringLiteral("address %1").arg(dev));
            // The run advances in the event loop while this waits. The bound of 120000 keeps a
            // stalled controller from holding up the bench for good.
            SimWaitFor([&] { return !run.IsRunning(); }, 120000);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            const qint64 bytes = rig.channel.bytes + rig.answerBytes - bytes0;
            const int frames = rig.channel.frames + rig.answerFrames - frames0;
            // For example, 1000 bytes in 40 frames at 115200 baud: 86.8 ms of bytes and 70 ms of
            // silences make 156.8 ms.
            const double limit = bytes * 10.0 * 1000.0 / baud + frames * SilenceMs(baud);
            const TProfileDeviceResult &r = run.Result();
            // The count matters as well as Ok: with fewer than ten rows applied, the time would
            // not be that of the work this bench names.
            const bool ok = r.Ok(paApply) && r.Count(rsApplied) == 10;
            allOk = allOk && ok;
            perDevice << ms;
            ratios << ms / limit;
            totalMs += ms;
            totalLimit += limit;
            totalBytesMs += bytes * 10.0 * 1000.0 / baud;
            // The first address stands for its round in the output; a failed apply is always
            // printed.
            if (dev == 1 || !ok)
                std::printf("  round %d address %2d: %7.1f ms  limit %6.1f ms  ratio %.3f  "
                            "(%d frames, %lld bytes; %d applied, %d failed)\n",
                            round + 1, dev, ms, limit, ms / limit, frames,
                            static_cast<long long>(bytes), r.Count(rsApplied), r.Count(rsFailed));
        }
    }
    // The two lists are sorted separately, so the median time and the median ratio may come from
    // different applies. With 40 entries, index 20 is the upper of the two middle values.
    std::sort(perDevice.begin(), perDevice.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("per controller: median %.1f ms (best %.1f, worst %.1f); wire-time limit "
                "%.1f ms (%.1f ms of bytes alone); median ratio %.3f (worst %.3f); %d applies, "
                "%.1f s in all%s\n",
                perDevice.at(perDevice.size() / 2), perDevice.first(), perDevice.last(),
                totalLimit / perDevice.size(), totalBytesMs / perDevice.size(),
                ratios.at(ratios.size() / 2), ratios.last(),
                int(perDevice.size()), totalMs / 1000.0, allOk ? "" : "; SOME FAILED");
    return allOk ? 0 : 1;
}
