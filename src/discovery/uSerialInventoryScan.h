#pragma once

#include "uInventory.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class TCommCtrl;
class TInventoryEngine;
class TLogSink;

// The inventory of one serial line, without blocking: scans slave addresses
// 1..253, then reads the versions of each controller that answered. An
// address whose answers arrive corrupted (two controllers answering at once)
// is listed with the clash flag. The port is opened by Start and closed when
// the scan ends or stops.
class TSerialInventoryScan : public QObject
{
    Q_OBJECT
public:
    // Slave addresses a scan asks, 1 to this.
    static constexpr int cLastAddress = 253;

    // type 11..16 goes into the rows whose controller answered the version
    // read (0: unknown). sink may be null.
    TSerialInventoryScan(const QString &port, quint32 baud, int type, TLogSink *sink,
                         QObject *parent = nullptr);
    ~TSerialInventoryScan() override;

    // Opens the port and starts; false (and Error()) when it cannot be opened.
    bool Start();
    // Ends at once (the rows so far stay); finished is not emitted.
    void Stop();
    bool IsRunning() const { return FStage != sIdle; }

    QString Port() const { return FPort; }
    QString Error() const { return FError; }
    const QList<TInventoryRow> &Rows() const { return FRows; }

    // The address a corrupted block during the scan belongs to: the one it
    // begins with when that was asked lately, else the last one asked.
    static int CorruptOwner(const QByteArray &block, int lastAsked);

    // Milliseconds after the last scan request in which late answers still count.
    void setSettleMs(int ms) { FSettleMs = ms; }

Q_SIGNALS:
    // ok false: the port was lost on the way (Error() says why).
    void finished(bool ok);
    // The scan has asked this address (1..cLastAddress).
    void addressAsked(int address);

private:
    enum TStage { sIdle, sScan, sSettle, sVersions };
    void Tick();
    void StartVersions();
    void NextDevice();
    void Finish(bool ok);
    TInventoryRow RowFor(int address) const;

    QString FPort;
    quint32 FBaud;
    int FType;
    TLogSink *FSink;
    std::unique_ptr<TInventoryEngine> FEng;
    std::unique_ptr<TCommCtrl> FComm;
    QTimer FPoll;
    int FSettleMs = 600;
    TStage FStage = sIdle;
    QString FError;
    int FLastAsked = 0;
    QMap<int, int> FCorrupt;           // address -> corrupted blocks after its request
    QList<QPair<int, QString>> FFound; // address, name
    int FNext = 0;
    QList<TInventoryRow> FRows;
};
