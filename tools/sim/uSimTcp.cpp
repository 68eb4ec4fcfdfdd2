/*
 * Carries RTU frames over one TCP connection, driven by an outside poll loop. Received bytes go
 * through the framer to the responder; its answer is planned as timed chunks, queued in FOut and
 * sent when due. The loop adds the descriptors, hands the results to HandlePoll, and calls OnTime
 * by the time NextDeadlineNs names, since both the silence that ends a frame and delayed chunks
 * depend on it. FBlocked switches the wait from the clock to socket writability.
 */
#include "uSimTcp.h"

#include "uModbusRtu.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString Errno()
{
    return QString::fromLocal8Bit(strerror(errno));
}

void NonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

QString PeerText(const sockaddr_in &a)
{
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(ip)).arg(ntohs(a.sin_port));
}

} // namespace

// Responder and transmitter are held by reference and must outlive the server. The baud rate sets
// just the silence that ends a frame here.
TSimTcpServer::TSimTcpServer(TSimResponder &slave, TSimTransmitter &tx, int baud,
                             std::function<void(const QString &)> log)
    : FSlave(slave), FTx(tx), FBaud(baud), FLog(std::move(log))
{}

TSimTcpServer::~TSimTcpServer()
{
    if (FClient >= 0)
        ::close(FClient);
    if (FListen >= 0)
        ::close(FListen);
}

void TSimTcpServer::Log(const QString &line) const
{
    if (FLog)
        FLog(line);
}

// On failure the error text is filled in, and a socket already opened stays in FListen for the
// destructor to close.
bool TSimTcpServer::Listen(const QString &bindIp, quint16 port, QString &error)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, bindIp.toLatin1().constData(), &a.sin_addr) != 1) {
        error = QStringLiteral("--bind wants a dotted IPv4 address");
        return false;
    }
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (FListen < 0 || setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(FListen, 4) != 0) {
        error = QStringLiteral("cannot listen on %1:%2: %3").arg(bindIp).arg(port).arg(Errno());
        return false;
    }
    // A client may vanish between poll and accept; a blocking accept would then halt the whole
    // loop.
    NonBlocking(FListen);
    socklen_t len = sizeof a;
    // Asks for the real port, since port 0 lets the system choose one.
    getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
    FPort = ntohs(a.sin_port);
    FBindIp = bindIp;
    return true;
}

// HandlePoll relies on this order: listener first, client second. POLLOUT is requested only while
// blocked, because an idle socket is nearly always writable and poll would return at once.
void TSimTcpServer::AddPollFds(std::vector<pollfd> &fds)
{
    fds.push_back(pollfd{FListen, POLLIN, 0});
    if (FClient >= 0)
        fds.push_back(pollfd{FClient, short(POLLIN | (FBlocked ? POLLOUT : 0)), 0});
}

// Becoming writable just clears the flag; the queued rest goes out at the next Transmit, reached
// through OnTime or HandleFrames.
void TSimTcpServer::HandlePoll(const pollfd *fds, size_t count, qint64 nowNs)
{
    const bool clientReady = count > 1 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
    const bool clientWritable = count > 1 && (fds[1].revents & POLLOUT);
    // The client's hang-up before a new connection: a client that reconnects
    // right after a reset is served, not turned away by its own old socket.
    if (clientWritable)
        FBlocked = false;
    if (clientReady)
        Receive(nowNs);
    if (count > 0 && (fds[0].revents & POLLIN))
        Accept(nowNs);
}

// Returns -1 when there is nothing to wait for. A blocked queue sets no deadline, as POLLOUT will
// wake the loop. The extra nanosecond matches the strict comparison in OnTime: waking exactly at
// the limit would flush nothing.
qint64 TSimTcpServer::NextDeadlineNs() const
{
    qint64 t = -1;
    if (!FOut.empty() && !FBlocked)
        t = FOut.front().DueNs;
    if (FFramer.Pending() > 0) {
        const qint64 flush = FLastRxNs + TSimTransmitter::SilenceNs(FBaud) + 1;
        t = t < 0 ? flush : qMin(t, flush);
    }
    return t;
}

void TSimTcpServer::OnTime(qint64 nowNs)
{
    if (FClient < 0)
        return;
    // At 9600 baud the silence is 3,645,831 ns, about 3.6 ms; from then on the pending bytes count
    // as ended and are flushed.
    if (FFramer.Pending() > 0 && nowNs - FLastRxNs > TSimTransmitter::SilenceNs(FBaud))
        HandleFrames(FFramer.Flush(), nowNs);
    Transmit(nowNs);
}

void TSimTcpServer::Accept(qint64 nowNs)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(FListen, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The old client's close or reset may have arrived since the poll.
    if (FClient >= 0)
        Receive(nowNs);
    if (FClient >= 0) {
        Log(QStringLiteral("tcp: %1 refused, one client at a time").arg(PeerText(peer)));
        ::close(fd);
        return;
    }
    // On Linux an accepted socket does not inherit the listener's non-blocking mode. Receive reads
    // until EAGAIN and would hang without it.
    NonBlocking(fd);
    const int one = 1;
    // Without this the system may merge small writes, which would hide planned splits and pacing
    // from the client.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FClient = fd;
    FBlocked = false;
    Log(QStringLiteral("tcp: client %1").arg(PeerText(peer)));
}

// Clears the queue, the blocked flag and the framer, so the next client gets no answers or half
// frames from this one. The results of Flush and TakeDropped are thrown away on purpose.
void TSimTcpServer::DropClient(const QString &why)
{
    if (FClient < 0)
        return;
    ::close(FClient);
    FClient = -1;
    FOut.clear();
    FBlocked = false;
    FFramer.Flush();
    FFramer.TakeDropped();
    Log(QStringLiteral("tcp: client gone (%1)").arg(why));
}

// Drains the socket before cutting frames, and stamps the arrival time from which the silence is
// measured. May end with FClient at -1, which Accept checks afterwards.
void TSimTcpServer::Receive(qint64 nowNs)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(FClient, buf, sizeof buf, 0);
        if (n > 0) {
            FFramer.Feed(QByteArray(buf, int(n)));
            FLastRxNs = nowNs;
            continue;
        }
        if (n == 0) {
            DropClient(QStringLiteral("closed"));
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            DropClient(Errno());
            return;
        }
        break;
    }
    HandleFrames(FFramer.TakeFrames(), nowNs);
}

void TSimTcpServer::HandleFrames(const QList<QByteArray> &frames, qint64 nowNs)
{
    const int dropped = FFramer.TakeDropped();
    if (dropped > 0)
        Log(QStringLiteral("tcp: dropped %1 stray bytes").arg(dropped));
    for (const QByteArray &frame : frames) {
        if (FVerbose)
            Log(QStringLiteral("tcp rx %1").arg(BytesToHexLog(frame).trimmed()));
        const QByteArray answer = FSlave.HandleRequest(frame);
        if (answer.isEmpty())
            continue;
        const QList<TSimChunk> chunks = FTx.Plan(int(frame.size()), answer);
        if (!FTx.LastNote().isEmpty())
            Log(FTx.LastNote());
        if (FVerbose)
            Log(QStringLiteral("tcp tx %1").arg(BytesToHexLog(answer).trimmed()));
        // A new answer starts after the last queued chunk, keeping due times in order so that
        // Transmit need look only at the front. With now at 10 ms, the last chunk due at 14 and an
        // offset of 2, it is due at 16.
        const qint64 base = FOut.empty() ? nowNs : qMax(nowNs, FOut.back().DueNs);
        for (const TSimChunk &c : chunks)
            FOut.push_back(TPending{base + c.AtNs, c.Bytes});
    }
    Transmit(nowNs);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a fatal SIGPIPE.
// DropClient empties the queue, so p must not be used after it.
void TSimTcpServer::Transmit(qint64 nowNs)
{
    while (FClient >= 0 && !FBlocked && !FOut.empty() && FOut.front().DueNs <= nowNs) {
        TPending &p = FOut.front();
        const ssize_t n = ::send(FClient, p.Bytes.constData(), size_t(p.Bytes.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                FBlocked = true;
                return;
            }
            DropClient(Errno());
            return;
        }
        // Keeps the unsent rest at the front: if 200,000 of 1,048,576 flood bytes are taken,
        // 848,576 wait for POLLOUT.
        if (n < p.Bytes.size()) {
            p.Bytes.remove(0, int(n));
            FBlocked = true;
            return;
        }
        FOut.pop_front();
    }
}
