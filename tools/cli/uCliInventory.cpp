/*
 * Parses the inventory options, runs one TInventoryScan and prints the rows it found as a
 * tab-separated table or as JSON, with an optional CSV file besides. The scan works through
 * signals: this code starts it, sits in an event loop until finished arrives, and only then reads
 * the rows. Failed ports and flagged rows do not hold back the output, but they do turn the exit
 * status to 1.
 */
#include "uCliInventory.h"

#include "uFileSave.h"
#include "uInventory.h"
#include "uInventoryScan.h"
#include "uPublic.h"
#include "uStderrSink.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

namespace {

// Adds the two output settings to the job itself, so the parser fills one object and the same
// object is handed to TInventoryScan::Start. The scan's defaults thus come from TInventoryJob.
struct TInventoryOptions : TInventoryJob
{
    bool json = false;
    QString csv;
};

// Returns 2 for the caller to pass on as the exit status of a bad command line.
int Usage(const char *problem)
{
    std::fprintf(stderr, "qelio-cli: %s\n", problem);
    std::fputs("usage: qelio-cli inventory [--serial PATH]... [--baud 9600] [--type 11..16]\n"
               "                 [--search [--word NET-IO] [--port 48899] [--wait MS]\n"
               "                  [--tcp-port 28899] [--tcp-timeout MS] [--versions-deadline MS]\n"
               "                  [--no-versions]]\n"
               "                 [--json] [--csv FILE]\n",
               stderr);
    return 2;
}

void Err(const QString &s)
{
    const QByteArray b = EscapeControls(s).toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

} // namespace

int RunInventoryCommand(const QStringList &args)
{
    TInventoryOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Reads the following word and steps i over it; false when there is none. For the numeric
        // options the later toInt() or toUInt() may replace that false, but v is then empty and
        // the conversion fails as well.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size())
                return false;
            out = args.at(++i);
            return true;
        };
        QString v;
        bool ok = true;
        if (a == QLatin1String("--serial")) {
            ok = value(v);
            o.serials << v;
        } else if (a == QLatin1String("--baud")) {
            ok = value(v);
            o.baud = v.toUInt(&ok);
            ok = ok && o.baud >= 300;
        } else if (a == QLatin1String("--type")) {
            ok = value(v);
            o.type = v.toInt(&ok);
            ok = ok && o.type >= 11 && o.type <= 16;
        } else if (a == QLatin1String("--search")) {
            o.search = true;
        } else if (a == QLatin1String("--word")) {
            ok = value(o.word);
        } else if (a == QLatin1String("--port")) {
            ok = value(v);
            bool portOk = false;
            const uint port = v.toUInt(&portOk);
            o.searchPort = portOk && port >= 1 && port <= 65535 ? quint16(port) : 48899;
        } else if (a == QLatin1String("--wait")) {
            ok = value(v);
            o.waitMs = v.toInt(&ok);
            ok = ok && o.waitMs >= 0 && o.waitMs <= 600000;
        } else if (a == QLatin1String("--tcp-port")) {
            ok = value(v);
            const uint port = v.toUInt(&ok);
            ok = ok && port >= 1 && port <= 65535;
            // The narrowing happens before ok is looked at, which does no harm: 70000 would become
            // 4464, but ok is already false and the command ends in Usage below.
            o.tcpPort = quint16(port);
        } else if (a == QLatin1String("--tcp-timeout")) {
            ok = value(v);
            o.tcpTimeoutMs = v.toInt(&ok);
            ok = ok && o.tcpTimeoutMs >= 1 && o.tcpTimeoutMs <= 600000;
        } else if (a == QLatin1String("--versions-deadline")) {
            ok = value(v);
            o.versionsDeadlineMs = v.toInt(&ok);
            ok = ok && o.versionsDeadlineMs >= 1 && o.versionsDeadlineMs <= 3600000;
        } else if (a == QLatin1String("--no-versions")) {
            o.netVersions = false;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--csv")) {
            ok = value(o.csv);
        } else {
            return Usage("unknown inventory option");
        }
        if (!ok)
            return Usage("bad or missing inventory option value");
    }
    // There is no default source: without a serial port or a network search the scan would have
    // nothing to do.
    if (o.serials.isEmpty() && !o.search)
        return Usage("inventory wants --serial PATH or --search");

    TStderrSink sink;
    TInventoryScan scan;
    scan.setLogSink(&sink);
    bool portsOk = true;
    // A port that fails does not end the scan. The other ports and the search still give their
    // rows, and portsOk only makes the exit status 1 at the end.
    QObject::connect(&scan, &TInventoryScan::portFailed, [&](const QString &, const QString &why) {
        Err(why);
        portsOk = false;
    });
    QEventLoop loop;
    QObject::connect(&scan, &TInventoryScan::finished, &loop, &QEventLoop::quit);
    scan.Start(o);
    loop.exec();
    const QList<TInventoryRow> rows = scan.Rows();
    // Only a message: skipped version reads leave the exit status as it is.
    if (scan.NotProbed() > 0)
        Err(QStringLiteral("qelio-cli: versions of %1 controllers not probed: all version reads "
                           "together have %2 ms")
                .arg(scan.NotProbed())
                .arg(o.VersionsDeadline()));

    bool flagged = false;
    for (const TInventoryRow &r : rows)
        flagged = flagged || !r.flags.isEmpty();
    // The CSV comes on top of the normal output and is written first. If it cannot be saved, the
    // command ends with 1 and prints no table.
    if (!o.csv.isEmpty()) {
        QString error;
        if (!SaveWholeFile(o.csv, InventoryCsv(rows), &error)) {
            Err(error);
            return 1;
        }
    }
    QByteArray out;
    // The rows are wrapped in an object with one key, "devices", and printed on a single line.
    if (o.json) {
        out = QJsonDocument(QJsonObject{{QStringLiteral("devices"), InventoryJson(rows)}})
                  .toJson(QJsonDocument::Compact) +
              '\n';
    } else {
        for (const TInventoryRow &r : rows) {
            // Nine fields in a fixed order. A missing value, or a zero address or type, is shown
            // as "-" so that the columns keep their places; the flags field may be empty.
            QStringList fields{r.source,
                               r.address ? QString::number(r.address) : QStringLiteral("-"),
                               r.ip.isEmpty() ? QStringLiteral("-") : r.ip,
                               r.mac.isEmpty() ? QStringLiteral("-") : r.mac,
                               r.name.isEmpty() ? QStringLiteral("-") : r.name,
                               r.type ? QString::number(r.type) : QStringLiteral("-"),
                               r.software.isEmpty() ? QStringLiteral("-") : r.software,
                               r.hardware.isEmpty() ? QStringLiteral("-") : r.hardware,
                               r.flags.join(QStringLiteral("; "))};
            // Each field is escaped by itself before the join, so the escaping does not touch the
            // tabs that separate the fields.
            for (QString &f : fields)
                f = EscapeControls(f);
            out += fields.join(QLatin1Char('\t')).toUtf8();
            // Why the versions are missing, as a last field where there is a reason.
            if (!r.note.isEmpty())
                out += '\t' + EscapeControls(r.note).toUtf8();
            out += '\n';
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // One flagged row is enough for status 1, even when every port opened.
    return (portsOk && !flagged) ? 0 : 1;
}
