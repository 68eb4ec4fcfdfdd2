#pragma once

#include "uAppValues.h"
#include "uInventory.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TLogSink;
class TNetVersionProbe;
class TSerialInventoryScan;
class TUdpTrx;

// What one inventory run covers.
struct TInventoryJob
{
    QStringList serials; // ports to scan, one after another
    quint32 baud = 9600;
    int type = 0;        // 11..16 as told by the user, 0 unknown
    bool search = false; // a network search after the serial scans
    QString word = QStringLiteral("NET-IO");
    quint16 searchPort = 48899;
    int waitMs = 500;        // replies that count
    bool netVersions = true; // read the versions of each controller found
    quint16 tcpPort = 28899; // the controllers' TCP port (NETPort)
    int tcpTimeoutMs = 2000; // per controller, connection and answers
    int tcpParallel = 32;    // controllers read at the same time
    // All version reads together (never less than tcpTimeoutMs): forged
    // search replies can name thousands of hosts that never answer. Rows not
    // read by then are noted as not probed.
    int versionsDeadlineMs = 10000;
    int VersionsDeadline() const { return qMax(versionsDeadlineMs, tcpTimeoutMs); }
};

// One table of every controller found: serial scans of each port, then a
// network search and the version reads of each controller it found, all
// without blocking the thread (signals tell how far it got). The CLI and the
// window both run it.
class TInventoryScan : public QObject
{
    Q_OBJECT
public:
    enum TStep { stSerial, stSearch, stVersions, stDone };
    Q_ENUM(TStep)

    explicit TInventoryScan(QObject *parent = nullptr);
    ~TInventoryScan() override;

    // Where the scans log their frames (may be null: no log).
    void setLogSink(TLogSink *sink) { FSink = sink; }
    // Runs before each search, which binds the search port with a
    // transceiver of its own: a window frees the port there.
    void setBeforeSearch(std::function<void()> before) { FBeforeSearch = std::move(before); }

    // False when a run is under way.
    bool Start(const TInventoryJob &job);
    // Ends the run at once; the rows so far stay and finished is emitted.
    void Stop();
    bool IsRunning() const { return FRunning; }

    const QList<TInventoryRow> &Rows() const { return FRows; }
    // "cannot open PATH" or the reason a port was lost, one per failed port.
    QStringList PortErrors() const { return FPortErrors; }
    // Network rows whose versions were not asked for: the deadline came first.
    int NotProbed() const { return FNotProbed; }

Q_SIGNALS:
    void stepStarted(TInventoryScan::TStep step, const QString &detail);
    void rowsChanged();
    void portFailed(const QString &port, const QString &reason);
    // How far the current step is: addresses asked on a serial port, or
    // network controllers read; total 0 while that is not known (the search).
    void progress(int done, int total);
    void finished();

private:
    void NextSerial();
    void StartSearch();
    void EndSearch();
    void StartProbes();
    void NextProbe();
    void TakeProbe(int probe);
    void EndProbes();
    void Done();

    TLogSink *FSink = nullptr;
    std::function<void()> FBeforeSearch;
    TAppValues FValues; // for the transceiver
    std::unique_ptr<TUdpTrx> FOwnTrx;
    TInventoryJob FJob;
    bool FRunning = false;
    int FSerialIndex = 0;
    std::unique_ptr<TSerialInventoryScan> FSerial;
    bool FSerialTaken = false; // its rows are in FRows
    QTimer FSearchWait;
    int FNetFirst = 0;                                      // first network row
    std::vector<std::unique_ptr<TNetVersionProbe>> FProbes; // one per network row
    std::vector<bool> FProbeTaken;                          // its row holds its result
    int FProbeNext = 0;
    int FProbesBusy = 0;
    QTimer FProbeDeadline;
    int FNotProbed = 0;
    QList<TInventoryRow> FRows;
    QStringList FPortErrors;
};
