#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Follows the serial ports the system offers while the tool runs (USB
// adapters plugged in and pulled, simulators started and stopped) and
// reports the difference. Listing the system's ports takes tens of
// milliseconds, so it runs only when something may have changed: soon after
// a watched folder changes (inotify), or when a cheap stamp of the watched
// folders, taken once a second, differs from the last one (folders that
// cannot be watched, links whose target went away, a simulator killed).
class TPortWatcher : public QObject
{
    Q_OBJECT
public:
    // Lists the ports present now (GetSerialPorts unless replaced).
    using TLister = std::function<QStringList()>;
    // Something that changes whenever the list may have changed.
    using TStamp = std::function<QByteArray()>;

    static constexpr int cPollMs = 1000;
    // Quiet time after a folder change before listing: a device node and
    // its links arrive as several changes.
    static constexpr int cSettleMs = 100;

    explicit TPortWatcher(QObject *parent = nullptr);

    // A new lister takes its first list at once, without a signal.
    void setLister(TLister lister);
    // Replaces the default stamp (DirStamp of the watched folders).
    void setStamp(TStamp stamp) { FStamp = std::move(stamp); }
    // Folders whose changes trigger a listing ("/dev" and the simulators'
    // folder by default). One that does not exist yet is picked up by a
    // later poll once it does.
    void setWatchedDirs(const QStringList &dirs);
    QStringList WatchedDirs() const { return FDirs; }
    void setPollInterval(int ms) { FPoll.setInterval(ms); }
    int PollInterval() const { return FPoll.interval(); }

    // Lists the ports once (no signal for this first list) and starts watching.
    void Start();
    void Stop();
    bool IsRunning() const { return FPoll.isActive(); }

    // The ports of the last listing, in the lister's order.
    QStringList Ports() const { return FPorts; }
    // Lists now; emits portsChanged when the list differs. The new list.
    QStringList Rescan();
    // Listings made so far (for checks of the quiet case).
    int ScanCount() const { return FScans; }

    // Names in the folders, each marked when it does not resolve (a link to
    // a vanished device) and, for a simulator's PID file, when its process
    // is gone. A few stat calls per entry, no device opened.
    static QByteArray DirStamp(const QStringList &dirs);

Q_SIGNALS:
    // Ports that appeared and vanished since the last listing (either may
    // be empty, never both).
    void portsChanged(const QStringList &added, const QStringList &removed);

private:
    void WatchDirs();
    void Poll();

    TLister FLister;
    TStamp FStamp;
    QByteArray FLastStamp;
    QStringList FDirs;
    QStringList FPorts;
    QFileSystemWatcher FFsWatcher;
    QTimer FPoll;
    QTimer FSettle;
    int FScans = 0;
};
