/*
 * Runs a firmware upgrade from the command line and turns its outcome into an exit status. The
 * arguments are checked first, then the log sink, the comm control, the channel port and the
 * XModem sender are built on one another, each using those before it. Received data reaches the
 * sender through a signal, and its status, progress and end come back as signals handled in a
 * local event loop. An interrupt only sets a flag, which a timer in that loop turns into an abort.
 */
#include "uCliUpgrade.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uLanguageRes.h"
#include "uLocalizer.h"
#include "uRichEditCtrl.h"
#include "uStderrSink.h"
#include "uXModemPort.h"
#include "uXModemSender.h"

#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

void printErr(const QString &s)
{
    const QByteArray b = s.toUtf8();
    std::fprintf(stderr, "%s\n", b.constData());
    std::fflush(stderr);
}

constexpr int cChineseLocale = 2052;

// Written by the signal handler and read in the event loop, hence a type that a handler may store
// to.
volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int)
{
    gInterrupted = 1;
}

} // namespace

int RunUpgrade(const QString &serial, const QStringList &args)
{
    QString file;
    double waitS = 60;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--wait")) {
            bool ok = false;
            // A trailing --wait reads past the list, which yields an empty string, fails the
            // conversion and ends with 2. The upper limit of 86400 s becomes 86400000 ms, which
            // still fits the int of BootWaitMs.
            waitS = args.value(++i).toDouble(&ok);
            if (!ok || waitS <= 0 || waitS > 86400) {
                printErr(QStringLiteral("qelio-cli: --wait wants seconds, more than 0"));
                return 2;
            }
        } else if (file.isEmpty() && !args.at(i).startsWith(QLatin1String("--"))) {
            file = args.at(i);
        } else {
            // Also reached by a second file name, since only the first fills the empty slot.
            printErr(QStringLiteral("qelio-cli: upgrade takes FILE [--wait S]"));
            return 2;
        }
    }
    if (file.isEmpty()) {
        printErr(QStringLiteral("qelio-cli: upgrade takes FILE [--wait S]"));
        return 2;
    }

    // The window's status texts, in the program's own language.
    TLocalizer localizer;
    localizer.LoadBuiltInTranslation();
    localizer.SetLanguageIndex(localizer.FindLanguageIndex(cChineseLocale));

    TAppValues values;
    values.ShowStream = false; // as in the window: no data lines
    TStderrSink sink;
    TCommCtrl comm(values);
    comm.CreatLogCtrl(&sink);
    TXModemChannelPort port(comm);
    TXModemSender sender(values, port);
    sender.setLog(comm.LogCtrl());
    TXModemTimings timings;
    timings.BootWaitMs = int(waitS * 1000);
    sender.setTimings(timings);
    QObject::connect(&comm, &TCommCtrl::OnRcvXModem, &sender, &TXModemSender::RcvXModem);
    QObject::connect(&sender, &TXModemSender::StatusChanged, [](const QString &text) {
        printErr(text);
    });
    QObject::connect(&sender, &TXModemSender::ProgressChanged, [](int percent) {
        printErr(QStringLiteral("%1%").arg(percent));
    });

    // Loaded before the port is opened, so an unusable file ends the run without touching the
    // line.
    if (!sender.LoadFile(file)) {
        printErr(GetResStr(resFailure));
        return 1;
    }
    if (!comm.Open(serial, 115200, ptNone, _8, _1)) {
        printErr(GetResStr(resCommError));
        printErr(GetResStr(resFailure));
        return 1;
    }
    bool ok = false;
    QEventLoop loop;
    QObject::connect(&sender, &TXModemSender::Finished, &loop, [&](bool success) {
        ok = success;
        loop.quit();
    });
    // Ctrl+C or a stop by a script: the boot loader is told (two CANs) and the
    // port closed, not left in the middle of a transfer.
    auto oldInt = std::signal(SIGINT, OnInterrupt);
    auto oldTerm = std::signal(SIGTERM, OnInterrupt);
    QTimer interruptPoll;
    QObject::connect(&interruptPoll, &QTimer::timeout, [&] {
        if (gInterrupted)
            sender.Abort(QStringLiteral("Interrupted"));
    });
    interruptPoll.start(100);
    sender.Start();
    // Start may already have finished. A quit() sent before exec() has no effect, so entering the
    // loop then would wait for a signal that has passed.
    if (sender.Running())
        loop.exec();
    interruptPoll.stop();
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    comm.Close();
    values.Line.SetCommState(csModbus);
    return ok ? 0 : 1;
}
