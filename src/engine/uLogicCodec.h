#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// Condition commands: the eight data bytes of a command (four holding
// registers from 142 + 4·n) built from a row's choices, and the choices a row
// shows for the bytes read back. Positions are list positions, -1 = nothing
// chosen.

using TLogicBytes = std::array<quint8, 8>;

// Input codes of byte 0.
inline constexpr quint8 cLogicInputDI = 0x20;     // + k: DI-(k+1)
inline constexpr quint8 cLogicInputButton = 0x30; // + k: button k+1
inline constexpr quint8 cLogicInputTemp = 0x50;
inline constexpr quint8 cLogicInputVoltage1 = 0x58;
inline constexpr quint8 cLogicInputVoltage2 = 0x59;
inline constexpr quint8 cLogicInputCurrent1 = 0x60;
inline constexpr quint8 cLogicInputCurrent2 = 0x61;
// Condition code of byte 3 for the button condition.
inline constexpr quint8 cLogicButton = 0xFF;

// What a row holds when it is written.
struct TLogicCmdChoice
{
    int SelectType = 0;
    int Condition = -1; // position in the type's condition list
    int Input = -1;     // position in the input list
    // Which analog input a threshold condition uses: 0 temperature,
    // 1 voltage 1, 2 voltage 2, 3 current 1, 4 current 2; -1 none.
    int AnalogInput = -1;
    QString Threshold; // V, mA or degrees Celsius
    int Output = -1;
    int Action = -1; // 0 open, 1 close, 2 toggle
    bool ActionEnabled = false;
    QString Reserved;
};

struct TLogicEncodeResult
{
    enum TStatus {
        lrOk,
        lrOutOfRange,  // Warning holds the range text; nothing is sent
        lrNoAction,    // "请先选择输出动作"; nothing is sent
        lrConvertError // Error holds the conversion error; nothing is sent
    };
    TStatus Status = lrOk;
    QString Warning;
    QString Error;
    TLogicBytes Bytes{};
};

// Index of text among the five analog input names (current language), or -1.
int AnalogInputIndex(const QString &text, const QStringList &analogNames);

// Condition code of byte 3 for a condition position, 0 when none.
quint8 LogicConditionCode(int selectType, int condition);

// Builds the data bytes; the threshold is read with loc's decimal separator.
TLogicEncodeResult EncodeLogicCmd(const TLogicCmdChoice &c, const QLocale &loc = QLocale());

// The request body of a command write: DevId, 16, address, length 4, byte
// count 8, the data (no CRC).
QByteArray LogicWriteBody(quint8 devId, quint16 startAddr, const TLogicBytes &data);

// What a row shows for a command read back, in the order the row applies it.
struct TLogicCmdView
{
    int Output = -1;
    int Action = -1;
    bool SetCondition = false; // false: the condition and input stay as they are
    int Condition = -1;
    int Input = -1;
    bool SetThreshold = false;
    QString Threshold;
    bool Ticked = true; // the row ends ticked
    QString Reserved;
};

TLogicCmdView DecodeLogicCmd(int selectType, const TLogicBytes &data,
                             const QLocale &loc = QLocale());

// Shortest decimal text of a number with loc's decimal separator (25.5, 4.35, -20).
QString ShortestNumberText(double value, const QLocale &loc = QLocale());

// Text to number as the fields take it: loc's decimal separator, no group
// separators, surrounding blanks ignored. False (and error set to the
// conversion error) for anything else, infinities and NaN included.
bool TextToFloat(const QString &text, double &value, QString &error,
                 const QLocale &loc = QLocale());

// x·scale + offset truncated toward zero. Decimal text times a power of ten
// can land just below the whole number it stands for (4.35 × 1000 =
// 4349.999…); such a result counts as that number.
double TruncScaled(double x, double scale, double offset = 0);
