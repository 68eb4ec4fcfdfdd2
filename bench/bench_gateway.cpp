// qelio-gateway polling a simulated fleet over TCP at 1 Hz: the share of
// late polls, the gateway's CPU (share of one core) and resident memory, and
// how long a full scrape of /metrics takes. One qelio-sim --fleet plays every
// controller (types 11, 13 and 15 in turn, each on a port of its own).
//
//   bench_gateway [--count 100,1000] [--seconds 30] [--gateway PATH] [--sim PATH]
//
// Run it from a Release build (the test build carries sanitizers). Goals at
// 1,000 controllers: at most 25 % of one core, 100 MB resident, a scrape
// within 100 ms. The machine's load average is printed beside the results:
// on a shared machine late polls and scrape times follow it.

#include "../tests/common/uSimProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString Tool(const QString &given, const char *relative)
{
    if (!given.isEmpty())
        return given;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1String(relative));
}

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // Fields after the name: state is [0], utime [11], stime [12].
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of a process's threads other than its main one: the metrics
// server's, which do nothing but serve scrapes.
double ServerCpuSeconds(qint64 pid)
{
    double total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        if (t.toLongLong() == pid)
            continue;
        QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(t));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        total += (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

double RssMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0);
}

// One scrape: the page and its wall time (ms), as Prometheus asks for it
// (gzip accepted). Empty page on failure.
QByteArray Scrape(quint16 port, double &ms, bool gzip = true)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return {};
    s.write(QByteArray("GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n") +
            (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n");
    QByteArray page;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(30000))
        page += s.readAll();
    page += s.readAll();
    ms = double(t.nsecsElapsed()) / 1e6;
    return page;
}

// Sum of a family's samples whose line contains filter (plain text scrape).
double Sum(const QByteArray &page, const QByteArray &name, const QByteArray &filter = {})
{
    double total = 0;
    for (const QByteArray &line : page.split('\n'))
        if (line.startsWith(name) && (filter.isEmpty() || line.contains(filter)))
            total += line.mid(line.lastIndexOf(' ') + 1).toDouble();
    return total;
}

struct TResult
{
    int count = 0;
    bool allUp = false;
    double upAfterS = 0;
    double cpuShare = 0;
    double rssMb = 0;
    double polls = 0;
    double late = 0;
    double scrapeMedianMs = 0;
    double scrapeMaxMs = 0;
    double scrapeBytes = 0;
    double scrapeCpuMs = 0; // the metrics server's CPU per scrape
    QString load;
    QString note;
};

TResult Run(int count, int seconds, const QString &gateway, const QString &sim)
{
    TResult r;
    r.count = count;
    QTemporaryDir dir;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 metricsPort = probe.serverPort();
    probe.close();

    QProcess simProc;
    simProc.setStandardErrorFile(QProcess::nullDevice());
    simProc.start(sim, {"--fleet", QString::number(count), "--types", "11,13,15", "--tcp", "20000",
                        "--fleet-file", dir.filePath("sim.json")});
    if (!simProc.waitForStarted(5000) ||
        !SimWaitFor([&] { return QFile::exists(dir.filePath("sim.json")) || simProc.state() != QProcess::Running; },
                    60000) ||
        simProc.state() != QProcess::Running) {
        r.note = QStringLiteral("the simulator did not start");
        return r;
    }
    QFile f(dir.filePath("sim.json"));
    f.open(QIODevice::ReadOnly);
    QJsonObject fleet = QJsonDocument::fromJson(f.readAll()).object();
    fleet.insert("period_ms", 1000);
    fleet.insert("prometheus", QJsonObject{{"listen", QStringLiteral("127.0.0.1:%1").arg(metricsPort)}});
    QFile g(dir.filePath("fleet.json"));
    g.open(QIODevice::WriteOnly);
    g.write(QJsonDocument(fleet).toJson(QJsonDocument::Compact));
    g.close();

    QProcess gw;
    gw.setStandardErrorFile(dir.filePath("gateway.log"));
    QElapsedTimer started;
    started.start();
    gw.start(gateway, {"--config", dir.filePath("fleet.json")});
    if (!gw.waitForStarted(5000)) {
        r.note = QStringLiteral("the gateway did not start");
        return r;
    }
    const qint64 pid = gw.processId();
    double ms = 0;
    r.allUp = SimWaitFor(
        [&] {
            SimSpin(1000);
            return Sum(Scrape(metricsPort, ms, false), "qelio_up{") >= count ||
                   gw.state() != QProcess::Running;
        },
        120000) &&
              gw.state() == QProcess::Running;
    r.upAfterS = started.elapsed() / 1000.0;
    SimSpin(3000); // settle

    const QByteArray before = Scrape(metricsPort, ms, false);
    const double cpu0 = CpuSeconds(pid);
    QElapsedTimer window;
    window.start();
    QList<double> scrapes;
    // Scrapes spread over the window, as a 15 s scrape interval would be.
    const int scrapeEvery = qMax(5, seconds / 5);
    while (window.elapsed() < seconds * 1000) {
        SimSpin(1000);
        r.rssMb = qMax(r.rssMb, RssMb(pid));
        if ((window.elapsed() / 1000) % scrapeEvery == 0) {
            const double server0 = ServerCpuSeconds(pid);
            const QByteArray page = Scrape(metricsPort, ms, true);
            if (!page.isEmpty()) {
                scrapes << ms;
                r.scrapeBytes = page.size();
                r.scrapeCpuMs = qMax(r.scrapeCpuMs, 1000.0 * (ServerCpuSeconds(pid) - server0));
            }
        }
    }
    const double cpu1 = CpuSeconds(pid);
    const double elapsed = window.elapsed() / 1000.0;
    const QByteArray after = Scrape(metricsPort, ms, false);
    r.cpuShare = (cpu1 - cpu0) / elapsed;
    r.polls = Sum(after, "qelio_gateway_polls_total", "when=\"all\"") -
              Sum(before, "qelio_gateway_polls_total", "when=\"all\"");
    r.late = Sum(after, "qelio_gateway_polls_total", "when=\"late\"") -
             Sum(before, "qelio_gateway_polls_total", "when=\"late\"");
    std::sort(scrapes.begin(), scrapes.end());
    if (!scrapes.isEmpty()) {
        r.scrapeMedianMs = scrapes.at(scrapes.size() / 2);
        r.scrapeMaxMs = scrapes.last();
    }
    r.load = LoadAverage();
    if (!r.allUp)
        r.note = QStringLiteral("not all controllers answered within 120 s");
    gw.terminate();
    gw.waitForFinished(10000);
    simProc.terminate();
    simProc.waitForFinished(10000);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"count", "Fleet sizes, comma-separated (default 100,1000).", "LIST", "100,1000"},
                  {"seconds", "Measuring window per size (default 30).", "S", "30"},
                  {"gateway", "qelio-gateway to run.", "PATH"},
                  {"sim", "qelio-sim to run.", "PATH"}});
    p.process(app);
    const QString gateway = Tool(p.value("gateway"), "/../tools/gateway/qelio-gateway");
    const QString sim = Tool(p.value("sim"), "/../tools/sim/qelio-sim");
    // Each controller holds descriptors here (the probes) as in the processes.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    std::printf("%7s %8s %7s %6s %7s %9s %10s %11s %11s %8s %6s\n", "fleet", "polls/s", "late %",
                "cpu %", "rss MB", "up after", "scrape ms", "scrape max", "scrape cpu", "page KB", "load");
    for (const QString &c : p.value("count").split(',')) {
        const TResult r = Run(c.toInt(), p.value("seconds").toInt(), gateway, sim);
        const double seconds = p.value("seconds").toDouble();
        std::printf("%7d %8.0f %7.2f %6.1f %7.1f %8.1fs %10.1f %11.1f %11.1f %8.0f %6s %s\n", r.count,
                    r.polls / seconds, r.polls > 0 ? 100.0 * r.late / r.polls : 0.0, 100.0 * r.cpuShare,
                    r.rssMb, r.upAfterS, r.scrapeMedianMs, r.scrapeMaxMs, r.scrapeCpuMs,
                    r.scrapeBytes / 1024.0, qPrintable(r.load), qPrintable(r.note));
        std::fflush(stdout);
    }
    return 0;
}
