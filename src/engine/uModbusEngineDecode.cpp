// Answers: scan answers, write confirmations and read decoding.
#include "uModbusEngine.h"

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"
#include "uRichEditCtrl.h"

#include <QStringDecoder>

namespace {

// A scan answer counts only when it brings exactly this many data bytes, which is 16 registers.
constexpr int cScanNameBytes = 32;

// Text of a zero-padded UTF-8 register block; empty when the bytes are not
// valid UTF-8. The first zero byte ends the text.
QString Utf8Text(const QByteArray &bytes, bool *valid = nullptr)
{
    QStringDecoder dec(QStringDecoder::Utf8);
    // The whole block is decoded before it is cut, so bad bytes behind the terminating zero also
    // make the text empty.
    QString s = dec.decode(bytes);
    if (valid)
        *valid = !dec.hasError();
    if (dec.hasError())
        return QString();
    const int nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    return s;
}

QString Hex2(quint8 b)
{
    // Padding to two digits lets callers index both characters: 0x05 gives "05". For a BCD byte
    // the hex digits are the decimal number.
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

quint16 Word(const QByteArray &v, int i)
{
    // High byte first: 0x01, 0x2C gives 300. There is no range check here, so v must hold byte i +
    // 1; for DecodeRead, ExpectedDataBytes ensures that.
    return quint16(quint8(v.at(i)) << 8 | quint8(v.at(i + 1)));
}

// Data bytes a read of r must bring: what was asked for, and at least what
// its decoder reads.
int ExpectedDataBytes(const TDataBind &r)
{
    // Bit reads pack eight to a byte, rounded up: 12 inputs need (12 + 7) / 8 = 2 bytes. Registers
    // take two bytes each.
    const int asked = (r.FunCodeR == 0x01 || r.FunCodeR == 0x02) ? (r.Len + 7) / 8 : 2 * r.Len;
    int decoded = 0;
    // These minimums mirror the highest index DecodeRead uses for each type, so a change to the
    // indexes there needs the same change here. Types left to the default are decoded at whatever
    // length arrives.
    switch (r.DataType) {
    case TPanelDI:
        decoded = 1;
        break;
    case Tdata:
    case Tchoice:
    case TTCPPort:
    case TRversion:
    case TYversion:
        decoded = 2;
        break;
    case Tip:
    case TRFC2217:
    case TCalibration:
    case TPanelAI:
        decoded = 4;
        break;
    case Tbcd:
    case Tlogic:
        decoded = 8;
        break;
    default:
        break;
    }
    // The larger one wins: a Tbcd request with Len 1 asks for 2 bytes, but 8 are required because
    // its decoder reads byte 7.
    return qMax(asked, decoded);
}

// Whether answer a is the answer of the request whose body is b: the slave
// it was sent to, its function code, and for a read the byte count the
// request asks for (a write's echo: its address and quantity or value). An
// answer that came for another request (a stray or repeated copy of an
// earlier answer) never fits, whatever its function code.
enum TFit { fitYes, fitException, fitNo };

TFit AnswerFits(const QByteArray &b, const TrModbusRtuRcv &a)
{
    // The request needs slave, function, address and quantity or value, six bytes. The shortest
    // answer is an exception: slave, function, code and two CRC bytes.
    if (b.size() < 6 || a.Frame.size() < 5 || a.DevId != quint8(b.at(0)))
        return fitNo;
    const quint8 fc = quint8(b.at(1));
    // An exception repeats the function code with the top bit set, so 0x03 comes back as 0x83.
    if (a.FunCode == (fc | 0x80))
        return a.Frame.size() == 5 ? fitException : fitNo;
    if (a.FunCode != fc)
        return fitNo;
    // For 0x05 and 0x06 these two bytes hold the value instead; the number is used only by the
    // read cases.
    const int quantity = quint8(b.at(4)) << 8 | quint8(b.at(5));
    switch (fc) {
    case 0x01:
    case 0x02:
    case 0x03: {
        // Reading 16 registers must bring 32 bytes. Both the count byte in the frame and the
        // extracted data have to agree with that.
        const int count = fc == 0x03 ? 2 * quantity : (quantity + 7) / 8;
        return quint8(a.Frame.at(2)) == count && a.Value.size() == count ? fitYes : fitNo;
    }
    case 0x05:
    case 0x06:
    case 0x10:
        // Bytes 2 to 5 are the address and the value or quantity. The echo of 0x10 doesn't carry
        // the written data, so it confirms only where and how many registers were written.
        return a.Frame.size() == 8 && a.Frame.mid(2, 4) == b.mid(2, 4) ? fitYes : fitNo;
    default:
        return fitYes;
    }
}

} // namespace

bool TModbusEngine::LabelCaption(const char *english, const char *chinese, QString &caption) const
{
    // Without a provider the language counts as 0, which selects English.
    const int lang = FLanguage ? FLanguage() : 0;
    if (lang == 0 || lang == 1033) {
        caption = QString::fromUtf8(english);
        return true;
    }
    if (lang == 2052) {
        caption = QString::fromUtf8(chinese);
        return true;
    }
    return false;
}

void TModbusEngine::ShowHeader(TDeviceView::THeaderField field, const QString &value)
{
    // Stored before the caption is chosen, so the value is kept even when the language allows no
    // label, and RewordHeader can show it later.
    FView.setHeaderValue(field, value);
    QString caption;
    switch (field) {
    case TDeviceView::hfSoftwareVersion:
        if (LabelCaption("MCU Software Version", "MCU软件版本", caption))
            FView.setLabel(TDeviceView::HeaderLabelName(field), caption + QStringLiteral(":V") + value);
        break;
    case TDeviceView::hfHardwareVersion:
        if (LabelCaption("MCU Hardware Version", "MCU硬件版本", caption))
            FView.setLabel(TDeviceView::HeaderLabelName(field), caption + QStringLiteral(":V") + value);
        break;
    case TDeviceView::hfDeviceName:
        // This caption brings its own colon, so the name is appended directly, without the ":V" of
        // the versions.
        if (LabelCaption("Dev Name:", "设备名称:", caption))
            FView.setLabel(TDeviceView::HeaderLabelName(field), caption + value);
        break;
    default:
        break;
    }
}

void TModbusEngine::RewordHeader()
{
    for (int f = 0; f < TDeviceView::hfCount; ++f) {
        const auto field = TDeviceView::THeaderField(f);
        const QString value = FView.headerValue(field);
        // An empty value means nothing has been read for this field, so its bare caption stays.
        if (value.isEmpty())
            continue;
        // The window has just put the bare caption there.
        FView.setLabel(TDeviceView::HeaderLabelName(field), QString());
        ShowHeader(field, value);
    }
}

void TModbusEngine::FollowChosenDevice()
{
    FView.ClearHeader();
    FHeaderWanted = true;
}

void TModbusEngine::ReceiveDataAndShow(const TrModbusRtuRcv &AData)
{
    // During a scan answers bypass the queue, because scan requests do not wait there for a
    // result.
    if (FValues.Line.CommState() == csScan) {
        DecodeScanAnswer(AData);
        return;
    }
    if (FQueue.empty())
        return;
    // The queue still owns the request, so r is valid only until FinishHead frees it.
    TDataBind *r = FQueue.front().get();
    // Reset before any check: even an answer that is then ignored or rejected sets the count back.
    FValues.TimeoutCount = 0;
    // The head has not been sent yet, so this answer cannot belong to it.
    if (r->Status != osWaitResult)
        return;

    // Stricter than a match by function code alone: a repeated or stray
    // answer of the same function would otherwise pass for this one.
    const bool fits = AnswerFits(r->ToSendBuf, AData) == fitYes;
    // A read answer with fewer data bytes than its decoder reads is never
    // decoded (the decoder would read past its end).
    const bool shortRead = fits && r->Opera != TWrite && AData.Value.size() < ExpectedDataBytes(*r);
    // Exception answers end here too, since only fitYes counts as fitting.
    if (!fits || shortRead) {
        Warn(ChannelLog(), QStringLiteral("数据异常"));
        // Has to come before FinishHead, which frees the request r refers to.
        PutSwitchBack(*r);
        FinishHead(reMismatched);
        return; // the next request waits for the next tick
    }

    if (r->Opera == TWrite) {
        const QByteArray &b = r->ToSendBuf;
        if (r->FunCodeW == 0x05 && b.size() >= 5) {
            // Output addresses start at 0 and switches at 1, so address 0 is switch 1. Byte 4 is
            // the high byte of the coil value: 0xFF for on, 0x00 for off.
            const int n = quint8(b.at(3)) + 1;
            FView.setSwitchOn(n, b.at(4) != 0);
        }
        if (r->DataType == TTCPPort && b.size() >= 9) {
            // In a multi-register write the data starts at byte 7, after the byte count. 0x01,
            // 0xF6 gives 1 * 256 + 246 = 502. The port changes only now that the device has
            // confirmed it.
            FValues.NETPort = quint16(quint8(b.at(7)) * 256 + quint8(b.at(8)));
            FView.setTcpPortText(QString::number(FValues.NETPort));
        }
        r->Status = osSuccess;
        FinishHead(reAnswered);
        // Runs a tick at once, so the next request need not wait for the timer.
        TimerSendTimer();
        return;
    }

    const int total = TRegisterMap::ProgressTotal(FValues.SelectType);
    if (total > 0) {
        const int n = int(FQueue.size());
        // The answered request is still in the queue, hence the + 1: with a total of 20, the first
        // answer (n = 20) gives 5 and the last (n = 1) gives 100.
        FView.setProgressPosition((total - n + 1) * 100 / total);
    }
    // Out of the queue before decoding: the condition and report decoders
    // may queue or empty as they like.
    std::unique_ptr<TDataBind> read = TakeHead();
    // The result is not used: a type without a decoder also ends as reAnswered.
    DecodeRead(*read, AData);
    MarkFresh();
    // Announced after decoding, so whoever handles requestEnded finds the new values already
    // shown.
    Finish(std::move(read), reAnswered);
    TimerSendTimer();
}

void TModbusEngine::DecodeScanAnswer(const TrModbusRtuRcv &a)
{
    if (a.FunCode != 0x03 || a.Len != cScanNameBytes || a.Value.size() != cScanNameBytes)
        return;
    // A name that is not valid UTF-8 becomes empty, but the device is still listed.
    const QString name = Utf8Text(a.Value);
    const QList<TSerialDevice> &list = FView.serialDevices();
    // Comparing with the last entry keeps out a copy that arrives directly after its original.
    if (list.isEmpty() || list.last().DevID != a.DevId) {
        FView.appendSerialDevice(a.DevId, name);
        FView.setLabel(QStringLiteral("cxLabel7"), QString::number(FView.serialDevices().size()));
    }
    // An answer from address 253 ends the scan; later answers go through the request queue again.
    if (a.DevId == 253)
        FValues.Line.SetCommState(csModbus);
}

void TModbusEngine::ShowOutputs(const QByteArray &v)
{
    int count = 0;
    // The device type decides how many outputs exist. For other types the count stays 0 and no
    // switch is touched.
    switch (FValues.SelectType) {
    case 11:
    case 12:
        count = 8;
        break;
    case 13:
    case 14:
        count = 4;
        break;
    case 15:
    case 16:
        count = 16;
        break;
    default:
        break;
    }
    for (int k = 1; k <= count; ++k) {
        // Output 10 is in byte 1, bit 1: (10 - 1) / 8 = 1 and (10 - 1) % 8 = 1.
        const int byte = (k - 1) / 8;
        // A disabled switch keeps its shown state in this pass and is only enabled below; a later
        // answer then sets its state.
        if (FView.switchEnabled(k) && byte < v.size())
            FView.setSwitchOn(k, (quint8(v.at(byte)) & (1u << ((k - 1) % 8))) != 0);
        FView.setSwitchEnabled(k, true);
    }
}

bool TModbusEngine::DecodeRead(const TDataBind &r, const TrModbusRtuRcv &a)
{
    const QByteArray &v = a.Value;
    const QString rowName = r.Row ? r.Row->name : QString();
    // Requests without a grid row write no editor, while their other effects, such as setting
    // NETPort, still happen.
    auto setEditor = [&](int k, const QString &text) {
        if (!rowName.isEmpty())
            FGrid.setValue(rowName, k, text);
    };

    // The fixed indexes below rely on the length check ReceiveDataAndShow makes before calling
    // this.
    switch (r.DataType) {
    case Tstring:
        setEditor(0, Utf8Text(v));
        break;
    case Tdata:
        setEditor(0, QString::number(Word(v, 0)));
        break;
    case Tip:
        setEditor(0, QStringLiteral("%1.%2.%3.%4")
                         .arg(quint8(v.at(0)))
                         .arg(quint8(v.at(1)))
                         .arg(quint8(v.at(2)))
                         .arg(quint8(v.at(3))));
        break;
    case Tchoice:
        // Only the low byte of the register is the choice; the high byte is ignored.
        setEditor(0, QString::number(quint8(v.at(1))));
        break;
    case TRFC2217: {
        // A 24-bit number, high byte first: 0x01, 0xC2, 0x00 gives 115200.
        const quint32 baud =
            quint32(quint8(v.at(0))) << 16 | quint32(quint8(v.at(1))) << 8 | quint8(v.at(2));
        // Bits 0-1 are data bits minus 5, bit 2 selects two stop bits, bit 3 enables parity and
        // bits 4-5 give its kind. 0x1B reads as EVEN, 8, 1. Parity kinds other than odd and even
        // leave editor 1 as it was.
        const quint8 l = quint8(v.at(3));
        setEditor(0, QString::number(baud));
        if (!(l & 0x08))
            setEditor(1, QStringLiteral("NONE"));
        else if ((l & 0x38) == 0x08)
            setEditor(1, QStringLiteral("ODD"));
        else if ((l & 0x38) == 0x18)
            setEditor(1, QStringLiteral("EVEN"));
        setEditor(2, QString::number(5 + (l & 0x03)));
        setEditor(3, (l & 0x04) ? QStringLiteral("2") : QStringLiteral("1"));
        break;
    }
    case TCalibration:
        setEditor(0, QString::number(Word(v, 0)));
        setEditor(1, QString::number(Word(v, 2)));
        break;
    case TTCPPort:
        setEditor(0, QString::number(Word(v, 0)));
        FValues.NETPort = Word(v, 0);
        FView.setTcpPortText(QString::number(FValues.NETPort));
        break;
    case TRversion: {
        // The two hex digits of the second byte become separate parts: 0x02, 0x15 gives "2.1.5".
        const QString h = Hex2(quint8(v.at(1)));
        ShowHeader(TDeviceView::hfSoftwareVersion, QString::number(quint8(v.at(0))) +
                                                       QLatin1Char('.') + h.at(0) +
                                                       QLatin1Char('.') + h.at(1));
        break;
    }
    case TYversion: {
        // Only the high digit of the second byte is shown: 0x01, 0x20 gives "1.2".
        const QString h = Hex2(quint8(v.at(1)));
        ShowHeader(TDeviceView::hfHardwareVersion,
                   QString::number(quint8(v.at(0))) + QLatin1Char('.') + h.at(0));
        break;
    }
    case Tbcd: {
        // BCD bytes read correctly as hex digits: 0x24 shows as "24". Byte 6 is skipped and byte 7
        // is shown as a plain decimal number.
        auto h = [&](int i) { return Hex2(quint8(v.at(i))); };
        FView.setLabel(QStringLiteral("cxLabelDateTime"),
                       QStringLiteral("20%1-%2-%3 %4:%5:%6 %7")
                           .arg(h(0), h(1), h(2), h(3), h(4), h(5))
                           .arg(quint8(v.at(7))));
        break;
    }
    case TLabel3:
        ShowHeader(TDeviceView::hfDeviceName, Utf8Text(v));
        break;
    case TPanelDI:
        if (r.StartAddr == 32) {
            for (int n = 1; n <= TDeviceView::cLedCount; ++n)
                FView.setLedOn(n, (quint8(v.at(0)) & (1u << (n - 1))) != 0);
        }
        break;
    case TPanelDO:
        // ShowOutputs takes bit 0 as output 1, which holds only for a read starting at address 0.
        if (r.StartAddr == 0)
            ShowOutputs(v);
        break;
    case TPanelAI: {
        // Both stay null for other start addresses, and then no gauge is changed.
        const char *first = nullptr;
        const char *second = nullptr;
        if (r.StartAddr == 80) {
            first = "AbThermometer4";
            second = "AbThermometer3";
        } else if (r.StartAddr == 96) {
            first = "Ab120Meter5";
            second = "Ab120Meter8";
        } else if (r.StartAddr == 88) {
            first = "Ab120Meter1";
            second = "Ab120Meter4";
        }
        if (first) {
            FView.setGaugeRaw(QLatin1String(first), Word(v, 0));
            FView.setGaugeRaw(QLatin1String(second), Word(v, 2));
        }
        break;
    }
    case Tlogic:
        // Without a decoder set the data is dropped, yet the read still counts as decoded.
        if (FLogicDecoder)
            FLogicDecoder(r.StartAddr, quint8(v.at(0)), quint8(v.at(1)), quint8(v.at(2)),
                          quint8(v.at(3)), Word(v, 4), Word(v, 6));
        break;
    case TReport:
        if (FReportDecoder)
            FReportDecoder(r.StartAddr, v);
        break;
    default: // TLabel4, TLabel5, TButtons, Tswitch, TAI
        return false;
    }
    return true;
}
