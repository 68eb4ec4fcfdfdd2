/*
 * Runs the simulator's single-threaded event loop around a pseudo-terminal. Bytes read from the
 * master end go through the framer to the slave object, and each answer is split by the
 * transmitter into timed chunks that queue in FOut until Transmit finds them due. Run sleeps in
 * ppoll until a descriptor is ready or the nearest deadline comes, whether that is a queued chunk,
 * the silence that ends a broken frame, or something a further source asks for. Times are
 * monotonic nanoseconds, so setting the system clock does not disturb them. Open must succeed
 * before Run is called.
 */
#include "uSimPty.h"

#include "uModbusRtu.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

qint64 MonoNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// A client that stops reading (or closed its end mid-answer) must not hold
// the line forever: what has not gone out by then is thrown away.
constexpr qint64 StuckNs = 2'000'000'000LL;

bool MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

TSimPtyServer::TSimPtyServer(TSimResponder &slave, TSimTransmitter &tx, int baud,
                             std::function<void(const QString &)> log)
    : FSlave(slave), FTx(tx), FBaud(baud), FLog(std::move(log))
{}

TSimPtyServer::~TSimPtyServer()
{
    if (FSlaveFd >= 0)
        ::close(FSlaveFd);
    if (FMaster >= 0)
        ::close(FMaster);
}

void TSimPtyServer::Log(const QString &line) const
{
    if (FLog)
        FLog(line);
}

// On failure, descriptors opened so far stay in master and slaveFd for the caller to close. Open
// passes the server's own fields, so there the destructor does it.
bool OpenRawPty(int &master, int &slaveFd, QString &slavePath, QString &error)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = QStringLiteral("cannot create a pseudo-terminal: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const char *name = ptsname(master);
    if (!name) {
        error = QStringLiteral("ptsname failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    slavePath = QString::fromLocal8Bit(name);
    slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd < 0) {
        error = QStringLiteral("cannot open %1: %2")
                    .arg(slavePath, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // No echo, no line editing, no CR/LF translation: the line carries binary frames.
    if (!MakeRaw(slaveFd)) {
        error =
            QStringLiteral("cannot set raw mode: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Receive reads until the master has nothing left and Transmit may meet a full line; on a
    // blocking descriptor either would stall the whole loop.
    const int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    return true;
}

bool TSimPtyServer::Open(QString &error)
{
    return OpenRawPty(FMaster, FSlaveFd, FSlavePath, error);
}

void TSimPtyServer::HandleFrames(const QList<QByteArray> &frames, qint64 nowNs)
{
    const int dropped = FFramer.TakeDropped();
    if (dropped > 0)
        Log(QStringLiteral("dropped %1 stray bytes").arg(dropped));
    for (const QByteArray &frame : frames) {
        if (FVerbose)
            Log(QStringLiteral("rx %1").arg(BytesToHexLog(frame).trimmed()));
        const QByteArray answer = FSlave.HandleRequest(frame);
        if (answer.isEmpty())
            continue;
        const QList<TSimChunk> chunks = FTx.Plan(int(frame.size()), answer);
        if (!FTx.LastNote().isEmpty())
            Log(FTx.LastNote());
        if (FVerbose)
            Log(QStringLiteral("tx %1").arg(BytesToHexLog(answer).trimmed()));
        // An answer never starts before the previous one has left the line.
        const qint64 base = qMax(nowNs, FQueueEndNs);
        // Unpaced bytes leave as fast as the client reads them.
        const qint64 byteNs = FTx.Paced() ? TSimTransmitter::ByteNs(FBaud) : 0;
        for (const TSimChunk &c : chunks) {
            FOut.push_back(TPending{base + c.AtNs, c.Bytes});
            // Marks when the line is free again, which is the earliest start for the next answer.
            // With base at 100 ms, a chunk at 5 ms, 8 bytes and 1 ms per byte, that is 113 ms.
            // Unpaced, the bytes add nothing and it is 105 ms.
            FQueueEndNs = qMax(FQueueEndNs, base + c.AtNs + qint64(c.Bytes.size()) * byteNs);
        }
    }
}

void TSimPtyServer::Receive(qint64 nowNs)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n > 0) {
            FFramer.Feed(QByteArray(buf, int(n)));
            FLastRxNs = nowNs;
            continue;
        }
        break; // EAGAIN, or EIO while no one has the slave end open
    }
    HandleFrames(FFramer.TakeFrames(), nowNs);
}

// Writes the chunks that are due, in order. True means nothing due is left; false makes Run wait
// for POLLOUT as well.
bool TSimPtyServer::Transmit(qint64 nowNs)
{
    while (!FOut.empty() && FOut.front().DueNs <= nowNs) {
        TPending &p = FOut.front();
        const ssize_t n = ::write(FMaster, p.Bytes.constData(), size_t(p.Bytes.size()));
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                // Only the first refused write starts the stuck timer; later refusals measure
                // against it, and a write that succeeds clears it.
                if (FBlockedSinceNs == 0)
                    FBlockedSinceNs = nowNs;
                if (nowNs - FBlockedSinceNs > StuckNs) {
                    Log(QStringLiteral("line blocked: %1 unsent answer chunks dropped")
                            .arg(FOut.size()));
                    FOut.clear();
                    // With the queue gone its end time no longer counts, so the next answer may
                    // start at once. The flush then discards what the client had not yet read, so
                    // that it does not find the start of a cut-off answer later.
                    FQueueEndNs = 0;
                    FBlockedSinceNs = 0;
                    tcflush(FSlaveFd, TCIFLUSH);
                }
                return false;
            }
            Log(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            FOut.pop_front();
            continue;
        }
        FBlockedSinceNs = 0;
        if (n < p.Bytes.size()) {
            // The unsent tail stays at the front with its old due time, so it goes out before any
            // later chunk.
            p.Bytes.remove(0, int(n));
            return false;
        }
        FOut.pop_front();
    }
    return true;
}

int TSimPtyServer::Run(const volatile std::sig_atomic_t &stop, const sigset_t *waitMask)
{
    const qint64 silenceNs = TSimTransmitter::SilenceNs(FBaud);
    while (!stop) {
        qint64 now = MonoNs();
        const bool lineTakes = Transmit(now);

        // Next moment something has to happen by itself.
        qint64 deadline = -1;
        auto consider = [&deadline](qint64 t) {
            if (deadline < 0 || t < deadline)
                deadline = t;
        };
        if (!FOut.empty())
            consider(lineTakes ? FOut.front().DueNs : now + 10'000'000); // recheck the stuck limit
        // The extra nanosecond matters: the flush test below asks for strictly more than the
        // silence, so waking exactly on it would do nothing.
        if (FFramer.Pending() > 0)
            consider(FLastRxNs + silenceNs + 1);

        for (TSimPollSource *src : FSources) {
            const qint64 t = src->NextDeadlineNs();
            if (t >= 0)
                consider(t);
        }

        std::vector<pollfd> fds;
        fds.push_back(pollfd{FMaster, POLLIN, 0});
        if (!lineTakes)
            fds[0].events |= POLLOUT;
        std::vector<size_t> firsts;
        for (TSimPollSource *src : FSources) {
            // Remembers where each source's entries begin. If the first source adds two and the
            // second one, firsts is {1, 3} and the list has four entries, so they get 1..2 and 3.
            firsts.push_back(fds.size());
            src->AddPollFds(fds);
        }
        timespec ts{};
        timespec *timeout = nullptr;
        if (deadline >= 0) {
            const qint64 wait = qMax<qint64>(0, deadline - now);
            ts.tv_sec = time_t(wait / 1'000'000'000LL);
            ts.tv_nsec = long(wait % 1'000'000'000LL);
            timeout = &ts;
        }
        // A null timeout waits for input alone. The mask is swapped in just for the wait, so a
        // signal blocked elsewhere but let through here ends it with EINTR and the loop tests stop
        // again.
        const int r = ppoll(fds.data(), nfds_t(fds.size()), timeout, waitMask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            Log(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return 1;
        }
        now = MonoNs();
        const pollfd pfd = fds[0];
        for (size_t i = 0; i < FSources.size(); ++i) {
            const size_t end = i + 1 < firsts.size() ? firsts[i + 1] : fds.size();
            if (r > 0)
                FSources[i]->HandlePoll(fds.data() + firsts[i], end - firsts[i], now);
            FSources[i]->OnTime(now);
        }
        // Reading comes before the silence test: fresh bytes renew FLastRxNs, so a frame whose
        // rest has just arrived is not flushed as broken.
        if (r > 0 && (pfd.revents & POLLIN))
            Receive(now);
        if (FFramer.Pending() > 0 && now - FLastRxNs > silenceNs)
            HandleFrames(FFramer.Flush(), now);
        if (r > 0 && (pfd.revents & POLLHUP) && !(pfd.revents & POLLIN)) {
            // Cannot happen while we hold the slave end; do not spin if it does.
            struct timespec pause
            {
                0, 10'000'000
            };
            nanosleep(&pause, nullptr);
        }
    }
    return 0;
}
