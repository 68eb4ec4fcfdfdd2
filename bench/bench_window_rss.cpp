// Peak resident memory of the tool's window against a minimal Qt Widgets
// window, both offscreen, in one run:
//
//   bench_window_rss [--app PATH] [--base PATH] [--type 13] [--settle MS] [--reps N]
//
// The window is the real program (qelio) with a fresh settings folder that
// chooses the controller type; the baseline is this program started with
// --minimal (a main window with a menu, a tool bar, a table and a log pane).
// Each is read from /proc/PID/status (VmHWM) once it has been shown and has
// settled, then ended. With --base, a second build of the program (before a
// change) runs in turn with the two, so both ratios come from one run.
//
// Goal: the window at most 1.40 x the minimal one.

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include "uProcStatus.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double cGoal = 1.40;

int runMinimal(int argc, char *argv[], int settleMs)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    w.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Read"));
    auto *split = new QSplitter(Qt::Vertical, &w);
    auto *table = new QTableWidget(20, 4, split);
    for (int r = 0; r < 20; ++r)
        table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("row %1").arg(r)));
    new QPlainTextEdit(split);
    w.setCentralWidget(split);
    w.statusBar()->addWidget(new QLabel(QStringLiteral("ready")));
    w.resize(1024, 700);
    w.show();
    QTimer::singleShot(settleMs, &app, &QApplication::quit);
    return app.exec();
}

// Starts the program, lets it settle, and returns its peak RSS in kB.
qint64 peakOf(const QString &program, const QStringList &args, const QProcessEnvironment &env,
              int settleMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return -1;
    }
    const qint64 pid = p.processId();
    // The peak is read while the process still runs: the last reading before
    // it ends (or the settle time is up).
    qint64 peak = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < settleMs && p.state() == QProcess::Running) {
        const qint64 kb = ProcStatusKb(QString::number(pid), "VmHWM");
        if (kb > 0)
            peak = std::max(peak, kb);
        QThread::msleep(50);
        p.waitForFinished(0);
    }
    if (p.state() == QProcess::Running) {
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    return peak;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--minimal") == 0)
            return runMinimal(argc, argv, i + 1 < argc ? atoi(argv[i + 1]) : 3000);

    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Peak RSS of the window against a minimal one."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("app"), QStringLiteral("The program (default: qelio beside bench/)."),
         QStringLiteral("PATH")},
        {QStringLiteral("base"), QStringLiteral("A build to compare with, run in turn."),
         QStringLiteral("PATH")},
        {QStringLiteral("type"), QStringLiteral("Controller type (default 13)."),
         QStringLiteral("T"), QStringLiteral("13")},
        {QStringLiteral("settle"), QStringLiteral("Milliseconds each runs (default 4000)."),
         QStringLiteral("MS"), QStringLiteral("4000")},
        {QStringLiteral("reps"), QStringLiteral("Runs of each (default 3)."), QStringLiteral("N"),
         QStringLiteral("3")},
    });
    p.process(app);
    const QString program =
        p.isSet(QStringLiteral("app"))
            ? p.value(QStringLiteral("app"))
            : QCoreApplication::applicationDirPath() + QStringLiteral("/../qelio");
    const int settle = qMax(500, p.value(QStringLiteral("settle")).toInt());
    const int reps = qMax(1, p.value(QStringLiteral("reps")).toInt());

    QTemporaryDir cfg;
    {
        QFile ini(cfg.filePath(QStringLiteral("Cfg.ini")));
        if (!ini.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the settings\n");
            return 2;
        }
        ini.write("[Select]\r\nSelectType=" + p.value(QStringLiteral("type")).toLatin1() + "\r\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QELIO_CONFIG_DIR"), cfg.path());

    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    std::printf("peak RSS, offscreen, type %s, %d runs of %d ms each; load %s\n",
                qPrintable(p.value(QStringLiteral("type"))), reps, settle,
                load.readAll().split(' ').mid(0, 3).join(' ').constData());
    const QString base = p.value(QStringLiteral("base"));
    QList<qint64> minimal, window, before;
    for (int i = 0; i < reps; ++i) {
        minimal << peakOf(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--minimal"), QString::number(settle)}, env,
                          settle + 2000);
        window << peakOf(program, {}, env, settle);
        std::printf("  run %d: minimal %7.1f MB  window %7.1f MB  ratio %.3f", i + 1,
                    minimal.last() / 1024.0, window.last() / 1024.0,
                    double(window.last()) / double(minimal.last()));
        if (!base.isEmpty()) {
            before << peakOf(base, {}, env, settle);
            std::printf("  base %7.1f MB  ratio %.3f", before.last() / 1024.0,
                        double(before.last()) / double(minimal.last()));
        }
        std::printf("\n");
        if (minimal.last() <= 0 || window.last() <= 0 || (!before.isEmpty() && before.last() <= 0))
            return 1;
    }
    std::sort(minimal.begin(), minimal.end());
    std::sort(window.begin(), window.end());
    std::sort(before.begin(), before.end());
    if (!before.isEmpty())
        std::printf("median base: %.1f MB, ratio %.3f\n", before.at(reps / 2) / 1024.0,
                    double(before.at(reps / 2)) / double(minimal.at(reps / 2)));
    const double ratio = double(window.at(reps / 2)) / double(minimal.at(reps / 2));
    std::printf("median: minimal %.1f MB, window %.1f MB, ratio %.3f: %s\n",
                minimal.at(reps / 2) / 1024.0, window.at(reps / 2) / 1024.0, ratio,
                ratio <= cGoal ? "within 1.40" : "ABOVE 1.40");
    return ratio <= cGoal ? 0 : 1;
}
