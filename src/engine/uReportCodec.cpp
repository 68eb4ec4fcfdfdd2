/*
 * Translates between the bytes of the report registers and the numbers and texts that stand for
 * them. Going out, ReportFieldValue turns a text into a register value with the scale and offset
 * its caller passes, and a body builder puts it behind a write header. Coming back,
 * DecodeReportAnswer looks the address up in the settings table and undoes that row's scaling. The
 * table is constant, so calls share no changing state.
 */
#include "uReportCodec.h"

#include "uLogicCodec.h"

#include <cmath>
#include <iterator>

namespace {

// A negative value goes out as its 16-bit two's complement: dividing by 256
// would round the high byte toward zero and send another number (-1000 as
// FD 18, which reads back as -744).
void AppendWord(QByteArray &b, qint64 value)
{
    // The unsigned cast and mask keep the low 16 bits: -1000 becomes 0xFC18 and goes out as FC 18,
    // while 65536 goes out as 00 00.
    const auto word = quint16(quint64(value) & 0xFFFF);
    b.append(char(quint8(word >> 8)));
    b.append(char(quint8(word & 0xFF)));
}

// The last byte already promises 2 * count data bytes, so the caller must append exactly count
// words. Device 1, address 239 and count 3 give 01 10 00 EF 00 03 06.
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

// High byte first; quint8 keeps bytes from 0x80 up positive where char is signed. The caller must
// make sure that at + 1 lies inside d.
int Word(const QByteArray &d, int at)
{
    return quint8(d.at(at)) * 256 + quint8(d.at(at + 1));
}

using S = TReportSetting;
using K = TReportShow;

// In TReportSetting order.
constexpr TReportSettingDef cSettings[] = {
    {S::DoEnable, 235, K::rsSwitch, 1, 0},
    {S::DiEnable, 236, K::rsSwitch, 1, 0},
    {S::TempEnable, 237, K::rsSwitch, 1, 0},
    {S::AnalogEnable, 238, K::rsSwitch, 1, 0},
    {S::TempRange, 239, K::rsRange, cTempScale, cTempOffset},
    {S::Analog1Range, 242, K::rsRange, cAnalogScale, 0},
    {S::Analog2Range, 245, K::rsRange, cAnalogScale, 0},
    {S::TempType, 248, K::rsType, 1, 0},
    {S::Analog1Type, 249, K::rsType, 1, 0},
    {S::Analog2Type, 250, K::rsType, 1, 0},
    {S::TempChange, 251, K::rsChange, cTempScale, 0},
    {S::Analog1Change, 252, K::rsChange, cAnalogScale, 0},
    {S::Analog2Change, 253, K::rsChange, cAnalogScale, 0},
};

// ReportSetting uses the enum value as an index, so a misplaced row would return another setting's
// address. The closing size test catches rows missing at the end, which the loop cannot notice; it
// must name the enum's last member.
constexpr bool SettingsInOrder()
{
    for (int i = 0; i < int(std::size(cSettings)); ++i) {
        if (int(cSettings[i].Setting) != i)
            return false;
    }
    return int(std::size(cSettings)) == int(S::Analog2Change) + 1;
}
static_assert(SettingsInOrder(), "one row per report setting, in the enum's order");

} // namespace

const TReportSettingDef &ReportSetting(TReportSetting setting)
{
    return cSettings[int(setting)];
}

// Matches start addresses only: 239 finds TempRange, but 240 and 241, the bounds behind its
// trigger, give nullptr.
const TReportSettingDef *ReportSettingAt(quint16 address)
{
    for (const TReportSettingDef &d : cSettings) {
        if (d.Address == address)
            return &d;
    }
    return nullptr;
}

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
    // Lowest goes out before highest, the reverse of the parameter order; DecodeReportAnswer reads
    // them back in this order.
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
    // An empty field gives a plain 0; the offset is not added.
    if (text.isEmpty() && emptyIsZero) {
        value = 0;
        return true;
    }
    double x = 0;
    if (!TextToFloat(text, x, error, loc))
        return false;
    const double v = TruncScaled(x, scale, offset);
    // The limit sits just below 2^63, so the cast to qint64 cannot overflow. Written as a negated
    // "less than", the test refuses NaN as well.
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
    const TReportSettingDef *d = ReportSettingAt(address);
    // Checked before any byte is read: a range needs three words, the other kinds one. Surplus
    // bytes are ignored.
    if (!d || data.size() < (d->Kind == K::rsRange ? 6 : 2))
        return s;
    s.Kind = d->Kind;
    const int r0 = Word(data, 0);
    // Inverse of the field conversion: a temperature bound of 12550 shows as (12550 - 10000) / 100
    // = 25.5.
    auto shown = [&](int word) { return ShortestNumberText((word - d->Offset) / d->Scale, loc); };
    switch (d->Kind) {
    case K::rsSwitch:
        // The analog switch is on by either byte, the others by the high byte
        // only (0x00FF reads as off).
        s.On = data.at(0) != 0 || (d->Setting == S::AnalogEnable && data.at(1) != 0);
        break;
    case K::rsRange:
        s.Value = r0;
        s.Lowest = shown(Word(data, 2));
        s.Highest = shown(Word(data, 4));
        break;
    case K::rsType:
        s.Value = r0;
        break;
    case K::rsChange:
        s.Change = shown(r0);
        break;
    case K::rsNone:
        break;
    }
    return s;
}
