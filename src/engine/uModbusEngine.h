#pragma once

#include "uDataBind.h"
#include "uDeviceView.h"
#include "uModbusRtu.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class QTimer;
class TModbusChannel;
class TParamGrid;
class TRegisterMap;
class TRichEditCtrl;
struct TAppValues;

// How a queued request left FQueue (requestEnded).
enum TRequestEnd {
    reAnswered,   // read answer decoded or write confirmed
    reMismatched, // answer with another function code ("数据异常") or too short
    reTimedOut,   // third waiting tick ("数据超时 ")
    reDropped,    // queue emptied
    reScanSent,   // scan request sent (scan requests do not wait)
    reLost        // the line was lost while it was queued or waiting for its answer
};

// The Modbus master: the request queue and its send timer, the answer
// decoder, the writes and device commands, auto refresh, output switching,
// the raw console and the serial address scan. Reaches the transports through
// TModbusChannel and shows what it decodes in TParamGrid and TDeviceView.
// Everything runs on the thread that owns it (the GUI thread).
class TModbusEngine : public QObject
{
    Q_OBJECT
public:
    // What network mode needs from the window (cxLookupUDPSearch, the TCP
    // channel's opening and the network device list). Unset hooks act as
    // "nothing chosen" / "no such device".
    struct TNetHooks
    {
        std::function<QString()> ChosenAddress;                   // text of cxLookupUDPSearch
        std::function<void(const QString &host)> OpenTcpChannel;  // connect on NETPort, 300 ms wait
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
    // Does not own its requests in the container's sense: whoever takes one
    // out frees it.
    std::deque<TDataBind *> FQueue;
    QTimer *TimerSend;  // period restored from the properties store
    QTimer *tmrRefresh; // auto refresh, 1000 ms

    static int CalcFrameTime(int baud, int bytes);
    // The period the next tick uses for head request r.
    int SendPeriod(const TDataBind &r) const;
    void TimerSendTimer();
    // Frees every queued request.
    void EmptyQueue();
    // The current channel failed and closed itself (the channel logged why):
    // ends every queued request (reLost, an unconfirmed switch shows its old
    // state again), stops auto refresh and a running scan.
    void ChannelLost();
    // Appends a request (taking it over). Does not call TimerSendTimer.
    void QueueRequest(TDataBind *request);
    // Write request from FDataDictionary[key] with the given body, queued,
    // then TimerSendTimer. False (and unhandledError "Item not found") when
    // the key is absent. No CheckBeforeSend here: callers run it first.
    bool QueueWrite(quint16 key, const QByteArray &body);

    void QueryData(int vDevId);
    void UartQueryData();
    void TCPQueryData();
    void dxBarLargeButtonQueryClick();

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
    // The user changed editor `editor` of a grid row to `value` (a null
    // QString stands for a null value: an editor never filled).
    void cxVerticalGridParamsEditValueChanged(const QString &rowName, int editor,
                                              const QString &value);
    void cxButtonSetClick();     // 179 := AAAA
    void cxButtonRestoreClick(); // 179 := 0002
    void cxButtonResetClick();   // 179 := 5555
    void cxButtonRestartClick(); // 179 := 0001
    void cxButtonModbusClick(const TAskText &askNewAddress);
    // Steps after the dialog: checks and queues 177 := address, 179 := 0001.
    void ChangeModbusAddress(const QString &text);
    void cxButtonTimingClick();
    void cxButton2Click(); // reads the first condition command

    // --- auto refresh and output switches ----------------------------------
    void dxToggleSwitch1Click(bool on);
    void tmrRefreshTimer();
    // Stops tmrRefresh and turns dxToggleSwitch1 off (mode switch, close).
    void StopAutoRefresh();
    bool isRefreshRunning() const;
    // tag = switch number 1..16.
    void AbToggleSwitch1MouseDown(int tag);

    // --- raw console ------------------------------------------------------------
    void cxButtonSendHexClick(const QString &text);    // AddCrc := 0
    void cxButtonSendAddCRCClick(const QString &text); // AddCrc := 1
    void SendRawFrame(const QString &text);
    void cxButton1Click(); // usage hint
    // The frame the console builds from cleaned hex text (an odd last digit
    // gives a zero byte), with the CRC when addCrc.
    static QByteArray RawFrameFromHex(const QString &hex, bool addCrc);

    // --- serial address scan ------------------------------------------------
    void ActionUartSearchExecute();
    void ActionUartStopExecute();

Q_SIGNALS:
    // An error the window shows in its standard error box ("Item not found",
    // a conversion error); the operation that raised it has ended.
    void unhandledError(const QString &message);
    // A request is about to be freed; req is valid only during the call.
    void requestEnded(const TDataBind *req, TRequestEnd how);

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
    void FinishHead(TRequestEnd how);
    // An unconfirmed output switch write: the switch shows its old state.
    void PutSwitchBack(const TDataBind &r);
    bool DecodeRead(const TDataBind &r, const TrModbusRtuRcv &a);
    void DecodeScanAnswer(const TrModbusRtuRcv &a);
    void ShowOutputs(const QByteArray &v);
    void SendCommand(quint16 value);
    void ShowHeader(TDeviceView::THeaderField field, const QString &value);
    // A fresh read answer: the values are current again.
    void MarkFresh();

    bool FHeaderWanted = false;
    QTimer *FStaleTimer; // two refresh periods without a fresh answer
};
