#pragma once

#include "uModbusChannel.h"
#include "uModbusRtu.h"
#include "uRtuStreamCutter.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;
class TRichEditCtrl;
struct TAppValues;

// The network mode's connection to one controller: RTU frames with their CRC
// and no other header, over a single TCP client connection to the chosen
// address on NETPort. Open means connected; answers are cut out of the
// stream by their expected length (TRtuStreamCutter) and handed over as
// OnRcvModbus. Everything runs on the owner's thread.
class TTcpChannel : public QObject, public TModbusChannel
{
    Q_OBJECT
public:
    // Windows socket numbers, the ones users know from the controller's manuals.
    enum TSockError {
        seNetUnreachable = 10051,
        seConnReset = 10054,
        seTimedOut = 10060,
        seRefused = 10061,
        seHostUnreachable = 10065,
        seHostNotFound = 11001
    };

    // log: the main window's log writer (not owned; may be null).
    TTcpChannel(TAppValues &values, TRichEditCtrl *log, QObject *parent = nullptr);
    ~TTcpChannel() override;

    // Starts connecting to host on NETPort, then waits OpenWaitMs while
    // events go on (the connected event or an error may come in the wait).
    // An attempt still under way to the same host and port goes on (no new
    // attempt, no new limit); one to elsewhere is aborted first. An empty host, or text
    // that is not a plain IPv4 address, is not connected to (false).
    bool OpenTcpChannel(const QString &host);
    // Closes the connection (or the attempt) and runs the disconnect handling.
    void Close();
    bool IsConnecting() const;
    QString PeerAddress() const;
    // The Windows socket number of the last failure since the last opening, 0 for none.
    int LastError() const { return FLastError; }

    // TModbusChannel
    bool IsOpen() const override;
    void SendFrame(const QByteArray &body) override;
    bool SendRaw(const QByteArray &frame) override;

    // The pumping wait after an opening (300 ms), the limit on a connection
    // attempt (10 s; the platform alone waits about a minute) and the silence
    // after which held bytes are judged (Flush).
    void setOpenWaitMs(int ms) { FOpenWaitMs = ms; }
    void setConnectTimeoutMs(int ms) { FConnectTimer.setInterval(ms); }
    void setSilenceMs(int ms) { FSilenceTimer.setInterval(ms); }
    // How long a copy of an earlier answer waits for the real one: twice the
    // slowest of the recent answers, within these bounds; from a peer seen
    // repeating, four times and at least cRepeaterHoldMs.
    static constexpr int cMinHoldMs = 2;
    static constexpr int cRepeaterHoldMs = 300;
    static constexpr int cMaxHoldMs = 1000;
    int HoldMs() const;

    // "010.1.1.1" -> "10.1.1.1": four parts 0..255 (decimal, or hex with
    // "$"/"0x"), written back plain. False for anything else and for 0.0.0.0.
    static bool NormalizeIPv4(const QString &text, QString &dotted);
    // The Windows socket number for a platform socket error; 0 for a peer's
    // orderly close (not an error). errorText tells apart what the platform
    // files under one error.
    static int WinSockError(QAbstractSocket::SocketError error, const QString &errorText);
    // The list's DevID text as a slave address: 1..253, else 0 (none).
    static int NetDevIdFromText(const QString &text);

Q_SIGNALS:
    void OnRcvModbus(const TrModbusRtuRcv &AData);
    // Bytes dropped as no answer (a bad CRC, stray or cut-off bytes): at most
    // the first TRtuStreamCutter::cMaxDroppedKept of them.
    void OnRcvCorrupt(const QByteArray &bytes);
    void OnConnected();
    // Every end of a connection or an attempt: the owner empties its queue.
    void OnDisconnected();

private:
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onReadyRead();
    void onSilence();
    void onConnectTimeout();
    void onHold();
    void Fail(int code);
    void Deliver(const QByteArray &frame);
    void NoteAnswerTime();
    void LogDropped();
    bool Write(const QByteArray &frame);
    void ReleaseWitness();
    bool WasReset() const;

    TAppValues &FValues;
    TRichEditCtrl *FLogCtrl;
    QTcpSocket *FSocket;
    TRtuStreamCutter FCutter;
    QTimer FSilenceTimer;
    QTimer FConnectTimer;
    QTimer FHoldTimer;
    QElapsedTimer FSentAt;        // the last request's write
    int FAnswerMs[8] = {};        // the recent answers' times, a ring
    int FAnswerNext = 0;
    int FOpenWaitMs = 300;
    bool FClosing = false;
    int FLastError = 0;
    QString FTarget; // where the last attempt went
    quint16 FTargetPort = 0;
    int FWitness = -1; // duplicate of the connected socket's descriptor
};
