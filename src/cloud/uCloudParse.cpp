/*
 * Turns JSON answers into plain structs and builds the request bodies, without keeping any state.
 * The Parse functions share one pattern: ParseObject rejects oversized or malformed text, StatusOk
 * checks the REST answers, and then single entries with a missing or mistyped member are skipped
 * while the rest are kept. A rejected answer comes back with Ok false, or as nullopt for a push.
 * The bodies are joined as text, with each variable string passed through JsonString.
 */
#include "uCloudParse.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace CloudParse {

namespace {

std::optional<QJsonObject> ParseObject(const QByteArray &Text)
{
    // The size is checked before parsing, so an oversized text costs no parse. A top-level array
    // is refused as well as broken JSON.
    if (Text.size() > cMaxAnswerBytes)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(Text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A JSON number that is a whole number within int range.
std::optional<int> IntMember(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined. 3.0 gives 3, while 3.5 and the text "3" give nothing.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

// Missing members and other JSON kinds give nullopt, but an empty text is a valid result, so
// callers that need content must test for it.
std::optional<QString> TextMember(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// "status" present, a number, and exactly 0.
bool StatusOk(const QJsonObject &o)
{
    const QJsonValue v = o.value(QLatin1String("status"));
    return v.isDouble() && v.toDouble() == 0.0;
}

} // namespace

int PageCount(qint64 Total)
{
    if (Total <= 11)
        return 1;
    // Rounds up: 12 devices give 23 / 12 = 1 page and 13 give 24 / 12 = 2. The cap is applied in
    // 64 bits, before narrowing to int: 12001 devices would make 1001 pages and are cut to 1000.
    const qint64 pages = (Total + cPageSize - 1) / cPageSize;
    return int(qMin<qint64>(pages, cMaxPages));
}

TLoginAnswer ParseLogin(const QByteArray &Text)
{
    TLoginAnswer r;
    const auto o = ParseObject(Text);
    if (!o || !StatusOk(*o) || !o->contains(QLatin1String("data")))
        return r;
    // Ok says only that the login was accepted. A "data" of another kind, or an empty token,
    // leaves HasToken false, so callers must look at both.
    r.Ok = true;
    const QJsonValue data = o->value(QLatin1String("data"));
    if (data.isObject()) {
        if (const auto token = TextMember(data.toObject(), "token"); token && !token->isEmpty()) {
            r.HasToken = true;
            r.Token = *token;
        }
    }
    return r;
}

TDevListAnswer ParseDevList(const QByteArray &Text)
{
    TDevListAnswer r;
    const auto o = ParseObject(Text);
    if (!o || !StatusOk(*o))
        return r;
    r.Ok = true;
    // A missing "data" turns into an empty object, so the answer stays Ok with no total and no
    // devices.
    const QJsonObject data = o->value(QLatin1String("data")).toObject();
    const QJsonValue total = data.value(QLatin1String("total"));
    if (total.isDouble() && std::isfinite(total.toDouble())) {
        r.HasTotal = true;
        const double t = total.toDouble();
        // Clamped before the cast: -5 becomes 0, 12.9 becomes 12, and anything above 1e12 becomes
        // 1e12, which keeps the conversion to qint64 defined.
        r.Total = t < 0 ? 0 : t > 1e12 ? qint64(1e12) : qint64(t);
        r.TotalPages = PageCount(r.Total);
    }
    const QJsonArray devs = data.value(QLatin1String("dev")).toArray();
    for (int i = 0; i < devs.size() && i < cMaxItems; ++i) {
        const QJsonObject d = devs.at(i).toObject();
        const auto id = TextMember(d, "devid");
        const auto name = TextMember(d, "name");
        const auto online = IntMember(d, "onlineStatus");
        if (!id || !name || !online)
            continue;
        r.Devs.append({*id, *name, *online});
    }
    return r;
}

TPointInfoAnswer ParseDataPointInfo(const QByteArray &Text, const QSet<QString> &KnownDevIds)
{
    TPointInfoAnswer r;
    const auto o = ParseObject(Text);
    if (!o || !StatusOk(*o))
        return r;
    const QJsonArray data = o->value(QLatin1String("data")).toArray();
    // Unlike the device list, an answer with no entries counts as not Ok here.
    if (data.isEmpty())
        return r;
    r.Ok = true;
    // Counts accepted points over the whole answer, not per slave, so the total stays within
    // cMaxItems however the points are spread. Skipped entries do not count.
    int points = 0;
    for (int e = 0; e < data.size() && e < cMaxItems; ++e) {
        const QJsonObject dev = data.at(e).toObject();
        const auto devId = TextMember(dev, "deviceId");
        if (!devId || !KnownDevIds.contains(*devId))
            continue;
        TDevPoints d;
        d.DevId = *devId;
        const QJsonArray slaves = dev.value(QLatin1String("slaves")).toArray();
        for (int i = 0; i < slaves.size() && i < cMaxItems; ++i) {
            const QJsonObject s = slaves.at(i).toObject();
            const auto sName = TextMember(s, "slaveName");
            const auto sIndex = TextMember(s, "slaveIndex");
            const QJsonValue desc = s.value(QLatin1String("iotDataDescription"));
            if (!sName || !sIndex || !desc.isArray())
                continue;
            TSlaveEntry slave{*sIndex, *sName, {}};
            const QJsonArray pts = desc.toArray();
            for (int j = 0; j < pts.size() && points < cMaxItems; ++j) {
                const QJsonObject p = pts.at(j).toObject();
                const auto name = TextMember(p, "name");
                const auto type = IntMember(p, "type");
                const auto id = IntMember(p, "id");
                const QJsonValue cmd = p.value(QLatin1String("iotModbusDataCmd"));
                if (!name || !type || !id || !cmd.isObject())
                    continue;
                ++points;
                TPointEntry pt;
                pt.Name = *name;
                // The unit is optional: a point without one is kept with an empty unit.
                pt.Unit = TextMember(p, "unit").value_or(QString());
                pt.Id = *id;
                // Both are bytes: their low eight bits (type 257 is 1, writeRead 2 stays 2).
                pt.Type = *type & 0xff;
                if (const auto wr = IntMember(cmd.toObject(), "writeRead")) {
                    pt.HasWriteRead = true;
                    pt.WriteRead = *wr & 0xff;
                }
                slave.Points.append(pt);
                // Requests is a flat list in the same order as the points. The id becomes text
                // because the last-data request and its answer both carry it as a string.
                r.Requests.append({d.DevId, slave.Index, QString::number(pt.Id)});
            }
            // A slave is kept even when none of its points was usable.
            d.Slaves.append(slave);
        }
        r.Devices.append(d);
    }
    return r;
}

TLastDataAnswer ParseLastData(const QByteArray &Text)
{
    TLastDataAnswer r;
    const auto o = ParseObject(Text);
    if (!o || !StatusOk(*o))
        return r;
    const QJsonArray data = o->value(QLatin1String("data")).toArray();
    if (data.isEmpty())
        return r;
    r.Ok = true;
    for (int i = 0; i < data.size() && i < cMaxItems; ++i) {
        const QJsonObject e = data.at(i).toObject();
        const auto dev = TextMember(e, "deviceId");
        const auto slave = TextMember(e, "slaveIndex");
        const auto point = TextMember(e, "dataPointId");
        const auto value = TextMember(e, "value");
        if (dev && slave && point && value)
            r.Values.append({*dev, *slave, *point, *value});
    }
    return r;
}

std::optional<QVector<TPointValue>> ParsePushDataPoints(const QByteArray &Text)
{
    const auto o = ParseObject(Text);
    if (!o)
        return std::nullopt;
    const QJsonValue dp = o->value(QLatin1String("dataPoints"));
    // An empty array is a valid push and gives an empty vector; nullopt is kept for text of the
    // wrong shape.
    if (!dp.isArray())
        return std::nullopt;
    QVector<TPointValue> r;
    const QJsonArray arr = dp.toArray();
    for (int i = 0; i < arr.size() && i < cMaxItems; ++i) {
        const QJsonObject e = arr.at(i).toObject();
        const auto slave = TextMember(e, "slaveIndex");
        const auto point = TextMember(e, "pointId");
        const auto value = TextMember(e, "value");
        if (slave && point && value)
            r.append({QString(), *slave, *point, *value});
    }
    return r;
}

std::optional<bool> ValueReadsTrue(const QString &Value)
{
    const QString v = Value.trimmed();
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d != 0.0;
}

QByteArray JsonString(const QString &Text)
{
    // QJsonDocument writes only arrays and objects, so the text is wrapped in an array to get Qt's
    // escaping, and the two brackets are cut off again: ["a"] becomes "a".
    QByteArray a = QJsonDocument(QJsonArray{Text}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

QString PasswordDigest(const QString &Password)
{
    // The digest is 32 uppercase hex digits of the MD5 over the UTF-8 bytes; the password itself
    // does not enter the body.
    return QString::fromLatin1(
        QCryptographicHash::hash(Password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QByteArray LoginBody(const QString &Account, const QString &Password)
{
    // QJsonObject would sort the members by name, so the text is joined by hand to keep their
    // order.
    return "{\"account\":" + JsonString(Account) + ",\"password\":" +
           JsonString(PasswordDigest(Password)) + '}';
}

QByteArray GetDevsBody(int Page, const QString &Token)
{
    // Pages count from 1: page 1 starts at offset 0 and page 3 at 24. Zero and negative pages are
    // read as page 1, and the product is formed in 64 bits.
    const qint64 offset = qint64(qMax(1, Page) - 1) * cPageSize;
    return "{\"sort\":\"up\",\"property_needed\":[\"group\",\"name\",\"img\",\"onlineStatus\",\"pass\"],"
           "\"token\":" +
           JsonString(Token) + ",\"page_param\":{\"offset\":" + QByteArray::number(offset) +
           ",\"limit\":" + QByteArray::number(cPageSize) + "}}";
}

QByteArray DataPointInfoBody(const QStringList &DevIds, const QString &Token)
{
    QByteArray ids = QJsonDocument(QJsonArray::fromStringList(DevIds)).toJson(QJsonDocument::Compact);
    return "{\"deviceIds\":" + ids + ",\"token\":" + JsonString(Token) + '}';
}

QByteArray LastDataBody(const QVector<TLastDataRequest> &Requests, const QString &Token)
{
    QByteArray b = "{\"devDataIds\":[";
    for (int i = 0; i < Requests.size(); ++i) {
        const TLastDataRequest &r = Requests.at(i);
        // The comma goes before each item but the first, so an empty list gives a valid [].
        if (i)
            b += ',';
        b += "{\"devId\":" + JsonString(r.DevId) + ",\"slaveIndex\":" + JsonString(r.SlaveIndex) +
             ",\"dataId\":" + JsonString(r.DataId) + '}';
    }
    return b + "],\"token\":" + JsonString(Token) + '}';
}

} // namespace CloudParse
