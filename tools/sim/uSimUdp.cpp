/*
 * Answers UDP searches and AT orders for a simulated controller from a thread of its own. Start
 * opens a wildcard socket and, if an address is configured, a second one bound to it; Run polls
 * them and passes each datagram to Handle, which replies or stays silent. Stop raises the flag,
 * joins the thread and only then closes the sockets. Options are read and the name changed on that
 * thread after Start, and the log callback is called from it too.
 */
#include "uSimUdp.h"

#include <QCommandLineParser>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns a bound descriptor that the caller must close, or -1 with the error set. An empty ip
// binds to every local address.
int OpenUdp(const QString &ip, quint16 port, QString &error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    // Address reuse lets the wildcard and the own-address socket share a port. The packet info
    // option makes the kernel report the local address of a datagram, which Run reads from the
    // control data.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!ip.isEmpty() && ::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr) != 1) {
        error = QStringLiteral("bad address %1").arg(ip);
        ::close(fd);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        error = QStringLiteral("cannot bind %1:%2: %3")
                    .arg(ip.isEmpty() ? QStringLiteral("0.0.0.0") : ip)
                    .arg(port)
                    .arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Quotes in the CSV manner: an empty field, or one with a comma, quote, space or control
// character, is wrapped and inner quotes are doubled. Thus Pump "A" becomes "Pump ""A""", and a
// comma in a name does not split the field.
QString Quoted(const QString &field)
{
    bool quote = field.isEmpty();
    for (QChar c : field) {
        if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"'))
            quote = true;
    }
    if (!quote)
        return field;
    QString q = field;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString IpText(in_addr a)
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace

TSimUdpResponder::TSimUdpResponder(const TOptions &options,
                                   std::function<void(const QString &)> log)
    : FOpt(options), FLog(std::move(log))
{
}

// Stopping here is required: destroying a std::thread that is still joinable ends the program.
TSimUdpResponder::~TSimUdpResponder()
{
    Stop();
}

QString TSimUdpResponder::SearchReply(const QString &ip, const QString &mac, const QString &name,
                                      int address)
{
    return QStringLiteral("%1,%2,%3,%4\r\n").arg(ip, mac, Quoted(name)).arg(address);
}

// The order must begin with the three characters AT+, which the caller has checked. The name is
// both input and output: a NAME order changes it in place, so later searches and queries report
// the new one.
QString TSimUdpResponder::AtReply(const QString &order, const QString &ip, const QString &mac,
                                  QString &name, int address)
{
    QString line = order;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QString cmd = line.mid(3); // after "AT+"
    // Splits at the first equals sign, so NAME=a=b sets the name to a=b. The word is compared in
    // upper case; the value keeps its case.
    const int eq = cmd.indexOf(QLatin1Char('='));
    const QString word = (eq < 0 ? cmd : cmd.left(eq)).toUpper();
    const QString value = eq < 0 ? QString() : cmd.mid(eq + 1);
    QString result;
    if (eq < 0) {
        if (word == QLatin1String("VER"))
            result = QStringLiteral("+OK=") + QStringLiteral(QELIO_VERSION);
        else if (word == QLatin1String("MAC"))
            result = QStringLiteral("+OK=") + mac;
        else if (word == QLatin1String("NAME"))
            result = QStringLiteral("+OK=") + Quoted(name);
        else if (word == QLatin1String("ADDR"))
            result = QStringLiteral("+OK=%1").arg(address);
        else if (word == QLatin1String("WANN"))
            result = QStringLiteral("+OK=STATIC,%1,255.255.255.0,0.0.0.0").arg(ip);
        else if (word == QLatin1String("Z"))
            result = QStringLiteral("+OK");
    } else if (word == QLatin1String("NAME") && !value.isEmpty()) {
        // Longer names are cut to 20 characters and still answered with +OK.
        name = value.left(20);
        result = QStringLiteral("+OK");
    }
    // An empty result means that no branch matched: an unknown word, a value given to a word that
    // takes none, or NAME= with nothing after it.
    if (result.isEmpty())
        result = QStringLiteral("+ERR=-2");
    // The echo of the order line, then the answer on a line of its own.
    return order + QStringLiteral("\r\n\r\n") + result + QStringLiteral("\r\n");
}

// Either everything asked for is running or nothing is left open: if the second socket fails, the
// first is closed again. The stop flag is cleared before the thread starts, or Run could leave at
// once.
bool TSimUdpResponder::Start(QString &error)
{
    FWild = OpenUdp(QString(), FOpt.Port, error);
    if (FWild < 0)
        return false;
    if (!FOpt.BindIp.isEmpty()) {
        FOwn = OpenUdp(FOpt.BindIp, FOpt.Port, error);
        if (FOwn < 0) {
            ::close(FWild);
            FWild = -1;
            return false;
        }
    }
    FStop = false;
    FThread = std::thread([this] { Run(); });
    return true;
}

// The join must precede the closes, because Run still polls these descriptors. An idle thread
// notices the flag within about 200 ms. The tests and the reset to -1 let the destructor call this
// after an earlier Stop or a failed Start.
void TSimUdpResponder::Stop()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FWild >= 0)
        ::close(FWild);
    if (FOwn >= 0)
        ::close(FOwn);
    FWild = FOwn = -1;
}

// The poll timeout bounds how long a stop request goes unnoticed. Timeouts and interrupted polls
// both just return to the flag test.
void TSimUdpResponder::Run()
{
    static char buf[65536];
    while (!FStop) {
        pollfd fds[2] = {{FWild, POLLIN, 0}, {FOwn, POLLIN, 0}};
        // Without an own socket only the first entry is polled; the second keeps a negative
        // descriptor and is skipped below.
        const int n = ::poll(fds, FOwn >= 0 ? 2 : 1, 200);
        if (n <= 0)
            continue;
        for (const pollfd &p : fds) {
            if (p.fd < 0 || !(p.revents & POLLIN))
                continue;
            sockaddr_in peer{};
            iovec iov{buf, sizeof buf};
            // The control buffer is read through cmsghdr pointers, so it needs their alignment.
            alignas(cmsghdr) char control[256];
            msghdr msg{};
            msg.msg_name = &peer;
            msg.msg_namelen = sizeof peer;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // Poll can report a datagram that is then discarded, for example for a bad checksum. A
            // blocking read would then hold up the thread and with it Stop.
            const ssize_t r = ::recvmsg(p.fd, &msg, MSG_DONTWAIT);
            if (r < 0)
                continue;
            unsigned local = 0;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    // Copied because the data of a control message need not be aligned for the
                    // structure.
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    // This is the local address of the packet, not the destination in its header,
                    // so a broadcast search still yields an address that can be put into the
                    // reply. It stays in network byte order, as IpText expects.
                    local = info.ipi_spec_dst.s_addr;
                }
            }
            Handle(p.fd, buf, int(r), &peer, local);
        }
    }
}

// Text that is neither the search word nor an accepted order gets no reply. Line ends are stripped
// before comparing, so the sender may leave them out. A configured address takes precedence over
// the one the datagram came in on.
void TSimUdpResponder::Handle(int fd, const char *data, int size, const void *peerAddr,
                              unsigned local)
{
    const auto *peer = static_cast<const sockaddr_in *>(peerAddr);
    const QString text = QString::fromLatin1(data, size);
    const QString from = QStringLiteral("%1:%2").arg(IpText(peer->sin_addr)).arg(ntohs(peer->sin_port));
    const QString ip = FOpt.BindIp.isEmpty() ? IpText(in_addr{local}) : FOpt.BindIp;
    QString reply;
    QString trimmed = text;
    while (trimmed.endsWith(QLatin1Char('\n')) || trimmed.endsWith(QLatin1Char('\r')))
        trimmed.chop(1);
    if (trimmed == FOpt.SearchWord) {
        reply = SearchReply(ip, FOpt.Mac, FOpt.Name, FOpt.Address);
        FLog(QStringLiteral("udp search from %1").arg(from));
    } else if (trimmed.startsWith(QLatin1String("AT+")) && fd == (FOwn >= 0 ? FOwn : FWild)) {
        // Orders are unicast to our own address; one sent to the wildcard
        // socket of a shared namespace is for another controller.
        reply = AtReply(trimmed, ip, FOpt.Mac, FOpt.Name, FOpt.Address);
        FLog(QStringLiteral("udp %1 from %2").arg(trimmed, from));
    } else {
        return;
    }
    // Latin-1 in both directions maps bytes one to one, so a name set by an order returns with the
    // same bytes.
    const QByteArray out = reply.toLatin1();
    // A search that came in on the wildcard socket is still answered from the own socket, so the
    // sender sees the configured address as the source.
    const int sendFd = FOwn >= 0 ? FOwn : FWild;
    ::sendto(sendFd, out.constData(), size_t(out.size()), 0,
             static_cast<const sockaddr *>(peerAddr), sizeof(sockaddr_in));
}

// The parser has no options with an optional value, so --udp HOST is rewritten as --udp --udp-ip
// HOST. A following word that starts with a dash is left as an option. Index 0 is the program name
// and is not examined.
QStringList SimUdpArguments(const QStringList &args)
{
    QStringList out;
    for (int i = 0; i < args.size(); ++i) {
        out << args.at(i);
        if (i > 0 && args.at(i) == QLatin1String("--udp") && i + 1 < args.size() &&
            !args.at(i + 1).startsWith(QLatin1Char('-')))
            out << QStringLiteral("--udp-ip") << args.at(++i);
    }
    return out;
}

// Returns a running responder, or null with the error set. The log is kept by the responder and
// also called here, so it must cope with calls from two threads.
std::unique_ptr<TSimUdpResponder> StartSimUdp(const QCommandLineParser &p, int address,
                                              const QString &name, QString &error,
                                              std::function<void(const QString &)> log)
{
    TSimUdpResponder::TOptions o;
    o.BindIp = p.value(QStringLiteral("udp-ip"));
    bool ok = false;
    const int port = p.value(QStringLiteral("udp-port")).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        error = QStringLiteral("--udp-port wants 1..65535");
        return nullptr;
    }
    o.Port = quint16(port);
    o.SearchWord = p.value(QStringLiteral("search-word"));
    o.Name = name;
    o.Address = address;
    o.Mac = p.value(QStringLiteral("mac"));
    if (o.Mac.isEmpty()) {
        // Locally administered, from the address and the bound IP.
        in_addr a{};
        ::inet_pton(AF_INET, o.BindIp.toLatin1().constData(), &a);
        // The prefix, eight digits of the bound IP and two of the controller address make twelve
        // hex digits, or six bytes. Address 17 ends in 11. Without a bound IP the middle stays
        // zero, so controllers differ only in the last byte.
        o.Mac = QStringLiteral("02%1%2")
                    .arg(ntohl(a.s_addr), 8, 16, QLatin1Char('0'))
                    .arg(address & 0xFF, 2, 16, QLatin1Char('0'))
                    .toUpper();
    }
    auto r = std::make_unique<TSimUdpResponder>(o, log);
    if (!r->Start(error))
        return nullptr;
    log(QStringLiteral("udp %1:%2")
            .arg(o.BindIp.isEmpty() ? QStringLiteral("0.0.0.0") : o.BindIp)
            .arg(o.Port));
    return r;
}
