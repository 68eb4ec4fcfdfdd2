#pragma once

#include "uDataBind.h"
#include "uDeviceView.h"
#include "uModbusRtu.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QTimer;
class TModbusChannel;
class TParamGrid;
class TRegisterMap;
class TRichEditCtrl;
struct TAppValues;

// How a queued request left the queue (requestEnded).
enum TRequestEnd {
    reAnswered,   // read answer decoded or write confirmed
    reMismatched, // answer with another function code ("数据异常") or too short
    reTimedOut,   // third waiting tick ("数据超时 ")
    reDropped,    // queue emptied
    reScanSent,   // scan request sent (scan requests do not wait)
    reLost        // the line was lost while it was queued or waiting for its answer
};

// Register 179's device commands.
enum TDeviceCommand : quint16 {
    dcSetAsDefault = 0xAAAA,
    dcRestoreDefaults = 0x0002,
    dcFactoryReset = 0x5555,
    dcRestart = 0x0001
};

// The Modbus master: the request queue and its send timer, the answer
// decoder, the writes and device commands, auto refresh, output switching,
// the raw console and the serial address scan. Reaches the transports through
// TModbusChannel and shows what it decodes in TParamGrid and TDeviceView.
// Its public calls say what they do on the wire; the window's handlers call
// them. Everything runs on the thread that owns it (the GUI thread).
class TModbusEngine : public QObject
{
    Q_OBJECT
public:
    // What network mode asks of the window (cxLookupUDPSearch and the
    // network device list) and how it waits. Unset hooks act as "nothing
    // chosen" / "no such device". Opening the TCP channel is tcpConnectWanted.
    struct TNetHooks
    {
        std::function<QString()> ChosenAddress;                   // text of cxLookupUDPSearch
        std::function<bool(const QString &text)> LookupNetDevice; // sets DevId/DevIp when found
        std::function<void(int ms)> DelayMs;                      // pumping wait
    };

    // Condition command answer: the request's start address, bytes 0..3 and
    // the two 16-bit numbers of bytes 4-5 and 6-7 (high byte first).
    using TLogicDecoder = std::function<void(quint16 startAddr, quint8 b0, quint8 b1, quint8 b2,
                                             quint8 b3, quint16 w1, quint16 w2)>;
    // Active-report answer: the request's start address and the data bytes.
    using TReportDecoder = std::function<void(quint16 startAddr, const QByteArray &data)>;
    // New slave address dialog ("修改modbus地址并重启设备" / "新地址为:"):
    // false when cancelled.
    using TAskText = std::function<bool(QString &text)>;

    TModbusEngine(TAppValues &values, TParamGrid &grid, TRegisterMap &map, TDeviceView &view,
                  TRichEditCtrl *log, QObject *parent = nullptr);
    ~TModbusEngine() override; // frees the requests still queued

    // --- wiring -------------------------------------------------------------
    void setSerialChannel(TModbusChannel *channel) { FSerial = channel; }
    void setTcpChannel(TModbusChannel *channel) { FTcp = channel; }
    // The serial channel's log writer; the main log is used when none is set.
    void setSerialLog(TRichEditCtrl *log) { FSerialLog = log; }
    void setNetHooks(const TNetHooks &hooks) { FNet = hooks; }
    void setLogicDecoder(TLogicDecoder decoder) { FLogicDecoder = std::move(decoder); }
    void setReportDecoder(TReportDecoder decoder) { FReportDecoder = std::move(decoder); }
    // Current language id of the localizer: 1033 English, 2052 Chinese, 0 none.
    void setLanguageProvider(std::function<int()> provider) { FLanguage = std::move(provider); }
    // Source of the PC clock for the clock sync; local time unless replaced.
    void setClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
    // Rate of dxBarComboBaud. Values below 300 (or text that is no number)
    // are ignored: the last good rate stays (9600 at start).
    void setBaudRate(int baud);
    int baudRate() const { return FBaud; }

    // --- queue and send timer ------------------------------------------------
    // Nothing waiting to be sent or answered.
    bool IsIdle() const { return FQueue.empty(); }
    int Pending() const { return int(FQueue.size()); }
    // The requests waiting, head first (valid until the queue changes).
    QList<const TDataBind *> PendingRequests() const;
    // The send timer's period (restored from the properties store) and the
    // auto refresh period (1000 ms).
    int sendInterval() const;
    void setSendInterval(int ms);
    int refreshInterval() const;
    void setRefreshInterval(int ms);
    // The send timer ticks on its own unless held (tests drive the ticks).
    void setSendTimerRunning(bool run);
    bool sendTimerRunning() const;
    // Stops both timers and drops what is queued (the window closes).
    void Shutdown();

    static int CalcFrameTime(int baud, int bytes);
    // The period the next tick uses for head request r.
    int SendPeriod(const TDataBind &r) const;
    // One tick of the send timer: sends the head request, or counts its wait.
    void TimerSendTimer();
    // Ends every queued request (reDropped).
    void EmptyQueue();
    // The current channel failed and closed itself (the channel logged why):
    // ends every queued request (reLost, an unconfirmed switch shows its old
    // state again), stops auto refresh and a running scan.
    void ChannelLost();
    // The connection the requests were queued for ended on purpose: they are
    // never sent over the next one.
    void ConnectionClosed();
    // Appends a request. Does not call TimerSendTimer.
    void QueueRequest(std::unique_ptr<TDataBind> request);
    // Write request from FDataDictionary[key] with the given body, queued,
    // then TimerSendTimer. False (and unhandledError "Item not found") when
    // the key is absent. No CheckBeforeSend here: callers run it first.
    bool QueueWrite(quint16 key, const QByteArray &body);

    // Reads every parameter of the chosen controller over the current channel.
    void ReadAll();
    void QueryData(int vDevId);
    void UartQueryData();
    void TCPQueryData();

    // --- answers --------------------------------------------------------------
    void ReceiveDataAndShow(const TrModbusRtuRcv &AData);
    // The header words its values again after a change of language.
    void RewordHeader();
    // Another controller was chosen: its header is unknown until read, and
    // the next auto refresh pass reads it along.
    void FollowChosenDevice();
    // "MCU Software Version"... captions for the current language; false when
    // the labels are to be left unchanged (a language other than 1033/2052).
    bool LabelCaption(const char *english, const char *chinese, QString &caption) const;

    // --- writes and commands ------------------------------------------------
    bool CheckBeforeSend();
    // Writes editor `editor` of a grid row as `value` (a null QString stands
    // for a null value: an editor never filled).
    void WriteRow(const QString &rowName, int editor, const QString &value);
    // 179 := the command.
    void RunCommand(TDeviceCommand command);
    // Asks for a new slave address, then ChangeModbusAddress.
    void ChangeAddress(const TAskText &askNewAddress);
    // Steps after the dialog: checks and queues 177 := address, 179 := 0001.
    void ChangeModbusAddress(const QString &text);
    // Sets the controller's clock to the PC's.
    void SyncClock();
    void ReadFirstCondition();

    // --- auto refresh and output switches ----------------------------------
    void SetAutoRefresh(bool on);
    // One auto refresh tick: reconnects, or queues the polled reads.
    void RefreshStep();
    // Stops auto refresh and turns dxToggleSwitch1 off (mode switch, close).
    void StopAutoRefresh();
    bool isRefreshRunning() const;
    // Asks output n (1..16) for the state opposite to the one shown.
    void ToggleOutput(int n);

    // --- raw console ------------------------------------------------------------
    // Sends the hex text as it stands, with the CRC when addCrc (AddCrc).
    void SendRaw(const QString &text, bool addCrc);
    // What the console's fields are for.
    void ShowConsoleHint();
    // The frame the console builds from cleaned hex text (an odd last digit
    // gives a zero byte), with the CRC when addCrc.
    static QByteArray RawFrameFromHex(const QString &hex, bool addCrc);

    // --- serial address scan ------------------------------------------------
    void StartScan();
    void StopScan();

Q_SIGNALS:
    // An error the window shows in its standard error box ("Item not found",
    // a conversion error); the operation that raised it has ended.
    void unhandledError(const QString &message);
    // A request is about to be freed; req is valid only during the call.
    void requestEnded(const TDataBind *req, TRequestEnd how);
    // The TCP channel is to connect to host on NETPort (the channel keeps an
    // attempt to the same host that is still running).
    void tcpConnectWanted(const QString &host);

private:
    TAppValues &FValues;
    TParamGrid &FGrid;
    TRegisterMap &FMap;
    TDeviceView &FView;
    TRichEditCtrl *FLogCtrl;
    TRichEditCtrl *FSerialLog = nullptr;
    TModbusChannel *FSerial = nullptr;
    TModbusChannel *FTcp = nullptr;
    TNetHooks FNet;
    TLogicDecoder FLogicDecoder;
    TReportDecoder FReportDecoder;
    std::function<int()> FLanguage;
    std::function<QDateTime()> FClock;
    int FBaud = 9600;

    TRichEditCtrl *SerialLog() const;
    TRichEditCtrl *ChannelLog() const; // serial log in serial mode, else the main log
    void Warn(TRichEditCtrl *log, const QString &text);
    TModbusChannel *CurrentChannel() const;
    // The one way a request leaves the queue: taken, announced, freed.
    std::unique_ptr<TDataBind> TakeHead();
    void Finish(std::unique_ptr<TDataBind> request, TRequestEnd how);
    void FinishHead(TRequestEnd how) { Finish(TakeHead(), how); }
    // An unconfirmed output switch write: the switch shows its old state.
    void PutSwitchBack(const TDataBind &r);
    bool DecodeRead(const TDataBind &r, const TrModbusRtuRcv &a);
    void DecodeScanAnswer(const TrModbusRtuRcv &a);
    void ShowOutputs(const QByteArray &v);
    void SendRawFrame(const QString &text);
    void ShowHeader(TDeviceView::THeaderField field, const QString &value);
    // A fresh read answer: the values are current again.
    void MarkFresh();

    std::deque<std::unique_ptr<TDataBind>> FQueue;
    QTimer *TimerSend;
    QTimer *tmrRefresh;
    bool FHeaderWanted = false;
    QTimer *FStaleTimer; // two refresh periods without a fresh answer
};
