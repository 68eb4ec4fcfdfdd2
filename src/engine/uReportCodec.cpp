#include "uReportCodec.h"

#include "uLogicCodec.h"

#include <cmath>

namespace {

// A negative value goes out as its 16-bit two's complement: dividing by 256
// would round the high byte toward zero and send another number (-1000 as
// FD 18, which reads back as -744).
void AppendWord(QByteArray &b, qint64 value)
{
    const auto word = quint16(quint64(value) & 0xFFFF);
    b.append(char(quint8(word >> 8)));
    b.append(char(quint8(word & 0xFF)));
}

QByteArray WriteHead(quint8 devId, quint16 address, quint16 count)
{
    QByteArray b;
    b.append(char(devId))
        .append(char(0x10))
        .append(char(address >> 8))
        .append(char(address & 0xFF))
        .append(char(count >> 8))
        .append(char(count & 0xFF))
        .append(char(2 * count));
    return b;
}

int Word(const QByteArray &d, int at)
{
    return quint8(d.at(at)) * 256 + quint8(d.at(at + 1));
}

} // namespace

QByteArray ReportRegBody(quint8 devId, quint16 address, qint64 value)
{
    QByteArray b = WriteHead(devId, address, 1);
    AppendWord(b, value);
    return b;
}

QByteArray ReportRangeBody(quint8 devId, quint16 address, qint64 trigger, qint64 highest,
                           qint64 lowest)
{
    QByteArray b = WriteHead(devId, address, 3);
    AppendWord(b, trigger);
    AppendWord(b, lowest);
    AppendWord(b, highest);
    return b;
}

bool AnalogReportOnValue(bool isEletric1, bool isEletric2, bool isVoltage1, bool isVoltage2,
                         quint16 &value)
{
    if (isEletric1 && isEletric2) {
        value = cAnalogOnCurrent;
        return true;
    }
    if (isVoltage1 && isVoltage2) {
        value = cAnalogOnVoltage;
        return true;
    }
    return false;
}

bool ReportFieldValue(const QString &text, double scale, double offset, bool emptyIsZero,
                      qint64 &value, QString &error, const QLocale &loc)
{
    if (text.isEmpty() && emptyIsZero) {
        value = 0;
        return true;
    }
    double x = 0;
    if (!TextToFloat(text, x, error, loc))
        return false;
    const double v = TruncScaled(x, scale, offset);
    if (!(std::fabs(v) < 9.0e18)) {
        error = QStringLiteral("Invalid floating point operation");
        return false;
    }
    value = qint64(v);
    return true;
}

TReportShow DecodeReportAnswer(quint16 address, const QByteArray &data, const QLocale &loc)
{
    TReportShow s;
    const bool isRange = address == 239 || address == 242 || address == 245;
    if (data.size() < (isRange ? 6 : 2))
        return s;
    const int r0 = Word(data, 0);
    switch (address) {
    case 235:
    case 236:
    case 237:
        // Only the high byte tells: 0x00FF reads as off.
        s.Kind = TReportShow::rsSwitch;
        s.On = data.at(0) != 0;
        break;
    case 238:
        s.Kind = TReportShow::rsSwitch;
        s.On = data.at(0) != 0 || data.at(1) != 0;
        break;
    case 239:
        s.Kind = TReportShow::rsRange;
        s.Value = r0;
        s.Lowest = ShortestNumberText((Word(data, 2) - cTempOffset) / cTempScale, loc);
        s.Highest = ShortestNumberText((Word(data, 4) - cTempOffset) / cTempScale, loc);
        break;
    case 242:
    case 245:
        s.Kind = TReportShow::rsRange;
        s.Value = r0;
        s.Lowest = ShortestNumberText(Word(data, 2) / cAnalogScale, loc);
        s.Highest = ShortestNumberText(Word(data, 4) / cAnalogScale, loc);
        break;
    case 248:
    case 249:
    case 250:
        s.Kind = TReportShow::rsType;
        s.Value = r0;
        break;
    case 251:
        s.Kind = TReportShow::rsChange;
        s.Change = ShortestNumberText(r0 / cTempScale, loc);
        break;
    case 252:
    case 253:
        s.Kind = TReportShow::rsChange;
        s.Change = ShortestNumberText(r0 / cAnalogScale, loc);
        break;
    default:
        break;
    }
    return s;
}
