// The pre-send check, grid writes, device commands and the raw console.
#include "uModbusEngine.h"

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uModbusChannel.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"
#include "uRichEditCtrl.h"
#include "uRowEncoder.h"

#include <QRegularExpression>

namespace {

const QString cBadInput = QStringLiteral("输入的字符不合理！");
const QString cBadFormat = QStringLiteral("数据格式错误，请重新输入！");
const QString cAddrRange = QStringLiteral("输入的数字超出了范围（1-253）！");
const QString cNotConnected = QStringLiteral("设备未连接，请先搜索设备");

// Packs a number from 0 to 99 as two decimal digits in one byte: 47 gives 4 << 4 | 7 = 0x47.
// SyncClock uses it for the date and time bytes.
quint8 Bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

} // namespace

// Gate that the write, command, clock and read methods pass before they build a request. Each
// refusal but the silent ones inside the slots is reported through Warn. On the network path true
// means that a device id is still set, not that the socket is open.
bool TModbusEngine::CheckBeforeSend()
{
    // The line mode is left to its owners: a scan ends by itself, and setting
    // Modbus here would make its remaining addresses each wait out a time-out.
    if (FValues.UseUart == 1) {
        if (!FSerial || !FSerial->IsOpen()) {
            Warn(SerialLog(), QStringLiteral("串口未打开"));
            return false;
        }
    } else if (!FTcp || !FTcp->IsOpen()) {
        const QString shown = FNet.ChosenAddress ? FNet.ChosenAddress() : QString();
        // Refuses here only when no address is chosen and no id is set; with either one present a
        // connection is tried first.
        if (shown.isEmpty() && FValues.Device.DevId() == 0) {
            Warn(FLogCtrl, cNotConnected);
            return false;
        }
        // The connection is tested again straight after the emit, so it counts only if a slot has
        // opened it by the time the emit returns.
        Q_EMIT tcpConnectWanted(FValues.Device.DevIp());
        if (!FTcp || !FTcp->IsOpen()) {
            // Without a connection the id survives only if the lookup finds the chosen address.
            // Clearing it makes the last test of this method refuse the send.
            if (!FNet.LookupNetDevice || !FNet.LookupNetDevice(shown))
                FValues.Device.SetDevId(0);
        }
    }
    if (FValues.Device.DevId() != 0)
        return true;
    Warn(SerialLog(), QStringLiteral("Please select device ID first."));
    return false;
}

// Writes one grid row to the device. The row is encoded as a whole from its template, with the
// edited value stored in the grid first; a category, an unbound row or an editor index out of
// range ends the call silently.
void TModbusEngine::WriteRow(const QString &rowName, int editor, const QString &value)
{
    if (!CheckBeforeSend())
        return;
    TGridRow *row = FGrid.row(rowName);
    if (!row || row->isCategory || !row->bind || editor < 0 || editor >= row->values.size())
        return;
    // A null string means "send what the grid holds". An empty string is a real value and does
    // overwrite the editor.
    if (!value.isNull())
        FGrid.setValue(rowName, editor, value);
    const TDataBind *t = row->bind;

    // Two bytes for each register of the template, zero-filled before encoding.
    QByteArray data(2 * t->Len, '\0');
    switch (EncodeRowData(*t, *row, editor, value, data)) {
    case erOk: {
        std::unique_ptr<TDataBind> r = t->MakeRequest(FValues.Device.DevId(), TWrite);
        // Header in the layout of Write Multiple Registers: id, function, start address, register
        // count, byte count, with the high byte first. A template with start 4163 (0x1043) and Len
        // 2 gives 10 43 00 02 04 after the function code.
        QByteArray body(7, '\0');
        body[0] = char(r->DevId);
        body[1] = char(t->FunCodeW);
        body[2] = char(t->StartAddr >> 8);
        body[3] = char(t->StartAddr & 0xFF);
        body[4] = char(t->Len >> 8);
        body[5] = char(t->Len & 0xFF);
        body[6] = char((2 * t->Len) & 0xFF);
        r->ToSendBuf = body + data;
        QueueRequest(std::move(r));
        TimerSendTimer();
        break;
    }
    case erBadInput:
        Warn(SerialLog(), cBadInput);
        break;
    case erBadFormat:
        Warn(SerialLog(), cBadFormat);
        break;
    // Nothing is queued for this result, but the send step still runs.
    case erOtherType:
        TimerSendTimer();
        break;
    default: // erSilent
        break;
    }
}

// Sends the command as the value of a Write Single Register to register 179. Byte 2, the high half
// of the address, keeps its zero from the fill, so bytes 2 and 3 read 00 B3.
void TModbusEngine::RunCommand(TDeviceCommand command)
{
    if (!CheckBeforeSend())
        return;
    const quint16 value = command;
    QByteArray body(6, '\0');
    body[0] = char(quint8(FValues.Device.DevId()));
    body[1] = char(0x06);
    body[3] = char(0xB3);
    body[4] = char(value >> 8);
    body[5] = char(value & 0xFF);
    QueueWrite(179, body);
}

// Asks for the new address only after the pre-send check has passed. A missing callback or one
// that returns false ends the call with nothing queued.
void TModbusEngine::ChangeAddress(const TAskText &askNewAddress)
{
    if (!CheckBeforeSend())
        return;
    QString text;
    if (!askNewAddress || !askNewAddress(text))
        return;
    ChangeModbusAddress(text);
}

void TModbusEngine::ChangeModbusAddress(const QString &text)
{
    if (FValues.Device.DevId() == 0) {
        Warn(SerialLog(), QStringLiteral("请先选择设备ID"));
        return;
    }
    // Length is tested before conversion, so "1000" and "0012" both get the range message, while
    // "abc" goes on to toInt and gets the integer message.
    if (text.length() >= 4) {
        Warn(SerialLog(), cAddrRange);
        return;
    }
    bool ok = false;
    const int addr = text.toInt(&ok);
    if (!ok) {
        Q_EMIT unhandledError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return;
    }
    if (addr > 253 || addr < 1) {
        Warn(SerialLog(), cAddrRange);
        return;
    }
    const TDataBind *t179 = FMap.FDataDictionary(179);
    if (!t179) {
        Q_EMIT unhandledError(QStringLiteral("Item not found"));
        return;
    }
    // Taken before the id is cleared below, because both requests must go to the address the
    // device has now.
    const quint8 dev = quint8(FValues.Device.DevId());

    // Answered by the echo of a Write Single Register.
    TDataBind t177;
    t177.FunCodeR = 0x03;
    t177.FunCodeW = 0x06;
    t177.StartAddr = 177;
    t177.Len = 1;
    t177.DataType = Tdata;
    std::unique_ptr<TDataBind> r177 = t177.MakeRequest(dev, TWrite);
    r177->ToSendBuf = QByteArray(6, '\0');
    r177->ToSendBuf[0] = char(dev);
    r177->ToSendBuf[1] = char(0x06);
    r177->ToSendBuf[3] = char(0xB1);
    // The range check above keeps the address within one byte, so byte 4, the high half of the
    // value, can stay zero.
    r177->ToSendBuf[5] = char(addr);

    std::unique_ptr<TDataBind> r179 = t179->MakeRequest(dev, TWrite);
    r179->ToSendBuf = QByteArray(6, '\0');
    r179->ToSendBuf[0] = char(dev);
    r179->ToSendBuf[1] = char(0x06);
    r179->ToSendBuf[3] = char(0xB3);
    // Puts the value 1 in register 179, the register RunCommand also writes.
    r179->ToSendBuf[5] = char(0x01);

    // The write of the new address to register 177 is queued ahead of the one to 179. Both carry
    // the old id.
    QueueRequest(std::move(r177));
    QueueRequest(std::move(r179));
    FView.ClearDeviceChoices();
    // The old id is no longer a valid choice. With 0 here CheckBeforeSend refuses further writes
    // until a device is chosen again.
    FValues.Device.SetDevId(0);
    // Sent from the next tick on.
}

// Writes the clock as four registers from 106 (0x6A): seven header bytes, then eight data bytes.
// Byte 13 stays zero, so the weekday fills the last register alone.
void TModbusEngine::SyncClock()
{
    if (!CheckBeforeSend())
        return;
    // Date and time are taken from one reading; two readings around midnight could pair the old
    // day with the new time. FClock, when set, replaces the system clock.
    const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime tm = now.time();
    QByteArray body(15, '\0');
    body[0] = char(quint8(FValues.Device.DevId()));
    body[1] = char(0x10);
    body[3] = char(0x6A);
    body[5] = char(0x04);
    body[6] = char(0x08);
    // Only the last two digits of the year are sent, since one BCD byte holds no more.
    body[7] = char(Bcd(d.year() % 100));
    body[8] = char(Bcd(d.month()));
    body[9] = char(Bcd(d.day()));
    body[10] = char(Bcd(tm.hour()));
    body[11] = char(Bcd(tm.minute()));
    body[12] = char(Bcd(tm.second()));
    body[14] = char(d.dayOfWeek()); // Monday 1 .. Sunday 7
    QueueWrite(106, body);
}

void TModbusEngine::ReadFirstCondition()
{
    if (!CheckBeforeSend())
        return;
    // The request is made from the map's template, so an entry for 142 must exist; without it an
    // error is signalled and nothing is queued.
    const TDataBind *t = FMap.FDataDictionary(142);
    if (!t) {
        Q_EMIT unhandledError(QStringLiteral("Item not found"));
        return;
    }
    QueueRequest(t->MakeRequest(FValues.Device.DevId(), Tread));
    TimerSendTimer();
}

// --- raw console ------------------------------------------------------------------

QByteArray TModbusEngine::RawFrameFromHex(const QString &hex, bool addCrc)
{
    // The byte count is rounded up: five digits give three bytes, the last one left at zero.
    const int len = hex.length();
    const int n = len / 2 + len % 2;
    QByteArray frame(n, '\0');
    for (int i = 0; i < len / 2; ++i)
        frame[i] = char(hex.mid(2 * i, 2).toUInt(nullptr, 16));
    // An odd last digit is not converted: its byte stays zero.
    if (addCrc)
        frame = AppendCrc(frame);
    return frame;
}

// The CRC choice is stored in FValues, so a later direct call of SendRawFrame uses the same
// setting.
void TModbusEngine::SendRaw(const QString &text, bool addCrc)
{
    FValues.AddCrc = addCrc ? 1 : 0;
    SendRawFrame(text);
}

// Sends typed hex without CheckBeforeSend, so no device id is needed. The whole text is checked
// first: one bad character stops it before anything goes out.
void TModbusEngine::SendRawFrame(const QString &text)
{
    QString hex;
    hex.reserve(text.size());
    for (QChar c : text) {
        // Line breaks (CR LF, or a lone LF as text boxes give them) and blanks.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' '))
            continue;
        const bool isHex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        if (!isHex) {
            Warn(SerialLog(), cBadInput);
            return;
        }
        hex.append(c);
    }
    // Text of blanks alone sends nothing, even with the CRC switched on, which would otherwise
    // produce a frame of two CRC bytes.
    if (hex.isEmpty())
        return;
    const QByteArray frame = RawFrameFromHex(hex, FValues.AddCrc == 1);

    if (FValues.UseUart == 1) {
        // The channel logs the frame, or "Send failure !" when the port is closed.
        if (FSerial)
            FSerial->SendRaw(frame);
        return;
    }
    if (!FTcp || !FTcp->IsOpen()) {
        const QString shown = FNet.ChosenAddress ? FNet.ChosenAddress() : QString();
        if (shown.isEmpty()) {
            Warn(FLogCtrl, cNotConnected);
            return;
        }
        Q_EMIT tcpConnectWanted(FValues.Device.DevIp());
    }
    // The wait applies to each network send, also when the connection was already open.
    if (FNet.DelayMs)
        FNet.DelayMs(300);
    if (FTcp)
        FTcp->SendRaw(frame);
}

void TModbusEngine::ShowConsoleHint()
{
    Warn(SerialLog(), QStringLiteral("请在输入框内填写您要计算CRC16码的字串,\r\n"
                                     "然后,选择是否加校验发送,即可发送modbus\r\n"
                                     "命令，并得到返回值"));
}
