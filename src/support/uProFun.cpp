/*
 * Answers questions about the running system: where the program and its settings files lie, how
 * many copies of a program run, which IPv4 addresses the machine has, and which version of itself
 * or the kernel is running. Most answers are read afresh from Linux sources such as /proc,
 * getifaddrs and uname at each call, and nothing is cached between calls. A source that cannot be
 * read yields a fallback such as 0, an empty text or 6 instead of an error. DelayMs stands apart,
 * as it runs an event loop while it waits.
 */
#include "uProFun.h"

#include "uIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Changes only a to z, so the result does not depend on the locale and other letters must match
// exactly.
QString AsciiUpper(const QString &s)
{
    QString out = s;
    for (QChar &c : out) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return out;
}

QString ReadLink(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    QByteArray buf(4096, '\0');
    // readlink adds no terminating NUL and returns the length, or -1 on failure, so the buffer is
    // cut to n below.
    const ssize_t n = ::readlink(p.constData(), buf.data(), size_t(buf.size()));
    if (n <= 0)
        return QString();
    return QFile::decodeName(buf.left(n));
}

// The executable of one process: its exe link, else argv[0].
QString ProcessExecutable(const QString &procDir)
{
    QString exe = ReadLink(procDir + QStringLiteral("/exe"));
    if (!exe.isEmpty()) {
        // A running program whose file was replaced or removed.
        const QString deleted = QStringLiteral(" (deleted)");
        // The kernel appends this mark to the link text. Without the cut, "/opt/app (deleted)"
        // would not match the name "app".
        if (exe.endsWith(deleted))
            exe.chop(deleted.size());
        return exe;
    }
    QFile f(procDir + QStringLiteral("/cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray cmd = f.read(4096);
    // Arguments in cmdline are separated by NUL, so the text before the first one is argv[0]. With
    // no NUL in the bytes read, all of them are taken.
    const qsizetype end = cmd.indexOf('\0');
    return QFile::decodeName(end < 0 ? cmd : cmd.left(end));
}

QString SelfExecutable()
{
    // applicationFilePath() needs an application object. Before one exists, the /proc link is
    // resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

QString GetExePath()
{
    QString dir = QFileInfo(SelfExecutable()).absolutePath();
    // The root folder already ends in '/', so the slash is added only where it is missing.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Next to the executable, or the user's configuration folder when that folder
// cannot be written (an installed program).
QString GetCfgIniPath()
{
    return CfgIniLocation().Path;
}

QString GetLanguageIniPath()
{
    return SettingsFileLocation(QStringLiteral("Language.ini")).Path;
}

int CountProcesses(const QString &name, const QString &procRoot)
{
    QDir root(procRoot);
    if (!root.exists())
        return 0;
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString wanted = AsciiUpper(name);
    int count = 0;
    for (const QString &entry : entries) {
        bool isPid = false;
        // Process folders are named by their PID. Entries such as "sys" or "self" fail the
        // conversion and are skipped.
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        const QString exe = ProcessExecutable(root.filePath(entry));
        if (exe.isEmpty())
            continue; // kernel threads and processes already gone
        // Without a slash, lastIndexOf gives -1 and mid(0) keeps the whole text, which happens
        // with an argv[0] such as "sh".
        const QString fileName = exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);
        if (AsciiUpper(fileName) == wanted || AsciiUpper(exe) == wanted)
            ++count;
    }
    return count;
}

int GetLocalIpList(QStringList &list)
{
    struct ifaddrs *addrs = nullptr;
    if (::getifaddrs(&addrs) != 0)
        return 0;
    QStringList found;
    QSet<QString> seen;
    for (struct ifaddrs *a = addrs; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *in = reinterpret_cast<const struct sockaddr_in *>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        const QString ip = QString::fromLatin1(text);
        if (!seen.contains(ip)) {
            seen.insert(ip);
            found << ip;
        }
    }
    ::freeifaddrs(addrs);
    // Assigned only after a successful read, so the caller's list survives a failure of
    // getifaddrs.
    list = found;
    return int(list.size());
}

void DelayMs(int ms)
{
    if (ms <= 0)
        return;
    if (!QCoreApplication::instance()) {
        QThread::msleep(ulong(ms)); // no event loop to keep going
        return;
    }
    // Slots can run during this wait, even ones that call DelayMs again, so callers must expect
    // their state to change. The timer has the loop as its context and cannot fire on it once it
    // is destroyed.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

QString FormatFileVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts.at(i).toInt(&ok);
        if (!ok || v < 0) {
            if (i == 0)
                return QString();
            break;
        }
        numbers[i] = v;
    }
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QString GetFileVersionStr(const QString &filePath)
{
#ifdef QELIO_VERSION
    // Canonical paths make a symbolic link to the program count as the program. They are empty for
    // a missing file, hence the test on self: two empty paths would otherwise compare equal.
    const QString self = QFileInfo(SelfExecutable()).canonicalFilePath();
    const QString file = QFileInfo(filePath).canonicalFilePath();
    if (self.isEmpty() || file != self)
        return QString();
    return FormatFileVersion(QStringLiteral(QELIO_VERSION));
#else
    Q_UNUSED(filePath);
    return QString();
#endif
}

int ParseOSMajorVersion(const QString &release)
{
    qsizetype end = 0;
    // isDigit() also accepts digits of other scripts, so the code is limited to ASCII. For
    // "6.1.0-18-amd64" the loop stops at the first dot and leaves "6".
    while (end < release.size() && release.at(end).isDigit() && release.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const int v = release.left(end).toInt(&ok);
    return ok ? v : 6;
}

int GetOSMajorVersion()
{
    struct utsname u;
    if (::uname(&u) != 0)
        return 6;
    return ParseOSMajorVersion(QString::fromLatin1(u.release));
}

QString SimulatorRegistryDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Falls back to the temporary folder, which users share, so the user ID in the name keeps
    // their folders apart.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/qelio-sim");
    return QDir::tempPath() + QStringLiteral("/qelio-sim-") + QString::number(::getuid());
}
