/*
 * Runs many simulated controllers behind Modbus TCP-socket servers, with one epoll descriptor
 * standing for all their sockets in the outer poll loop. Start builds each member as a chain:
 * server, fault responder, slave, registers. When epoll reports a socket, HandlePoll finds the
 * member from the event data and lets its server work; OnTime does the same for elapsed deadlines.
 * After either, Sync brings the epoll registrations in line with what the server wants polled, and
 * NoteActive records whether it has a deadline. FActive must name only members that have a server,
 * because NextDeadlineNs uses it without a check.
 */
#include "uSimFleet.h"

#include "uModbusRtu.h"
#include "uSimRegisters.h"
#include "uSimResponder.h"
#include "uSimSlave.h"
#include "uSimTcp.h"
#include "uSimTransmit.h"

#include <QJsonArray>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

// SetFault casts a position in its name table to this type, so both must keep the same order.
enum TSimFleetFault { sfNone, sfDrop, sfBadCrc, sfGarbage, sfRefuseWrites };

// Plays one member's fault around its slave.
class TSimFaultResponder : public TSimResponder
{
public:
    TSimFaultResponder(TSimSlave &slave, std::mt19937 &rng) : FSlave(slave), FRng(rng) {}

    TSimFleetFault Fault = sfNone;

    QByteArray HandleRequest(const QByteArray &frame) override
    {
        // Dropped requests do not reach the slave, so a dropped write changes no register. The
        // same holds for a refused write, but bad CRC and garbage spoil the answer after the slave
        // has acted on the request.
        if (Fault == sfDrop)
            return {};
        if (Fault == sfRefuseWrites && IsWriteToUs(frame))
            return SimExceptionFrame(quint8(frame[0]), quint8(frame[1]),
                                     TSimSlave::exDeviceFailure);
        QByteArray answer = FSlave.HandleRequest(frame);
        if (answer.size() < 2)
            return answer;
        if (Fault == sfBadCrc) {
            // Inverting one CRC byte changes it whatever its value was, so a correct CRC becomes a
            // wrong one.
            answer[answer.size() - 1] = char(~quint8(answer[answer.size() - 1]));
        } else if (Fault == sfGarbage) {
            std::uniform_int_distribution<int> byte(0, 255);
            // Only the contents are replaced; the answer keeps its length.
            for (char &c : answer)
                c = char(byte(FRng));
        }
        return answer;
    }

private:
    // Needs address, function code and two CRC bytes, hence the minimum of 4. The CRC comes low
    // byte first: trailing bytes 34 12 are read as 0x1234. A damaged frame or one for another
    // address goes on to the slave instead of being refused here.
    bool IsWriteToUs(const QByteArray &f) const
    {
        if (f.size() < 4 || CRCCheck(f, int(f.size()) - 2) !=
                                (quint8(f[f.size() - 2]) | (quint8(f[f.size() - 1]) << 8)))
            return false;
        const quint8 fc = quint8(f[1]);
        // The Modbus codes for writing one coil, one register, several coils and several
        // registers.
        return FSlave.Serves(quint8(f[0])) && (fc == 0x05 || fc == 0x06 || fc == 0x0F || fc == 0x10);
    }

    TSimSlave &FSlave;
    std::mt19937 &FRng;
};

// The order of the fields matters: each object refers to ones declared above it, and destruction
// runs in reverse, so the server goes first and the registers last.
struct TSimFleet::TMember
{
    std::unique_ptr<TSimRegisters> Regs;
    std::unique_ptr<TSimSlave> Slave;
    std::unique_ptr<TSimFaultResponder> Responder;
    std::unique_ptr<TSimTransmitter> Tx;
    std::unique_ptr<TSimTcpServer> Server; // null while not listening
    QString Ip;
    quint16 Port = 0;
    // What Sync last asked epoll to watch for this member, kept to work out the next difference.
    std::vector<pollfd> Registered;
};

namespace {

// Hang-up and error are not mapped because epoll reports them without being asked.
quint32 EpollEvents(short pollEvents)
{
    return ((pollEvents & POLLIN) ? EPOLLIN : 0u) | ((pollEvents & POLLOUT) ? EPOLLOUT : 0u);
}

short PollEvents(quint32 epollEvents)
{
    short e = 0;
    if (epollEvents & EPOLLIN)
        e |= POLLIN;
    if (epollEvents & EPOLLOUT)
        e |= POLLOUT;
    if (epollEvents & EPOLLHUP)
        e |= POLLHUP;
    if (epollEvents & EPOLLERR)
        e |= POLLERR;
    return e;
}

} // namespace

TSimFleet::TSimFleet(std::mt19937 &rng, std::function<void(const QString &)> log)
    : FRng(rng), FLog(std::move(log))
{}

TSimFleet::~TSimFleet()
{
    FMembers.clear(); // servers close their sockets
    if (FEpoll >= 0)
        ::close(FEpoll);
}

// Types must not be empty, since its size is the divisor below. When a member fails to listen,
// those started before it stay in FMembers until the fleet is destroyed.
bool TSimFleet::Start(const TSimFleetOptions &o, QString &error)
{
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) {
        error = QStringLiteral("epoll: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    FBaud = o.Baud;
    in_addr first{};
    if (inet_pton(AF_INET, o.FirstIp.toLatin1().constData(), &first) != 1) {
        error = QStringLiteral("--bind wants a dotted IPv4 address");
        return false;
    }
    // Stepping ports must stay within 16 bits: from port 65000, 536 members just fit, the last one
    // on 65535. When stepping addresses, the members share one port and this does not apply.
    if (!o.StepIp && (o.FirstPort == 0 || int(o.FirstPort) + o.Count - 1 > 65535)) {
        error = QStringLiteral("--fleet needs --tcp PORT with room for %1 ports above it").arg(o.Count);
        return false;
    }
    TSimTxOptions tx;
    tx.Baud = o.Baud;
    for (int i = 0; i < o.Count; ++i) {
        auto m = std::make_unique<TMember>();
        // Types are dealt out in turn: with two types, member 3 gets the second.
        const int type = o.Types.at(i % o.Types.size());
        m->Ip = o.FirstIp;
        if (o.StepIp) {
            in_addr a{htonl(ntohl(first.s_addr) + quint32(i))};
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a, text, sizeof text);
            m->Ip = QString::fromLatin1(text);
        }
        m->Port = o.StepIp ? o.FirstPort : quint16(o.FirstPort + i);
        m->Regs = std::make_unique<TSimRegisters>(type, quint8(o.Address),
                                                  QStringLiteral("IO-%1").arg(i));
        m->Regs->Store(4214, m->Port); // the port it reports serving on
        m->Slave = std::make_unique<TSimSlave>(*m->Regs, FRng);
        const QString tag = QStringLiteral("[%1:%2] ").arg(m->Ip).arg(m->Port);
        m->Slave->OnLog = [this, tag](const QString &line) {
            if (FLog)
                FLog(tag + line);
        };
        m->Responder = std::make_unique<TSimFaultResponder>(*m->Slave, FRng);
        m->Tx = std::make_unique<TSimTransmitter>(tx, FRng);
        // Must come before Listen, which finds the member by its index.
        FMembers.push_back(std::move(m));
        if (!Listen(i, error))
            return false;
    }
    return true;
}

// Gives the member a fresh server; used at start and when it comes up again. Registers, slave and
// fault outlive the server, so they keep their state across a down and up.
bool TSimFleet::Listen(int i, QString &error)
{
    TMember &m = *FMembers.at(size_t(i));
    const QString tag = QStringLiteral("[%1:%2] ").arg(m.Ip).arg(m.Port);
    m.Server = std::make_unique<TSimTcpServer>(*m.Responder, *m.Tx, FBaud,
                                                [this, tag](const QString &line) {
                                                    if (FLog)
                                                        FLog(tag + line);
                                                });
    if (!m.Server->Listen(m.Ip, m.Port, error)) {
        // A null server is what the other methods take as "not listening", so a failed one must
        // not remain.
        m.Server.reset();
        return false;
    }
    Sync(i);
    return true;
}

QString TSimFleet::Host(int i) const
{
    return FMembers.at(size_t(i))->Ip;
}

quint16 TSimFleet::Port(int i) const
{
    return FMembers.at(size_t(i))->Port;
}

int TSimFleet::Type(int i) const
{
    return FMembers.at(size_t(i))->Regs->Type();
}

TSimRegisters &TSimFleet::Registers(int i)
{
    return *FMembers.at(size_t(i))->Regs;
}

QJsonObject TSimFleet::FleetJson() const
{
    QJsonArray tcp;
    for (const auto &m : FMembers)
        tcp.append(QJsonObject{{QStringLiteral("host"), m->Ip},
                               {QStringLiteral("port"), int(m->Port)},
                               {QStringLiteral("address"), int(m->Regs->Address())},
                               {QStringLiteral("type"), m->Regs->Type()}});
    return QJsonObject{{QStringLiteral("tcp"), tcp}};
}

QString TSimFleet::SetListening(int i, bool on)
{
    TMember &m = *FMembers.at(size_t(i));
    // Already in the wanted state, which counts as success.
    if (on == bool(m.Server))
        return QString();
    if (!on) {
        // Unregister before the server closes its sockets: a closed descriptor number can be
        // reused, and a later removal could then hit another member's socket. FActive is cleared
        // in the same step because NextDeadlineNs would otherwise follow a null server.
        Unregister(i);
        m.Server.reset();
        FActive.erase(i);
        if (FLog)
            FLog(QStringLiteral("[%1:%2] down").arg(m.Ip).arg(m.Port));
        return QString();
    }
    QString error;
    if (!Listen(i, error))
        return error;
    if (FLog)
        FLog(QStringLiteral("[%1:%2] up").arg(m.Ip).arg(m.Port));
    return QString();
}

QString TSimFleet::SetFault(int i, const QString &fault)
{
    static const char *const names[] = {"none", "drop", "badcrc", "garbage", "refuse"};
    for (int f = 0; f < 5; ++f) {
        if (fault == QLatin1String(names[f])) {
            FMembers.at(size_t(i))->Responder->Fault = TSimFleetFault(f);
            return QString();
        }
    }
    return QStringLiteral("fault I none|drop|badcrc|garbage|refuse");
}

void TSimFleet::Unregister(int i)
{
    TMember &m = *FMembers.at(size_t(i));
    for (const pollfd &p : m.Registered)
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, p.fd, nullptr); // EBADF when the server closed it
    m.Registered.clear();
}

// Compares the descriptors the server wants now with those registered last time: missing ones are
// removed, new ones added, and changed event masks modified. Has to run after calls that may open
// or close connections or change what they wait for.
void TSimFleet::Sync(int i)
{
    TMember &m = *FMembers.at(size_t(i));
    std::vector<pollfd> want;
    if (m.Server)
        m.Server->AddPollFds(want);
    for (const pollfd &r : m.Registered) {
        bool kept = false;
        for (const pollfd &w : want)
            kept = kept || w.fd == r.fd;
        if (!kept)
            ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, r.fd, nullptr);
    }
    for (const pollfd &w : want) {
        epoll_event ev{};
        ev.events = EpollEvents(w.events);
        // Member index in the high half, descriptor in the low half: member 3 with descriptor 17
        // gives 0x0000000300000011. HandlePoll takes it apart the same way.
        ev.data.u64 = (quint64(quint32(i)) << 32) | quint32(w.fd);
        const pollfd *had = nullptr;
        for (const pollfd &r : m.Registered)
            if (r.fd == w.fd)
                had = &r;
        if (!had)
            ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, w.fd, &ev);
        else if (had->events != w.events)
            ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, w.fd, &ev);
    }
    m.Registered = want;
}

// Keeps FActive down to members with a pending deadline, so the time methods need not scan the
// whole fleet.
void TSimFleet::NoteActive(int i)
{
    TMember &m = *FMembers.at(size_t(i));
    if (m.Server && m.Server->NextDeadlineNs() >= 0)
        FActive.insert(i);
    else
        FActive.erase(i);
}

void TSimFleet::AddPollFds(std::vector<pollfd> &fds)
{
    // An epoll descriptor can itself be polled and turns readable when a registered socket has an
    // event, so the outer loop sees one entry however large the fleet.
    fds.push_back(pollfd{FEpoll, POLLIN, 0});
}

void TSimFleet::HandlePoll(const pollfd *fds, size_t count, qint64 nowNs)
{
    if (count == 0 || !(fds[0].revents & POLLIN))
        return;
    epoll_event events[256];
    int n = 0;
    do {
        // Zero timeout: the waiting is done by the outer poll, this only collects what is ready.
        n = ::epoll_wait(FEpoll, events, 256, 0);
        for (int e = 0; e < n; ++e) {
            const int i = int(events[e].data.u64 >> 32);
            const int fd = int(quint32(events[e].data.u64));
            if (i < 0 || i >= Count() || !FMembers[size_t(i)]->Server)
                continue;
            TMember &m = *FMembers[size_t(i)];
            // The server expects the list it builds itself, so it is rebuilt and only the reported
            // descriptor gets its revents. A member with two ready sockets is therefore called
            // twice.
            std::vector<pollfd> now;
            m.Server->AddPollFds(now);
            bool known = false;
            for (pollfd &p : now) {
                if (p.fd == fd) {
                    p.revents = PollEvents(events[e].events);
                    known = true;
                }
            }
            if (!known)
                continue; // closed since the event was queued
            m.Server->HandlePoll(now.data(), now.size(), nowNs);
            Sync(i);
            NoteActive(i);
        }
    } while (n == 256);
}

// The earliest deadline among active members, or -1 when there is none.
qint64 TSimFleet::NextDeadlineNs() const
{
    qint64 t = -1;
    for (int i : FActive) {
        const qint64 d = FMembers[size_t(i)]->Server->NextDeadlineNs();
        if (d >= 0 && (t < 0 || d < t))
            t = d;
    }
    return t;
}

void TSimFleet::OnTime(qint64 nowNs)
{
    // Works on a copy because NoteActive may erase from FActive during the loop.
    const std::vector<int> due(FActive.begin(), FActive.end());
    for (int i : due) {
        TMember &m = *FMembers[size_t(i)];
        if (!m.Server)
            continue;
        const qint64 d = m.Server->NextDeadlineNs();
        // Members whose deadline is still ahead keep their place in FActive for a later call.
        if (d < 0 || d > nowNs)
            continue;
        m.Server->OnTime(nowNs);
        Sync(i);
        NoteActive(i);
    }
}
