/*
 * Reads the JSON text of a fleet file into a TFleetConfig, or reports one error that starts with
 * its line number. ParseFleet drives the work: it reads the top-level defaults first, then the
 * Prometheus, MQTT and discovery sections, then the controller lists, and last fills in ids and
 * refuses duplicates. The Read functions share one TReader, which keeps the first error and
 * collects warnings, and each later stage runs while that reader is still Ok. A member that is
 * absent leaves its target unchanged, so defaults must be set before a member is read.
 */
#include "uFleetConfig.h"

#include "uJsonLocator.h"
#include "uTcpChannel.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <initializer_list>

namespace {

// 64 MiB, checked before parsing so that an oversized file costs no parse.
constexpr qsizetype cMaxFileBytes = 64 * 1024 * 1024;
// These limits apply to retry_max_ms as well as to the polling periods; the upper one is an hour.
constexpr int cMinPeriodMs = 100;
constexpr int cMaxPeriodMs = 3600 * 1000;

// Reads members with their checks; the first problem is kept with its line.
class TReader
{
public:
    explicit TReader(const TJsonLocator &loc) : FLoc(loc) {}

    // Empty means no error so far. Once set it is not replaced, so the message names the first
    // problem met and not one that follows from it.
    QString Error;
    QStringList Warnings;

    bool Ok() const { return Error.isEmpty(); }

    // Returns false so that a reader can report and leave in one statement, as in return
    // r.Fail(...).
    bool Fail(const QString &path, const QString &message)
    {
        return FailAt(FLoc.Line(path), message);
    }
    // For problems found after the JSON path is no longer at hand, such as duplicates, where just
    // the stored line is known.
    bool FailAt(int line, const QString &message)
    {
        if (Error.isEmpty())
            Error = QStringLiteral("%1: %2").arg(line).arg(message);
        return false;
    }
    void Warn(const QString &path, const QString &message) { WarnAt(FLoc.Line(path), message); }
    void WarnAt(int line, const QString &message)
    {
        Warnings << QStringLiteral("%1: %2").arg(line).arg(message);
    }
    int Line(const QString &path) const { return FLoc.Line(path); }

    // Every member is one of allowed.
    bool Keys(const QJsonObject &o, const QString &path, std::initializer_list<const char *> allowed)
    {
        // An unknown member is an error and not passed over, so a misspelt "perod_ms" cannot
        // quietly leave the default period in force.
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (const char *a : allowed)
                known = known || it.key() == QLatin1String(a);
            if (!known) {
                QStringList names;
                for (const char *a : allowed)
                    names << QString::fromLatin1(a);
                // Both texts go in through a single arg call, so a member name that itself
                // contains %2 is not filled in.
                return Fail(path + TJsonLocator::Step(it.key()),
                            QStringLiteral("unknown member \"%1\" (known here: %2)")
                                .arg(it.key(), names.join(QLatin1String(", "))));
            }
        }
        return true;
    }

    bool Object(const QJsonValue &v, const QString &path, const QString &what, QJsonObject &out)
    {
        if (!v.isObject())
            return Fail(path, what + QStringLiteral(" must be an object {...}"));
        out = v.toObject();
        return true;
    }

    // An absent list counts as success and leaves out as it was, so a caller passing a fresh array
    // sees an empty list. An explicit null is present and therefore fails, as it does in the other
    // readers below.
    bool Array(const QJsonObject &o, const QString &path, const char *key, QJsonArray &out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isArray())
            return Fail(path + Step(key), QStringLiteral("\"%1\" must be a list [...]").arg(key));
        out = v.toArray();
        return true;
    }

    // Absent: out keeps its value.
    bool Int(const QJsonObject &o, const QString &path, const char *key, int min, int max, int &out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        const double d = v.toDouble(std::nan(""));
        // JSON has one number type, so wholeness is tested here: 1000.5 fails while 1e3 passes as
        // 1000. The range is checked before the cast below, so the value fits an int.
        if (!v.isDouble() || std::floor(d) != d || d < min || d > max)
            return Fail(path + Step(key),
                        QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                            .arg(key)
                            .arg(min)
                            .arg(max));
        out = int(d);
        return true;
    }

    // Reads through an int so that the range is checked before narrowing: 70000 is refused, where
    // a plain cast would turn it into 4464. With the member absent, out gets its own value back.
    bool Port(const QJsonObject &o, const QString &path, const char *key, quint16 &out)
    {
        int v = out;
        if (!Int(o, path, key, 1, 65535, v))
            return false;
        out = quint16(v);
        return true;
    }

    // An empty text is accepted here; callers that need something in it check for that themselves.
    bool Str(const QJsonObject &o, const QString &path, const char *key, QString &out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return Fail(path + Step(key), QStringLiteral("\"%1\" must be a text \"...\"").arg(key));
        out = v.toString();
        return true;
    }

    // Numbers and texts such as 1 or "true" are refused, not converted.
    bool Bool(const QJsonObject &o, const QString &path, const char *key, bool &out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return Fail(path + Step(key), QStringLiteral("\"%1\" must be true or false").arg(key));
        out = v.toBool();
        return true;
    }

    // Since 0 is outside the range, it can stand for "no type given" in the callers' defaults and
    // cannot be written by a file through this reader.
    bool Type(const QJsonObject &o, const QString &path, int &out)
    {
        return Int(o, path, "type", 11, 16, out);
    }

    // "sensor": "voltage" or "current".
    bool Sensor(const QJsonObject &o, const QString &path, bool &current)
    {
        QString s;
        if (!Str(o, path, "sensor", s))
            return false;
        // Tells an absent member, which keeps the inherited value, from "sensor": "", which goes
        // on to the error below.
        if (s.isEmpty() && !o.contains(QLatin1String("sensor")))
            return true;
        if (s != QLatin1String("voltage") && s != QLatin1String("current"))
            return Fail(path + Step("sensor"),
                        QStringLiteral("\"sensor\" must be \"voltage\" or \"current\""));
        current = s == QLatin1String("current");
        return true;
    }

    // Makes the path part for one member, to be appended to the path of the object that holds it.
    // Public because the functions outside the class build error paths with it.
    static QString Step(const char *key) { return TJsonLocator::Step(QLatin1String(key)); }

private:
    // A reference, so the locator must outlive the reader; ParseFleet declares it first.
    const TJsonLocator &FLoc;
};

// TCP entries and network inventory rows store the text handed back in dotted, not the one typed
// in the file, and duplicates are later compared on that form.
bool Ipv4(const QString &text, QString &dotted)
{
    return TTcpChannel::NormalizeIPv4(text, dotted);
}

// "127.0.0.1:9464" or ":9464" (all addresses? no: loopback stays the default).
bool ParseListen(const QString &text, TPrometheusConfig &p)
{
    // The last colon is the separator, so the colons inside an IPv6 host stay part of the host.
    const int colon = int(text.lastIndexOf(QLatin1Char(':')));
    if (colon < 0)
        return false;
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    const QString host = text.left(colon);
    if (host.isEmpty() || QHostAddress(host).isNull())
        return false;
    // Stored once every check has passed, so a bad text leaves p as it was.
    p.host = host;
    p.port = quint16(port);
    return true;
}

// What a controller falls back on when its entry leaves a member out. The type is settled in three
// steps: the caller's value, then the one at the top of the file, then the entry's own.
struct TDeviceDefaults
{
    // 0 means that no type has been given yet; ReadDeviceCommon and ReadDiscover refuse it if it
    // is still 0 at the end.
    int type = 0;
    bool current = false;
    int periodMs = 1000;
    quint16 tcpPort = 28899;
};

// Members shared by TCP and serial entries.
bool ReadDeviceCommon(TReader &r, const QJsonObject &o, const QString &path,
                      const TDeviceDefaults &def, TFleetDevice &d)
{
    // Kept for the duplicate check in ParseFleet, which reports both lines long after this path is
    // gone.
    d.line = r.Line(path);
    d.type = def.type;
    d.periodMs = def.periodMs;
    if (!r.Int(o, path, "address", 1, 253, d.address) || !r.Type(o, path, d.type) ||
        !r.Str(o, path, "name", d.name) || !r.Str(o, path, "id", d.id) ||
        !r.Int(o, path, "period_ms", cMinPeriodMs, cMaxPeriodMs, d.periodMs))
        return false;
    d.current = def.current;
    if (!r.Sensor(o, path, d.current))
        return false;
    // Int accepts an absent member, so presence has to be checked separately.
    if (!o.contains(QLatin1String("address")))
        return r.Fail(path, QStringLiteral("a controller needs its \"address\" (1..253)"));
    if (d.type == 0)
        return r.Fail(path, QStringLiteral("no \"type\" (11..16) for this controller: give one "
                                           "here, at the top of the file, or with --type"));
    // A "sensor" written in the entry itself is an error for other types, while one inherited from
    // the top of the file is just dropped below. So a file can set "current" once and still list
    // type 11 controllers.
    if (o.contains(QLatin1String("sensor")) && d.type != 13 && d.type != 14)
        return r.Fail(path + TReader::Step("sensor"),
                      QStringLiteral("\"sensor\" is for types 13 and 14 only"));
    if (d.type != 13 && d.type != 14)
        d.current = false;
    // An empty id is let through, since ParseFleet later replaces it with one made from the
    // address.
    if (!d.id.isEmpty() && !IsValidDeviceId(d.id))
        return r.Fail(path + TReader::Step("id"),
                      QStringLiteral("\"id\" must be 1 to 64 of A-Z a-z 0-9 . _ : -"));
    return true;
}

bool ReadTcp(TReader &r, const QJsonObject &o, const QString &path, const TDeviceDefaults &def,
             TFleetDevice &d)
{
    if (!r.Keys(o, path, {"host", "port", "address", "type", "name", "id", "sensor", "period_ms"}))
        return false;
    QString host;
    // The file's tcp_port holds unless the entry has its own "port".
    d.port = def.tcpPort;
    if (!r.Str(o, path, "host", host) || !r.Port(o, path, "port", d.port))
        return false;
    // Checked before the address is parsed, so that a missing host gets its own message and not
    // the one about a malformed address.
    if (!o.contains(QLatin1String("host")))
        return r.Fail(path, QStringLiteral("a TCP controller needs its \"host\" (an IPv4 address)"));
    if (!Ipv4(host.trimmed(), d.host))
        return r.Fail(path + TReader::Step("host"),
                      QStringLiteral("\"host\" must be an IPv4 address such as 10.0.0.5"));
    return ReadDeviceCommon(r, o, path, def, d);
}

bool ReadParity(TReader &r, const QJsonObject &o, const QString &path, TParity &out)
{
    QString s = QStringLiteral("none");
    if (!r.Str(o, path, "parity", s))
        return false;
    // The position in this list is cast straight to TParity, so the order must follow that enum.
    // "Even" matches index 2 whatever its case, and an absent member gives "none".
    static const char *const names[] = {"none", "odd", "even", "mark", "space"};
    for (int i = 0; i < 5; ++i) {
        if (s.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            out = TParity(i);
            return true;
        }
    }
    return r.Fail(path + TReader::Step("parity"),
                  QStringLiteral("\"parity\" must be none, odd, even, mark or space"));
}

bool ReadBus(TReader &r, const QJsonObject &o, const QString &path, TSerialBusConfig &bus)
{
    // "devices" is allowed here but read by ParseFleet, which needs the line's index for its
    // controllers.
    if (!r.Keys(o, path, {"port", "baud", "parity", "data_bits", "stop_bits", "devices"}))
        return false;
    bus.line = r.Line(path);
    // Int fills an int, so baud and data bits are read into locals and converted after their
    // ranges are known to be good.
    int baud = int(bus.baud);
    int dataBits = 8;
    if (!r.Str(o, path, "port", bus.port) || !r.Int(o, path, "baud", 300, 4000000, baud) ||
        !ReadParity(r, o, path, bus.parity) || !r.Int(o, path, "data_bits", 5, 8, dataBits))
        return false;
    if (bus.port.isEmpty())
        return r.Fail(path, QStringLiteral("a serial line needs its \"port\" (such as /dev/ttyUSB0)"));
    bus.baud = quint32(baud);
    // The enum is reached by offset: 5 bits give 0 and 8 bits give 3.
    bus.dataBits = TByteSize(dataBits - 5);
    const QJsonValue stop = o.value(QLatin1String("stop_bits"));
    if (!stop.isUndefined()) {
        // Comparing doubles for equality works here because 1, 1.5 and 2 are all exact in binary.
        // Without the member, the config keeps its initial stop bits.
        const double s = stop.toDouble(0);
        if (!stop.isDouble() || (s != 1 && s != 1.5 && s != 2))
            return r.Fail(path + TReader::Step("stop_bits"),
                          QStringLiteral("\"stop_bits\" must be 1, 1.5 or 2"));
        bus.stopBits = s == 1 ? _1 : s == 2 ? _2 : _1_5;
    }
    return true;
}

// A row of `qelio-cli inventory --json`. False only on an error; a row that
// cannot be polled is passed over with a warning (skip).
bool ReadInventoryRow(TReader &r, const QJsonObject &o, const QString &path,
                      const TDeviceDefaults &def, QList<TSerialBusConfig> &buses, TFleetDevice &d,
                      bool &skip)
{
    skip = false;
    if (!r.Keys(o, path, {"source", "address", "ip", "mac", "name", "type", "software",
                          "hardware", "flags", "note", "id", "sensor", "period_ms", "port"}))
        return false;
    QString source, ip;
    int address = 0, type = 0;
    // The ranges are wider than a controller may have, so that a row with address 0 is passed over
    // below and does not fail the whole file.
    if (!r.Str(o, path, "source", source) || !r.Str(o, path, "ip", ip) ||
        !r.Int(o, path, "address", 0, 255, address) || !r.Int(o, path, "type", 0, 16, type))
        return false;
    if (address < 1 || address > 253) {
        r.Warn(path, QStringLiteral("passed over: no Modbus address (1..253) in this row"));
        skip = true;
        return true;
    }
    // The inventory writes 0 for a type it does not know.
    QJsonObject row = o;
    row.remove(QStringLiteral("source"));
    row.remove(QStringLiteral("ip"));
    row.remove(QStringLiteral("mac"));
    row.remove(QStringLiteral("software"));
    row.remove(QStringLiteral("hardware"));
    row.remove(QStringLiteral("flags"));
    row.remove(QStringLiteral("note"));
    // With the 0 removed, ReadDeviceCommon finds no type and uses the default; left in, it would
    // fail the 11..16 check. Values from 1 to 10 pass the wider range above and are refused here.
    if (type == 0)
        row.remove(QStringLiteral("type"));
    else if (type < 11)
        return r.Fail(path + TReader::Step("type"), QStringLiteral("\"type\" must be 11..16 or 0"));
    if (source == QLatin1String("network")) {
        // A row without a usable address costs one warning, and the remaining rows are still read.
        if (!Ipv4(ip.trimmed(), d.host)) {
            r.Warn(path, QStringLiteral("passed over: no IPv4 address in this row"));
            skip = true;
            return true;
        }
        d.port = def.tcpPort;
        if (!r.Port(o, path, "port", d.port))
            return false;
        row.remove(QStringLiteral("port"));
        return ReadDeviceCommon(r, row, path, def, d);
    }
    const QString serialPrefix = QStringLiteral("serial ");
    // The size test refuses a bare "serial " with no port after it. "serial COM3" gives the port
    // COM3.
    if (!source.startsWith(serialPrefix) || source.size() == serialPrefix.size())
        return r.Fail(path + TReader::Step("source"),
                      QStringLiteral("\"source\" must be \"network\" or \"serial PORT\""));
    const QString port = source.mid(serialPrefix.size());
    // Looks for a line already known by that port, so a row joins one declared under "serial" and
    // shares its baud rate and parity.
    d.bus = -1;
    for (int i = 0; i < buses.size(); ++i)
        if (buses.at(i).port == port)
            d.bus = i;
    // The first row on an undeclared port creates the line with the initial settings of
    // TSerialBusConfig; later rows with the same port find it in the search above.
    if (d.bus < 0) {
        TSerialBusConfig bus;
        bus.port = port;
        bus.line = r.Line(path);
        buses << bus;
        d.bus = int(buses.size()) - 1;
    }
    return ReadDeviceCommon(r, row, path, def, d);
}

bool ReadMqtt(TReader &r, const QJsonObject &o, const QString &path, TMqttConfig &m)
{
    if (!r.Keys(o, path, {"host", "port", "tls", "ca", "credentials", "prefix", "client_id",
                          "keepalive_s", "republish_s", "queue_limit"}))
        return false;
    // Having the section is what turns MQTT on; there is no separate switch in it.
    m.enabled = true;
    if (!r.Str(o, path, "host", m.host) || !r.Bool(o, path, "tls", m.tls))
        return false;
    // The usual MQTT port depends on TLS, so "tls" must be read before this line and "port" after
    // it. An explicit port wins.
    m.port = m.tls ? 8883 : 1883;
    if (!r.Port(o, path, "port", m.port) || !r.Str(o, path, "ca", m.caFile) ||
        !r.Str(o, path, "credentials", m.credentialsFile) || !r.Str(o, path, "prefix", m.prefix) ||
        !r.Str(o, path, "client_id", m.clientId) ||
        !r.Int(o, path, "keepalive_s", 5, 3600, m.keepAliveS) ||
        !r.Int(o, path, "republish_s", 1, 86400, m.republishS) ||
        !r.Int(o, path, "queue_limit", 1, 10000000, m.queueLimit))
        return false;
    if (m.host.trimmed().isEmpty())
        return r.Fail(path, QStringLiteral("\"mqtt\" needs the broker's \"host\""));
    // In MQTT, + and # are wildcards that a published topic may not contain, and topics starting
    // with $ are set apart for the broker.
    static const QRegularExpression prefixRe(QStringLiteral("^[^+#\\x00]+$"));
    if (!prefixRe.match(m.prefix).hasMatch() || m.prefix.startsWith(QLatin1Char('/')) ||
        m.prefix.endsWith(QLatin1Char('/')) || m.prefix.startsWith(QLatin1Char('$')))
        return r.Fail(path + TReader::Step("prefix"),
                      QStringLiteral("\"prefix\" must be a topic without +, # or a leading $ "
                                     "and with no / at either end"));
    // The exception needs a loopback address written as an address; a host name is not looked up
    // here.
    if (!m.tls && !m.credentialsFile.isEmpty() && !QHostAddress(m.host).isLoopback())
        return r.Fail(path + TReader::Step("credentials"),
                      QStringLiteral("a password goes to a broker only over TLS (\"tls\": true) "
                                     "unless the broker is on this machine"));
    return true;
}

bool ReadDiscover(TReader &r, const QJsonValue &v, const QString &path, const TDeviceDefaults &def,
                  TDiscoverConfig &d)
{
    // False leaves discovery as it was in d. True is refused below, because a search needs its
    // interfaces named.
    if (v.isBool() && !v.toBool())
        return true;
    QJsonObject o;
    if (!v.isObject())
        return r.Fail(path, QStringLiteral("\"discover\" must be false or an object naming the "
                                           "\"interfaces\" to search on"));
    o = v.toObject();
    if (!r.Keys(o, path, {"interfaces", "every_min", "type", "sensor", "port", "search_port",
                          "word", "wait_ms", "period_ms"}))
        return false;
    // The file-wide defaults go in first, and the readers below overwrite those the section gives.
    d.enabled = true;
    d.type = def.type;
    d.current = def.current;
    d.tcpPort = def.tcpPort;
    d.periodMs = def.periodMs;
    QJsonArray names;
    if (!r.Array(o, path, "interfaces", names) || !r.Int(o, path, "every_min", 1, 1440, d.everyMin) ||
        !r.Type(o, path, d.type) || !r.Sensor(o, path, d.current) ||
        !r.Port(o, path, "port", d.tcpPort) || !r.Port(o, path, "search_port", d.searchPort) ||
        !r.Str(o, path, "word", d.word) || !r.Int(o, path, "wait_ms", 100, 60000, d.waitMs) ||
        !r.Int(o, path, "period_ms", cMinPeriodMs, cMaxPeriodMs, d.periodMs))
        return false;
    // Entries are checked one by one so that the error can point at the line of the bad name.
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names.at(i).toString();
        if (!names.at(i).isString() || name.isEmpty())
            return r.Fail(path + QStringLiteral("/interfaces/%1").arg(i),
                          QStringLiteral("an interface is named by a text such as \"eth1\""));
        d.interfaces << name;
    }
    // Catches both an absent list and an empty one, since Array accepts either.
    if (d.interfaces.isEmpty())
        return r.Fail(path, QStringLiteral("\"discover\" searches only on the \"interfaces\" it "
                                           "names, e.g. \"interfaces\": [\"eth1\"]"));
    if (d.type == 0)
        return r.Fail(path, QStringLiteral("the search does not tell a controller's type: give "
                                           "\"type\" here, at the top of the file, or with --type"));
    if (d.word.isEmpty() || d.word.size() > 64)
        return r.Fail(path + TReader::Step("word"), QStringLiteral("\"word\" must be 1..64 characters"));
    return true;
}

} // namespace

// Identifies a controller by how it is reached, whatever its id or name, for example "serial COM3
// 7". For a serial controller serialPort must already be filled in.
QString TFleetDevice::wireKey() const
{
    return isTcp() ? QStringLiteral("tcp %1:%2 %3").arg(host).arg(port).arg(address)
                   : QStringLiteral("serial %1 %2").arg(serialPort).arg(address);
}

// The file line and the bus index are left out, so moving an entry within the file does not count
// as a change. The serial port is compared by name instead.
bool TFleetDevice::sameSetup(const TFleetDevice &o) const
{
    return id == o.id && name == o.name && type == o.type && current == o.current &&
           address == o.address && periodMs == o.periodMs && host == o.host && port == o.port &&
           serialPort == o.serialPort;
}

// A setting added to the struct must be added here too, or two configs that differ in it alone
// will compare equal.
bool TMqttConfig::operator==(const TMqttConfig &o) const
{
    return enabled == o.enabled && host == o.host && port == o.port && tls == o.tls &&
           caFile == o.caFile && credentialsFile == o.credentialsFile && prefix == o.prefix &&
           clientId == o.clientId && keepAliveS == o.keepAliveS && republishS == o.republishS &&
           queueLimit == o.queueLimit;
}

// An empty id is not valid, so callers that allow one to be left out test for that first.
bool IsValidDeviceId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._:-]{1,64}$"));
    return re.match(id).hasMatch();
}

// Builds an id that passes IsValidDeviceId. /dev/ttyUSB0 with address 7 gives "ttyUSB0:7", and
// slashes deeper in the path become underscores. Two ports may end up with the same text;
// ParseFleet then reports a duplicate id.
QString DefaultDeviceId(const TFleetDevice &d, const QList<TSerialBusConfig> &buses)
{
    if (d.isTcp())
        return QStringLiteral("%1:%2:%3").arg(d.host).arg(d.port).arg(d.address);
    QString port = d.bus < buses.size() ? buses.at(d.bus).port : QString();
    if (port.startsWith(QLatin1String("/dev/")))
        port = port.mid(5);
    port.replace(QLatin1Char('/'), QLatin1Char('_'));
    static const QRegularExpression bad(QStringLiteral("[^A-Za-z0-9._:-]"));
    port.replace(bad, QStringLiteral("_"));
    // 56 characters, a colon and at most three digits make 60, within the limit of 64.
    return (port.left(56) + QLatin1Char(':') + QString::number(d.address));
}

bool ParseFleet(const QByteArray &text, const TFleetDefaults &defaults, TFleetConfig &out,
                QString &error)
{
    if (text.size() > cMaxFileBytes) {
        error = QStringLiteral("0: the file is larger than %1 MiB").arg(cMaxFileBytes >> 20);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1: not valid JSON: %2")
                    .arg(TJsonLocator::LineOfOffset(text, pe.offset))
                    .arg(pe.errorString());
        return false;
    }
    const TJsonLocator loc(text);
    TReader r(loc);
    TFleetConfig cfg;
    if (!doc.isObject()) {
        error = QStringLiteral("%1: a fleet file is one JSON object {...}").arg(loc.Line(QString()));
        return false;
    }
    const QJsonObject top = doc.object();
    // The empty path means the top-level object.
    const QString root;
    TDeviceDefaults def;
    def.type = defaults.type;
    // The chain stops at the first failure, and the Ok tests below then skip the remaining
    // sections. The defaults must be complete here, because discovery and all the controller lists
    // take them from def.
    if (r.Keys(top, root, {"period_ms", "retry_max_ms", "type", "sensor", "tcp_port",
                           "prometheus", "mqtt", "serial", "tcp", "discover", "devices"}) &&
        r.Int(top, root, "period_ms", cMinPeriodMs, cMaxPeriodMs, def.periodMs) &&
        r.Int(top, root, "retry_max_ms", cMinPeriodMs, cMaxPeriodMs, cfg.retryMaxMs) &&
        r.Type(top, root, def.type) && r.Sensor(top, root, def.current) &&
        r.Port(top, root, "tcp_port", def.tcpPort)) {
        cfg.periodMs = def.periodMs;
    }

    // Prometheus: on at 127.0.0.1:9464 unless the file says otherwise.
    const QJsonValue prom = top.value(QLatin1String("prometheus"));
    if (r.Ok() && !prom.isUndefined()) {
        const QString path = TJsonLocator::Step(QStringLiteral("prometheus"));
        QJsonObject po;
        if (prom.isBool()) {
            cfg.prometheus.enabled = prom.toBool();
        } else if (r.Object(prom, path, QStringLiteral("\"prometheus\""), po) &&
                   r.Keys(po, path, {"listen"})) {
            QString listen;
            // An absent "listen" leaves the text empty, which ParseListen would refuse, so
            // presence is tested first and the default address stays.
            if (r.Str(po, path, "listen", listen) && po.contains(QLatin1String("listen")) &&
                !ParseListen(listen, cfg.prometheus))
                r.Fail(path + TReader::Step("listen"),
                       QStringLiteral("\"listen\" must be ADDRESS:PORT, such as 127.0.0.1:9464"));
        }
    }

    const QJsonValue mqtt = top.value(QLatin1String("mqtt"));
    // False means the same as leaving the section out, while true fails because a broker has to be
    // described.
    if (r.Ok() && !mqtt.isUndefined() && !(mqtt.isBool() && !mqtt.toBool())) {
        const QString path = TJsonLocator::Step(QStringLiteral("mqtt"));
        QJsonObject mo;
        if (r.Object(mqtt, path, QStringLiteral("\"mqtt\""), mo))
            ReadMqtt(r, mo, path, cfg.mqtt);
    }

    const QJsonValue disc = top.value(QLatin1String("discover"));
    if (r.Ok() && !disc.isUndefined())
        ReadDiscover(r, disc, TJsonLocator::Step(QStringLiteral("discover")), def, cfg.discover);

    QJsonArray serial, tcp, rows;
    // The && operators are used for their short circuit: reading stops at the first member that is
    // not a list.
    if (r.Ok())
        r.Array(top, root, "serial", serial) && r.Array(top, root, "tcp", tcp) &&
            r.Array(top, root, "devices", rows);

    for (int b = 0; r.Ok() && b < serial.size(); ++b) {
        const QString path = QStringLiteral("/serial/%1").arg(b);
        QJsonObject bo;
        TSerialBusConfig bus;
        if (!r.Object(serial.at(b), path, QStringLiteral("a serial line"), bo) ||
            !ReadBus(r, bo, path, bus))
            break;
        for (const TSerialBusConfig &other : cfg.buses)
            if (other.port == bus.port)
                r.Fail(path + TReader::Step("port"), QStringLiteral("port %1 is already a line at line %2")
                                                         .arg(bus.port)
                                                         .arg(other.line));
        // Each pass appends exactly one line, so the index in cfg.buses equals b, and d.bus below
        // relies on that.
        cfg.buses << bus;
        QJsonArray members;
        r.Array(bo, path, "devices", members);
        for (int i = 0; r.Ok() && i < members.size(); ++i) {
            const QString mpath = path + QStringLiteral("/devices/%1").arg(i);
            QJsonObject mo;
            TFleetDevice d;
            d.bus = b;
            if (r.Object(members.at(i), mpath, QStringLiteral("a controller"), mo) &&
                r.Keys(mo, mpath, {"address", "type", "name", "id", "sensor", "period_ms"}) &&
                ReadDeviceCommon(r, mo, mpath, def, d))
                cfg.devices << d;
        }
    }
    for (int i = 0; r.Ok() && i < tcp.size(); ++i) {
        const QString path = QStringLiteral("/tcp/%1").arg(i);
        QJsonObject o;
        TFleetDevice d;
        if (r.Object(tcp.at(i), path, QStringLiteral("a TCP controller"), o) &&
            ReadTcp(r, o, path, def, d))
            cfg.devices << d;
    }
    // Must come after the serial section, so that rows can find the lines declared there. This
    // loop may add further lines to cfg.buses.
    for (int i = 0; r.Ok() && i < rows.size(); ++i) {
        const QString path = QStringLiteral("/devices/%1").arg(i);
        QJsonObject o;
        TFleetDevice d;
        bool skip = false;
        if (r.Object(rows.at(i), path, QStringLiteral("an inventory row"), o) &&
            ReadInventoryRow(r, o, path, def, cfg.buses, d, skip) && !skip)
            cfg.devices << d;
    }

    // One entry per controller and per id.
    QHash<QString, int> byWire, byId;
    for (TFleetDevice &d : cfg.devices) {
        if (!r.Ok())
            break;
        // The port name and then the id must be filled in before the two checks below, which use
        // them as keys.
        if (!d.isTcp())
            d.serialPort = cfg.buses.at(d.bus).port;
        if (d.id.isEmpty())
            d.id = DefaultDeviceId(d, cfg.buses);
        // Catches, for example, a controller listed under "tcp" that also appears as an inventory
        // row in "devices".
        if (byWire.contains(d.wireKey())) {
            r.FailAt(d.line, QStringLiteral("the same controller as at line %1")
                                 .arg(byWire.value(d.wireKey())));
            break;
        }
        // Made-up ids are checked as well, since an id written in the file may equal one derived
        // from another controller's address.
        if (byId.contains(d.id)) {
            r.FailAt(d.line, QStringLiteral("id \"%1\" is already used at line %2")
                                 .arg(d.id)
                                 .arg(byId.value(d.id)));
            break;
        }
        byWire.insert(d.wireKey(), d.line);
        byId.insert(d.id, d.line);
    }
    // An unused line earns a warning and not an error, so it stays in the config.
    for (const TSerialBusConfig &bus : cfg.buses) {
        bool used = false;
        for (const TFleetDevice &d : cfg.devices)
            used = used || (!d.isTcp() && cfg.buses.at(d.bus).port == bus.port);
        if (!used)
            r.WarnAt(bus.line, QStringLiteral("serial line %1 has no controllers").arg(bus.port));
    }

    if (!r.Ok()) {
        error = r.Error;
        return false;
    }
    cfg.warnings = r.Warnings;
    // The one place where out is written, so a caller can go on using its earlier config when a
    // new file fails.
    out = cfg;
    return true;
}
