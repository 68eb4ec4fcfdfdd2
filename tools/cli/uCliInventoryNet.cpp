/*
 * Sends one network search, waits the given time and turns each device in the search's list into
 * an inventory row.
 */
#include "uCliInventoryNet.h"

#include "uAppValues.h"
#include "uDevice.h"
#include "uProFun.h"
#include "uTcpChannel.h"
#include "uUdpTrx.h"

QList<TInventoryRow> SearchNetworkInventory(const QString &word, quint16 port, int waitMs,
                                            TLogSink &sink)
{
    TAppValues values;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    TrUdpTrxParam p;
    p._sSearchWord = word;
    p._iSearchPort = port;
    p._iBindPort = port;
    trx.SetTrxParam(&p);
    trx.Devices().Clear();
    trx.Search();
    // The list is read once, after the whole wait, so a device that answers later is missing from
    // the rows.
    DelayMs(waitMs);
    QList<TInventoryRow> rows;
    for (int i = 0; i < trx.Devices().Count(); ++i) {
        const TDevice &d = *trx.Devices().Items(i);
        TInventoryRow row;
        row.source = QStringLiteral("network");
        row.ip = d.DsIp;
        row.mac = d.DsMac;
        row.name = d.DsName;
        // The address is derived from the device's version text.
        row.address = TTcpChannel::NetDevIdFromText(d.DsVer);
        rows.append(row);
    }
    return rows;
}
