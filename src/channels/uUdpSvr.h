#pragma once

#include "uRichEditCtrl.h"
#include "uUdpBinding.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
struct TAppValues;

// The UDP endpoint of the network search: one binding per local IPv4
// address, all on the search port; broadcasts the search word through each,
// hands every received datagram on with the binding it came in on, and logs
// both ways.
//
// On Linux a socket bound to a unicast address never sees broadcasts, and a
// wildcard socket shares its port unless nobody asks to. So the bindings are
// served by one socket bound exclusively to 0.0.0.0 on the port: each send
// picks the binding's interface and source address per datagram (which also
// reaches links without the default route), each received datagram is matched
// to a binding by the interface and address it arrived on, and a second
// program asking for the port is refused instead of silently sharing replies.
class TUdpSvr : public QObject
{
    Q_OBJECT
public:
    struct TLocalAddr
    {
        QString IP;
        int IfIndex = 0;
    };
    using TLocalAddrSource = std::function<QList<TLocalAddr>()>;
    using TReadEvent = std::function<void(const QByteArray &AData, const TUdpBinding &ABinding)>;

    static constexpr const char *cBroadcast = "255.255.255.255";
    // Received or sent text beyond this many bytes is logged as its head and
    // the datagram's size.
    static constexpr int cMaxLogBytes = 1024;

    explicit TUdpSvr(const TAppValues &AValues, QObject *AOwner = nullptr);
    ~TUdpSvr() override;

    TRichEditCtrl *CreatLogCtrl(TLogSink *ARichEdit);
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }

    // Brings the bindings up to date for the current local addresses and the
    // port. False when the port is held by another process or binding failed.
    bool F5Bindings(quint16 AiPort);
    void SearchDev(const QString &AsKey, quint16 AiPort);
    void SendStrTo(const QString &AIP, quint16 APort, const QString &AsStr, int AiBindingIndex);
    // Through binding AiBindingIndex when it is a valid index, else through
    // every binding in order.
    void SendBufTo(const QString &AIP, quint16 APort, const QByteArray &ABuffer,
                   int AiBindingIndex);

    bool Active() const { return FFd >= 0; }
    // Opens or closes the socket over the current bindings; whether the
    // server is now in the state asked for.
    bool SetActive(bool AbActive);

    int BindingCount() const { return int(FBindings.size()); }
    QList<TUdpBinding> Bindings() const { return FBindings; }

    // The read event (one handler; a later one replaces it).
    void SetOnUDPRead(TReadEvent AEvent) { FOnUDPRead = std::move(AEvent); }
    // Where the local addresses come from (the interfaces unless replaced).
    void SetLocalAddrSource(TLocalAddrSource ASource) { FLocalAddrs = std::move(ASource); }

    // The interfaces' IPv4 addresses (loopback excluded) with their indexes.
    static QList<TLocalAddr> LocalAddrs();
    // One byte per character; a byte above 127 reads as '?', a character
    // outside ASCII is sent as '?'.
    static QString AsciiDecode(const QByteArray &AData);
    static QByteArray AsciiEncode(const QString &AText);
    // The text as logged for a datagram of ASize bytes.
    static QString LogText(const QString &AText, qsizetype ASize);
    // The number users know from Windows sockets for a socket errno.
    static int WinSockError(int AErrno);

    // Datagrams dropped because they were our own broadcasts coming back.
    quint64 OwnEchoesDropped() const { return FOwnEchoes; }

private:
    void LogLine(const QString &AMsg, TeLineType ALineType, THexAscType AHat,
                 const QString &AWhois);
    bool Open(quint16 APort);
    void Close();
    void ReadPending();
    void LogReceived(const QByteArray &AData, const TUdpBinding &ABinding);
    void DoUDPRead(const QByteArray &AData, const TUdpBinding &ABinding);
    void DoOnUDPException(const QString &AText);
    void SendToBinding(const TUdpBinding &ABinding, const QString &AIP,
                       const QByteArray &ABuffer, quint16 APort);
    int FindBinding(int AIfIndex, quint32 ALocalAddr) const;

    const TAppValues &FValues;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    QList<TUdpBinding> FBindings;
    quint16 FPort = 0;
    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    TReadEvent FOnUDPRead;
    TLocalAddrSource FLocalAddrs;
    QByteArray FRxBuf;
    quint64 FOwnEchoes = 0;
};
