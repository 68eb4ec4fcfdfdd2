#include "uQelCloudLib.h"

#include "uCloudParse.h"

#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include <mosquitto.h>

#include <mutex>

namespace {

constexpr int cMaxPayload = 256 * 1024;
const char *const cSysCaPath = "/etc/ssl/certs";

void LibInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

TQelCloudLib::TQelCloudLib(QObject *parent) : QObject(parent), FConnTimer(std::make_unique<QTimer>())
{
    FConnTimer->setSingleShot(true);
    connect(FConnTimer.get(), &QTimer::timeout, this, &TQelCloudLib::OnConnectTimeout);
}

TQelCloudLib::~TQelCloudLib()
{
    EndSession();
}

bool TQelCloudLib::ValidTopicPart(const QString &Part)
{
    if (Part.isEmpty() || Part.size() > 128)
        return false;
    for (const QChar c : Part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QByteArray TQelCloudLib::TopicPrefix(const QString &DevId)
{
    return "qel/dev/" + DevId.toUtf8() + '/';
}

QByteArray TQelCloudLib::SetPayload(const QString &SlaveIndex, const QString &PointId, const QString &Value)
{
    using CloudParse::JsonString;
    return "{\"slaveIndex\":" + JsonString(SlaveIndex) + ",\"pointId\":" + JsonString(PointId) +
           ",\"value\":" + JsonString(Value) + '}';
}

bool TQelCloudLib::QEL_Init(const QString &Host, int Port, int Qos)
{
    EndSession();
    if (Host.trimmed().isEmpty() || Port < 1 || Port > 65535 || Qos < 0 || Qos > 2) {
        Q_EMIT Log(QStringLiteral("推送库初始化失败: 服务器地址、端口或 QoS 无效"));
        return false;
    }
    LibInitOnce();
    FMosq = mosquitto_new(nullptr, true, this);
    if (!FMosq) {
        Q_EMIT Log(QStringLiteral("推送库初始化失败: 内存不足"));
        return false;
    }
    mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(FMosq, &TQelCloudLib::CbConnect);
    mosquitto_disconnect_callback_set(FMosq, &TQelCloudLib::CbDisconnect);
    mosquitto_subscribe_callback_set(FMosq, &TQelCloudLib::CbSubscribe);
    mosquitto_unsubscribe_callback_set(FMosq, &TQelCloudLib::CbUnsubscribe);
    mosquitto_publish_callback_set(FMosq, &TQelCloudLib::CbPublish);
    mosquitto_message_callback_set(FMosq, &TQelCloudLib::CbMessage);
    mosquitto_reconnect_delay_set(FMosq, 1, 30, true);
    FHost = Host.trimmed();
    FPort = Port;
    FQos = Qos;
    return true;
}

bool TQelCloudLib::QEL_Connect(const QString &UserName, const QString &Password)
{
    if (!FMosq) {
        Q_EMIT Log(QStringLiteral("推送库未初始化, 不连接"));
        return false;
    }
    StopLoop();
    FSubscribed.clear();
    FSubMids.clear();
    FUnsubMids.clear();
    FEverConnected = false;
    const QByteArray user = UserName.toUtf8();
    QByteArray pass = Password.toUtf8();
    int rc = mosquitto_username_pw_set(FMosq, user.constData(), pass.constData());
    pass.fill('\0');
    if (rc != MOSQ_ERR_SUCCESS) {
        Q_EMIT Log(QStringLiteral("推送库连接失败: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    const QByteArray ca = FCaFile.toLocal8Bit();
    rc = mosquitto_tls_set(FMosq, ca.isEmpty() ? nullptr : ca.constData(), ca.isEmpty() ? cSysCaPath : nullptr,
                           nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_opts_set(FMosq, 1 /* verify the peer */, "tlsv1.2", nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_insecure_set(FMosq, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        Q_EMIT Log(QStringLiteral("推送库 TLS 设置失败: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    const QByteArray host = FHost.toUtf8();
    rc = mosquitto_connect_async(FMosq, host.constData(), FPort, 30);
    if (rc != MOSQ_ERR_SUCCESS)
        Q_EMIT Log(QStringLiteral("推送服务器暂不可达 (%1), 继续尝试").arg(QString::fromUtf8(mosquitto_strerror(rc))));
    rc = mosquitto_loop_start(FMosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        Q_EMIT Log(QStringLiteral("推送库连接失败: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    FLoopRunning = true;
    FConnTimer->start(FConnectTimeoutMs);
    return true;
}

void TQelCloudLib::QEL_Disconnect()
{
    StopLoop();
}

void TQelCloudLib::StopLoop()
{
    FConnTimer->stop();
    if (FMosq && FLoopRunning) {
        mosquitto_disconnect(FMosq);
        mosquitto_loop_stop(FMosq, false);
        FLoopRunning = false;
    }
    FConnected = false;
}

void TQelCloudLib::EndSession()
{
    StopLoop();
    if (FMosq) {
        mosquitto_destroy(FMosq);
        FMosq = nullptr;
    }
    FSubscribed.clear();
    FSubMids.clear();
    FUnsubMids.clear();
}

int TQelCloudLib::SendSubscribe(const QString &DevId)
{
    const QByteArray prefix = TopicPrefix(DevId);
    QByteArray t1 = prefix + "points", t2 = prefix + "status", t3 = prefix + "ack";
    char *topics[] = {t1.data(), t2.data(), t3.data()};
    int mid = -1;
    const int rc = mosquitto_subscribe_multiple(FMosq, &mid, 3, topics, FQos, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    FSubMids.insert(mid, DevId);
    return mid;
}

int TQelCloudLib::QEL_SubscribeDevParsed(const QString &DevId)
{
    if (!FMosq || !FLoopRunning || !ValidTopicPart(DevId))
        return -1;
    FSubscribed.insert(DevId);
    if (!FConnected)
        return -1;
    return SendSubscribe(DevId);
}

int TQelCloudLib::QEL_UnSubscribeDevParsed(const QString &DevId)
{
    if (!FMosq || !ValidTopicPart(DevId))
        return -1;
    FSubscribed.remove(DevId);
    if (!FConnected)
        return -1;
    const QByteArray prefix = TopicPrefix(DevId);
    QByteArray t1 = prefix + "points", t2 = prefix + "status", t3 = prefix + "ack";
    char *topics[] = {t1.data(), t2.data(), t3.data()};
    int mid = -1;
    if (mosquitto_unsubscribe_multiple(FMosq, &mid, 3, topics, nullptr) != MOSQ_ERR_SUCCESS)
        return -1;
    FUnsubMids.insert(mid, DevId);
    return mid;
}

int TQelCloudLib::QEL_PublishParsedSetSlaveDataPoint(const QString &DevId, const QString &SlaveIndex,
                                                      const QString &PointId, const QString &Value)
{
    if (!FMosq || !FConnected || !ValidTopicPart(DevId))
        return -1;
    const QByteArray topic = TopicPrefix(DevId) + "set";
    const QByteArray payload = SetPayload(SlaveIndex, PointId, Value);
    if (payload.size() > cMaxPayload)
        return -1;
    int mid = -1;
    const int rc = mosquitto_publish(FMosq, &mid, topic.constData(), int(payload.size()), payload.constData(),
                                     FQos, false);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

// --- network thread -> GUI thread -------------------------------------------

void TQelCloudLib::CbConnect(mosquitto *, void *Obj, int Rc)
{
    auto *self = static_cast<TQelCloudLib *>(Obj);
    QMetaObject::invokeMethod(self, [self, Rc] { self->OnConnect(Rc); }, Qt::QueuedConnection);
}

void TQelCloudLib::CbDisconnect(mosquitto *, void *Obj, int Rc)
{
    auto *self = static_cast<TQelCloudLib *>(Obj);
    QMetaObject::invokeMethod(self, [self, Rc] { self->OnDisconnect(Rc); }, Qt::QueuedConnection);
}

void TQelCloudLib::CbSubscribe(mosquitto *, void *Obj, int Mid, int Count, const int *Granted)
{
    auto *self = static_cast<TQelCloudLib *>(Obj);
    QStringList results;
    for (int i = 0; i < Count; ++i)
        results << QString::number(Granted[i]);
    const QString text = results.join(QLatin1Char(','));
    QMetaObject::invokeMethod(self, [self, Mid, text] { self->OnSubscribe(Mid, text); }, Qt::QueuedConnection);
}

void TQelCloudLib::CbUnsubscribe(mosquitto *, void *Obj, int Mid)
{
    auto *self = static_cast<TQelCloudLib *>(Obj);
    QMetaObject::invokeMethod(self, [self, Mid] { self->OnUnsubscribe(Mid); }, Qt::QueuedConnection);
}

void TQelCloudLib::CbPublish(mosquitto *, void *Obj, int Mid)
{
    auto *self = static_cast<TQelCloudLib *>(Obj);
    QMetaObject::invokeMethod(
        self,
        [self, Mid] {
            if (self->FOnPubAck)
                self->FOnPubAck(Mid);
        },
        Qt::QueuedConnection);
}

void TQelCloudLib::CbMessage(mosquitto *, void *Obj, const mosquitto_message *Msg)
{
    auto *self = static_cast<TQelCloudLib *>(Obj);
    if (!Msg || !Msg->topic || Msg->payloadlen < 0 || Msg->payloadlen > cMaxPayload)
        return;
    const int mid = Msg->mid;
    const QByteArray topic(Msg->topic);
    const QByteArray payload(static_cast<const char *>(Msg->payload), Msg->payloadlen);
    QMetaObject::invokeMethod(self, [self, mid, topic, payload] { self->OnMessage(mid, topic, payload); },
                              Qt::QueuedConnection);
}

// --- GUI thread --------------------------------------------------------------

void TQelCloudLib::OnConnect(int Rc)
{
    if (!FLoopRunning)
        return;
    const QString desc = QString::fromUtf8(mosquitto_connack_string(Rc));
    if (Rc != 0) {
        // A refusal (bad name or password, not authorised) does not get better by retrying.
        StopLoop();
        Q_EMIT Log(QStringLiteral("推送服务器拒绝连接 (%1: %2), 不再重试").arg(Rc).arg(desc));
        if (FOnConnAck)
            FOnConnAck(Rc, desc);
        return;
    }
    FConnTimer->stop();
    FConnected = true;
    const bool again = FEverConnected;
    FEverConnected = true;
    // A new connection starts with no subscriptions: make them again.
    for (const QString &dev : std::as_const(FSubscribed))
        SendSubscribe(dev);
    if (again)
        Q_EMIT Log(QStringLiteral("推送服务器已重新连接"));
    if (FOnConnAck)
        FOnConnAck(Rc, desc);
}

void TQelCloudLib::OnDisconnect(int Rc)
{
    if (!FLoopRunning)
        return;
    const bool was = FConnected;
    FConnected = false;
    if (was && Rc != 0)
        Q_EMIT Log(QStringLiteral("推送服务器连接断开 (%1), 正在重连").arg(QString::fromUtf8(mosquitto_strerror(Rc))));
}

void TQelCloudLib::OnConnectTimeout()
{
    if (FConnected || !FLoopRunning)
        return;
    StopLoop();
    const QString desc = QStringLiteral("推送服务器 %1:%2 未在 %3 ms 内确认连接 (网络或 TLS 证书), 不再重试")
                             .arg(FHost)
                             .arg(FPort)
                             .arg(FConnectTimeoutMs);
    Q_EMIT Log(desc);
    if (FOnConnAck)
        FOnConnAck(cConnTimedOut, desc);
}

void TQelCloudLib::OnSubscribe(int Mid, const QString &Results)
{
    const QString dev = FSubMids.take(Mid);
    if (FOnSubAck)
        FOnSubAck(Mid, QStringLiteral("QEL_SubscribeDevParsed"), dev, Results);
}

void TQelCloudLib::OnUnsubscribe(int Mid)
{
    const QString dev = FUnsubMids.take(Mid);
    if (FOnUnsubAck)
        FOnUnsubAck(Mid, QStringLiteral("QEL_UnSubscribeDevParsed"), dev);
}

void TQelCloudLib::OnMessage(int Mid, const QByteArray &Topic, const QByteArray &Payload)
{
    // qel/dev/<id>/<kind>
    const QList<QByteArray> parts = Topic.split('/');
    if (parts.size() != 4 || parts.at(0) != "qel" || parts.at(1) != "dev")
        return;
    const QString dev = QString::fromUtf8(parts.at(2));
    if (!FSubscribed.contains(dev))
        return;
    const QString json = QString::fromUtf8(Payload);
    const QByteArray &kind = parts.at(3);
    if (kind == "points" && FOnPointPush)
        FOnPointPush(Mid, dev, json);
    else if (kind == "status" && FOnStatusPush)
        FOnStatusPush(Mid, dev, json);
    else if (kind == "ack" && FOnPointAck)
        FOnPointAck(Mid, dev, json);
}
