#include "uPollClock.h"

#include <QElapsedTimer>

TPollClock::TPollClock(QObject *parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TPollClock::Fire);
}

qint64 TPollClock::NowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void TPollClock::WakeAt(TClockClient *client, qint64 atMs)
{
    const quint64 seq = ++FSeq;
    FCurrent[client] = seq;
    FHeap.push(TEntry{atMs, seq, client});
    if (FArmedFor < 0 || atMs < FArmedFor)
        Arm();
}

void TPollClock::Cancel(TClockClient *client)
{
    FCurrent.erase(client); // its entries are passed over when they come up
}

void TPollClock::Arm()
{
    // Stale entries on top are dropped here, so an idle fleet arms nothing.
    while (!FHeap.empty()) {
        const TEntry &top = FHeap.top();
        const auto it = FCurrent.find(top.Client);
        if (it != FCurrent.end() && it->second == top.Seq)
            break;
        FHeap.pop();
    }
    if (FHeap.empty()) {
        FTimer.stop();
        FArmedFor = -1;
        return;
    }
    FArmedFor = FHeap.top().At;
    FTimer.start(int(qMax<qint64>(0, FArmedFor - NowMs())));
}

void TPollClock::Fire()
{
    FArmedFor = -1;
    const qint64 now = NowMs();
    // One at a time: a woken client may cancel or re-arm any other. Wakes
    // asked for while firing wait for the next round.
    const quint64 last = FSeq;
    while (!FHeap.empty() && FHeap.top().At <= now && FHeap.top().Seq <= last) {
        const TEntry e = FHeap.top();
        FHeap.pop();
        const auto it = FCurrent.find(e.Client);
        if (it == FCurrent.end() || it->second != e.Seq)
            continue;
        FCurrent.erase(it);
        e.Client->Wake();
    }
    Arm();
}
