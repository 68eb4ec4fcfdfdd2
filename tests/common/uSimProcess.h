#pragma once

// qelio-sim as a child process for tests and benchmarks: started with the
// given options, its pseudo-terminal path taken from the first line of its
// standard output, its standard error collected, its state file readable, and
// stopped through its own process object (SIGTERM, then SIGKILL) when done.
// Needs only QtCore; waits keep the event loop running.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>

// Runs the event loop for about ms milliseconds.
inline void SimSpin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or timeoutMs have passed; the last
// value of done().
inline bool SimWaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return done();
        SimSpin(5);
    }
    return true;
}

class TSimProcess
{
public:
    TSimProcess()
    {
        QObject::connect(&FProc, &QProcess::readyReadStandardError, [this] { Drain(); });
    }
    ~TSimProcess() { Stop(); }
    TSimProcess(const TSimProcess &) = delete;
    TSimProcess &operator=(const TSimProcess &) = delete;

    // $QELIO_SIM, else the build tree's tools/sim/qelio-sim (found from the
    // build directory the tests are given or from the running program's
    // folder). Empty when none exists.
    static QString Executable()
    {
        const QString env = qEnvironmentVariable("QELIO_SIM");
        if (!env.isEmpty())
            return QFileInfo(env).isExecutable() ? env : QString();
        QStringList candidates;
#ifdef QELIO_BIN_DIR
        candidates << QStringLiteral(QELIO_BIN_DIR "/tools/sim/qelio-sim");
#endif
        const QString app = QCoreApplication::applicationDirPath();
        candidates << app + QStringLiteral("/../tools/sim/qelio-sim")
                   << app + QStringLiteral("/tools/sim/qelio-sim");
        for (const QString &c : candidates) {
            if (QFileInfo(c).isExecutable())
                return QDir::cleanPath(c);
        }
        return QString();
    }

    // Starts the simulator; with a state file name, --state-file is added.
    // False (and the reason in Error) when it does not come up.
    bool Start(const QStringList &args, const QString &stateFile = QString())
    {
        Stop();
        if (!stateFile.isEmpty())
            QFile::remove(stateFile);
        FErr.clear();
        Error.clear();
        Path.clear();
        TcpPort = 0;
        StateFile = stateFile;
        const QString exe = Executable();
        if (exe.isEmpty()) {
            Error = QStringLiteral("qelio-sim not found (build the qelio-sim target)");
            return false;
        }
        QStringList all = args;
        if (!stateFile.isEmpty())
            all << QStringLiteral("--state-file") << stateFile;
        FProc.setProgram(exe);
        FProc.setArguments(all);
        FProc.start();
        if (!FProc.waitForStarted(5000)) {
            Error = QStringLiteral("qelio-sim did not start: ") + FProc.errorString();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (!FProc.canReadLine() && t.elapsed() < 10000 && FProc.state() == QProcess::Running)
            FProc.waitForReadyRead(100);
        if (!FProc.canReadLine()) {
            Drain();
            Error = QStringLiteral("qelio-sim printed no path: ") + QString::fromUtf8(FErr);
            Stop();
            return false;
        }
        Path = QString::fromLocal8Bit(FProc.readLine()).trimmed();
        if (!Path.startsWith(QLatin1Char('/'))) {
            Error = QStringLiteral("unexpected first line: ") + Path;
            Stop();
            return false;
        }
        // With --tcp the second line tells where it listens ("tcp IP:PORT",
        // or for a fleet "fleet N IP:PORT" of its first member).
        if (all.contains(QStringLiteral("--tcp"))) {
            const bool fleet = all.contains(QStringLiteral("--fleet"));
            while (!FProc.canReadLine() && t.elapsed() < 10000 &&
                   FProc.state() == QProcess::Running)
                FProc.waitForReadyRead(100);
            const QString line = QString::fromLocal8Bit(FProc.readLine()).trimmed();
            TcpPort = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            if (fleet) {
                FleetCount = line.section(QLatin1Char(' '), 1, 1).toInt();
                FleetHost = line.section(QLatin1Char(' '), 2, 2).section(QLatin1Char(':'), 0, 0);
            }
            if (!line.startsWith(QLatin1String(fleet ? "fleet " : "tcp ")) || TcpPort == 0) {
                Error = QStringLiteral("no tcp line: ") + line;
                Stop();
                return false;
            }
        }
        // The first state is written just after the path is printed.
        if (!stateFile.isEmpty() && !SimWaitFor([&] { return !State().isEmpty(); }, 5000)) {
            Error = QStringLiteral("no state file: ") + Stderr();
            Stop();
            return false;
        }
        return true;
    }

    // With --control: sends one command line and returns the simulator's
    // answer to it ("ok" or "error: ..."), empty when none came in time.
    QString Control(const QString &command, int timeoutMs = 5000)
    {
        FProc.write(command.toUtf8() + '\n');
        FProc.waitForBytesWritten(timeoutMs);
        QElapsedTimer t;
        t.start();
        while (!FProc.canReadLine() && t.elapsed() < timeoutMs && FProc.state() == QProcess::Running)
            FProc.waitForReadyRead(20);
        return QString::fromUtf8(FProc.readLine()).trimmed();
    }

    // Stops this process only (by its own process object). The exit code,
    // -1 when it had to be killed or was not running normally.
    int Stop()
    {
        if (FProc.state() == QProcess::NotRunning)
            return -1;
        FProc.terminate();
        if (!FProc.waitForFinished(5000)) {
            FProc.kill();
            FProc.waitForFinished(5000);
            Drain();
            return -1;
        }
        Drain();
        return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
    }

    bool Running() const
    {
        return FProc.state() == QProcess::Running;
    }
    qint64 Pid() const
    {
        return FProc.processId();
    }

    // Standard error so far (lines such as "write 4171 = C0A8 0114").
    QString Stderr()
    {
        Drain();
        return QString::fromUtf8(FErr);
    }
    QStringList StderrLines()
    {
        return Stderr().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Lines received since mark characters of Stderr() (a mark is Stderr().size()).
    QStringList StderrLinesSince(qsizetype mark)
    {
        return Stderr().mid(mark).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool WaitForStderr(const QString &needle, int timeoutMs, qsizetype from = 0)
    {
        return SimWaitFor([&] { return Stderr().indexOf(needle, from) >= 0; }, timeoutMs);
    }

    // The state file as last written; empty when there is none yet.
    QJsonObject State() const
    {
        QFile f(StateFile);
        if (StateFile.isEmpty() || !f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Register value as the simulator reads it; -1 when it has no such register.
    int Register(int addr) const
    {
        return State()
            .value(QStringLiteral("registers"))
            .toObject()
            .value(QString::number(addr))
            .toInt(-1);
    }

    QString Path;        // the pseudo-terminal
    quint16 TcpPort = 0; // with --tcp: the port it listens on (a fleet: its first member's)
    int FleetCount = 0;  // with --fleet: the members and the first one's address
    QString FleetHost;
    QString StateFile; // --state-file, if any
    QString Error;     // why Start failed

private:
    void Drain()
    {
        FErr += FProc.readAllStandardError();
    }

    QProcess FProc;
    QByteArray FErr;
};
