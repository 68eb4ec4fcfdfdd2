#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>

struct mosquitto;
struct mosquitto_message;

struct TMqttSettings
{
    QString host;
    quint16 port = 8883;
    bool tls = true;
    QString caFile;          // empty: the system's certificate authorities
    QString credentialsFile; // user name on the first line, password on the second
    QString clientId;
    int keepAliveS = 30;
    int queueLimit = 10000; // messages held while the broker is away
    QString willTopic;      // retained, QoS 1, when the connection ends without a goodbye
    QByteArray willPayload;
    int reconnectMinMs = 1000;
    int reconnectMaxMs = 60000;
    int connectTimeoutMs = 10000;
};

// An MQTT client on libmosquitto, driven by this thread's event loop: the
// socket watched by notifiers, no thread of the library's, so no blocking
// connect can hold up a stop. A host name is looked up off this thread
// before each connection. Every message is QoS 1 and waits in a queue of its
// own until the broker acknowledged it; while the broker is away the queue
// keeps the newest queueLimit messages and counts the ones it drops. The
// connection comes back by itself, the wait doubling up to a limit. TLS
// certificates are always verified; the password is never logged.
class TMqttClient : public QObject
{
    Q_OBJECT
public:
    explicit TMqttClient(QObject *parent = nullptr);
    ~TMqttClient() override;

    // Reads the credentials and starts connecting. False with the reason
    // when the settings cannot work (no credentials file, no CA file).
    bool Start(const TMqttSettings &settings, QString &error);
    // Says goodbye to the broker (no will) and closes.
    void Stop();

    void Publish(const QString &topic, const QByteArray &payload, bool retain = false);
    // Subscribed again at every connection.
    void Subscribe(const QString &filter);

    bool IsConnected() const { return FConnected; }
    // Messages not yet acknowledged: waiting and in flight.
    int Pending() const { return int(FQueue.size() + FInflight.size()); }
    quint64 Dropped() const { return FDropped; }

Q_SIGNALS:
    void connectedChanged(bool connected);
    void messageReceived(const QString &topic, const QByteArray &payload);
    void droppedChanged(quint64 total);
    void pendingChanged(int pending);
    // What went wrong, for the log (never a secret).
    void problem(const QString &text);

private:
    struct TMessage
    {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        quint64 seq = 0;
    };

    static void OnConnect(mosquitto *m, void *self, int rc);
    static void OnDisconnect(mosquitto *m, void *self, int rc);
    static void OnPublish(mosquitto *m, void *self, int mid);
    static void OnMessage(mosquitto *m, void *self, const mosquitto_message *msg);

    void Resolve();
    void Connect();
    void Teardown();
    void Retry(const QString &why);
    void Pump();
    void Readable();
    void Writable();
    void Misc();
    void WatchWrites();
    void Enqueue(TMessage msg, bool front);

    TMqttSettings FSettings;
    QByteArray FUser, FPassword;
    mosquitto *FMosq = nullptr;
    std::unique_ptr<QSocketNotifier> FRead, FWrite;
    QTimer FMisc;
    QTimer FRetry;
    QTimer FConnectTimeout;
    bool FConnected = false;
    bool FStopped = true;
    int FFailures = 0;
    int FLookupId = -1;
    QString FAddress; // what the host name resolved to, for the log
    std::deque<TMessage> FQueue;
    std::map<int, TMessage> FInflight; // by message id
    QStringList FSubscriptions;
    quint64 FDropped = 0;
    quint64 FSeq = 0;
    QString FLastProblem;
};
