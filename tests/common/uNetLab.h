#pragma once

// A network lab for tests: network namespaces joined by veth pairs, so that
// UDP broadcasts and controller traffic never touch the machine's own
// interfaces. Needs root (skip otherwise, with SkipReason()).
//
//   program side  "<base>p": link 0 (p0, 10.77.1.1/24, default route via
//                 10.77.1.2) and link 1 (p1, 10.77.2.1/24, no default route)
//   controllers   "<base>c0" on link 0 with 10.77.1.2, .3, ...
//                 "<base>c1" on link 1 with 10.77.2.2, .3, ...
//
// Names hold the test's PID and an instance number, so labs of parallel
// tests never meet; labs left by a test that died are removed by the next.
// The veth ends are created inside their namespaces, never in the machine's.
//
//   TNetLab lab;                      // or TNetLab lab(3) for three addresses a side
//   if (!lab.Up()) QFAIL(qPrintable(lab.Error));
//   lab.Enter();                      // this thread (and children it starts) on the program side
//   lab.Start(lab.ControllerNs(1), sim, {"--udp", lab.ControllerIp(1, 0)});
//   ...                               // destructor: stops what it started, deletes the namespaces

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

class TNetLab
{
public:
    static constexpr int cLinks = 2;

    // addressesPerSide: controller addresses on each link (at most 200).
    explicit TNetLab(int addressesPerSide = 3) : FAddrs(qBound(1, addressesPerSide, 200))
    {
        static int instance = 0;
        FBase = QStringLiteral("qlab%1x%2").arg(QCoreApplication::applicationPid()).arg(++instance);
    }
    ~TNetLab() { Down(); }
    TNetLab(const TNetLab &) = delete;
    TNetLab &operator=(const TNetLab &) = delete;

    static bool IsRoot() { return ::geteuid() == 0; }
    static QString SkipReason()
    {
        return QStringLiteral("needs root to create network namespaces (CI runs as root)");
    }

    QString ProgramNs() const { return FBase + QLatin1Char('p'); }
    QString ControllerNs(int link) const { return FBase + QStringLiteral("c%1").arg(link); }
    QString ProgramIp(int link) const { return QStringLiteral("10.77.%1.1").arg(link + 1); }
    QString ControllerIp(int link, int i) const
    {
        return QStringLiteral("10.77.%1.%2").arg(link + 1).arg(i + 2);
    }
    QStringList ControllerIps(int link) const
    {
        QStringList out;
        for (int i = 0; i < FAddrs; ++i)
            out << ControllerIp(link, i);
        return out;
    }

    // Creates the namespaces and links; false with the reason in Error.
    bool Up()
    {
        RemoveStale();
        const QString p = ProgramNs();
        QList<QStringList> steps{{"netns", "add", p}};
        for (int l = 0; l < cLinks; ++l)
            steps << QStringList{"netns", "add", ControllerNs(l)};
        steps << QStringList{"-n", p, "link", "set", "lo", "up"};
        for (int l = 0; l < cLinks; ++l) {
            const QString c = ControllerNs(l);
            const QString pi = QStringLiteral("p%1").arg(l), ci = QStringLiteral("c%1").arg(l);
            steps << QStringList{"link", "add", "name", pi, "netns", p, "type", "veth",
                                 "peer", "name", ci, "netns", c}
                  << QStringList{"-n", p, "addr", "add", ProgramIp(l) + "/24", "brd", "+", "dev", pi}
                  << QStringList{"-n", p, "link", "set", pi, "up"}
                  << QStringList{"-n", c, "link", "set", "lo", "up"}
                  << QStringList{"-n", c, "link", "set", ci, "up"};
            for (const QString &ip : ControllerIps(l))
                steps << QStringList{"-n", c, "addr", "add", ip + "/24", "brd", "+", "dev", ci};
        }
        // Only link 0 carries the default route.
        steps << QStringList{"-n", p, "route", "add", "default", "via", ControllerIp(0, 0)};
        FUp = true;
        for (const QStringList &s : steps) {
            if (!Ip(s)) {
                Down();
                return false;
            }
        }
        return true;
    }

    // Moves the calling thread into the program side (processes it starts
    // from now on are there too) until Leave() or the end of the lab.
    bool Enter()
    {
        if (FHome >= 0)
            return true;
        const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int ns = ::open(QFile::encodeName("/run/netns/" + ProgramNs()).constData(),
                              O_RDONLY | O_CLOEXEC);
        const bool ok = home >= 0 && ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            ::close(ns);
        if (!ok) {
            Error = QStringLiteral("cannot enter %1").arg(ProgramNs());
            if (home >= 0)
                ::close(home);
            return false;
        }
        FHome = home;
        return true;
    }
    void Leave()
    {
        if (FHome < 0)
            return;
        ::setns(FHome, CLONE_NEWNET);
        ::close(FHome);
        FHome = -1;
    }

    // Starts program inside namespace ns ("ip netns exec" execs it, so the
    // process id is the program's). Owned by the lab, stopped at Down().
    QProcess *Start(const QString &ns, const QString &program, const QStringList &args)
    {
        auto proc = std::make_unique<QProcess>();
        proc->setProgram(QStringLiteral("ip"));
        proc->setArguments(QStringList{"netns", "exec", ns, program} + args);
        proc->start();
        if (!proc->waitForStarted(5000)) {
            Error = proc->errorString();
            return nullptr;
        }
        FProcs.push_back(std::move(proc));
        return FProcs.back().get();
    }
    // Waits until the process wrote needle on standard error (collected in
    // the process's buffer); false after timeoutMs or when it ended.
    static bool WaitForStderr(QProcess *proc, const QString &needle, int timeoutMs,
                              QByteArray *collected)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            proc->waitForReadyRead(50);
            *collected += proc->readAllStandardError();
            if (collected->contains(needle.toUtf8()))
                return true;
            if (proc->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    // Why DropTcp cannot work here (no root, no nft); empty when it can.
    static QString CannotDropTcp()
    {
        if (!IsRoot())
            return SkipReason();
        for (const char *dir : {"/usr/sbin", "/sbin", "/usr/bin"})
            if (QFileInfo(QDir(QLatin1String(dir)).filePath(QStringLiteral("nft"))).isExecutable())
                return QString();
        return QStringLiteral("nft is missing (scripts/install-deps.sh installs nftables)");
    }

    // Makes namespace ns swallow TCP connection attempts to port (an nft DROP
    // rule on its input): a connect() there hangs instead of being refused.
    bool DropTcp(const QString &ns, quint16 port)
    {
        const QStringList nft{"netns", "exec", ns, "nft"};
        return Ip(nft + QStringList{"add", "table", "inet", "qlab"}) &&
               Ip(nft + QStringList{"add", "chain", "inet", "qlab", "in",
                                    "{ type filter hook input priority 0; }"}) &&
               Ip(nft + QStringList{"add", "rule", "inet", "qlab", "in", "tcp", "dport",
                                    QString::number(port), "drop"});
    }

    // Stops every process started here (by its own id) and deletes the
    // namespaces (which takes the veth pairs with them).
    void Down()
    {
        Leave();
        for (auto &proc : FProcs) {
            if (proc->state() != QProcess::NotRunning) {
                proc->terminate();
                if (!proc->waitForFinished(5000)) {
                    proc->kill();
                    proc->waitForFinished(5000);
                }
            }
        }
        FProcs.clear();
        if (!FUp)
            return;
        FUp = false;
        Ip({"netns", "del", ProgramNs()});
        for (int l = 0; l < cLinks; ++l)
            Ip({"netns", "del", ControllerNs(l)});
    }

    QString Error;

private:
    bool Ip(const QStringList &args)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), args);
        if (!ip.waitForFinished(20000) || ip.exitStatus() != QProcess::NormalExit ||
            ip.exitCode() != 0) {
            Error = QStringLiteral("ip %1: %2")
                        .arg(args.join(QLatin1Char(' ')),
                             QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

    // Namespaces of labs whose test process is gone.
    void RemoveStale()
    {
        const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
        for (const QString &n : names) {
            if (!n.startsWith(QLatin1String("qlab")))
                continue;
            const int x = n.indexOf(QLatin1Char('x'));
            bool ok = false;
            const qint64 pid = n.mid(4, x - 4).toLongLong(&ok);
            if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                Ip({"netns", "del", n});
        }
    }

    int FAddrs;
    QString FBase;
    bool FUp = false;
    int FHome = -1;
    std::vector<std::unique_ptr<QProcess>> FProcs;
};
