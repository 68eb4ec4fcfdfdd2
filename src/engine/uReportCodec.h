#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QtGlobal>

// Active-report registers 235..256: the write bodies, the values the panel's
// fields and radios stand for, and what an answer shows.

// Scales of the report values.
inline constexpr double cTempScale = 100;    // degrees Celsius × 100
inline constexpr double cTempOffset = 10000; // range values: (°C + 100) × 100
inline constexpr double cAnalogScale = 1000; // V → mV, mA → µA

inline constexpr quint16 cReportOn = 0xFFFF;
inline constexpr quint16 cAnalogOnCurrent = 0x00FF;
inline constexpr quint16 cAnalogOnVoltage = 0xFF00;

// Trigger register values.
inline constexpr int cTriggerNone = 0;
inline constexpr int cTriggerInRange = 1;
inline constexpr int cTriggerOutRange = 2;
inline constexpr int cTriggerTimed = 3;

// Report type register values.
inline constexpr int cReportOnChange = 1;
inline constexpr int cReportByRange = 2;

// One register: DevId, 16, address, count 1, byte count 2, value (no CRC).
// "High" is value / 256 truncated toward zero, kept to 8 bits; "low" the low
// 8 bits of value. Nothing is range-checked.
QByteArray ReportRegBody(quint8 devId, quint16 address, qint64 value);
// Three registers from address: trigger, lowest, highest.
QByteArray ReportRangeBody(quint8 devId, quint16 address, qint64 trigger, qint64 highest,
                           qint64 lowest);

// The value 238 is switched on with: 0x00FF for two current inputs, 0xFF00
// for two voltage inputs; false for a mix (nothing is written).
bool AnalogReportOnValue(bool isEletric1, bool isEletric2, bool isVoltage1, bool isVoltage2,
                         quint16 &value);

// Trigger of a range write: 1 when "inside the range" is ticked, else 2.
inline int RangeTrigger(bool inRangeTicked)
{
    return inRangeTicked ? cTriggerInRange : cTriggerOutRange;
}

// A field's text as a register value: x·scale + offset truncated toward zero.
// Empty text gives 0 when emptyIsZero. False with error set to the conversion
// error otherwise (also for a result no 64-bit integer holds).
bool ReportFieldValue(const QString &text, double scale, double offset, bool emptyIsZero,
                      qint64 &value, QString &error, const QLocale &loc = QLocale());

// What an answer to a report binding shows.
struct TReportShow
{
    enum TKind {
        rsNone,   // address not shown (254..256, unknown, short data)
        rsSwitch, // 235..238: On
        rsRange,  // 239, 242, 245: Trigger, Lowest, Highest
        rsType,   // 248..250: Value
        rsChange  // 251..253: Change
    };
    TKind Kind = rsNone;
    bool On = false;
    int Value = 0; // trigger of a range, or report type
    QString Lowest;
    QString Highest;
    QString Change;
};

// An answer to the report setting at address; rsNone for an address that is
// no report setting, and for data too short for it.
TReportShow DecodeReportAnswer(quint16 address, const QByteArray &data,
                               const QLocale &loc = QLocale());

// The report settings the panel writes and shows, one register (or three,
// for a range) each.
enum class TReportSetting {
    DoEnable,
    DiEnable,
    TempEnable,
    AnalogEnable, // both analog inputs
    TempRange,
    Analog1Range,
    Analog2Range,
    TempType,
    Analog1Type,
    Analog2Type,
    TempChange,
    Analog1Change,
    Analog2Change,
};

struct TReportSettingDef
{
    TReportSetting Setting;
    quint16 Address;
    TReportShow::TKind Kind;
    double Scale;  // register units per unit shown (ranges and changes)
    double Offset; // added to a range's bounds before scaling
};

// The row of a setting.
const TReportSettingDef &ReportSetting(TReportSetting setting);
// The setting at a register address; nullptr for none.
const TReportSettingDef *ReportSettingAt(quint16 address);
