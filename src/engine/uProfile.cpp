/*
 * Turns the grid's writable values into a JSON profile and back, and checks a profile against the
 * current grid. Saving goes from ProfileFromGrid through ProfileToJson to SaveProfileFile; loading
 * goes from LoadProfileFile through ProfileFromJson, which accepts a file whole or not at all.
 * Loading checks only the form of the file, so CheckProfile has to follow before the values are
 * used: it needs the grid and the controller type. The name tests for secret and per-device rows
 * decide what is exported, refused or masked.
 */
#include "uProfile.h"

#include "uAddedResStrings.h"
#include "uAppValues.h"
#include "uDataBind.h"
#include "uParamGrid.h"
#include "uRowEncoder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace {

const QString cFormat = QStringLiteral("qelio-profile");

} // namespace

// Returns a pointer into the profile's own list, so it is good only until that list changes.
// nullptr means the profile does not name the row.
const TProfileRow *TProfile::row(const QString &name) const
{
    for (const TProfileRow &r : rows) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Matches by the row names of the grid. Both the export filter and the masking in ShownValues
// depend on this set, so a new password row must be added here or it is exported and shown in
// clear.
bool IsSecretRow(const QString &name)
{
    static const QSet<QString> secret = {
        QStringLiteral("cxMultiEditorRowpassword"), QStringLiteral("cxMultiEditorRowwifipwd"),
        QStringLiteral("cxMultiEditorRowstapwd"), QStringLiteral("cxMultiEditorRowAPNcode")};
    return secret.contains(name);
}

// The bus address must differ between devices on one line, so it does not belong in a profile
// meant for several. ProfileGridRows skips the row and CheckProfile refuses it.
bool IsPerDeviceRow(const QString &name)
{
    return name == QLatin1String("cxMultiEditorRowmodbusaddr");
}

// Picks the rows a profile may carry, in display order. The conditions mirror those of
// CheckProfile, so a profile taken from a grid does not name a row that the same grid would
// refuse.
QList<TGridRow *> ProfileGridRows(const TParamGrid &grid, bool withSecrets)
{
    QList<TGridRow *> out;
    for (TGridRow *r : grid.visibleBoundRows()) {
        // A write function code of 0 marks a row that cannot be written, so its value would be of
        // no use in a profile.
        if (!r->bind || r->bind->FunCodeW == 0 || IsPerDeviceRow(r->name))
            continue;
        if (!withSecrets && IsSecretRow(r->name))
            continue;
        out.append(r);
    }
    return out;
}

// The caller supplies the time, which is stored as UTC. The type and sensor flags are saved next
// to the rows because they decide which rows are visible.
TProfile ProfileFromGrid(const TParamGrid &grid, const TAppValues &values, bool withSecrets,
                         const QDateTime &now)
{
    TProfile p;
    p.type = values.SelectType;
    p.isVoltage1 = values.IsVoltage1;
    p.isVoltage2 = values.IsVoltage2;
    p.isEletric1 = values.IsEletric1;
    p.isEletric2 = values.IsEletric2;
    p.program = QStringLiteral(QELIO_VERSION);
    p.saved = now.toUTC();
    p.secrets = withSecrets;
    for (const TGridRow *r : ProfileGridRows(grid, withSecrets))
        p.rows.append(TProfileRow{r->name, r->values});
    return p;
}

QByteArray ProfileToJson(const TProfile &profile)
{
    // Written by hand for people who read and edit it: keys in a fixed
    // order, one row per line.
    auto compact = [](const QJsonValue &v) {
        // QJsonDocument takes only an array or an object at the top, so a single value is wrapped
        // first: 13 becomes [13], and cutting the first and last byte leaves 13. Strings get their
        // quotes and escapes the same way.
        const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return a.mid(1, a.size() - 2); // without the array's brackets
    };
    const QJsonObject sensor{{QStringLiteral("voltage1"), profile.isVoltage1},
                             {QStringLiteral("voltage2"), profile.isVoltage2},
                             {QStringLiteral("current1"), profile.isEletric1},
                             {QStringLiteral("current2"), profile.isEletric2}};
    QByteArray out = "{\n";
    auto field = [&](const char *key, const QJsonValue &v) {
        // Each field ends in a comma, which is valid only because "rows" always follows as the
        // last key.
        out += "    \"" + QByteArray(key) + "\": " + compact(v) + ",\n";
    };
    field("format", cFormat);
    field("version", TProfile::cVersion);
    field("type", profile.type);
    field("sensor", sensor);
    field("program", profile.program);
    field("saved", profile.saved.toUTC().toString(Qt::ISODate));
    field("secrets", profile.secrets);
    out += "    \"rows\": [";
    for (int i = 0; i < profile.rows.size(); ++i) {
        const TProfileRow &r = profile.rows.at(i);
        const QJsonObject o{{QStringLiteral("row"), r.name},
                            {QStringLiteral("values"), QJsonArray::fromStringList(r.values)}};
        // The comma goes in front of each row but the first, since JSON allows none after the
        // last.
        out += (i == 0 ? "\n        " : ",\n        ") + compact(o);
    }
    // An empty list closes on the same line as "rows": [].
    out += profile.rows.isEmpty() ? "]\n}\n" : "\n    ]\n}\n";
    return out;
}

namespace {

// Stops at the first error and describes it in error. By then out may be partly filled, so callers
// go through ProfileFromJson, which discards it.
bool ParseProfile(const QByteArray &bytes, TProfile &out, QString &error)
{
    // Tested before parsing, so an oversized input costs no parse. LoadProfileFile relies on this
    // test to reject long files.
    if (bytes.size() > TProfile::cMaxFileBytes) {
        error = QStringLiteral("not a profile: larger than %1 bytes").arg(TProfile::cMaxFileBytes);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("not a profile: %1 at byte %2").arg(pe.errorString()).arg(pe.offset);
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("not a profile: no JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != cFormat) {
        error = QStringLiteral("not a profile: \"format\" is not \"%1\"").arg(cFormat);
        return false;
    }
    const QJsonValue version = o.value(QStringLiteral("version"));
    // JSON numbers are doubles, so the version is compared as one and a fraction does not pass. A
    // higher number gets the "newer" message; a lower one or a non-number gets the other.
    if (!version.isDouble() || version.toDouble() != TProfile::cVersion) {
        error = version.isDouble() && version.toDouble() > TProfile::cVersion
                    ? QStringLiteral("profile format version %1 is newer than this program reads "
                                     "(%2)")
                          .arg(version.toDouble())
                          .arg(TProfile::cVersion)
                    : QStringLiteral("profile without a known \"version\"");
        return false;
    }
    const QJsonValue type = o.value(QStringLiteral("type"));
    // toInt falls back to 0 for anything but a whole number, so 12.5 or "12" ends up below 11 and
    // is refused.
    const int t = type.toInt(0);
    if (!type.isDouble() || t < 11 || t > 16 || type.toDouble() != t) {
        error = QStringLiteral("profile \"type\" is not a controller type 11..16");
        return false;
    }
    out.type = t;

    const QJsonValue sensor = o.value(QStringLiteral("sensor"));
    // The sensor block and each flag in it may be absent and then keep the default. One that is
    // present with the wrong type is an error.
    if (!sensor.isUndefined()) {
        if (!sensor.isObject()) {
            error = QStringLiteral("profile \"sensor\" is not an object");
            return false;
        }
        const QJsonObject s = sensor.toObject();
        struct
        {
            const char *key;
            bool *flag;
        } flags[] = {{"voltage1", &out.isVoltage1},
                     {"voltage2", &out.isVoltage2},
                     {"current1", &out.isEletric1},
                     {"current2", &out.isEletric2}};
        for (auto &f : flags) {
            const QJsonValue v = s.value(QLatin1String(f.key));
            if (v.isUndefined())
                continue;
            if (!v.isBool()) {
                error = QStringLiteral("profile \"sensor\" \"%1\" is not true or false")
                            .arg(QLatin1String(f.key));
                return false;
            }
            *f.flag = v.toBool();
        }
    }
    // These three are informative and never refuse a file: a wrong type gives an empty program, an
    // invalid time or false.
    out.program = o.value(QStringLiteral("program")).toString();
    out.saved = QDateTime::fromString(o.value(QStringLiteral("saved")).toString(), Qt::ISODate);
    out.secrets = o.value(QStringLiteral("secrets")).toBool(false);

    const QJsonValue rows = o.value(QStringLiteral("rows"));
    if (!rows.isArray()) {
        error = QStringLiteral("profile without a \"rows\" list");
        return false;
    }
    const QJsonArray list = rows.toArray();
    QSet<QString> seen;
    for (int i = 0; i < list.size(); ++i) {
        // An entry that is not an object becomes an empty object here and is caught by the missing
        // name below. The message counts rows from 1.
        const QJsonObject r = list.at(i).toObject();
        const QString name = r.value(QStringLiteral("row")).toString();
        if (name.isEmpty()) {
            error = QStringLiteral("row %1 of the profile has no \"row\" name").arg(i + 1);
            return false;
        }
        // A second entry for the same row would leave it unclear which values apply, so the file
        // is refused.
        if (seen.contains(name)) {
            error = QStringLiteral("%1: given twice").arg(name);
            return false;
        }
        seen.insert(name);
        const QJsonValue values = r.value(QStringLiteral("values"));
        if (!values.isArray() || values.toArray().isEmpty()) {
            error = QStringLiteral("%1: no \"values\" list").arg(name);
            return false;
        }
        TProfileRow pr;
        pr.name = name;
        for (const QJsonValue &v : values.toArray()) {
            // Numbers are not converted: 5 is refused where "5" is accepted.
            if (!v.isString()) {
                error = QStringLiteral("%1: every value must be a string").arg(name);
                return false;
            }
            // An empty string is a value (an emptied editor), never "no value".
            pr.values.append(v.toString().isNull() ? QStringLiteral("") : v.toString());
        }
        out.rows.append(pr);
    }
    return true;
}

} // namespace

bool ProfileFromJson(const QByteArray &bytes, TProfile &out, QString &error)
{
    TProfile p;
    const bool ok = ParseProfile(bytes, p, error);
    out = ok ? p : TProfile(); // never half a profile
    return ok;
}

// QSaveFile writes to a temporary file and puts it in place of the target on commit, so a failure
// leaves an existing profile as it was.
bool SaveProfileFile(const QString &path, const TProfile &profile, QString &error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    // Before any byte is written: a profile may carry passwords.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("cannot restrict %1 to its owner").arg(path);
        f.cancelWriting();
        return false;
    }
    // The result needs no test here: QSaveFile remembers a write error and commit then returns
    // false.
    f.write(ProfileToJson(profile));
    if (!f.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool LoadProfileFile(const QString &path, TProfile &out, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    // Reads one byte more than allowed. A file over the limit then fails the size test in
    // ParseProfile instead of being cut short and reported as broken JSON.
    const QByteArray bytes = f.read(TProfile::cMaxFileBytes + 1);
    if (!ProfileFromJson(bytes, out, error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}

// Returns the problems as texts; an empty list means the profile fits. Nothing is changed in the
// grid and nothing is sent. Rows are checked independently, so one call reports the problems of
// all of them.
QStringList CheckProfile(const TProfile &profile, const TParamGrid &grid, int selectType)
{
    QStringList problems;
    // With another type the visible rows differ, so row checks would only add follow-up messages.
    if (profile.type != selectType) {
        problems << GetResStr(resProfileOtherType)
                        .arg(QString::number(profile.type), QString::number(selectType));
        return problems;
    }
    for (const TProfileRow &pr : profile.rows) {
        const TGridRow *row = grid.row(pr.name);
        if (!row || row->isCategory) {
            problems << GetResStr(resProfileNoSuchRow).arg(pr.name);
            continue;
        }
        if (IsPerDeviceRow(pr.name)) {
            problems << GetResStr(resProfilePerDevice).arg(pr.name);
            continue;
        }
        if (!row->visible || !row->bind || row->bind->FunCodeW == 0) {
            problems << GetResStr(resProfileRowNotInType).arg(pr.name, QString::number(selectType));
            continue;
        }
        // The number of captions is the number of editors, so the RS485 row needs exactly four
        // values.
        if (pr.values.size() != row->captions.size()) {
            problems << GetResStr(resProfileValueCount)
                            .arg(pr.name, QString::number(row->captions.size()),
                                 QString::number(pr.values.size()));
            continue;
        }
        bool tooLong = false;
        for (int k = 0; k < pr.values.size(); ++k) {
            // value(k) gives 0 when there is no entry, which reads as "no limit".
            const int limit = row->maxLength.value(k);
            if (limit > 0 && pr.values.at(k).size() > limit) {
                problems << GetResStr(resProfileTooLong)
                                .arg(pr.name, QString::number(k + 1), QString::number(limit));
                tooLong = true;
            }
        }
        // The row already has its message; encoding it too could report the same fault twice.
        if (tooLong)
            continue;
        QByteArray data(2 * row->bind->Len, '\0');
        // A trial run: the bytes are dropped and only the result counts, so a bad value is found
        // before any row is written.
        const TRowEncode e = EncodeRowValues(*row->bind, pr.values, data);
        if (e != erOk)
            problems << GetResStr(resProfileRefused).arg(pr.name, RowEncodeReason(e));
    }
    return problems;
}

// Compares what would go to the device, so texts that differ but encode to the same bytes count as
// equal. If either side cannot be encoded, the texts themselves are compared.
bool SameRowValues(const TDataBind &t, const QStringList &a, const QStringList &b)
{
    QByteArray da(2 * t.Len, '\0');
    QByteArray db(2 * t.Len, '\0');
    if (EncodeRowValues(t, a, da) == erOk && EncodeRowValues(t, b, db) == erOk)
        return da == db;
    return a == b;
}

// Masks secret rows for display. Each value becomes three stars whatever its length, even when
// empty, so only the number of editors can be seen.
QStringList ShownValues(const QString &rowName, const QStringList &values)
{
    if (!IsSecretRow(rowName))
        return values;
    QStringList masked;
    for (int i = 0; i < values.size(); ++i)
        masked << QStringLiteral("***");
    return masked;
}
