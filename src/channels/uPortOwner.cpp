#include "uPortOwner.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <dirent.h>
#include <unistd.h>

namespace {

// The link's text as stored (a socket's is "socket:[inode]", not a path).
QString ReadLink(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

// Inodes of the sockets bound to the port, from one /proc/net/udp* table.
// False when the table cannot be read.
bool ReadUdpTable(const QString &path, quint16 port, QList<quint64> &inodes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    f.readLine(); // column titles
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (cols.size() < 10)
            continue;
        const QByteArray local = cols.at(1);
        const int colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        const uint p = local.mid(colon + 1).toUInt(&ok, 16);
        if (!ok || p != port)
            continue;
        const quint64 inode = cols.at(9).toULongLong(&ok);
        if (ok && inode != 0)
            inodes << inode;
    }
    return true;
}

QString NetTable(const char *name)
{
    // Our thread's namespace: a test may have moved only this thread.
    const QString own = QStringLiteral("/proc/thread-self/net/") + QLatin1String(name);
    return QFileInfo::exists(own) ? own : QStringLiteral("/proc/net/") + QLatin1String(name);
}

// Names in a folder (sockets' links are dangling, so no file checks).
QStringList DirEntries(const QString &dir)
{
    QStringList names;
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            names << QFile::decodeName(e->d_name);
    }
    ::closedir(d);
    return names;
}

} // namespace

int GetPortOwnerPid(quint16 APort)
{
    QList<quint64> inodes;
    const bool v4 = ReadUdpTable(NetTable("udp"), APort, inodes);
    const bool v6 = ReadUdpTable(NetTable("udp6"), APort, inodes);
    if (!v4 && !v6)
        return -1;
    if (inodes.isEmpty())
        return 0;
    QSet<QString> wanted;
    for (quint64 i : inodes)
        wanted.insert(QStringLiteral("socket:[%1]").arg(i));
    const QStringList pids = DirEntries(QStringLiteral("/proc"));
    for (const QString &pidText : pids) {
        bool ok = false;
        const int pid = pidText.toInt(&ok);
        if (!ok)
            continue;
        const QString fdDir = QStringLiteral("/proc/") + pidText + QStringLiteral("/fd/");
        for (const QString &fd : DirEntries(fdDir)) {
            if (wanted.contains(ReadLink(fdDir + fd)))
                return pid;
        }
    }
    return 0;
}

QString GetProcessPathByPid(int APid)
{
    if (APid <= 0)
        return QString();
    return ReadLink(QStringLiteral("/proc/%1/exe").arg(APid)).left(260);
}
