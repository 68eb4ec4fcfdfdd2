/*
 * Runs one non-blocking IPv4 UDP socket on behalf of a list of local-address bindings, and turns
 * datagrams into logged text and a read callback. F5Bindings builds the list and opens the socket;
 * a QSocketNotifier then calls ReadPending, which drains the socket, drops our own echoes, finds
 * the binding with FindBinding and hands the datagram to DoUDPRead. Sending runs from SearchDev or
 * SendStrTo through SendBufTo to SendToBinding, once per binding used. FFd is the shared state:
 * below zero means closed, and sends then do nothing. Bindings must exist before the socket is
 * opened, because Open may write the real port into them.
 */
#include "uUdpSvr.h"

#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uPortOwner.h"
#include "uProFun.h"

#include <QHash>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Enough for the largest IPv4 UDP payload (65,507 bytes).
constexpr int cRxBufSize = 65536;
// Datagrams taken per wake-up, so a flood cannot starve the event loop.
constexpr int cMaxReadsPerWake = 256;
// Room for a fleet answering at once (1,000 replies of ~1 KB true size).
constexpr int cRcvBufBytes = 4 * 1024 * 1024;

// Accepts dotted decimal text only; inet_pton does no name lookup, so a host name gives false.
bool ParseIPv4(const QString &text, in_addr &out)
{
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &out) == 1;
}

// The address is in network byte order, as the socket calls deliver it.
QString IPv4Text(const in_addr &a)
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace

TUdpSvr::TUdpSvr(const TAppValues &AValues, QObject *AOwner) : QObject(AOwner), FValues(AValues)
{
}

TUdpSvr::~TUdpSvr()
{
    Close();
}

// The server owns the control and the caller only borrows the pointer. A second call destroys the
// earlier control, so pointers to it must not be kept.
TRichEditCtrl *TUdpSvr::CreatLogCtrl(TLogSink *ARichEdit)
{
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, FValues);
    FLogCtrl->setHeadFilter(TsetHeadType::fromByte(46)); // type, data marker, origin, time
    FLogCtrl->setMsgFontSize(12);
    FLogCtrl->setWhois(QString());
    return FLogCtrl.get();
}

// Takes the addresses and their order from GetLocalIpList and looks up each interface index
// through Qt. An address Qt does not report gets index 0, which FindBinding accepts as matching
// whichever interface a datagram came in on.
QList<TUdpSvr::TLocalAddr> TUdpSvr::LocalAddrs()
{
    QStringList ips;
    GetLocalIpList(ips);
    QHash<QString, int> index;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                index.insert(e.ip().toString(), iface.index());
        }
    }
    QList<TLocalAddr> out;
    for (const QString &ip : ips)
        out.append({ip, index.value(ip, 0)});
    return out;
}

QString TUdpSvr::AsciiDecode(const QByteArray &AData)
{
    QString s(AData.size(), Qt::Uninitialized);
    QChar *d = s.data();
    for (char c : AData)
        *d++ = (uchar(c) > 127) ? QLatin1Char('?') : QLatin1Char(c);
    return s;
}

// Works on UTF-16 units, so a character stored as a surrogate pair is sent as two question marks.
QByteArray TUdpSvr::AsciiEncode(const QString &AText)
{
    QByteArray b(AText.size(), Qt::Uninitialized);
    char *d = b.data();
    for (QChar c : AText)
        *d++ = c.unicode() > 127 ? '?' : char(c.unicode());
    return b;
}

// ASize is the datagram's true size and is what the suffix shows. With 3000 bytes, the first 1024
// characters are kept and " (3000 bytes)" is appended.
QString TUdpSvr::LogText(const QString &AText, qsizetype ASize)
{
    if (ASize <= cMaxLogBytes && AText.size() <= cMaxLogBytes)
        return AText;
    return AText.left(cMaxLogBytes) + QStringLiteral(" (%1 bytes)").arg(ASize);
}

int TUdpSvr::WinSockError(int AErrno)
{
    switch (AErrno) {
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a separate case for it would be a
    // duplicate label.
    case EAGAIN:
        return 10035;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTONOSUPPORT:
        return 10043;
    case EOPNOTSUPP:
        return 10045;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EHOSTUNREACH:
        return 10065;
    // An errno without an entry here is shown with its own number.
    default:
        return AErrno;
    }
}

void TUdpSvr::LogLine(const QString &AMsg, TeLineType ALineType, THexAscType AHat,
                      const QString &AWhois)
{
    if (!FLogCtrl)
        return;
    // This compares enum positions, so the order of TeLineType matters: values after ltRxOther
    // lose their hex or ASCII mark.
    if (ALineType > ltRxOther)
        AHat = haUnknow;
    FLogCtrl->AddLine(AMsg, ALineType, AWhois, AHat);
}

bool TUdpSvr::F5Bindings(quint16 AiPort)
{
    // The comparison goes position by position, so the same addresses in another order count as a
    // change and cause a rebind.
    const QList<TLocalAddr> L = FLocalAddrs ? FLocalAddrs() : LocalAddrs();
    bool current = FBindings.size() == L.size();
    for (int i = 0; current && i < L.size(); ++i) {
        const TUdpBinding &b = FBindings.at(i);
        current = b.IP == L.at(i).IP && b.IfIndex == L.at(i).IfIndex && b.Port == AiPort;
    }
    // Unchanged bindings are enough only while the socket is open; after SetActive(false) the same
    // list is built and opened again.
    if (current && Active())
        return true;
    if (L.isEmpty())
        return true;

    // Our own socket has to go before the port query below, or the port could be found occupied by
    // this very process.
    Close();
    FBindings.clear();

    QString lines;
    for (const TLocalAddr &a : L)
        lines += a.IP + QStringLiteral("\r\n");
    if (FLogCtrl)
        FLogCtrl->AddHint(QStringLiteral("Local IP:\r\n%s\r\n"), {lines});

    // Port 0 lets the system choose, so there is no owner to look for. When the port is taken, the
    // list stays empty and the socket closed, and SetActive(true) fails until a later call
    // succeeds.
    if (AiPort != 0) {
        const int pid = GetPortOwnerPid(AiPort);
        if (pid > 0) {
            if (FLogCtrl)
                FLogCtrl->AddWarn(QStringLiteral("%s\r\nPort: %d\r\nProcess ID: %d\r\nPath: %s"),
                                  {GetResStr(resPortIsOccupied), AiPort, pid,
                                   GetProcessPathByPid(pid)});
            return false;
        }
    }

    for (int i = 0; i < L.size(); ++i) {
        TUdpBinding b;
        b.IP = L.at(i).IP;
        b.IfIndex = L.at(i).IfIndex;
        b.Port = AiPort;
        // Index equals the position in FBindings; a read handler can pass it back to SendBufTo to
        // answer through the same binding.
        b.Index = i;
        FBindings.append(b);
    }
    FPort = AiPort;
    return Open(AiPort);
}

// Closing keeps FBindings and FPort, so activating again reopens the same port without reading the
// interfaces anew.
bool TUdpSvr::SetActive(bool AbActive)
{
    if (!AbActive) {
        Close();
        return true;
    }
    if (Active())
        return true;
    return !FBindings.isEmpty() && Open(FPort);
}

bool TUdpSvr::Open(quint16 APort)
{
    Close();
    const QString whois = QStringLiteral("0.0.0.0:%1").arg(APort);
    // The error number arrives by value, so the close call below cannot overwrite it before it is
    // logged.
    auto fail = [&](int err) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("错误:%d"), {WinSockError(err)}, whois);
        return false;
    };
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        return fail(errno);
    const int one = 1;
    ::setsockopt(FFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(FFd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // Beyond the system's cap where we may (root); else as much as it allows.
    if (::setsockopt(FFd, SOL_SOCKET, SO_RCVBUFFORCE, &cRcvBufBytes, sizeof cRcvBufBytes) != 0)
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &cRcvBufBytes, sizeof cRcvBufBytes);
    // No SO_REUSEADDR: the port is ours alone while we hold it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(APort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return fail(errno);
    // With port 0 the real number is known only after bind. It is copied into the bindings, since
    // ReadPending compares their port to recognise our own echoes.
    if (APort == 0) {
        socklen_t len = sizeof a;
        if (::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
            for (TUdpBinding &b : FBindings)
                b.Port = ntohs(a.sin_port);
        }
    }
    FRxBuf.resize(cRxBufSize);
    FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read, this);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TUdpSvr::ReadPending);
    return true;
}

void TUdpSvr::Close()
{
    if (FNotifier) {
        // May run inside the notifier's own signal (a read handler that
        // rebinds): let it go once that has returned.
        FNotifier->setEnabled(false);
        FNotifier.release()->deleteLater();
    }
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

int TUdpSvr::FindBinding(int AIfIndex, quint32 ALocalAddr) const
{
    const QString local = IPv4Text(in_addr{ALocalAddr});
    int sameIf = -1;
    for (int i = 0; i < FBindings.size(); ++i) {
        const TUdpBinding &b = FBindings.at(i);
        const bool ifMatch = b.IfIndex == 0 || AIfIndex == 0 || b.IfIndex == AIfIndex;
        if (ifMatch && b.IP == local)
            return i;
        if (b.IfIndex != 0 && b.IfIndex == AIfIndex && sameIf < 0)
            sameIf = i;
    }
    return sameIf;
}

void TUdpSvr::ReadPending()
{
    // FFd is tested on every turn because the read handler may close the socket. Datagrams left
    // after the last turn wake the notifier again.
    for (int n = 0; n < cMaxReadsPerWake && FFd >= 0; ++n) {
        sockaddr_in peer{};
        iovec iov{FRxBuf.data(), size_t(FRxBuf.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + 64];
        msghdr msg{};
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t r = ::recvmsg(FFd, &msg, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN means the queue is empty, which is the normal end of the loop, so it is not
            // logged.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                DoOnUDPException(QString::fromLocal8Bit(::strerror(errno)));
            return;
        }
        int ifIndex = 0;
        quint32 local = 0;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                // Copied out rather than cast, as the control data need not be aligned for
                // in_pktinfo.
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                ifIndex = info.ipi_ifindex;
                // ipi_spec_dst is the local address that took the datagram. For a broadcast it is
                // therefore an address a binding can hold, not 255.255.255.255.
                local = info.ipi_spec_dst.s_addr;
            }
        }
        const QString peerIP = IPv4Text(peer.sin_addr);
        const quint16 peerPort = ntohs(peer.sin_port);
        bool own = false;
        // Both address and port must match, so another program on this machine sending from a
        // different port is still heard.
        for (const TUdpBinding &b : std::as_const(FBindings)) {
            if (b.IP == peerIP && b.Port == peerPort) {
                own = true;
                break;
            }
        }
        if (own) {
            ++FOwnEchoes;
            continue;
        }
        // A deep copy, because the next recvmsg reuses FRxBuf. A result of 0 is a valid empty
        // datagram and is passed on like others.
        const QByteArray data(FRxBuf.constData(), int(r));
        const int index = FindBinding(ifIndex, local);
        if (index < 0) {
            // An interface we hold no binding for: logged, but nothing to
            // hand a reply on to.
            TUdpBinding b;
            b.IP = IPv4Text(in_addr{local});
            b.Port = FBindings.isEmpty() ? FPort : FBindings.first().Port;
            b.IfIndex = ifIndex;
            b.Index = -1;
            b.PeerIP = peerIP;
            b.PeerPort = peerPort;
            LogReceived(data, b);
            continue;
        }
        // A copy keeps the sender out of the shared list and stays valid if the handler rebuilds
        // the bindings.
        TUdpBinding b = FBindings.at(index);
        b.PeerIP = peerIP;
        b.PeerPort = peerPort;
        DoUDPRead(data, b);
    }
}

void TUdpSvr::LogReceived(const QByteArray &AData, const TUdpBinding &ABinding)
{
    const QString text = AsciiDecode(AData);
    LogLine(LogText(text, AData.size()),
            text.startsWith(QStringLiteral("ERR")) ? ltRxErr : ltRxOk, haAsc,
            QStringLiteral("%1:%2 <- %3:%4")
                .arg(ABinding.IP)
                .arg(ABinding.Port)
                .arg(ABinding.PeerIP)
                .arg(ABinding.PeerPort));
}

void TUdpSvr::DoUDPRead(const QByteArray &AData, const TUdpBinding &ABinding)
{
    // Logged before the handler runs, so a reply sent from inside it appears after the datagram it
    // answers.
    LogReceived(AData, ABinding);
    if (FOnUDPRead)
        FOnUDPRead(AData, ABinding);
}

void TUdpSvr::DoOnUDPException(const QString &AText)
{
    LogLine(AText, ltWarn, haUnknow, QString());
}

void TUdpSvr::SearchDev(const QString &AsKey, quint16 AiPort)
{
    // The result is not needed here: if the port is occupied or the bind fails, the socket is
    // closed and the send below returns at once. Index -1 selects all bindings.
    F5Bindings(AiPort);
    SendStrTo(QString::fromLatin1(cBroadcast), AiPort, AsKey, -1);
}

void TUdpSvr::SendStrTo(const QString &AIP, quint16 APort, const QString &AsStr,
                        int AiBindingIndex)
{
    SendBufTo(AIP, APort, AsciiEncode(AsStr), AiBindingIndex);
}

void TUdpSvr::SendBufTo(const QString &AIP, quint16 APort, const QByteArray &ABuffer,
                        int AiBindingIndex)
{
    if (!Active())
        return;
    if (AiBindingIndex >= 0 && AiBindingIndex < FBindings.size()) {
        SendToBinding(FBindings.at(AiBindingIndex), AIP, ABuffer, APort);
        return;
    }
    const QList<TUdpBinding> all = FBindings; // a log sink may reenter
    for (const TUdpBinding &b : all)
        SendToBinding(b, AIP, ABuffer, APort);
}

void TUdpSvr::SendToBinding(const TUdpBinding &ABinding, const QString &AIP,
                            const QByteArray &ABuffer, quint16 APort)
{
    // Checked for each binding, since a log sink called during the previous send may have closed
    // the socket.
    if (FFd < 0)
        return;
    const QString whois =
        QStringLiteral("%1:%2 -> %3:%4").arg(ABinding.IP).arg(ABinding.Port).arg(AIP).arg(APort);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(APort);
    in_addr src{};
    // Unreadable text for either address is reported as 10039, and nothing is sent through this
    // binding.
    if (!ParseIPv4(AIP, dst.sin_addr) || !ParseIPv4(ABinding.IP, src)) {
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("错误:%d"), {WinSockError(EDESTADDRREQ)}, whois);
        return;
    }
    // iovec has no const form; sendmsg only reads the buffer.
    iovec iov{const_cast<char *>(ABuffer.constData()), size_t(ABuffer.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &dst;
    msg.msg_namelen = sizeof dst;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = ABinding.IfIndex; // out of this binding's link, routed or not
    info.ipi_spec_dst = src;             // from this binding's address
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ssize_t r;
    // A signal may interrupt the call before anything is sent. A datagram goes out whole or not at
    // all, so repeating it cannot duplicate a part.
    do {
        r = ::sendmsg(FFd, &msg, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("错误:%d"), {WinSockError(errno)}, whois);
        return;
    }
    // Reached only after a successful send, so a transmit line means the system accepted the
    // datagram, not that it arrived.
    LogLine(LogText(AsciiDecode(ABuffer), ABuffer.size()), ltTx, haAsc, whois);
}
