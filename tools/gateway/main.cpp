// qelio-gateway: a fleet of controllers polled into Prometheus and MQTT.

#include "uGatewayService.h"
#include "uPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Lines carry names and texts from controllers and the broker: one journal
// line each, nothing for the terminal to act on.
void LogLine(const QString &line)
{
    const QByteArray b = EscapeControls(line).toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

const char *const Description = R"HELP(Polls a fleet of controllers (serial lines and TCP) with
their I/O pass on a period of their own, serves the values to Prometheus at
/metrics and publishes them to an MQTT broker, where outputs can be switched.
The fleet file is JSON (see docs/gateway.md); `qelio-cli inventory --json`
output is accepted as it is, with --type for the controllers it names none.

Signals: SIGHUP reads the fleet file again (a refused file leaves the running
fleet as it is); SIGTERM or SIGINT stop cleanly.

Exit status: 0 after a clean stop, 2 when the command line or the fleet file
is refused (the error names the line), 1 when a server cannot start.)HELP";

} // namespace

int main(int argc, char *argv[])
{
    // A scrape of a large fleet builds megabytes of text and then frees
    // them; kept in the heap rather than mapped and unmapped every time,
    // they cost no page faults the next time.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qelio-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QELIO_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(Description));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {QStringLiteral("config"), QStringLiteral("The fleet file."), QStringLiteral("PATH")},
        {QStringLiteral("type"),
         QStringLiteral("Type 11..16 of controllers whose entry names none."), QStringLiteral("N")},
        {QStringLiteral("check"),
         QStringLiteral("Only read and check the fleet file, then exit (0 when it is good).")},
    });
    p.process(app);

    if (!p.isSet(QStringLiteral("config"))) {
        LogLine(QStringLiteral("qelio-gateway: --config PATH names the fleet file"));
        return 2;
    }
    TFleetDefaults defaults;
    if (p.isSet(QStringLiteral("type"))) {
        bool ok = false;
        defaults.type = p.value(QStringLiteral("type")).toInt(&ok);
        if (!ok || defaults.type < 11 || defaults.type > 16) {
            LogLine(QStringLiteral("qelio-gateway: --type wants 11..16"));
            return 2;
        }
    }
    const QString path = p.value(QStringLiteral("config"));
    if (p.isSet(QStringLiteral("check"))) {
        TFleetConfig cfg;
        QString error;
        if (!TGatewayService::ReadFleet(path, defaults, cfg, error)) {
            LogLine(error);
            return 2;
        }
        for (const QString &w : cfg.warnings)
            LogLine(path + QLatin1Char(':') + w);
        LogLine(QStringLiteral("%1: %2 controllers").arg(path).arg(cfg.devices.size()));
        return 0;
    }

    // Signals arrive as readable data on the event loop's thread.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int sigFd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    TGatewayService service(LogLine);
    QString error;
    if (!service.Start(path, defaults, error)) {
        LogLine(error);
        // A refused file is the user's to mend; a server that cannot start is not.
        return error.startsWith(path + QLatin1Char(':')) ? 2 : 1;
    }

    QSocketNotifier signalNotifier(sigFd, QSocketNotifier::Read);
    bool stopping = false;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        while (::read(sigFd, &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGHUP) {
                QString why;
                if (!service.Reload(why))
                    LogLine(why + QStringLiteral(" (the running fleet is kept)"));
            } else if (!stopping) {
                stopping = true;
                LogLine(QStringLiteral("stopping"));
                service.Stop(3000, [] { QCoreApplication::quit(); });
            }
        }
    });
    const int rc = app.exec();
    ::close(sigFd);
    LogLine(QStringLiteral("stopped"));
    return rc;
}
