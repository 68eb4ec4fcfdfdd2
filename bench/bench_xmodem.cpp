// Times a 1 MiB XModem-CRC transfer to lrzsz's receiver `rx -c` over a pty
// (behind socat), sent once by our sender (serial channel + XModem sender)
// and once by lrzsz's `sx`, and sets the two side by side. The time is the
// receiver's own, from its start ("C") to its exit after the EOT, the same
// measure for both senders.
//
//   bench_xmodem [--reps N] [--kib K]
//
// Goal: our transfer within 1.1 x the time of sx.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uXModemPort.h"
#include "uXModemSender.h"

#include "../tests/common/uSimProcess.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double cGoal = 1.1;

QString ReceiverScript()
{
    return QStringLiteral(QELIO_SOURCE_DIR "/bench/xmodem_receiver.py");
}

// Starts socat with the receiver on DIR/line; true once the line exists.
bool StartReceiver(QProcess &socat, const QTemporaryDir &dir)
{
    socat.setWorkingDirectory(dir.path());
    socat.setProcessChannelMode(QProcess::MergedChannels);
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-t"), QStringLiteral("5"),
                 QStringLiteral("pty,raw,echo=0,link=%1").arg(dir.filePath("line")),
                 QStringLiteral("EXEC:/usr/bin/python3 %1 out.bin time.txt").arg(ReceiverScript())});
    return socat.waitForStarted(5000) &&
           SimWaitFor([&] { return QFileInfo::exists(dir.filePath("line")); }, 10000);
}

// rx's lifetime in seconds, or -1 when the received file is not the image.
double ReceiverResult(QProcess &socat, const QTemporaryDir &dir, const QByteArray &padded)
{
    if (!socat.waitForFinished(60000)) {
        socat.kill();
        socat.waitForFinished(5000);
    }
    QFile t(dir.filePath("time.txt"));
    QFile o(dir.filePath("out.bin"));
    if (!t.open(QIODevice::ReadOnly) || !o.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = t.readAll().trimmed().split(' ');
    if (parts.size() != 2 || parts[1] != "0" || o.readAll() != padded)
        return -1;
    return parts[0].toDouble();
}

// The channel as the sender's line, timing how long each answer took to
// come (write -> next received chunk) and how long we took to answer it
// (received chunk -> next write).
class TTimedPort : public TXModemChannelPort
{
public:
    using TXModemChannelPort::TXModemChannelPort;
    bool Write(const QByteArray &bytes) override
    {
        const qint64 now = FClock.nsecsElapsed();
        if (FLastRx >= 0)
            OurNs += now - FLastRx, ++OurCount;
        FLastTx = now;
        FLastRx = -1;
        return TXModemChannelPort::Write(bytes);
    }
    void Received()
    {
        const qint64 now = FClock.nsecsElapsed();
        if (FLastTx >= 0)
            PeerNs += now - FLastTx, ++PeerCount;
        FLastTx = -1;
        FLastRx = now;
    }
    qint64 OurNs = 0, PeerNs = 0;
    int OurCount = 0, PeerCount = 0;

private:
    QElapsedTimer FClock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    qint64 FLastTx = -1, FLastRx = -1;
};

double RunOurs(const QString &file, const QByteArray &padded)
{
    QTemporaryDir dir;
    QProcess socat;
    if (!StartReceiver(socat, dir))
        return -1;
    TAppValues values;
    values.ShowStream = false;
    TCommCtrl comm(values);
    TTimedPort port(comm);
    TXModemSender sender(values, port);
    QObject::connect(&comm, &TCommCtrl::OnRcvXModem, [&](const QByteArray &) { port.Received(); });
    QObject::connect(&comm, &TCommCtrl::OnRcvXModem, &sender, &TXModemSender::RcvXModem);
    bool done = false, ok = false;
    QObject::connect(&sender, &TXModemSender::Finished, [&](bool success) {
        done = true;
        ok = success;
    });
    if (!sender.LoadFile(file) || !comm.Open(dir.filePath("line"), 115200, ptNone, _8, _1))
        return -1;
    sender.Start();
    // No boot loader in front of rx: straight into the transfer, where its
    // "C" starts the sending.
    values.Line.SetCommState(csTransfer);
    SimWaitFor([&] { return done; }, 120000);
    comm.Close();
    if (!ok)
        return -1;
    std::printf("  ours: answer to a block after %.3f ms, next block %.3f ms after an answer\n",
                port.PeerCount ? port.PeerNs / 1e6 / port.PeerCount : 0.0,
                port.OurCount ? port.OurNs / 1e6 / port.OurCount : 0.0);
    return ReceiverResult(socat, dir, padded);
}

double RunSx(const QString &file, const QByteArray &padded)
{
    QTemporaryDir dir;
    QProcess socat;
    if (!StartReceiver(socat, dir))
        return -1;
    QProcess sx;
    sx.setStandardInputFile(dir.filePath("line"));
    sx.setStandardOutputFile(dir.filePath("line"));
    sx.start(QStringLiteral("sx"), {QStringLiteral("-b"), QStringLiteral("-q"), file});
    if (!sx.waitForFinished(120000) || sx.exitCode() != 0)
        return -1;
    return ReceiverResult(socat, dir, padded);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"reps", "Transfers per sender (default 3).", "N", "3"},
                  {"kib", "Image size in KiB (default 1024).", "K", "1024"}});
    p.process(app);
    const int reps = qMax(1, p.value("reps").toInt());
    const int kib = qMax(1, p.value("kib").toInt());

    QTemporaryDir dir;
    const QString file = dir.filePath("image.bin");
    QByteArray image(kib * 1024, '\0');
    quint32 x = 12345;
    for (char &c : image) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
        return 1;
    f.close();
    const QByteArray padded = image; // a whole number of blocks already

    std::vector<double> ours, sx;
    for (int i = 0; i < reps; ++i) {
        // Alternate, so that a change in machine load hits both alike.
        const double a = RunOurs(file, padded);
        const double b = RunSx(file, padded);
        std::printf("run %d: ours %.3f s, sx %.3f s\n", i + 1, a, b);
        std::fflush(stdout);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a transfer failed\n");
            return 1;
        }
        ours.push_back(a);
        sx.push_back(b);
    }
    const double mo = Median(ours), ms = Median(sx);
    const int blocks = kib * 1024 / 128;
    std::printf("%d KiB (%d blocks) to rx -c: ours %.3f s (%.3f ms a block), sx %.3f s "
                "(%.3f ms a block), ratio %.3f, goal %.2f: %s\n",
                kib, blocks, mo, mo * 1000 / blocks, ms, ms * 1000 / blocks, mo / ms, cGoal,
                mo / ms <= cGoal ? "met" : "missed");
    return 0;
}
