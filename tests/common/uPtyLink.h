#pragma once

// Serial ports that come and go under one path, for hot-plug tests:
// - TPtyLink: a pseudo-terminal whose master end the test holds, reachable
//   through a symbolic link; Vanish() closes the master (the channel's end
//   hangs up) and removes the link, as a pulled USB adapter takes its device
//   node along. Open() again makes a new terminal behind the same path.
// - TSocatLink: socat making a terminal behind a link, stopped by its own PID
//   (SIGTERM removes the link, SIGKILL leaves it dangling).
// Plus the listers that see such links as the system's ports.

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>

// Links in dir whose target exists: how a lister would see ports there.
inline QStringList LivePortsIn(const QString &dir)
{
    QStringList ports;
    const QStringList names = QDir(dir).entryList(QDir::System | QDir::Files, QDir::Name);
    for (const QString &n : names) {
        const QString path = dir + QLatin1Char('/') + n;
        if (QFileInfo(path).isSymLink() && QFileInfo::exists(path))
            ports << path;
    }
    return ports;
}

class TPtyLink
{
public:
    explicit TPtyLink(QString link) : Link(std::move(link)) {}
    ~TPtyLink() { Vanish(); }
    TPtyLink(const TPtyLink &) = delete;
    TPtyLink &operator=(const TPtyLink &) = delete;

    bool Open()
    {
        Vanish();
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
            return false;
        const char *name = ptsname(FMaster);
        if (!name)
            return false;
        Target = QString::fromLocal8Bit(name);
        fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        return ::symlink(name, QFile::encodeName(Link).constData()) == 0;
    }
    // The terminal goes away: master closed, link removed.
    void Vanish()
    {
        if (FMaster >= 0) {
            ::close(FMaster);
            FMaster = -1;
        }
        if (QFileInfo(Link).isSymLink())
            ::unlink(QFile::encodeName(Link).constData());
    }
    bool IsOpen() const { return FMaster >= 0; }
    // Collects bytes until want have come or timeoutMs passed (event loop runs).
    QByteArray Read(int want, int timeoutMs)
    {
        QByteArray got;
        for (int waited = 0; FMaster >= 0; waited += 5) {
            char buf[256];
            ssize_t n;
            while ((n = ::read(FMaster, buf, sizeof buf)) > 0)
                got.append(buf, int(n));
            if (got.size() >= want || waited >= timeoutMs)
                break;
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return got;
    }
    bool Write(const QByteArray &b)
    {
        return FMaster >= 0 && ::write(FMaster, b.constData(), size_t(b.size())) == b.size();
    }

    QString Link;
    QString Target; // /dev/pts/N of the current terminal

private:
    int FMaster = -1;
};

class TSocatLink
{
public:
    explicit TSocatLink(QString link) : Link(std::move(link)) {}
    ~TSocatLink() { Kill(); }

    static bool Available() { return !QStandardPaths::findExecutable("socat").isEmpty(); }

    // Starts socat with a terminal behind Link (the other end of the pair
    // behind Link + "-peer"); true once the link resolves.
    bool Start(int timeoutMs = 10000)
    {
        FProc.setProgram(QStringLiteral("socat"));
        FProc.setArguments(
            {QStringLiteral("pty,raw,echo=0,link=") + Link,
             QStringLiteral("pty,raw,echo=0,link=") + Link + QStringLiteral("-peer")});
        FProc.start();
        if (!FProc.waitForStarted(5000))
            return false;
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (QFileInfo::exists(Link) && QFileInfo::exists(Link + QStringLiteral("-peer")))
                return true;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return false;
    }
    // SIGTERM to this socat only: it removes its links on the way out.
    void Stop()
    {
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.terminate();
        if (!FProc.waitForFinished(5000))
            Kill();
    }
    // SIGKILL to this socat only: its links stay behind, pointing nowhere.
    void Kill()
    {
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.kill();
        FProc.waitForFinished(5000);
    }

    QString Link;

private:
    QProcess FProc;
};
