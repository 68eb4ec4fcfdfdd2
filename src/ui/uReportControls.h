#pragma once

#include "uReportCodec.h"

#include <QStringList>

#include <initializer_list>

struct TResString;

// The active-report panel's controls by typed keys, and the table that lays
// them out. A misspelt control, or a radio where a field is meant, does not
// build; a table that leaves a control out or shows it twice is found when
// the panel is built (ReportTableProblems).
namespace reportctl {

// Radios and edit fields, named as their widgets are.
enum TRadio {
    rbDOon,
    rbDOoff,
    rbDIon,
    rbDIoff,
    rbTemon,
    rbTemoff,
    rbChangeReport,
    rbRangeReport,
    rbInRange,
    rbOutRange,
    rbOntime,
    rbAI1onV,
    rbAI1offV,
    rbAI1on,
    rbAI1off,
    rbAI1ChangeReportV,
    rbAI1RangeReportV,
    rbAI1ChangeReport,
    rbAI1RangeReport,
    rbInRangeAI1V,
    rbOutRangeAI1V,
    cxRadioButton3,
    rbInRangeAI1,
    rbOutRangeAI1,
    rbontimeAI1,
    rbAI2ChangeReportV,
    rbAI2RangeReportV,
    rbAI2ChangeReport,
    rbAI2RangeReport,
    rbInRangeAI2V,
    rbOutRangeAI2V,
    cxRadioButton4,
    rbInRangeAI2,
    rbOutRangeAI2,
    rbOntimeAI2,
    RadioCount
};

enum TField {
    cxtxtdtTemChangeValue,
    cxtxtdtLowestTemp,
    cxtxtdtHighestTemp,
    cxtxtdtAI1ChangeValueV,
    cxtxtdtAI1ChangeValue,
    cxtxtdtLowestAI1V,
    cxtxtdtLowestAI1,
    cxtxtdtHighestAI1V,
    cxtxtdtHighestAI1,
    cxtxtdtAI2ChangeValueV,
    cxtxtdtAI2ChangeValue,
    cxtxtdtLowestAI2V,
    cxtxtdtLowestAI2,
    cxtxtdtHighestAI2V,
    cxtxtdtHighestAI2,
    FieldCount,
    NoField = FieldCount
};

struct TRadioDef
{
    TRadio Radio;
    const char *Name;
    const char *Caption; // until the catalogue's text is set
    const TResString *Key;
};

struct TFieldDef
{
    TField Field;
    const char *Name;
    TReportSetting Setting; // its register, scale and offset
};

// Which controllers show a group (for types 11..16; other codes show all).
enum TShownFor {
    ForAll,
    ForDi,      // not types 15 and 16
    ForTemp,    // types 13 and 14
    ForVoltage, // analog input 1 measures voltage
    ForCurrent, // types 13 and 14, analog input 1 measures current
};

// One group box: a label, then its radios or its one field.
struct TGroupDef
{
    const char *Group;
    TShownFor Shown;
    const char *Label;
    const char *Caption; // until the catalogue's text is set
    const TResString *Key;
    std::initializer_list<TRadio> Radios;
    TField Field = NoField;
};

const TRadioDef &Radio(TRadio r);
const TFieldDef &Field(TField f);

// The panel's groups, top to bottom; of each voltage/current pair the
// voltage group comes first.
const TGroupDef *Groups();
int GroupCount();

// What is wrong with a layout table: a control in no group or in two, a
// group with no control or with radios and a field, an object name used
// twice. Empty when nothing is.
QStringList ReportTableProblems(const TGroupDef *groups, int count);

} // namespace reportctl
