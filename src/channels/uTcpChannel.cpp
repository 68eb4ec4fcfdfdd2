#include "uTcpChannel.h"

#include "uAppValues.h"
#include "uProFun.h"
#include "uPublic.h"
#include "uRichEditCtrl.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// Reads are taken in pieces: a flood never lands in memory at once.
constexpr qint64 cReadPiece = 4096;
constexpr qint64 cSocketBuffer = 64 * 1024;

} // namespace

TTcpChannel::TTcpChannel(TAppValues &values, TRichEditCtrl *log, QObject *parent)
    : QObject(parent), FValues(values), FLogCtrl(log), FSocket(new QTcpSocket(this))
{
    FSocket->setReadBufferSize(cSocketBuffer);
    FSilenceTimer.setSingleShot(true);
    FSilenceTimer.setInterval(100);
    FConnectTimer.setSingleShot(true);
    FConnectTimer.setInterval(10000);
    connect(&FSilenceTimer, &QTimer::timeout, this, &TTcpChannel::onSilence);
    connect(&FConnectTimer, &QTimer::timeout, this, &TTcpChannel::onConnectTimeout);
    FHoldTimer.setSingleShot(true);
    connect(&FHoldTimer, &QTimer::timeout, this, &TTcpChannel::onHold);
    connect(FSocket, &QTcpSocket::connected, this, &TTcpChannel::onConnected);
    connect(FSocket, &QTcpSocket::disconnected, this, &TTcpChannel::onDisconnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TTcpChannel::onError);
    connect(FSocket, &QTcpSocket::readyRead, this, &TTcpChannel::onReadyRead);
}

TTcpChannel::~TTcpChannel()
{
    FClosing = true; // no handling for a socket going down with us
    FSocket->disconnect(this);
    FSocket->abort();
    ReleaseWitness();
}

bool TTcpChannel::NormalizeIPv4(const QString &text, QString &dotted)
{
    if (!IsValidIp(text))
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    QStringList plain;
    bool allZero = true;
    for (const QString &p : parts) {
        int v = -1;
        if (!TryStrToInt(p, v) || v < 0 || v > 255)
            return false;
        allZero = allZero && v == 0;
        plain << QString::number(v);
    }
    if (allZero)
        return false; // the platform would connect to the local host
    dotted = plain.join(QLatin1Char('.'));
    return true;
}

int TTcpChannel::WinSockError(QAbstractSocket::SocketError error, const QString &errorText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return seRefused;
    case QAbstractSocket::HostNotFoundError:
        return seHostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return seTimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return errorText.contains(QLatin1String("reset"), Qt::CaseInsensitive) ? seConnReset : 0;
    default:
        break;
    }
    if (errorText.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
        return seNetUnreachable;
    if (errorText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
        return seHostUnreachable;
    if (errorText.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return seTimedOut;
    if (errorText.contains(QLatin1String("refused"), Qt::CaseInsensitive))
        return seRefused;
    if (errorText.contains(QLatin1String("reset"), Qt::CaseInsensitive))
        return seConnReset;
    // Anything else keeps the platform's own number, above the Windows range.
    return 20000 + int(error);
}

int TTcpChannel::NetDevIdFromText(const QString &text)
{
    int v = 0;
    // 0 is broadcast (writes carried out, never answered), 254/255 are not
    // slave addresses, and 256 would wrap to 0 on the wire.
    if (!TryStrToInt(text.trimmed(), v) || v < 1 || v > 253)
        return 0;
    return v;
}

bool TTcpChannel::IsOpen() const
{
    return FSocket->state() == QAbstractSocket::ConnectedState;
}

bool TTcpChannel::IsConnecting() const
{
    const auto s = FSocket->state();
    return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
}

QString TTcpChannel::PeerAddress() const
{
    return FSocket->peerAddress().toString();
}

bool TTcpChannel::OpenTcpChannel(const QString &host)
{
    QString dotted;
    if (host.isEmpty() || !NormalizeIPv4(host.trimmed(), dotted)) {
        if (FLogCtrl && !host.isEmpty())
            FLogCtrl->AddWarn(QStringLiteral("错误:%d"), {int(seHostNotFound)});
        return false;
    }
    // An attempt to the same place keeps running to its own end: restarting
    // it (as every refresh tick would) restarts its limit, so a host that
    // never answers would never be reported.
    if (IsConnecting() && FTarget == dotted && FTargetPort == FValues.NETPort) {
        DelayMs(FOpenWaitMs);
        return true;
    }
    // A second connect on a connecting socket is an error of the platform's.
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        Close();
    FCutter.Reset();
    FLastError = 0;
    FTarget = dotted;
    FTargetPort = FValues.NETPort;
    FSocket->connectToHost(QHostAddress(dotted), FValues.NETPort);
    FConnectTimer.start();
    DelayMs(FOpenWaitMs);
    return true;
}

void TTcpChannel::ReleaseWitness()
{
    if (FWitness >= 0)
        ::close(FWitness);
    FWitness = -1;
}

bool TTcpChannel::WasReset() const
{
    tcp_info info{};
    socklen_t len = sizeof info;
    // After a reset the connection is closed outright; after the peer's
    // orderly close it waits for our side (CLOSE_WAIT).
    return FWitness >= 0 &&
           ::getsockopt(FWitness, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
           info.tcpi_state == TCP_CLOSE;
}

void TTcpChannel::Close()
{
    ReleaseWitness();
    FConnectTimer.stop();
    FSilenceTimer.stop();
    FHoldTimer.stop();
    FClosing = true;
    FSocket->abort();
    FClosing = false;
    FCutter.Reset();
    Q_EMIT OnDisconnected();
}

void TTcpChannel::onConnected()
{
    FConnectTimer.stop();
    FCutter.Reset();
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The platform reports a peer's reset as an orderly close and drops its
    // descriptor before saying so; a second descriptor on the same socket
    // lets us tell the two apart.
    ReleaseWitness();
    FWitness = ::fcntl(int(FSocket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (FLogCtrl)
        FLogCtrl->AddLine(QStringLiteral("已连接:%s"), {FSocket->peerAddress().toString()}, ltHint,
                          QString(), haUnknow);
    Q_EMIT OnConnected();
}

void TTcpChannel::onDisconnected()
{
    if (FClosing)
        return;
    ReleaseWitness();
    FConnectTimer.stop();
    FSilenceTimer.stop();
    FHoldTimer.stop();
    FCutter.Reset();
    Q_EMIT OnDisconnected();
}

void TTcpChannel::Fail(int code)
{
    FLastError = code;
    Close();
    if (FLogCtrl)
        FLogCtrl->AddWarn(QStringLiteral("错误:%d"), {code});
}

void TTcpChannel::onError(QAbstractSocket::SocketError error)
{
    if (FClosing)
        return;
    int code = WinSockError(error, FSocket->errorString());
    if (code == 0 && WasReset())
        code = seConnReset;
    if (code == 0) {
        // The peer closed: the disconnected event follows (or has come).
        if (FSocket->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
        return;
    }
    Fail(code);
}

void TTcpChannel::onConnectTimeout()
{
    if (IsConnecting())
        Fail(seTimedOut);
}

bool TTcpChannel::Write(const QByteArray &frame)
{
    // Out now, not on the next pass of the event loop: the answer's wait starts here.
    const bool written =
        IsOpen() && FSocket->write(frame) == frame.size() && (FSocket->flush(), true);
    FSentAt.start();
    if (!FLogCtrl)
        return written;
    if (!written) {
        FLogCtrl->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    FLogCtrl->AddTx(BytesToHexLog(frame), haUnknow);
    return true;
}

void TTcpChannel::SendFrame(const QByteArray &body)
{
    // What came before this request cannot be its answer.
    FHoldTimer.stop();
    FCutter.Expect(body);
    LogDropped();
    Write(AppendCrc(body));
}

bool TTcpChannel::SendRaw(const QByteArray &frame)
{
    FHoldTimer.stop();
    FCutter.Expect(frame);
    LogDropped();
    return Write(frame);
}

void TTcpChannel::onReadyRead()
{
    while (FSocket->bytesAvailable() > 0) {
        const QByteArray frame = FCutter.Feed(FSocket->read(cReadPiece));
        if (frame.isEmpty())
            continue;
        // Whatever is waiting besides the answer was sent before the next
        // request goes out: it cannot answer that one.
        while (FSocket->bytesAvailable() > 0)
            FCutter.Discard(FSocket->read(cReadPiece));
        FSilenceTimer.stop();
        FHoldTimer.stop();
        LogDropped();
        NoteAnswerTime();
        Deliver(frame); // may send the next request, or close
        return;
    }
    LogDropped();
    if (FCutter.Holding() && !FHoldTimer.isActive())
        FHoldTimer.start(HoldMs());
    if (FCutter.Pending() > 0)
        FSilenceTimer.start();
    else
        FSilenceTimer.stop();
}

void TTcpChannel::onSilence()
{
    const QByteArray frame = FCutter.Flush();
    LogDropped();
    if (!frame.isEmpty())
        Deliver(frame);
}

int TTcpChannel::HoldMs() const
{
    int slowest = 0;
    for (int ms : FAnswerMs)
        slowest = qMax(slowest, ms);
    // A peer known to repeat gets the wait a slow answer could need; one
    // that never did costs an answer like an earlier one only a moment.
    if (FCutter.Repeating())
        return qBound(cRepeaterHoldMs, 4 * slowest, cMaxHoldMs);
    return qBound(cMinHoldMs, 2 * slowest + 2, cMaxHoldMs);
}

void TTcpChannel::onHold()
{
    // Nothing better came: the copy is the answer after all.
    const QByteArray frame = FCutter.TakeHeld();
    LogDropped();
    if (!frame.isEmpty())
        Deliver(frame);
}

void TTcpChannel::NoteAnswerTime()
{
    if (!FSentAt.isValid())
        return;
    FAnswerMs[FAnswerNext] = int(qMin<qint64>(FSentAt.elapsed(), cMaxHoldMs));
    FAnswerNext = (FAnswerNext + 1) % int(std::size(FAnswerMs));
}

void TTcpChannel::Deliver(const QByteArray &frame)
{
    if (FLogCtrl)
        FLogCtrl->AddRxOk(BytesToHexLog(frame), haUnknow);
    TrModbusRtuRcv rcv;
    if (ParseRtuResponse(frame, rcv))
        Q_EMIT OnRcvModbus(rcv);
}

void TTcpChannel::LogDropped()
{
    qint64 count = 0;
    const QByteArray shown = FCutter.TakeDropped(&count);
    if (count == 0)
        return;
    Q_EMIT OnRcvCorrupt(shown);
    if (!FLogCtrl)
        return;
    QString text = BytesToHexLog(shown);
    if (count > shown.size())
        text += QStringLiteral("... (%1 bytes)").arg(count);
    FLogCtrl->AddRxErr(text, haUnknow);
}
