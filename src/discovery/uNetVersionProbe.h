#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class TInventoryEngine;
class TLogSink;
class TTcpChannel;

// Reads the MCU software and hardware version of one network controller over
// its TCP port (RTU frames, no other header), without blocking. Whatever
// happens, finished comes once, within about timeoutMs: the versions, or
// empty versions and a note (invnote) that says why.
class TNetVersionProbe : public QObject
{
    Q_OBJECT
public:
    // address: the slave address from the search reply (0: none known).
    TNetVersionProbe(const QString &ip, int address, quint16 tcpPort, int timeoutMs, TLogSink *sink,
                     QObject *parent = nullptr);
    ~TNetVersionProbe() override;

    void Start();
    // Ends at once, without finished.
    void Stop();
    // Ends at once as if its time had run out: the versions read so far and
    // the note, without finished. A probe already done keeps its result.
    void Expire();

    QString Ip() const { return FIp; }
    QString Software() const { return FSoftware; }
    QString Hardware() const { return FHardware; }
    QString Note() const { return FNote; }

Q_SIGNALS:
    void finished();

private:
    void onConnected();
    void onDisconnected();
    void onDeadline();
    void Tick();
    void Finish(const QString &note);
    void TakeVersions();

    QString FIp;
    int FAddress;
    quint16 FTcpPort;
    int FTimeoutMs;
    TLogSink *FSink;
    std::unique_ptr<TInventoryEngine> FEng;
    std::unique_ptr<TTcpChannel> FTcp;
    QTimer FPoll;
    QTimer FDeadline;
    bool FConnected = false;
    bool FDone = false;
    QString FSoftware;
    QString FHardware;
    QString FNote;
};
