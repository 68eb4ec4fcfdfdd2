#pragma once

// The cloud push library: device subscriptions, data-point and device-status
// pushes, and set-value publishes over MQTT 3.1.1 (libmosquitto) with TLS.
// Topics and payloads: docs/cloud-push.md.
//
// libmosquitto runs its network loop on a thread of its own; every handler is
// handed to the thread this object lives on (the GUI thread) before it runs.
// A handler set again replaces the earlier one.

#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct mosquitto;
struct mosquitto_message;
class QTimer;

class TQelCloudLib : public QObject
{
    Q_OBJECT
public:
    using TConnAckHandler = std::function<void(int ReturnCode, const QString &Description)>;
    using TSubscribeAckHandler = std::function<void(int MsgId, const QString &FuncName,
                                                    const QString &DevIdOrUser, const QString &Results)>;
    using TUnSubscribeAckHandler =
        std::function<void(int MsgId, const QString &FuncName, const QString &DevIdOrUser)>;
    using TPubAckHandler = std::function<void(int MsgId)>;
    using TPushHandler = std::function<void(int MsgId, const QString &DevId, const QString &Json)>;

    // Return code given to the connection handler when the broker never acknowledged.
    static constexpr int cConnTimedOut = -1;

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
    // the connection is still being made is subscribed once it is up.
    int QEL_SubscribeDevParsed(const QString &DevId);
    int QEL_UnSubscribeDevParsed(const QString &DevId);
    int QEL_PublishParsedSetSlaveDataPoint(const QString &DevId, const QString &SlaveIndex,
                                           const QString &PointId, const QString &Value);

    // Beyond the calls above: the devices' answers to set-value publishes,
    // the broker's CA, the connection time-out, and an orderly end.
    void QEL_OnRcvParsedDataPointAck(TPushHandler Handler) { FOnPointAck = std::move(Handler); }
    void SetCaFile(const QString &FileName) { FCaFile = FileName; }
    void SetConnectTimeoutMs(int Ms) { FConnectTimeoutMs = Ms; }
    void QEL_Disconnect();

    bool Initialised() const { return FMosq != nullptr; }
    bool Connected() const { return FConnected; }

    // A device id usable in a topic: not empty, at most 128 characters, no
    // topic separators or wildcards, no control characters.
    static bool ValidTopicPart(const QString &Part);
    static QByteArray TopicPrefix(const QString &DevId);
    static QByteArray SetPayload(const QString &SlaveIndex, const QString &PointId, const QString &Value);

Q_SIGNALS:
    // The library's own log lines (never any secret).
    void Log(const QString &Line);

private:
    static void CbConnect(mosquitto *, void *Obj, int Rc);
    static void CbDisconnect(mosquitto *, void *Obj, int Rc);
    static void CbSubscribe(mosquitto *, void *Obj, int Mid, int Count, const int *Granted);
    static void CbUnsubscribe(mosquitto *, void *Obj, int Mid);
    static void CbPublish(mosquitto *, void *Obj, int Mid);
    static void CbMessage(mosquitto *, void *Obj, const mosquitto_message *Msg);

    void OnConnect(int Rc);
    void OnDisconnect(int Rc);
    void OnSubscribe(int Mid, const QString &Results);
    void OnUnsubscribe(int Mid);
    void OnMessage(int Mid, const QByteArray &Topic, const QByteArray &Payload);
    void OnConnectTimeout();
    int SendSubscribe(const QString &DevId);
    // Ends the network thread and frees the session.
    void EndSession();
    // Stops connecting or reconnecting but keeps the session set up.
    void StopLoop();

    mosquitto *FMosq = nullptr;
    bool FLoopRunning = false;
    bool FConnected = false;
    bool FEverConnected = false;
    int FQos = 1;
    QString FHost;
    int FPort = 0;
    QString FCaFile;
    int FConnectTimeoutMs = 15000;
    std::unique_ptr<QTimer> FConnTimer;
    QSet<QString> FSubscribed;
    QHash<int, QString> FSubMids;
    QHash<int, QString> FUnsubMids;

    TConnAckHandler FOnConnAck;
    TSubscribeAckHandler FOnSubAck;
    TUnSubscribeAckHandler FOnUnsubAck;
    TPubAckHandler FOnPubAck;
    TPushHandler FOnPointPush;
    TPushHandler FOnStatusPush;
    TPushHandler FOnPointAck;
};
