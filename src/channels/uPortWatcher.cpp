/*
 * Keeps the last port list and signals what was added or removed, with two triggers leading into
 * Rescan. A folder change starts FSettle, whose timeout rescans without comparing stamps; each
 * FPoll tick rescans only if a fresh stamp differs from FLastStamp. Start takes the baseline stamp
 * and list for later comparisons, and an active FPoll is what counts as running.
 */
#include "uPortWatcher.h"

#include "uCommCtrl.h"
#include "uProFun.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

TPortWatcher::TPortWatcher(QObject *parent)
    : QObject(parent), FLister([] { return GetSerialPorts(); }), FDirs{QStringLiteral("/dev"),
                                                                       SimulatorRegistryDir()}
{
    // Reads FDirs at call time, so a later setWatchedDirs also changes what the default stamp
    // covers.
    FStamp = [this] { return DirStamp(FDirs); };
    FPoll.setInterval(cPollMs);
    FSettle.setSingleShot(true);
    FSettle.setInterval(cSettleMs);
    connect(&FPoll, &QTimer::timeout, this, &TPortWatcher::Poll);
    connect(&FSettle, &QTimer::timeout, this, [this] { Rescan(); });
    connect(&FFsWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Each further change restarts the single-shot timer, so a burst ends in one listing;
        // after Stop a change starts nothing.
        if (FPoll.isActive())
            FSettle.start();
    });
}

QByteArray TPortWatcher::DirStamp(const QStringList &dirs)
{
    QByteArray stamp;
    for (const QString &dir : dirs) {
        const QByteArray base = QFile::encodeName(dir) + '/';
        stamp += base;
        DIR *d = ::opendir(base.constData());
        if (!d) {
            // A folder that cannot be opened still leaves a mark, so its later appearance changes
            // the stamp.
            stamp += "-\n";
            continue;
        }
        QList<QByteArray> names;
        while (const dirent *e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            QByteArray name(e->d_name);
            // Links are followed: one left behind by a peer that died points
            // nowhere. Other entries need no look-up.
            struct stat st;
            if (e->d_type == DT_LNK && ::stat((base + name).constData(), &st) != 0)
                name += '!';
            bool pid = false;
            name.toLongLong(&pid);
            if (pid && ::stat(("/proc/" + name).constData(), &st) != 0)
                name += '?';
            names << name;
        }
        ::closedir(d);
        // readdir promises no order; unsorted names could change the stamp with nothing new in the
        // folder.
        std::sort(names.begin(), names.end());
        stamp += names.join('\n');
        stamp += '\n';
    }
    return stamp;
}

void TPortWatcher::setLister(TLister lister)
{
    FLister = std::move(lister);
    if (FPoll.isActive()) {
        FLastStamp = FStamp ? FStamp() : QByteArray();
        FPorts = FLister ? FLister() : QStringList();
        ++FScans;
    }
}

void TPortWatcher::setWatchedDirs(const QStringList &dirs)
{
    FDirs = dirs;
    const QStringList old = FFsWatcher.directories();
    if (!old.isEmpty())
        FFsWatcher.removePaths(old);
    if (FPoll.isActive())
        WatchDirs();
}

void TPortWatcher::WatchDirs()
{
    const QStringList watched = FFsWatcher.directories();
    for (const QString &d : qAsConst(FDirs)) {
        if (!watched.contains(d) && QFileInfo(d).isDir())
            FFsWatcher.addPath(d);
    }
}

void TPortWatcher::Start()
{
    // The stamp is taken before the list: a change made during the listing then still differs at
    // the next poll.
    FLastStamp = FStamp ? FStamp() : QByteArray();
    FPorts = FLister ? FLister() : QStringList();
    ++FScans;
    WatchDirs();
    FPoll.start();
}

void TPortWatcher::Stop()
{
    FPoll.stop();
    FSettle.stop();
}

void TPortWatcher::Poll()
{
    // A folder created since the last poll (the simulators' one) is
    // watched from now on.
    WatchDirs();
    const QByteArray stamp = FStamp ? FStamp() : QByteArray();
    if (stamp != FLastStamp)
        Rescan();
}

QStringList TPortWatcher::Rescan()
{
    // Renewed here too, so a listing started by FSettle is not repeated by the next poll.
    FLastStamp = FStamp ? FStamp() : QByteArray();
    const QStringList now = FLister ? FLister() : QStringList();
    ++FScans;
    if (now == FPorts)
        return now;
    // With FPorts A, B and now B, C, added is C and removed is A.
    QStringList added, removed;
    for (const QString &p : now)
        if (!FPorts.contains(p))
            added << p;
    for (const QString &p : qAsConst(FPorts))
        if (!now.contains(p))
            removed << p;
    // Stored before the signal, so a slot calling Ports() gets the new list.
    FPorts = now;
    // Only the order changed: nothing to report.
    if (!added.isEmpty() || !removed.isEmpty())
        Q_EMIT portsChanged(added, removed);
    return now;
}
