/*
 * Publishes the controllers of a TFleetRunner to an MQTT broker and turns set messages from the
 * broker into output writes. Signals of the runner and of each controller lead to PublishStatus
 * and PublishValues, which hand text to the TMqttClient; in the other direction OnMessage parses
 * topic and payload, calls SetOutput and publishes the result as an ack. FSent remembers the last
 * text per topic so that unchanged values stay quiet, and a (re)connection or the republish timer
 * overrides it through PublishAll. Start opens the client, and Stop cuts the fleet's signals
 * before it says goodbye.
 */
#include "uMqttBridge.h"

#include "uFleetRunner.h"
#include "uMqttClient.h"
#include "uPolledController.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

// The pointers stay null when the bridge is built without a registry, so each handler tests its
// metric before using it. Families and metrics belong to the registry; these are borrowed
// pointers.
struct TMqttBridge::TMetrics
{
    prometheus::Registry *Registry = nullptr;
    prometheus::Family<prometheus::Gauge> *ConnectedFamily = nullptr, *QueuedFamily = nullptr;
    prometheus::Family<prometheus::Counter> *DroppedFamily = nullptr;
    prometheus::Gauge *Connected = nullptr, *Queued = nullptr;
    prometheus::Counter *Dropped = nullptr;
    // The client reports a running total while a Prometheus counter takes increments, so the part
    // already counted is kept here.
    quint64 DroppedShown = 0;
};

namespace {

QByteArray Bit(bool on)
{
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

// "1", "on", "true" and their opposites, or {"value": ..., "id": ...}.
bool ParseSet(const QByteArray &payload, bool &on, QJsonValue &requestId)
{
    const QByteArray text = payload.trimmed().toLower();
    if (text == "1" || text == "on" || text == "true") {
        on = true;
        return true;
    }
    if (text == "0" || text == "off" || text == "false") {
        on = false;
        return true;
    }
    // Parsed from the untouched payload, since the lower-cased copy would have altered the id.
    const QJsonDocument d = QJsonDocument::fromJson(payload);
    if (!d.isObject())
        return false;
    const QJsonObject o = d.object();
    // Taken before the value is judged, so that the error ack for a bad value can still carry the
    // caller's id.
    requestId = o.value(QStringLiteral("id"));
    const QJsonValue v = o.value(QStringLiteral("value"));
    if (v.isBool()) {
        on = v.toBool();
        return true;
    }
    if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) {
        on = v.toDouble() == 1;
        return true;
    }
    // A string goes through the same parser again: {"value": "ON", "id": 7} first sets the id to
    // 7, then "ON" is lower-cased and matches as on.
    if (v.isString())
        return ParseSet(v.toString().toUtf8(), on, requestId);
    return false;
}

} // namespace

TMqttBridge::TMqttBridge(TFleetRunner &runner, const TMqttConfig &config, TGatewayLog log,
                         prometheus::Registry *metrics, QObject *parent)
    : QObject(parent), FRunner(runner), FConfig(config), FLog(std::move(log)),
      FClient(std::make_unique<TMqttClient>()), FMetrics(std::make_unique<TMetrics>())
{
    if (metrics) {
        FMetrics->Registry = metrics;
        FMetrics->ConnectedFamily = &prometheus::BuildGauge()
                                         .Name("qelio_mqtt_connected")
                                         .Help("1 while the gateway is connected to the MQTT broker")
                                         .Register(*metrics);
        FMetrics->QueuedFamily = &prometheus::BuildGauge()
                                      .Name("qelio_mqtt_queued_messages")
                                      .Help("MQTT messages not yet acknowledged by the broker")
                                      .Register(*metrics);
        FMetrics->DroppedFamily =
            &prometheus::BuildCounter()
                 .Name("qelio_mqtt_dropped_total")
                 .Help("MQTT messages dropped, oldest first, while the broker was away too long")
                 .Register(*metrics);
        FMetrics->Connected = &FMetrics->ConnectedFamily->Add({});
        FMetrics->Queued = &FMetrics->QueuedFamily->Add({});
        FMetrics->Dropped = &FMetrics->DroppedFamily->Add({});
    }
    connect(FClient.get(), &TMqttClient::problem, this, [this](const QString &text) {
        if (FLog)
            FLog(QStringLiteral("mqtt: ") + text);
    });
    connect(FClient.get(), &TMqttClient::connectedChanged, this, [this](bool up) {
        if (FMetrics->Connected)
            FMetrics->Connected->Set(up ? 1 : 0);
        if (!up)
            return;
        if (FLog)
            FLog(QStringLiteral("mqtt: connected to %1:%2").arg(FConfig.host).arg(FConfig.port));
        // Retained, so it replaces the "offline" that the will or an earlier Stop left on the same
        // topic.
        FClient->Publish(Topic(QStringLiteral("gateway"), QStringLiteral("status")), "online", true);
        PublishAll();
    });
    connect(FClient.get(), &TMqttClient::pendingChanged, this, [this](int pending) {
        if (FMetrics->Queued)
            FMetrics->Queued->Set(pending);
    });
    connect(FClient.get(), &TMqttClient::droppedChanged, this, [this](quint64 total) {
        // With 5 already counted and a new total of 8, the counter grows by 3.
        if (FMetrics->Dropped && total > FMetrics->DroppedShown)
            FMetrics->Dropped->Increment(double(total - FMetrics->DroppedShown));
        FMetrics->DroppedShown = total;
    });
    connect(FClient.get(), &TMqttClient::messageReceived, this, &TMqttBridge::OnMessage);
    connect(&runner, &TFleetRunner::controllerAdded, this, &TMqttBridge::Add);
    connect(&runner, &TFleetRunner::controllerRemoved, this, &TMqttBridge::Remove);
    // Controllers already in the runner raise no controllerAdded for this bridge, so they are
    // added by hand.
    for (TPolledController *c : runner.Controllers())
        Add(c);
    FRepublish.setInterval(FConfig.republishS * 1000);
    connect(&FRepublish, &QTimer::timeout, this, &TMqttBridge::PublishAll);
}

TMqttBridge::~TMqttBridge()
{
    // Takes this bridge's metrics out of the registry, which must still exist here; otherwise
    // their last values would go on being exported. The families remain.
    if (FMetrics->Registry) {
        FMetrics->ConnectedFamily->Remove(FMetrics->Connected);
        FMetrics->QueuedFamily->Remove(FMetrics->Queued);
        FMetrics->DroppedFamily->Remove(FMetrics->Dropped);
    }
}

QString TMqttBridge::Topic(const QString &id, const QString &rest) const
{
    return FConfig.prefix + QLatin1Char('/') + id + QLatin1Char('/') + rest;
}

bool TMqttBridge::Start(QString &error)
{
    TMqttSettings s;
    s.host = FConfig.host;
    s.port = FConfig.port;
    s.tls = FConfig.tls;
    s.caFile = FConfig.caFile;
    s.credentialsFile = FConfig.credentialsFile;
    // Without a configured id the host name tells gateways apart, since a broker closes the older
    // of two sessions that use the same client id.
    s.clientId = FConfig.clientId.isEmpty() ? QStringLiteral("qelio-gateway-") + QHostInfo::localHostName()
                                            : FConfig.clientId;
    s.keepAliveS = FConfig.keepAliveS;
    s.queueLimit = FConfig.queueLimit;
    // The will uses the topic that carries "online", so a connection that breaks leaves "offline"
    // there without any help from this process.
    s.willTopic = Topic(QStringLiteral("gateway"), QStringLiteral("status"));
    s.willPayload = "offline";
    if (!FClient->Start(s, error))
        return false;
    // There is no connection yet at this point: the client keeps the filter and sends it once the
    // broker has accepted it. Each plus sign matches one level, the device id and the output
    // number.
    FClient->Subscribe(FConfig.prefix + QStringLiteral("/+/do/+/set"));
    FRepublish.start();
    return true;
}

void TMqttBridge::Stop(int waitMs, std::function<void()> done)
{
    FRepublish.stop();
    // What the fleet does from here on is no longer ours to say.
    FRunner.disconnect(this);
    for (TPolledController *c : FRunner.Controllers())
        c->disconnect(this);
    // Nothing can be delivered without a connection, so done() runs here, before Stop returns;
    // otherwise it runs later from the timer.
    if (!FClient->IsConnected()) {
        FClient->Stop();
        done();
        return;
    }
    for (TPolledController *c : FRunner.Controllers())
        FClient->Publish(Topic(c->Device().id, QStringLiteral("status")), "offline", true);
    FClient->Publish(Topic(QStringLiteral("gateway"), QStringLiteral("status")), "offline", true);
    // Wait for the acknowledgements without holding up the event loop.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    auto poll = std::make_shared<QTimer>();
    poll->setInterval(20);
    connect(poll.get(), &QTimer::timeout, this, [this, waited, poll, waitMs, done] {
        // Waits on only while something is unacknowledged, the connection lives and time is left.
        // With waitMs 1000 it ends at the first tick that finds Pending() at 0 or the connection
        // gone, or else at the first tick from 1000 ms on.
        if (FClient->Pending() > 0 && FClient->IsConnected() && waited->elapsed() < waitMs)
            return;
        poll->stop();
        FClient->Stop();
        done();
    });
    poll->start();
}

void TMqttBridge::Add(TPolledController *c)
{
    FSent.insert(c, {});
    connect(c, &TPolledController::upChanged, this, [this, c] {
        PublishStatus(c);
        if (!c->IsUp())
            FSent[c].clear(); // the next values after a return all go out
    });
    // Runs with or without a broker: changes seen during an outage wait in the client's queue.
    connect(c, &TPolledController::readingTaken, this, [this, c] { PublishValues(c, false); });
    // Without a connection this is left to PublishAll, which the connected handler calls.
    if (FClient->IsConnected())
        PublishStatus(c);
}

void TMqttBridge::Remove(TPolledController *c)
{
    // The signals are cut first, because a late readingTaken would make PublishValues create the
    // FSent entry again. The controller itself must still be alive, as its device id is read
    // below.
    c->disconnect(this);
    FSent.remove(c);
    // An empty retained message takes the status off the broker.
    FClient->Publish(Topic(c->Device().id, QStringLiteral("status")), QByteArray(), true);
}

void TMqttBridge::PublishStatus(TPolledController *c)
{
    FClient->Publish(Topic(c->Device().id, QStringLiteral("status")),
                     c->IsUp() ? QByteArrayLiteral("online") : QByteArrayLiteral("offline"), true);
}

// Compares formatted text, not raw readings, so changes below the printed precision are not sent:
// 25.001 and 25.004 degrees both give "25.00". A controller that is down is skipped even with
// force.
void TMqttBridge::PublishValues(TPolledController *c, bool force)
{
    if (!c->IsUp())
        return;
    const TIoReading &r = c->Reading();
    QHash<QString, QByteArray> &sent = FSent[c];
    const QString id = c->Device().id;
    auto put = [&](const QString &rest, const QByteArray &text) {
        auto it = sent.find(rest);
        if (!force && it != sent.end() && it.value() == text)
            return;
        // Recorded at hand-over, not at acknowledgement. If the client drops the message during an
        // outage, PublishAll makes up for it after the reconnection.
        sent.insert(rest, text);
        FClient->Publish(Topic(id, rest), text, false);
    };
    if (r.haveInputs)
        for (int n = 1; n <= r.inputs; ++n)
            put(QStringLiteral("di/%1").arg(n), Bit(r.input(n)));
    if (r.haveOutputs)
        for (int n = 1; n <= r.outputs; ++n)
            put(QStringLiteral("do/%1").arg(n), Bit(r.output(n)));
    for (int i = 0; i < 2; ++i) {
        // A negative raw value publishes nothing for that channel. Index 0 becomes topic number 1.
        if (r.temperatureRaw[i] >= 0)
            put(QStringLiteral("temperature/%1").arg(i + 1),
                QByteArray::number(TIoReading::Celsius(r.temperatureRaw[i]), 'f', 2));
        if (r.voltageRaw[i] >= 0)
            put(QStringLiteral("voltage/%1").arg(i + 1),
                QByteArray::number(TIoReading::Volts(r.voltageRaw[i]), 'f', 3));
        if (r.currentRaw[i] >= 0)
            put(QStringLiteral("current/%1").arg(i + 1),
                QByteArray::number(TIoReading::Milliamperes(r.currentRaw[i]), 'f', 3));
    }
}

void TMqttBridge::PublishAll()
{
    // Without this check each republish interval of an outage would add a full set of values to
    // the client's queue and could push out older messages.
    if (!FClient->IsConnected())
        return;
    for (TPolledController *c : FRunner.Controllers()) {
        PublishStatus(c);
        PublishValues(c, true);
    }
}

void TMqttBridge::OnMessage(const QString &topic, const QByteArray &payload)
{
    // PREFIX/ID/do/N/set
    const QString head = FConfig.prefix + QLatin1Char('/');
    if (!topic.startsWith(head))
        return;
    // With the prefix "site", the topic "site/A1/do/3/set" leaves "A1", "do", "3" and "set".
    // Cutting the prefix by its length lets it contain slashes itself.
    const QStringList parts = topic.mid(head.size()).split(QLatin1Char('/'));
    if (parts.size() != 4 || parts.at(1) != QLatin1String("do") || parts.at(3) != QLatin1String("set"))
        return;
    const QString id = parts.at(0);
    bool okChannel = false;
    const int channel = parts.at(2).toInt(&okChannel);
    // Uses the channel text as received, so a message on "do/x/set" gets its error on "do/x/ack".
    const QString ackTopic = Topic(id, QStringLiteral("do/%1/ack").arg(parts.at(2)));
    bool on = false;
    QJsonValue requestId;
    if (!IsValidDeviceId(id))
        return; // no topic of ours to answer on
    auto ack = [this, ackTopic](QJsonObject o, const QJsonValue &requestId) {
        // An object without an id gives undefined, and a plain payload leaves requestId at its
        // default, null; neither is echoed.
        if (!requestId.isUndefined() && !requestId.isNull())
            o.insert(QStringLiteral("id"), requestId);
        FClient->Publish(ackTopic, QJsonDocument(o).toJson(QJsonDocument::Compact), false);
    };
    // A bad channel ends the test before ParseSet runs, so its ack carries no id even if the
    // payload had one.
    if (!okChannel || !ParseSet(payload, on, requestId)) {
        ack(QJsonObject{{QStringLiteral("ok"), false},
                        {QStringLiteral("error"),
                         QStringLiteral("a set takes 1, 0, on, off, true, false or "
                                        "{\"value\": ..., \"id\": ...}")}},
            requestId);
        return;
    }
    // The write may end after this bridge is gone (a new broker on reload).
    QPointer<TMqttBridge> self(this);
    // The callback holds copies because OnMessage may have returned long before it runs. It tests
    // self before calling ack, which reaches the bridge through its captured this.
    FRunner.SetOutput(id, channel, on, [self, ack, requestId, on, id, channel](bool ok, const QString &reason) {
        if (!self)
            return;
        QJsonObject o{{QStringLiteral("value"), on ? 1 : 0}, {QStringLiteral("ok"), ok}};
        if (!ok)
            o.insert(QStringLiteral("error"), reason);
        if (self->FLog && !ok)
            self->FLog(QStringLiteral("%1 output %2: %3").arg(id).arg(channel).arg(reason));
        ack(o, requestId);
    });
}
