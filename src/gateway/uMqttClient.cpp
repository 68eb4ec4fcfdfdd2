/*
 * Drives a libmosquitto connection from the Qt event loop and keeps outgoing messages until the
 * broker acknowledges them. Start leads through Resolve and Connect to the OnConnect callback; a
 * failure or loss goes to Retry, which schedules Teardown and a later Resolve. Publish puts a
 * message in FQueue, Pump moves it to FInflight when the library accepts it, and OnPublish removes
 * it; Teardown moves what is left in flight back to the queue. FStopped blocks new attempts. The
 * socket notifiers made in Connect call the library's read and write steps, from which callbacks
 * arrive.
 */
#include "uMqttClient.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

#include <mosquitto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// At most this many messages handed to the library at once: the rest waits
// in our queue, where its size is ours to bound.
constexpr int cMaxInflight = 100;

// The library's global set-up has to run once per process before other calls to it, however many
// clients are made.
void LibInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString Connack(int rc)
{
    return QString::fromUtf8(mosquitto_connack_string(rc));
}

} // namespace

TMqttClient::TMqttClient(QObject *parent) : QObject(parent)
{
    LibInitOnce();
    FMisc.setInterval(1000);
    connect(&FMisc, &QTimer::timeout, this, &TMqttClient::Misc);
    FRetry.setSingleShot(true);
    // Goes back to Resolve rather than Connect, so a broker whose address changed is found again.
    connect(&FRetry, &QTimer::timeout, this, &TMqttClient::Resolve);
    FConnectTimeout.setSingleShot(true);
    connect(&FConnectTimeout, &QTimer::timeout, this, [this] {
        // An untrusted certificate or a silent broker give no callback at all.
        Retry(QStringLiteral("no answer from the broker %1:%2 in time").arg(FSettings.host).arg(FSettings.port));
    });
}

TMqttClient::~TMqttClient()
{
    Stop();
}

bool TMqttClient::Start(const TMqttSettings &settings, QString &error)
{
    // Ends a running connection first, so Start can be called again with new settings. Queued
    // messages and subscriptions survive. It also leaves FStopped true, so after a failed return
    // below nothing tries to connect.
    Stop();
    FSettings = settings;
    FUser.clear();
    FPassword.clear();
    if (!settings.credentialsFile.isEmpty()) {
        QFile f(settings.credentialsFile);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("MQTT credentials %1: %2").arg(settings.credentialsFile, f.errorString());
            return false;
        }
        const QList<QByteArray> lines = f.readAll().split('\n');
        // The user name loses surrounding blanks; the password keeps its own and loses only the
        // carriage return of a Windows line end. A file with a single line gives an empty
        // password.
        FUser = lines.value(0).trimmed();
        FPassword = lines.value(1);
        if (FPassword.endsWith('\r'))
            FPassword.chop(1);
        if (FUser.isEmpty()) {
            error = QStringLiteral("MQTT credentials %1: the first line is the user name, the "
                                   "second the password")
                        .arg(settings.credentialsFile);
            return false;
        }
        if (QFileInfo(f).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            Q_EMIT problem(QStringLiteral("MQTT credentials %1 can be read by other users")
                               .arg(settings.credentialsFile));
    }
    // Checked here so that Start can fail with a reason; found only in Connect, it would lead to
    // one retry after another.
    if (settings.tls && !settings.caFile.isEmpty() && !QFileInfo(settings.caFile).isReadable()) {
        error = QStringLiteral("MQTT CA file %1 cannot be read").arg(settings.caFile);
        return false;
    }
    FStopped = false;
    FFailures = 0;
    FMisc.start();
    Resolve();
    return true;
}

void TMqttClient::Stop()
{
    // Set before anything else, because the library may run OnDisconnect during the goodbye, and
    // that must not schedule a retry.
    FStopped = true;
    FRetry.stop();
    FMisc.stop();
    FConnectTimeout.stop();
    // A look-up left running could answer after a new Start has cleared FStopped, and would then
    // connect a second time.
    if (FLookupId >= 0)
        QHostInfo::abortHostLookup(FLookupId);
    FLookupId = -1;
    if (FMosq && FConnected)
        mosquitto_disconnect(FMosq); // written at once: no will
    Teardown();
    if (FConnected) {
        FConnected = false;
        Q_EMIT connectedChanged(false);
    }
}

void TMqttClient::Resolve()
{
    if (FStopped)
        return;
    QHostAddress literal;
    if (literal.setAddress(FSettings.host)) {
        Connect();
        return;
    }
    // The library's own look-up would block this thread; ask first on
    // another, and connect once the name is known to resolve.
    FLookupId = QHostInfo::lookupHost(FSettings.host, this, [this](const QHostInfo &info) {
        FLookupId = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            Retry(QStringLiteral("broker %1: %2").arg(FSettings.host, info.errorString()));
            return;
        }
        FAddress = info.addresses().constFirst().toString();
        Connect();
    });
}

void TMqttClient::Connect()
{
    if (FStopped)
        return;
    Teardown();
    const QByteArray id = FSettings.clientId.toUtf8();
    // The true asks for a clean session: the broker keeps no subscriptions between connections,
    // which is why OnConnect sends them again. The last argument comes back as self in each
    // callback.
    FMosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!FMosq) {
        Retry(QStringLiteral("MQTT: out of memory"));
        return;
    }
    mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(FMosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(FMosq, &TMqttClient::OnConnect);
    mosquitto_disconnect_callback_set(FMosq, &TMqttClient::OnDisconnect);
    mosquitto_publish_callback_set(FMosq, &TMqttClient::OnPublish);
    mosquitto_message_callback_set(FMosq, &TMqttClient::OnMessage);
    int rc = MOSQ_ERR_SUCCESS;
    if (FSettings.tls) {
        const QByteArray ca = FSettings.caFile.toLocal8Bit();
        // Without a CA file the system's certificate directory is used. The steps that follow run
        // only while rc is still success, so the first failure is the one reported.
        rc = mosquitto_tls_set(FMosq, ca.isEmpty() ? nullptr : ca.constData(),
                               ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(FMosq, 1 /* SSL_VERIFY_PEER */, "tlsv1.2", nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(FMosq, false);
    }
    if (rc == MOSQ_ERR_SUCCESS && !FUser.isEmpty())
        rc = mosquitto_username_pw_set(FMosq, FUser.constData(), FPassword.constData());
    if (rc == MOSQ_ERR_SUCCESS && !FSettings.willTopic.isEmpty()) {
        const QByteArray t = FSettings.willTopic.toUtf8();
        // The will travels in the connect packet, so it has to be set before the connection is
        // opened.
        rc = mosquitto_will_set(FMosq, t.constData(), int(FSettings.willPayload.size()),
                                FSettings.willPayload.constData(), 1, true);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Retry(QStringLiteral("MQTT setup: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return;
    }
    const QByteArray host = FSettings.host.toUtf8();
    // An address literal or a name that just resolved: no long wait here.
    rc = mosquitto_connect_async(FMosq, host.constData(), FSettings.port, FSettings.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        Retry(QStringLiteral("broker %1:%2: %3")
                  .arg(FSettings.host)
                  .arg(FSettings.port)
                  .arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return;
    }
    const int fd = mosquitto_socket(FMosq);
    FRead = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(FRead.get(), &QSocketNotifier::activated, this, &TMqttClient::Readable);
    FWrite = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(FWrite.get(), &QSocketNotifier::activated, this, &TMqttClient::Writable);
    WatchWrites();
    // Runs until OnConnect stops it, so it covers the TCP connect, the TLS handshake and the
    // broker's answer together.
    FConnectTimeout.start(FSettings.connectTimeoutMs);
}

void TMqttClient::Teardown()
{
    FConnectTimeout.stop();
    // The notifiers may be the ones whose signal runs now.
    if (FRead) {
        FRead->setEnabled(false);
        FRead.release()->deleteLater();
    }
    if (FWrite) {
        FWrite->setEnabled(false);
        FWrite.release()->deleteLater();
    }
    if (FMosq) {
        mosquitto_destroy(FMosq);
        FMosq = nullptr;
    }
    // What the broker did not acknowledge goes out again, first and in order.
    std::vector<TMessage> back;
    for (auto &m : FInflight)
        back.push_back(std::move(m.second));
    FInflight.clear();
    // Sorted newest first because each one is pushed to the front: 3, 5, 4 become 5, 4, 3 and
    // stand in the queue as 3, 4, 5. The map's own order would not do, since message ids have 16
    // bits and wrap around.
    std::sort(back.begin(), back.end(), [](const TMessage &a, const TMessage &b) { return a.seq > b.seq; });
    for (TMessage &m : back)
        Enqueue(std::move(m), true);
}

void TMqttClient::Retry(const QString &why)
{
    // One failure can arrive twice, for example from OnDisconnect and then from the read that
    // noticed it. The second report must not count as another failure or restart the wait.
    if (FRetry.isActive() && !FConnected)
        return; // already waiting to connect again
    const bool was = FConnected;
    FConnected = false;
    // Not inside the library's own call: the object goes away here.
    QMetaObject::invokeMethod(this, &TMqttClient::Teardown, Qt::QueuedConnection);
    // Teardown runs only on a later turn of the event loop, so the notifiers are silenced now.
    if (FRead)
        FRead->setEnabled(false);
    if (FWrite)
        FWrite->setEnabled(false);
    FConnectTimeout.stop();
    if (was)
        Q_EMIT connectedChanged(false);
    if (FStopped)
        return;
    if (why != FLastProblem) // the same trouble again and again is said once
        Q_EMIT problem(why);
    FLastProblem = why;
    ++FFailures;
    qint64 wait = FSettings.reconnectMinMs;
    // With the default 1000 and 60000 ms the waits are 1, 2, 4, 8, 16 and 32 s; the seventh
    // failure in a row reaches 64 s and is cut to 60 s. Doubling ends at the limit, however many
    // failures follow.
    for (int i = 1; i < FFailures && wait < FSettings.reconnectMaxMs; ++i)
        wait *= 2;
    FRetry.start(int(qMin<qint64>(wait, FSettings.reconnectMaxMs)));
}

void TMqttClient::OnConnect(mosquitto *, void *self, int rc)
{
    auto *c = static_cast<TMqttClient *>(self);
    if (rc != 0) {
        c->Retry(QStringLiteral("broker %1:%2 refused the connection: %3")
                     .arg(c->FSettings.host)
                     .arg(c->FSettings.port)
                     .arg(Connack(rc)));
        return;
    }
    c->FConnectTimeout.stop();
    // Has to come before the signal: slots that publish reach Pump, which sends nothing while
    // FConnected is false.
    c->FConnected = true;
    c->FFailures = 0;
    if (!c->FLastProblem.isEmpty())
        Q_EMIT c->problem(QStringLiteral("connected to the broker %1:%2 again")
                              .arg(c->FSettings.host)
                              .arg(c->FSettings.port));
    c->FLastProblem.clear();
    for (const QString &f : c->FSubscriptions) {
        const QByteArray t = f.toUtf8();
        mosquitto_subscribe(c->FMosq, nullptr, t.constData(), 1);
    }
    Q_EMIT c->connectedChanged(true);
    c->Pump();
}

void TMqttClient::OnDisconnect(mosquitto *, void *self, int rc)
{
    auto *c = static_cast<TMqttClient *>(self);
    if (c->FStopped)
        return;
    c->Retry(rc == 0 ? QStringLiteral("disconnected from the broker")
                     : QStringLiteral("connection to the broker %1:%2 lost")
                           .arg(c->FSettings.host)
                           .arg(c->FSettings.port));
}

void TMqttClient::OnPublish(mosquitto *, void *self, int mid)
{
    auto *c = static_cast<TMqttClient *>(self);
    // At QoS 1 the library calls this once the broker's acknowledgement is in, which frees a place
    // for Pump to fill.
    if (c->FInflight.erase(mid) == 0)
        return;
    c->Pump();
    Q_EMIT c->pendingChanged(c->Pending());
}

void TMqttClient::OnMessage(mosquitto *, void *self, const mosquitto_message *msg)
{
    auto *c = static_cast<TMqttClient *>(self);
    // Copied, because the library frees the message after the callback.
    const QByteArray payload(static_cast<const char *>(msg->payload), msg->payloadlen);
    Q_EMIT c->messageReceived(QString::fromUtf8(msg->topic), payload);
}

void TMqttClient::Enqueue(TMessage msg, bool front)
{
    if (front)
        FQueue.push_front(std::move(msg));
    else
        FQueue.push_back(std::move(msg));
    bool dropped = false;
    // Holds for returned messages as well: with a limit of 3 and a full queue, one pushed to the
    // front is at once popped as the oldest. A limit of 0 or less counts as 1, and messages in
    // flight are not counted.
    while (int(FQueue.size()) > qMax(1, FSettings.queueLimit)) {
        FQueue.pop_front(); // the oldest goes
        ++FDropped;
        dropped = true;
    }
    if (dropped)
        Q_EMIT droppedChanged(FDropped);
}

void TMqttClient::Publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // The number records the order that Teardown restores. Without a connection Pump returns at
    // once and the message waits.
    Enqueue(TMessage{topic.toUtf8(), payload, retain, ++FSeq}, false);
    Pump();
    Q_EMIT pendingChanged(Pending());
}

void TMqttClient::Subscribe(const QString &filter)
{
    if (!FSubscriptions.contains(filter))
        FSubscriptions << filter;
    if (FConnected) {
        const QByteArray t = filter.toUtf8();
        mosquitto_subscribe(FMosq, nullptr, t.constData(), 1);
        WatchWrites();
    }
}

void TMqttClient::Pump()
{
    if (!FConnected || !FMosq)
        return;
    while (!FQueue.empty() && int(FInflight.size()) < cMaxInflight) {
        TMessage m = std::move(FQueue.front());
        FQueue.pop_front();
        int mid = 0;
        const int rc = mosquitto_publish(FMosq, &mid, m.topic.constData(), int(m.payload.size()),
                                         m.payload.constData(), 1, m.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            FQueue.push_front(std::move(m)); // again on the next connection
            break;
        }
        FInflight.emplace(mid, std::move(m));
    }
    WatchWrites();
}

void TMqttClient::WatchWrites()
{
    // A socket is writable nearly all the time, so the notifier would fire without pause if it
    // stayed on with nothing to send.
    if (FWrite)
        FWrite->setEnabled(FMosq && mosquitto_want_write(FMosq));
}

void TMqttClient::Readable()
{
    if (!FMosq)
        return;
    int rc = mosquitto_loop_read(FMosq, 1);
    // TLS may hold further records already read off the socket.
    for (int i = 0; rc == MOSQ_ERR_SUCCESS && FMosq && i < 1000; ++i) {
        // The notifier watches the socket, not the TLS buffer, so data held there would sit until
        // the broker sent more. The limit of 1000 rounds gives the event loop its turn back.
        auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(FMosq));
        if (!ssl || SSL_pending(ssl) <= 0)
            break;
        rc = mosquitto_loop_read(FMosq, 1);
    }
    // Reports errors from before the broker accepted the connection. When OnDisconnect has just
    // handled a loss, FConnected is false too, and Retry ignores this second report because its
    // timer is already running.
    if (rc != MOSQ_ERR_SUCCESS && !FStopped && FMosq && !FConnected)
        Retry(QStringLiteral("broker %1:%2: %3")
                  .arg(FSettings.host)
                  .arg(FSettings.port)
                  .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    WatchWrites();
}

void TMqttClient::Writable()
{
    if (!FMosq)
        return;
    const int rc = mosquitto_loop_write(FMosq, 1);
    if (rc != MOSQ_ERR_SUCCESS && !FStopped && !FConnected)
        Retry(QStringLiteral("broker %1:%2: %3")
                  .arg(FSettings.host)
                  .arg(FSettings.port)
                  .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    WatchWrites();
}

void TMqttClient::Misc()
{
    // A handle whose set-up failed before it got notifiers is left alone until Teardown removes
    // it.
    if (FMosq && (FRead || FWrite))
        mosquitto_loop_misc(FMosq); // keep-alive pings
    WatchWrites();
}
