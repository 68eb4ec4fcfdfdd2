/*
 * Marks duplicates among the found controllers, exports the rows as CSV or JSON, and words the
 * version fields. FlagDuplicates changes the rows in place, so it has to run before an export for
 * its flags to appear there. The other functions return new values, and none of them share state.
 */
#include "uInventory.h"

#include <QHash>
#include <QJsonObject>

// Two passes: the first counts the IPs and upper-cased MACs of the network rows, the second flags
// rows whose count exceeds one, so the first row of a pair is flagged as well. Empty values are
// not counted and look up as 0. The contains checks keep a repeated call from adding a flag twice.
void FlagDuplicates(QList<TInventoryRow> &rows)
{
    QHash<QString, int> ips;
    QHash<QString, int> macs;
    for (const TInventoryRow &r : rows) {
        if (r.source != QLatin1String("network"))
            continue;
        if (!r.ip.isEmpty())
            ++ips[r.ip];
        if (!r.mac.isEmpty())
            ++macs[r.mac.toUpper()];
    }
    for (TInventoryRow &r : rows) {
        if (r.source != QLatin1String("network"))
            continue;
        if (ips.value(r.ip) > 1 && !r.flags.contains(QStringLiteral("duplicate IP")))
            r.flags << QStringLiteral("duplicate IP");
        if (macs.value(r.mac.toUpper()) > 1 && !r.flags.contains(QStringLiteral("duplicate MAC")))
            r.flags << QStringLiteral("duplicate MAC");
    }
}

namespace {

QByteArray CsvField(const QString &text)
{
    QString t = text;
    if (!t.isEmpty() && QStringLiteral("=+-@").contains(t.at(0)))
        t.prepend(QLatin1Char('\''));
    // A quote inside a quoted field is written twice: a"b becomes "a""b".
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + t.toUtf8() + '"';
}

} // namespace

QByteArray InventoryCsv(const QList<TInventoryRow> &rows)
{
    QByteArray out = "source,address,ip,mac,name,type,software,hardware,flags,note\r\n";
    for (const TInventoryRow &r : rows) {
        // The order must match the header line. An address or type of 0 gives an empty field here,
        // while the JSON keeps the 0.
        const QStringList fields = {r.source,
                                    r.address ? QString::number(r.address) : QString(),
                                    r.ip,
                                    r.mac,
                                    r.name,
                                    r.type ? QString::number(r.type) : QString(),
                                    r.software,
                                    r.hardware,
                                    r.flags.join(QStringLiteral("; ")),
                                    r.note};
        QByteArray line;
        for (int i = 0; i < fields.size(); ++i)
            line += (i ? "," : "") + CsvField(fields.at(i));
        out += line + "\r\n";
    }
    return out;
}

QJsonArray InventoryJson(const QList<TInventoryRow> &rows)
{
    QJsonArray out;
    for (const TInventoryRow &r : rows) {
        out.append(QJsonObject{{QStringLiteral("source"), r.source},
                               {QStringLiteral("address"), r.address},
                               {QStringLiteral("ip"), r.ip},
                               {QStringLiteral("mac"), r.mac},
                               {QStringLiteral("name"), r.name},
                               {QStringLiteral("type"), r.type},
                               {QStringLiteral("software"), r.software},
                               {QStringLiteral("hardware"), r.hardware},
                               {QStringLiteral("flags"), QJsonArray::fromStringList(r.flags)},
                               {QStringLiteral("note"), r.note}});
    }
    return out;
}

QString VersionFromLabel(const QString &label)
{
    // The last colon counts, so the caption may hold colons itself. A label without one gives an
    // empty string.
    const int colon = int(label.lastIndexOf(QLatin1Char(':')));
    return colon >= 0 ? label.mid(colon + 1).trimmed() : QString();
}

QString VersionNote(const QString &software, const QString &hardware)
{
    // Both missing is tested first; otherwise the software test would claim that case too.
    if (software.isEmpty() && hardware.isEmpty())
        return QLatin1String(invnote::NoAnswer);
    if (software.isEmpty())
        return QLatin1String(invnote::NoSoftware);
    if (hardware.isEmpty())
        return QLatin1String(invnote::NoHardware);
    return QString();
}
