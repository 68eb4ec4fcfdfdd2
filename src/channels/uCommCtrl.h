#pragma once

#include "uModbusChannel.h"
#include "uModbusRtu.h"
#include "uSilenceTimer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSerialPort;
class TDataBind;
class TLogSink;
class TRichEditCtrl;
struct TAppValues;

// Line settings as the user sees them: the identifiers are shown as they are.
enum TParity { ptNone, ptOdd, ptEven, ptMark, ptSpace };
enum TByteSize { _5, _6, _7, _8 };
enum TStopBits { _1, _1_5, _2 };

// The tool's serial port: open/close bookkeeping with its log lines, the
// CRC-finishing send of a request, the console's hex send, and the receive
// dispatch by CommState (Modbus answers, boot-loader prompts, XModem blocks).
class TCommCtrl : public QObject, public TModbusChannel
{
    Q_OBJECT
public:
    explicit TCommCtrl(TAppValues &values, QObject *parent = nullptr);
    ~TCommCtrl() override;

    TRichEditCtrl *CreatLogCtrl(TLogSink *sink);
    TRichEditCtrl *LogCtrl() const { return FLogCtrl; }

    bool Open(const QString &psComName, quint32 pBaudRate, TParity pParity, TByteSize pByteSize,
              TStopBits pStopBits);
    bool Open();
    bool Close();
    bool OpenStatus() const { return FOpenStatus; }

    bool SendPbuf(const QByteArray &pDataToWrite);
    bool SendStr(const QByteArray &psSendStr);
    bool SendUartParam(const TDataBind &AData);
    bool SendReadUartParam(const QString &Command);

    QString PortName() const { return FPortName; }
    quint32 BaudRate() const { return FBaudRate; }
    int ReadIntervalTimeout() const { return FReadIntervalTimeout; }

    // TModbusChannel
    bool IsOpen() const override { return FOpenStatus; }
    void SendFrame(const QByteArray &body) override;
    bool SendRaw(const QByteArray &frame) override { return SendPbuf(frame); }
    void DiscardInput() override;

    // One received block, as the port delivers it after a silence (in the
    // Modbus states a block that is one complete answer ends after a silence
    // of 3.5 characters).
    void ReceiveData(const QByteArray &block);

    // A block that is two or more whole answers from different addresses,
    // one after another, as those answers; else none.
    static QList<TrModbusRtuRcv> SplitScanAnswers(const QByteArray &block);

    // Bytes a received block may hold; a longer one is dropped as noise.
    static constexpr int cMaxBlock = 16 * 256;
    // Bytes of a bad block shown in the log line (with its length).
    static constexpr int cLogBlockBytes = 1024;

Q_SIGNALS:
    void OnRcvModbus(const TrModbusRtuRcv &AData);
    // A block in the Modbus states that is no answer (too short, bad CRC):
    // on a bus, the sign of two controllers answering at once.
    void OnRcvCorrupt(const QByteArray &block);
    void OnRcvXModem(const QByteArray &AsData);
    // The port failed (peer gone, adapter pulled) and has been closed.
    void OnPortLost(const QString &reason);

private:
    void onReadyRead();
    void onPortError(int error);
    void flushBlock();
    bool holdsOneCompleteAnswer() const;
    void LogRx(const QByteArray &block, qint64 length);

    TAppValues &FValues;
    bool FOpenStatus = false;
    TRichEditCtrl *FLogCtrl = nullptr;
    QSerialPort *FPort = nullptr;
    TSilenceTimer FGapTimer;
    QByteArray FBlock;
    // Bytes of the current block dropped beyond cMaxBlock (the block is
    // noise and is discarded when the line falls silent).
    qint64 FOverflow = 0;
    // What the boot loader printed lately (states 2 and 4), for prompts
    // that arrive in two blocks.
    static constexpr int cBootTextKeep = 512;
    QByteArray FBootText;

    QString FPortName;
    quint32 FBaudRate = 9600;
    TParity FParity = ptNone;
    TByteSize FByteSize = _8;
    TStopBits FStopBits = _1;
    int FReadIntervalTimeout = 20;
    int FFrameSilenceUs = 3646;
};

QString trimchar(const QString &S, QChar ch);

// Milliseconds of silence that end a received block at this baud rate.
int CalcReadIntervalTimeout(quint32 baud);
// Microseconds of silence after a complete answer frame that end it: 3.5
// characters of the line's own size (start bit, data bits, parity bit, stop
// bits), 1750 above 19200 baud, rounded up.
int CalcFrameSilenceUs(quint32 baud, TByteSize byteSize = _8, TParity parity = ptNone,
                       TStopBits stopBits = _1);

// Serial ports the system offers, plus the pseudo-terminals of running
// simulated controllers.
QStringList GetSerialPorts();
int FillSerialPortList(QStringList &list, const QString &name);
int FillParityList(QStringList &list, int ordinal);
int FillByteSizeList(QStringList &list, int ordinal);
int FillStopBitsList(QStringList &list, int ordinal);

// Identifier <-> ordinal maps; -1 for an unknown identifier (case ignored).
const QStringList &ParityNames();
const QStringList &ByteSizeNames();
const QStringList &StopBitsNames();
int ParityFromName(const QString &s);
int ByteSizeFromName(const QString &s);
int StopBitsFromName(const QString &s);
