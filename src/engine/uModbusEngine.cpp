// Queue, send timer, read-all pass, auto refresh and the serial scan.
// Answers: uModbusEngineDecode.cpp; writes, commands, console:
// uModbusEngineWrites.cpp.
#include "uModbusEngine.h"

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uModbusChannel.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"
#include "uRichEditCtrl.h"

#include <QTimer>

namespace {

constexpr int cScanLastAddress = 253;
// Waiting ticks before a request times out; the tick that sends it is not one of them. With ticks
// 1500 ms apart, the request ends 4500 ms after it was sent.
constexpr int cTimeoutTicks = 3;
// The count must exceed this, so the sixth counted time-out drops the rest of the queue.
constexpr int cMaxTimeouts = 5;

} // namespace

TModbusEngine::TModbusEngine(TAppValues &values, TParamGrid &grid, TRegisterMap &map,
                             TDeviceView &view, TRichEditCtrl *log, QObject *parent)
    : QObject(parent), FValues(values), FGrid(grid), FMap(map), FView(view), FLogCtrl(log),
      TimerSend(new QTimer(this)), tmrRefresh(new QTimer(this))
{
    // Holds only until a request is queued. TimerSendTimer then takes the period from the head of
    // the queue, and that period remains when the queue runs empty.
    TimerSend->setInterval(10);
    connect(TimerSend, &QTimer::timeout, this, &TModbusEngine::TimerSendTimer);
    TimerSend->start();

    tmrRefresh->setInterval(1000);
    connect(tmrRefresh, &QTimer::timeout, this, &TModbusEngine::RefreshStep);

    FStaleTimer = new QTimer(this);
    // Started with auto refresh and pushed back by MarkFresh, so it fires only after two refresh
    // intervals without fresh values.
    FStaleTimer->setSingleShot(true);
    connect(FStaleTimer, &QTimer::timeout, this, [this] { FView.setValuesStale(true); });

    connect(&FValues.Device, &TChosenDevice::deviceChosen, this,
            &TModbusEngine::FollowChosenDevice);
}

TModbusEngine::~TModbusEngine()
{
    TimerSend->stop();
    tmrRefresh->stop();
}

// The requests stay owned by FQueue; a pointer from this list must not be used after its request
// has ended.
QList<const TDataBind *> TModbusEngine::PendingRequests() const
{
    QList<const TDataBind *> out;
    out.reserve(qsizetype(FQueue.size()));
    for (const auto &r : FQueue)
        out << r.get();
    return out;
}

int TModbusEngine::sendInterval() const
{
    return TimerSend->interval();
}

void TModbusEngine::setSendInterval(int ms)
{
    TimerSend->setInterval(ms);
}

int TModbusEngine::refreshInterval() const
{
    return tmrRefresh->interval();
}

void TModbusEngine::setRefreshInterval(int ms)
{
    tmrRefresh->setInterval(ms);
}

void TModbusEngine::setSendTimerRunning(bool run)
{
    if (run)
        TimerSend->start();
    else
        TimerSend->stop();
}

bool TModbusEngine::sendTimerRunning() const
{
    return TimerSend->isActive();
}

// The timers stop first, then every request still queued ends as reDropped, so listeners hear of
// each one.
void TModbusEngine::Shutdown()
{
    TimerSend->stop();
    tmrRefresh->stop();
    EmptyQueue();
}

// The queue must not be empty.
std::unique_ptr<TDataBind> TModbusEngine::TakeHead()
{
    std::unique_ptr<TDataBind> r = std::move(FQueue.front());
    FQueue.pop_front();
    return r;
}

// The request is destroyed when this returns. A slot may use the pointer only while the signal is
// being delivered, so a queued connection would receive a dangling one.
void TModbusEngine::Finish(std::unique_ptr<TDataBind> request, TRequestEnd how)
{
    Q_EMIT requestEnded(request.get(), how);
}

void TModbusEngine::setBaudRate(int baud)
{
    // The period formulas divide by baud div 300.
    if (baud >= 300)
        FBaud = baud;
}

TRichEditCtrl *TModbusEngine::SerialLog() const
{
    return FSerialLog ? FSerialLog : FLogCtrl;
}

TRichEditCtrl *TModbusEngine::ChannelLog() const
{
    return FValues.UseUart == 1 ? SerialLog() : FLogCtrl;
}

void TModbusEngine::Warn(TRichEditCtrl *log, const QString &text)
{
    if (log)
        log->AddWarn(text);
}

TModbusChannel *TModbusEngine::CurrentChannel() const
{
    return FValues.UseUart == 1 ? FSerial : FTcp;
}

// Milliseconds for that many bytes, at 15 bit times per byte: 52 bytes at 9600 baud give 81. An
// unknown baud rate of 0 gives 0 instead of a division by zero.
int TModbusEngine::CalcFrameTime(int baud, int bytes)
{
    return baud > 0 ? bytes * 15000 / baud : 0;
}

// TCP has a fixed period. On the serial line, a read at 9600 baud gets 81 + 2020 = 2101 ms and
// other requests get longer with Len. In a scan, 2400 baud gives 2000 / 8 = 250 ms, while 9600
// gives 62, raised to 100.
int TModbusEngine::SendPeriod(const TDataBind &r) const
{
    if (FValues.UseUart != 1)
        return 1500;
    // Byte 1 is the function code, 1 to 3 being reads. A body too short to hold one is timed like
    // a write.
    const int fc = r.ToSendBuf.size() > 1 ? quint8(r.ToSendBuf.at(1)) : 0;
    if (fc >= 1 && fc <= 3) {
        int period = CalcFrameTime(FBaud, 52) + 2020;
        if (FValues.Line.CommState() == csScan) {
            period = 2000 / (FBaud / 300);
            if (period < 100)
                period = 100;
        }
        return period;
    }
    return CalcFrameTime(FBaud, r.Len + 83) + 2210;
}

// One step of the queue, run by the timer and called directly after queuing. In normal traffic a
// request stays at the head from its sending until its answer or time-out, so only one is under
// way at a time. During a scan each step sends one request and ends it at once.
void TModbusEngine::TimerSendTimer()
{
    TimerSend->stop();
    // Every way out starts a full new period.
    struct TRestart
    {
        QTimer *t;
        ~TRestart() { t->start(); }
    } restart{TimerSend};

    if (FQueue.empty()) {
        FView.setProgressVisible(false);
        // The last address had a whole period to answer: the scan is over.
        if (FValues.Line.CommState() == csScan)
            FValues.Line.SetCommState(csModbus);
        return;
    }
    TDataBind *r = FQueue.front().get();
    // Set before any of the returns below, so that the restart on the way out already uses this
    // request's period.
    TimerSend->setInterval(SendPeriod(*r));

    if (FValues.Line.CommState() == csScan) {
        // Scan: send once over the serial port, never wait for the answer.
        std::unique_ptr<TDataBind> sent = TakeHead();
        // Without a serial channel the request is used up all the same, so the scan still runs to
        // its end.
        if (FSerial)
            FSerial->SendFrame(sent->ToSendBuf);
        // Only the display ends here. CommState stays csScan until the next tick finds the queue
        // empty, which leaves the last address its time to answer.
        if (sent->DevId == cScanLastAddress)
            FView.setUartSearchRunning(false);
        Finish(std::move(sent), reScanSent);
        return;
    }
    if (FValues.Line.CommState() != csModbus)
        return; // firmware upgrade: the queue is frozen

    if (r->Status == osUnExecuted) {
        // Marked before the write: a channel may hand an answer over while
        // it is still inside SendFrame, and that answer belongs to r.
        r->Status = osWaitResult;
        // A copy, because an answer handed over inside SendFrame may end r and with it the buffer
        // being sent.
        const QByteArray body = r->ToSendBuf;
        // With no channel set, the request waits like a sent one and ends by time-out.
        if (TModbusChannel *ch = CurrentChannel())
            ch->SendFrame(body);
        return;
    }
    if (r->Status != osWaitResult)
        return;
    if (++r->FailCount < cTimeoutTicks)
        return;

    Warn(ChannelLog(), QStringLiteral("数据超时 ") + BytesToHexLog(r->ToSendBuf));
    // Has to come before FinishHead, which takes r off the queue.
    PutSwitchBack(*r);
    FinishHead(reTimedOut);

    if (++FValues.TimeoutCount > cMaxTimeouts) {
        EmptyQueue();
        FValues.TimeoutCount = 0;
        tmrRefresh->stop(); // dxToggleSwitch1 keeps its position
    }
}

void TModbusEngine::PutSwitchBack(const TDataBind &r)
{
    // Only single-coil writes concern a switch. Byte 3 is the coil number counted from 0, while
    // switches count from 1. Byte 4 is the requested state, so a request for on (FF) puts the
    // switch back to off.
    if (r.Opera == TWrite && r.FunCodeW == 0x05 && r.ToSendBuf.size() >= 5) {
        // Where it was before the press.
        const int n = quint8(r.ToSendBuf.at(3)) + 1;
        FView.setSwitchOn(n, r.ToSendBuf.at(4) == 0);
    }
}

void TModbusEngine::EmptyQueue()
{
    while (!FQueue.empty())
        FinishHead(reDropped);
}

void TModbusEngine::ConnectionClosed()
{
    EmptyQueue();
}

// Switches are put back while the queue still holds their requests. Say a switch was off and was
// pressed on, then off: the second request sets it to on, then the first sets it to off, as it was
// before both.
void TModbusEngine::ChannelLost()
{
    // Newest first: two presses of one switch end where it was before both.
    for (auto it = FQueue.rbegin(); it != FQueue.rend(); ++it)
        PutSwitchBack(**it);
    while (!FQueue.empty())
        FinishHead(reLost);
    StopAutoRefresh();
    FValues.TimeoutCount = 0;
    FView.setProgressVisible(false);
    if (FValues.Line.CommState() == csScan) {
        FValues.Line.SetCommState(csModbus);
        FView.setUartSearchRunning(false);
    }
}

void TModbusEngine::QueueRequest(std::unique_ptr<TDataBind> request)
{
    if (request)
        FQueue.push_back(std::move(request));
}

// The map entry under key supplies the request, and body replaces its frame. True means that the
// write was queued, not that it was answered.
bool TModbusEngine::QueueWrite(quint16 key, const QByteArray &body)
{
    const TDataBind *t = FMap.FDataDictionary(key);
    if (!t) {
        Q_EMIT unhandledError(QStringLiteral("Item not found"));
        return false;
    }
    std::unique_ptr<TDataBind> r = t->MakeRequest(FValues.Device.DevId(), TWrite);
    r->ToSendBuf = body;
    QueueRequest(std::move(r));
    TimerSendTimer();
    return true;
}

void TModbusEngine::QueryData(int vDevId)
{
    // In csScan the reads would go out without waiting for answers, and in a firmware upgrade they
    // would stay frozen in the queue.
    FValues.Line.SetCommState(csModbus);
    auto add = [&](const TDataBind *t) {
        std::unique_ptr<TDataBind> r = t->MakeRequest(FValues.Device.DevId(), Tread);
        r->ToSendBuf[0] = char(quint8(vDevId));
        QueueRequest(std::move(r));
    };
    for (TGridRow *row : FGrid.visibleBoundRows())
        add(row->bind);
    for (const TDataBind *t : FMap.FDataDictionaryOrder())
        add(t);
    TimerSendTimer();
    // With nothing queued, the next tick hides it again.
    FView.setProgressVisible(true);
}

void TModbusEngine::UartQueryData()
{
    if (!FSerial || !FSerial->IsOpen()) {
        Warn(SerialLog(), QStringLiteral("串口未打开"));
        return;
    }
    if (FValues.Device.DevId() == 0) {
        Warn(SerialLog(), QStringLiteral("请先选择设备ID"));
        return;
    }
    QueryData(FValues.Device.DevId());
}

void TModbusEngine::TCPQueryData()
{
    if (!FTcp || !FTcp->IsOpen()) {
        // A closed channel does not end the call: a connection is asked for and the reads are
        // queued behind it. If the lookup is unset or does not find the address, DevId becomes 0
        // and the check below stops with a warning.
        const QString shown = FNet.ChosenAddress ? FNet.ChosenAddress() : QString();
        if (shown.isEmpty() && FValues.Device.DevId() == 0) {
            Warn(FLogCtrl, QStringLiteral("设备未连接，请先搜索设备"));
            return;
        }
        Q_EMIT tcpConnectWanted(shown);
        if (!FNet.LookupNetDevice || !FNet.LookupNetDevice(shown))
            FValues.Device.SetDevId(0);
    }
    // Address 0 is broadcast: nothing would answer the reads.
    if (FValues.Device.DevId() == 0) {
        Warn(FLogCtrl, QStringLiteral("请先选择设备ID"));
        return;
    }
    QueryData(FValues.Device.DevId());
}

void TModbusEngine::ReadAll()
{
    if (FValues.UseUart == 1)
        UartQueryData();
    else
        TCPQueryData();
}

// --- auto refresh ---------------------------------------------------------------

void TModbusEngine::SetAutoRefresh(bool on)
{
    FView.setAutoRefreshOn(on);
    if (on) {
        tmrRefresh->start();
        FStaleTimer->start(2 * tmrRefresh->interval());
    } else {
        tmrRefresh->stop();
        FStaleTimer->stop();
        FView.setValuesStale(false);
    }
}

void TModbusEngine::StopAutoRefresh()
{
    tmrRefresh->stop();
    FStaleTimer->stop();
    FView.setValuesStale(false);
    FView.setAutoRefreshOn(false);
}

void TModbusEngine::MarkFresh()
{
    FView.setValuesStale(false);
    // Goes by the switch and not by tmrRefresh. Repeated time-outs stop that timer but leave the
    // switch on, so the values still turn stale.
    if (FView.autoRefreshOn())
        FStaleTimer->start(2 * tmrRefresh->interval());
}

bool TModbusEngine::isRefreshRunning() const
{
    return tmrRefresh->isActive();
}

void TModbusEngine::RefreshStep()
{
    // A scan or a firmware upgrade owns the line until it ends.
    if (FValues.Line.CommState() != csModbus)
        return;
    if (FValues.UseUart == 1 && (!FSerial || !FSerial->IsOpen())) {
        Warn(SerialLog(), QStringLiteral("串口未打开"));
        StopAutoRefresh();
        return;
    }
    if (FValues.UseUart != 1 && (!FTcp || !FTcp->IsOpen())) {
        // Reconnect only; the next step polls once the connection stands.
        Q_EMIT tcpConnectWanted(FValues.Device.DevIp());
        return;
    }
    if (FValues.Device.DevId() == 0) {
        Warn(SerialLog(), QStringLiteral("请选择设备ID"));
        StopAutoRefresh();
        return;
    }
    // The previous pass is still being worked off. Skipping this step keeps the queue from growing
    // when answers take longer than the refresh interval.
    if (!FQueue.empty())
        return;
    // Cleared as it is read, so the version and label entries are asked for in one pass only,
    // until the flag is set again.
    const bool header = FHeaderWanted;
    FHeaderWanted = false;
    for (const TDataBind *t : FMap.FDataDictionaryOrder()) {
        const bool isHeader =
            t->DataType == TRversion || t->DataType == TYversion || t->DataType == TLabel3;
        if (header && isHeader) {
            QueueRequest(t->MakeRequest(FValues.Device.DevId(), Tread));
            // Keeps a header entry that is also refreshed from being queued twice in this pass.
            continue;
        }
        if (!t->IsRefresh)
            continue;
        std::unique_ptr<TDataBind> r = t->MakeRequest(FValues.Device.DevId(), Tread);
        r->IsRefresh = true;
        QueueRequest(std::move(r));
    }
    // The send timer's next tick sends the first of them.
}

void TModbusEngine::ToggleOutput(int n)
{
    if (n < 1 || n > TDeviceView::cSwitchCount)
        return;
    // A read answer leaves a disabled switch alone while the press is handled.
    FView.setSwitchEnabled(n, false);
    // Enables the switch again on every way out, the early returns included.
    struct TEnable
    {
        TDeviceView &v;
        int n;
        ~TEnable() { v.setSwitchEnabled(n, true); }
    } enable{FView, n};

    if (!CheckBeforeSend())
        return;
    const TDataBind *t = FMap.FDataDictionary(0);
    if (!t) {
        Q_EMIT unhandledError(QStringLiteral("Item not found"));
        return;
    }
    // Ask for the opposite state and show it at once; the answer confirms
    // it, a time-out puts the switch back.
    const bool on = !FView.switchOn(n);
    std::unique_ptr<TDataBind> r = t->MakeRequest(FValues.Device.DevId(), TWrite);
    // The map entry serves only as a template; the frame is built anew as a single-coil write.
    // Switching on output 3 of device 1 gives 01 05 00 02 FF 00, to which SendFrame adds the CRC.
    r->ToSendBuf = QByteArray(6, '\0');
    r->ToSendBuf[0] = char(r->DevId);
    r->ToSendBuf[1] = char(0x05);
    r->ToSendBuf[3] = char(n - 1);
    r->ToSendBuf[4] = on ? char(0xFF) : char(0x00);
    QueueRequest(std::move(r));
    // Shown before the send, because a channel may hand over the answer inside SendFrame and the
    // answer must have the last word.
    FView.setSwitchOn(n, on);
    TimerSendTimer();
}

// --- serial address scan --------------------------------------------------------

void TModbusEngine::StartScan()
{
    FView.setLabel(QStringLiteral("cxLabel7"), QStringLiteral("0"));
    FView.setUartLookupShown(true);
    if (!FSerial || !FSerial->IsOpen()) {
        Warn(SerialLog(), QStringLiteral("串口未打开"));
        return;
    }
    // A refresh step during the scan would queue reads that then wait out
    // every address; the switch shows that refresh stopped.
    StopAutoRefresh();
    FView.ClearSerialChoice();
    // Emptied before the state changes, or leftover requests would go out as part of the scan.
    EmptyQueue();
    FValues.Line.SetCommState(csScan);
    FValues.Device.SetDevId(0);
    // Addresses without a search entry are skipped. With all 253 present and 100 ms between them,
    // the scan takes about 25 seconds.
    for (int a = 1; a <= cScanLastAddress; ++a) {
        if (const TDataBind *t = FMap.FSearchQueue(a))
            QueueRequest(t->MakeRequest(a, Tread));
    }
    // Left to the timer's ticks: one request per tick, no waiting.
    FView.setUartSearchRunning(true);
}

// The last address may never be sent after this, so the state and the search display are reset
// here instead of by TimerSendTimer.
void TModbusEngine::StopScan()
{
    EmptyQueue();
    FValues.Line.SetCommState(csModbus);
    FView.setUartSearchRunning(false);
}
