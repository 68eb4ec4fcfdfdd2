#pragma once

// The cloud push library: device subscriptions, data-point and device-status
// pushes, and set-value publishes over MQTT 3.1.1 (libmosquitto) with TLS.
// Topics, payloads and the connection's life: docs/cloud-push.md.
//
// libmosquitto is driven from the event loop of the thread this object lives
// on (the GUI thread): socket notifiers and timers, never its own network
// thread, so every handler runs here and no call ever waits for the network.
// Only the start of each connection attempt (name lookup, non-blocking
// connect) runs on a short-lived thread of its own; an attempt that hangs
// there is abandoned, never waited for. A handler set again replaces the
// earlier one.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

class TQelCloudLib : public QObject
{
    Q_OBJECT
public:
    using TConnAckHandler = std::function<void(int ReturnCode, const QString &Description)>;
    using TSubscribeAckHandler = std::function<void(
        int MsgId, const QString &FuncName, const QString &DevIdOrUser, const QString &Results)>;
    using TUnSubscribeAckHandler =
        std::function<void(int MsgId, const QString &FuncName, const QString &DevIdOrUser)>;
    using TPubAckHandler = std::function<void(int MsgId)>;
    using TPushHandler = std::function<void(int MsgId, const QString &DevId, const QString &Json)>;

    // Return codes given to the connection handler besides MQTT's CONNACK codes:
    // no acknowledgement within the connection time-out, and a connection that
    // failed before one (refused, unreachable, TLS); the description says why.
    static constexpr int cConnTimedOut = -1;
    static constexpr int cConnFailed = -2;

    // Pushes waiting for their handler. Beyond the first two bounds they are a
    // backlog, in which older values of the same points (and older status of
    // the same device) are dropped; beyond the last two the oldest go too.
    static constexpr qint64 cBacklogBytes = 1024 * 1024;
    static constexpr int cBacklogPushes = 100;
    static constexpr qint64 cMaxPendingBytes = 16 * 1024 * 1024;
    static constexpr int cMaxPendingPushes = 4000;

    explicit TQelCloudLib(QObject *parent = nullptr);
    ~TQelCloudLib() override;

    // Sets up a session for the push server at Host:Port; Qos (0..2) is used
    // for subscriptions and publishes. A session set up before is ended first.
    bool QEL_Init(const QString &Host, int Port, int Qos);
    void QEL_OnConnAck(TConnAckHandler Handler) { FOnConnAck = std::move(Handler); }
    void QEL_OnSubscribeAck(TSubscribeAckHandler Handler) { FOnSubAck = std::move(Handler); }
    void QEL_OnUnSubscribeAck(TUnSubscribeAckHandler Handler) { FOnUnsubAck = std::move(Handler); }
    void QEL_OnPubAck(TPubAckHandler Handler) { FOnPubAck = std::move(Handler); }
    void QEL_OnRcvParsedDataPointPush(TPushHandler Handler) { FOnPointPush = std::move(Handler); }
    void QEL_OnRcvParsedDevStatusPush(TPushHandler Handler) { FOnStatusPush = std::move(Handler); }
    // Starts connecting (only after a successful QEL_Init). The password is
    // handed to libmosquitto and kept nowhere else.
    bool QEL_Connect(const QString &UserName, const QString &Password);
    // Message id, or negative when nothing was sent. A device asked for while
    // the connection is being made (or made again) is subscribed once it is up.
    int QEL_SubscribeDevParsed(const QString &DevId);
    int QEL_UnSubscribeDevParsed(const QString &DevId);
    int QEL_PublishParsedSetSlaveDataPoint(const QString &DevId, const QString &SlaveIndex,
                                           const QString &PointId, const QString &Value);

    // Beyond the calls above: the devices' answers to set-value publishes,
    // the broker's CA, the time-outs, and an orderly end.
    void QEL_OnRcvParsedDataPointAck(TPushHandler Handler) { FOnPointAck = std::move(Handler); }
    void SetCaFile(const QString &FileName) { FCaFile = FileName; }
    // Each connection attempt must be acknowledged within this time.
    void SetConnectTimeoutMs(int Ms) { FConnectTimeoutMs = Ms; }
    // After a lost connection: the first retry after FirstMs, each further
    // one after twice the delay before, at most MaxMs.
    void SetReconnectDelays(int FirstMs, int MaxMs);
    // Ends the connection and every attempt at once; nothing is waited for.
    void QEL_Disconnect();

    bool Initialised() const { return FInitialised; }
    bool Connected() const { return FPhase == phUp; }
    // Connected once, lost, and trying again.
    bool Reconnecting() const { return FEverConnected && FPhase != phUp && FPhase != phIdle; }

    struct TBacklog
    {
        int Pending = 0;      // pushes waiting for their handler
        qint64 Bytes = 0;     // their payload
        qint64 PeakBytes = 0; // the most that ever waited
        int Dropped = 0;      // superseded pushes dropped since QEL_Connect
        int RetainedIgnored = 0;
    };
    TBacklog Backlog() const;

    // A device id usable in a topic: not empty, at most 128 characters, no
    // topic separators or wildcards, no control characters.
    static bool ValidTopicPart(const QString &Part);
    static QByteArray TopicPrefix(const QString &DevId);
    static QByteArray SetPayload(const QString &SlaveIndex, const QString &PointId,
                                 const QString &Value);

    struct TSession; // one libmosquitto client and its TLS context (uQelCloudLib.cpp)

Q_SIGNALS:
    // The library's own log lines (never any secret).
    void Log(const QString &Line);
    void ConnectedChanged(bool Connected);

private:
    enum TPhase {
        phIdle,     // no session, or given up
        phStarting, // name lookup and connect() on the attempt's thread
        phTcp,      // TCP connection under way
        phTls,      // TLS handshake
        phMqtt,     // CONNECT sent, waiting for CONNACK
        phUp,       // connected
        phWaiting   // lost: waiting to try again
    };
    struct TPending
    {
        enum TKind { pkConnAck, pkSubAck, pkUnsubAck, pkPubAck, pkPoints, pkStatus, pkAck } Kind;
        int Id = 0; // return code or message id
        QString DevId;
        QString Text;
        QByteArray Payload;
        QStringList Keys; // pkPoints: the points it carries, once looked at
        bool Looked = false;
    };

    static void CbConnect(mosquitto *, void *Session, int Rc);
    static void CbDisconnect(mosquitto *, void *Session, int Rc);
    static void CbSubscribe(mosquitto *, void *Session, int Mid, int Count, const int *Granted);
    static void CbUnsubscribe(mosquitto *, void *Session, int Mid);
    static void CbPublish(mosquitto *, void *Session, int Mid);
    static void CbMessage(mosquitto *, void *Session, const mosquitto_message *Msg);

    void StartAttempt();
    void AttemptStarted(quint64 Attempt, int Rc, int Errno);
    void TcpSettled();
    void OnReadable();
    void OnWritable();
    void OnMisc();
    void AfterLoop(int Rc);
    void WatchSocket();
    void UnwatchSocket();
    void UpdateWriteWatch();
    void GoUp();
    void ConnectionEnded(const QString &Cause);
    void AttemptFailed(int Code, const QString &Cause);
    void OnAttemptTimeout();
    void OnRetryTimer();
    void Teardown();
    void EndSession();
    void GiveUp(int Code, const QString &Description);
    void SetPhase(TPhase Phase);
    QString SocketCause(int Rc, int Errno) const;
    // Why the handshake failed; Closed: how the peer went, when it simply did.
    QString TlsCause(const QString &Closed = QString()) const;
    int SendSubscribe(const QString &DevId);

    void Enqueue(TPending P);
    void Trim();
    void Dispatch();
    void Deliver(const TPending &P);
    void EndBacklogEpisode();
    void LogLater(const QString &Line);

    // The session's client while no attempt's thread holds it; else null.
    mosquitto *Live() const;

    std::shared_ptr<TSession> FSession;
    std::unique_ptr<QSocketNotifier> FReadNote;
    std::unique_ptr<QSocketNotifier> FWriteNote;
    int FWatchedFd = -1;
    std::unique_ptr<QTimer> FAttemptTimer;
    std::unique_ptr<QTimer> FRetryTimer;
    std::unique_ptr<QTimer> FMiscTimer;
    std::unique_ptr<QTimer> FDispatchTimer;

    bool FInitialised = false;
    TPhase FPhase = phIdle;
    bool FEverConnected = false;
    bool FWorkerBusy = false;
    quint64 FAttempt = 0; // bumped by every attempt and by the end of a session
    int FAttemptErrno = 0;
    int FConnAckRc = -1000; // set by the CONNACK callback during a loop call
    int FDisconnectRc = 0;  // and why libmosquitto closed the socket
    int FQos = 1;
    QString FHost;
    int FPort = 0;
    QString FCaFile;
    int FConnectTimeoutMs = 15000;
    int FFirstDelayMs = 1000;
    int FMaxDelayMs = 30000;
    int FDelayMs = 1000;
    QSet<QString> FSubscribed;
    QHash<int, QString> FSubMids;
    QHash<int, QString> FUnsubMids;
    QStringList FLogLater;

    std::deque<TPending> FPending;
    qint64 FPendingBytes = 0;
    int FPendingPushes = 0;
    qint64 FPeakBytes = 0;
    qint64 FTrimBytes = cBacklogBytes;
    int FTrimPushes = cBacklogPushes;
    int FDropped = 0;
    int FEpisodeDropped = 0;
    int FRetainedIgnored = 0;

    TConnAckHandler FOnConnAck;
    TSubscribeAckHandler FOnSubAck;
    TUnSubscribeAckHandler FOnUnsubAck;
    TPubAckHandler FOnPubAck;
    TPushHandler FOnPointPush;
    TPushHandler FOnStatusPush;
    TPushHandler FOnPointAck;
};
