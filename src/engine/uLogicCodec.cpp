/*
 * Translates between the choices of a command row and the eight bytes stored for it.
 * EncodeLogicCmd turns the condition position into a code, scales and checks the threshold, and
 * reports failure through a status; DecodeLogicCmd goes the other way and tells the row which
 * fields to change. LogicWriteBody wraps the encoded bytes into a write request. Nothing is kept
 * between calls, so both directions must agree on the same byte layout and scaling.
 */
#include "uLogicCodec.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsDigitalType(int t)
{
    return t == 11 || t == 12;
}

bool IsAnalogType(int t)
{
    return t == 13 || t == 14;
}

// Threshold rule of one analog input: the entered number times Scale plus Offset must lie in 0 to
// Highest. For temperature, -100 gives 0 and 200 gives 30000.
struct TAnalogLimit
{
    quint8 Code;
    double Scale;
    double Offset;
    double Highest;
    const char *Warning;
};

// By analog input position: temperature, voltage 1, voltage 2, current 1, current 2.
const TAnalogLimit cAnalogLimits[5] = {
    {cLogicInputTemp, 100, 10000, 30000, "温度范围为-100~200，请重新输入"},
    {cLogicInputVoltage1, 1000, 0, 10000, "电压范围为0~10V，请重新输入"},
    {cLogicInputVoltage2, 1000, 0, 10000, "电压范围为0~10V，请重新输入"},
    {cLogicInputCurrent1, 1000, 0, 20000, "电流范围为0~20mA，请重新输入"},
    {cLogicInputCurrent2, 1000, 0, 20000, "电流范围为0~20mA，请重新输入"},
};

// Position -1 gives 0, which DecodeLogicCmd reads as no input and leaves the row unticked.
quint8 Offset(quint8 base, int position)
{
    return position >= 0 ? quint8(base + position) : quint8(0);
}

} // namespace

// Looks at five names at most, so that the result can index cAnalogLimits.
int AnalogInputIndex(const QString &text, const QStringList &analogNames)
{
    for (int i = 0; i < analogNames.size() && i < 5; ++i) {
        if (text == analogNames.at(i))
            return i;
    }
    return -1;
}

// The code is the position plus one, except for the button condition, which is position 2 on
// digital and 4 on analog types. On type 13, position 3 gives 4 and position 4 gives 0xFF.
quint8 LogicConditionCode(int selectType, int condition)
{
    if (condition < 0)
        return 0;
    if (IsDigitalType(selectType))
        return condition == 2 ? cLogicButton : quint8(condition + 1);
    if (IsAnalogType(selectType))
        return condition == 4 ? cLogicButton : quint8(condition + 1);
    return 0;
}

double TruncScaled(double x, double scale, double offset)
{
    const double v = x * scale + offset;
    const double nearest = std::round(v);
    // The tolerance grows with the value: near 4350 it is 0.00435, so 4349.9999999 becomes 4350
    // while 4349.9 is cut to 4349.
    if (std::fabs(v - nearest) <= 1e-6 * std::max(1.0, std::fabs(v)))
        return nearest;
    return std::trunc(v);
}

bool TextToFloat(const QString &text, double &value, QString &error, const QLocale &loc)
{
    QLocale l = loc;
    // Without this option an English locale would read 1,000 as 1000.
    l.setNumberOptions(l.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = l.toDouble(text, &ok);
    if (!ok || !std::isfinite(d)) {
        error = QStringLiteral("'%1' is not a valid floating point value").arg(text);
        return false;
    }
    value = d;
    return true;
}

QString ShortestNumberText(double value, const QLocale &loc)
{
    QLocale l = loc;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    if (value == 0)
        value = 0; // no "-0"
    return l.toString(value, 'g', QLocale::FloatingPointShortest);
}

// Byte order: input, output, action, condition, threshold (high, low), reserved (high, low). The
// threshold is checked before the action, so its error is the one reported when both are wrong.
// After a failure Bytes may be partly filled and only the status and texts count.
TLogicEncodeResult EncodeLogicCmd(const TLogicCmdChoice &c, const QLocale &loc)
{
    TLogicEncodeResult res;
    TLogicBytes &d = res.Bytes;
    const int p = c.Condition;
    const quint8 code = LogicConditionCode(c.SelectType, p);

    if (IsDigitalType(c.SelectType) || IsAnalogType(c.SelectType)) {
        if (code == cLogicButton) {
            d[0] = Offset(cLogicInputButton, c.Input);
            d[3] = cLogicButton;
        } else if (IsAnalogType(c.SelectType) && (p == 2 || p == 3)) {
            double x = 0;
            if (!TextToFloat(c.Threshold, x, res.Error, loc)) {
                res.Status = TLogicEncodeResult::lrConvertError;
                return res;
            }
            quint16 t = 0;
            // With no analog input chosen the text must still parse, but byte 0 and the threshold
            // stay 0.
            if (c.AnalogInput >= 0 && c.AnalogInput < 5) {
                const TAnalogLimit &lim = cAnalogLimits[c.AnalogInput];
                const double v = TruncScaled(x, lim.Scale, lim.Offset);
                // Checked before the cast, since a double outside the range of quint16 must not be
                // converted. 25.5 degrees arrives here as 12550.
                if (!(v >= 0 && v <= lim.Highest)) {
                    res.Status = TLogicEncodeResult::lrOutOfRange;
                    res.Warning = QString::fromUtf8(lim.Warning);
                    return res;
                }
                d[0] = lim.Code;
                t = quint16(v);
            }
            d[4] = quint8(t >> 8);
            d[5] = quint8(t & 0xFF);
            d[3] = code;
        } else {
            d[0] = Offset(cLogicInputDI, c.Input);
            d[3] = code;
        }
        d[1] = c.Output >= 0 ? quint8(c.Output) : quint8(0);
    }

    if (c.ActionEnabled && c.Action < 0) {
        res.Status = TLogicEncodeResult::lrNoAction;
        res.Warning = QStringLiteral("请先选择输出动作");
        return res;
    }
    // A disabled action list writes 1, the same as position 0.
    d[2] = c.ActionEnabled ? quint8(c.Action + 1) : quint8(1);

    bool ok = false;
    // Text that is not a whole number counts as 0. 300 is stored as 01 2C.
    const int r = c.Reserved.trimmed().toInt(&ok);
    const int reserved = ok ? r : 0;
    // Division truncates toward zero: -1 gives 00 FF.
    d[6] = quint8((reserved / 256) & 0xFF);
    d[7] = quint8(reserved & 0xFF);
    return res;
}

QByteArray LogicWriteBody(quint8 devId, quint16 startAddr, const TLogicBytes &data)
{
    QByteArray b;
    b.reserve(15);
    b.append(char(devId))
        .append(char(0x10))
        .append(char(startAddr >> 8))
        .append(char(startAddr & 0xFF))
        .append(char(0))
        .append(char(4))
        .append(char(8));
    for (quint8 v : data)
        b.append(char(v));
    return b;
}

// Codes not known for the type leave SetCondition false, so the row keeps its condition and input.
// Code 0 goes through follow and yields position -1, nothing chosen.
TLogicCmdView DecodeLogicCmd(int selectType, const TLogicBytes &d, const QLocale &loc)
{
    TLogicCmdView v;
    const int t = d[4] * 256 + d[5];
    const int r = d[6] * 256 + d[7];
    v.Output = d[1];
    v.Action = d[2] - 1;
    v.Reserved = QString::number(r);

    auto pressButton = [&](int condition) {
        v.SetCondition = true;
        v.Condition = condition;
        if (d[0] != 0)
            v.Input = d[0] - cLogicInputButton;
        else
            v.Ticked = false;
    };
    auto follow = [&]() {
        v.SetCondition = true;
        v.Condition = d[3] - 1;
        if (d[0] != 0)
            v.Input = d[0] - cLogicInputDI;
        else
            v.Ticked = false;
    };

    if (IsDigitalType(selectType)) {
        if (d[3] < 3)
            follow();
        else if (d[3] == cLogicButton)
            pressButton(2);
    } else if (IsAnalogType(selectType)) {
        if (d[3] < 3) {
            follow();
        } else if (d[3] == 3 || d[3] == 4) {
            v.SetCondition = true;
            v.Condition = d[3] - 1;
            v.SetThreshold = true;
            switch (d[0]) {
            case cLogicInputTemp:
                v.Input = 0;
                // Undoes the encoder's scale and offset: 12550 gives 25.5.
                v.Threshold = ShortestNumberText((t - 10000) / 100.0, loc);
                break;
            case cLogicInputVoltage1:
            case cLogicInputVoltage2:
            case cLogicInputCurrent1:
            case cLogicInputCurrent2:
                v.Input = d[0] == cLogicInputVoltage1   ? 1
                          : d[0] == cLogicInputVoltage2 ? 2
                          : d[0] == cLogicInputCurrent1 ? 3
                                                        : 4;
                v.Threshold = ShortestNumberText(t / 1000.0, loc);
                break;
            default:
                // Unknown input code: the raw number is shown unscaled, Input stays -1 and the row
                // ends unticked.
                v.Threshold = QString::number(t);
                v.Ticked = false;
                break;
            }
        } else if (d[3] == cLogicButton) {
            pressButton(4);
        }
    }
    return v;
}
