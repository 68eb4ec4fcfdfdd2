#pragma once

#include <QObject>
#include <QTimer>

#include <queue>
#include <unordered_map>
#include <vector>

// Something the poll clock wakes.
class TClockClient
{
public:
    virtual ~TClockClient() = default;
    virtual void Wake() = 0;
};

// One timer for the whole fleet: every link asks to be woken at a moment and
// the clock keeps them in a heap. A thousand links re-arming a timer of their
// own every second would each cost a search of the event loop's timer list.
class TPollClock : public QObject
{
    Q_OBJECT
public:
    explicit TPollClock(QObject *parent = nullptr);

    // Milliseconds on a monotonic clock.
    static qint64 NowMs();

    // Wakes client at atMs or soon after; replaces an earlier wake of it.
    void WakeAt(TClockClient *client, qint64 atMs);
    void Cancel(TClockClient *client);

private:
    struct TEntry
    {
        qint64 At;
        quint64 Seq;
        TClockClient *Client;
        bool operator>(const TEntry &o) const { return At != o.At ? At > o.At : Seq > o.Seq; }
    };
    void Fire();
    void Arm();

    QTimer FTimer;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> FHeap;
    std::unordered_map<TClockClient *, quint64> FCurrent; // the wake that counts, by client
    quint64 FSeq = 0;
    qint64 FArmedFor = -1;
};
