#include "uCliInventory.h"
#include "uCliInventoryNet.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDeviceView.h"
#include "uFileSave.h"
#include "uInventory.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uProFun.h"
#include "uPublic.h"
#include "uRegisterMap.h"
#include "uRichEditCtrl.h"
#include "uStderrSink.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

struct TInventoryOptions
{
    QStringList serials;
    quint32 baud = 9600;
    int type = 0;
    bool search = false;
    QString word = QStringLiteral("NET-IO");
    quint16 searchPort = 48899;
    int waitMs = 500;
    bool json = false;
    QString csv;
};

int Usage(const char *problem)
{
    std::fprintf(stderr, "qelio-cli: %s\n", problem);
    std::fputs("usage: qelio-cli inventory [--serial PATH]... [--baud 9600] [--type 11..16]\n"
               "                 [--search [--word NET-IO] [--port 48899] [--wait MS]]\n"
               "                 [--json] [--csv FILE]\n",
               stderr);
    return 2;
}

void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Err(const QString &s)
{
    const QByteArray b = s.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// Scans slave addresses 1..253 on one port; a controller that answers is
// listed with its versions, an address whose answers arrive corrupted is
// listed as a clash.
bool ScanPort(const TInventoryOptions &o, const QString &port, TStderrSink &sink,
              QList<TInventoryRow> &rows)
{
    TAppValues values;
    values.SelectType = o.type ? o.type : 11;
    TParamGrid grid;
    TRegisterMap map;
    TDeviceView view;
    grid.ApplyModelRows(values.SelectType, true, true, false, false);
    map.BuildRegisterMap(values, grid);
    TRichEditCtrl log(&sink, values);
    TCommCtrl comm(values);
    comm.CreatLogCtrl(&sink);
    TModbusEngine engine(values, grid, map, view, &log);
    engine.setSerialChannel(&comm);
    engine.setSerialLog(comm.LogCtrl());
    engine.setBaudRate(int(o.baud));
    engine.setLanguageProvider([] { return 1033; });
    QObject::connect(&comm, &TCommCtrl::OnRcvModbus, &engine, &TModbusEngine::ReceiveDataAndShow);
    if (!comm.Open(port, o.baud, ptNone, _8, _1))
        return false;

    // Scan requests leave without waiting; a corrupted block belongs to the
    // last address asked.
    int lastAsked = 0;
    QMap<int, int> corrupt;
    QObject::connect(&engine, &TModbusEngine::requestEnded, &engine,
                     [&](const TDataBind *r, TRequestEnd how) {
                         if (how == reScanSent)
                             lastAsked = r->DevId;
                     });
    QObject::connect(&comm, &TCommCtrl::OnRcvCorrupt, &engine, [&](const QByteArray &) {
        if (values.CommState == 0 && lastAsked > 0)
            ++corrupt[lastAsked];
    });
    engine.ActionUartSearchExecute();
    while (!engine.FQueue.empty())
        Spin(5);
    Spin(600); // the last answers
    values.CommState = 1;
    lastAsked = 0;

    const QString source = QStringLiteral("serial ") + port;
    for (const TSerialDevice &d : view.serialDevices()) {
        TInventoryRow row;
        row.source = source;
        row.address = d.DevID;
        row.name = d.DevName;
        row.type = o.type;
        values.DevId = d.DevID;
        view.setLabel(QStringLiteral("cxLabel1"), QString());
        view.setLabel(QStringLiteral("cxLabel6"), QString());
        for (quint16 key : {quint16(180), quint16(181)}) {
            if (const TDataBind *t = map.FDataDictionary(key))
                engine.QueueRequest(t->MakeRequest(d.DevID, Tread));
        }
        engine.TimerSendTimer();
        while (!engine.FQueue.empty())
            Spin(5);
        row.software = VersionFromLabel(view.label(QStringLiteral("cxLabel1")));
        row.hardware = VersionFromLabel(view.label(QStringLiteral("cxLabel6")));
        if (corrupt.contains(d.DevID))
            row.flags << QStringLiteral("address clash: corrupted answers");
        rows.append(row);
        corrupt.remove(d.DevID);
    }
    for (auto it = corrupt.cbegin(); it != corrupt.cend(); ++it) {
        TInventoryRow row;
        row.source = source;
        row.address = it.key();
        row.type = o.type;
        row.flags << QStringLiteral("address clash: corrupted answers");
        rows.append(row);
    }
    comm.Close();
    return true;
}

} // namespace

int RunInventoryCommand(const QStringList &args)
{
    TInventoryOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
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
    if (o.serials.isEmpty() && !o.search)
        return Usage("inventory wants --serial PATH or --search");

    TStderrSink sink;
    QList<TInventoryRow> rows;
    bool portsOk = true;
    for (const QString &port : o.serials) {
        if (!ScanPort(o, port, sink, rows)) {
            Err(QStringLiteral("cannot open ") + port);
            portsOk = false;
        }
    }
    if (o.search)
        rows += SearchNetworkInventory(o.word, o.searchPort, o.waitMs, sink);
    FlagDuplicates(rows);

    bool flagged = false;
    for (const TInventoryRow &r : rows)
        flagged = flagged || !r.flags.isEmpty();
    if (!o.csv.isEmpty()) {
        QString error;
        if (!SaveWholeFile(o.csv, InventoryCsv(rows), &error)) {
            Err(error);
            return 1;
        }
    }
    QByteArray out;
    if (o.json) {
        out = QJsonDocument(QJsonObject{{QStringLiteral("devices"), InventoryJson(rows)}})
                  .toJson(QJsonDocument::Compact) +
              '\n';
    } else {
        for (const TInventoryRow &r : rows) {
            out += QStringList{r.source,
                               r.address ? QString::number(r.address) : QStringLiteral("-"),
                               r.ip.isEmpty() ? QStringLiteral("-") : r.ip,
                               r.mac.isEmpty() ? QStringLiteral("-") : r.mac,
                               r.name.isEmpty() ? QStringLiteral("-") : r.name,
                               r.type ? QString::number(r.type) : QStringLiteral("-"),
                               r.software.isEmpty() ? QStringLiteral("-") : r.software,
                               r.hardware.isEmpty() ? QStringLiteral("-") : r.hardware,
                               r.flags.join(QStringLiteral("; "))}
                       .join(QLatin1Char('\t'))
                       .toUtf8() +
                   '\n';
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return (portsOk && !flagged) ? 0 : 1;
}
