/*
 * Holds the tables that describe the active-report panel: its radios, its edit fields and the
 * group boxes that arrange them. The radio and field tables are indexed directly by their enums,
 * which compile-time checks make valid by comparing order and length. The group table refers to
 * controls by enum key, and ReportTableProblems checks at run time that it places them all exactly
 * once. A new control therefore needs an enum entry, a row at the same position and a place in one
 * group.
 */
#include "uReportControls.h"

#include "uAddedResStrings.h"
#include "uLanguageRes.h"

#include <QHash>

#include <iterator>

namespace reportctl {

namespace {

// A row's position must equal its enum value, since Radio() indexes this table without searching.
// Radios of the voltage and current variants have rows of their own but share catalogue keys, so
// both variants read alike.
constexpr TRadioDef cRadios[] = {
    {rbDOon, "rbDOon", "开", &resrbOn},
    {rbDOoff, "rbDOoff", "关", &resrbOff},
    {rbDIon, "rbDIon", "开", &resrbOn},
    {rbDIoff, "rbDIoff", "关", &resrbOff},
    {rbTemon, "rbTemon", "开", &resrbOn},
    {rbTemoff, "rbTemoff", "关", &resrbOff},
    {rbChangeReport, "rbChangeReport", "变化量上报", &resrbChangeReport},
    {rbRangeReport, "rbRangeReport", "范围上报", &resrbRangeReport},
    {rbInRange, "rbInRange", "范围内上报", &resrbInRangeReport},
    {rbOutRange, "rbOutRange", "范围外上报", &resrbOutRangeReport},
    {rbOntime, "rbOntime", "定时上报", &resrbTimingReport},
    {rbAI1onV, "rbAI1onV", "开", &resrbOn},
    {rbAI1offV, "rbAI1offV", "关", &resrbOff},
    {rbAI1on, "rbAI1on", "开", &resrbOn},
    {rbAI1off, "rbAI1off", "关", &resrbOff},
    {rbAI1ChangeReportV, "rbAI1ChangeReportV", "变化量上报", &resrbChangeReport},
    {rbAI1RangeReportV, "rbAI1RangeReportV", "范围上报", &resrbRangeReport},
    {rbAI1ChangeReport, "rbAI1ChangeReport", "变化量上报", &resrbChangeReport},
    {rbAI1RangeReport, "rbAI1RangeReport", "范围上报", &resrbRangeReport},
    {rbInRangeAI1V, "rbInRangeAI1V", "范围内上报", &resrbInRangeReport},
    {rbOutRangeAI1V, "rbOutRangeAI1V", "范围外上报", &resrbOutRangeReport},
    {cxRadioButton3, "cxRadioButton3", "定时上报", &resrbTimingReport},
    {rbInRangeAI1, "rbInRangeAI1", "范围内上报", &resrbInRangeReport},
    {rbOutRangeAI1, "rbOutRangeAI1", "范围外上报", &resrbOutRangeReport},
    {rbontimeAI1, "rbontimeAI1", "定时上报", &resrbTimingReport},
    {rbAI2ChangeReportV, "rbAI2ChangeReportV", "变化量上报", &resrbChangeReport},
    {rbAI2RangeReportV, "rbAI2RangeReportV", "范围上报", &resrbRangeReport},
    {rbAI2ChangeReport, "rbAI2ChangeReport", "变化量上报", &resrbChangeReport},
    {rbAI2RangeReport, "rbAI2RangeReport", "范围上报", &resrbRangeReport},
    {rbInRangeAI2V, "rbInRangeAI2V", "范围内上报", &resrbInRangeReport},
    {rbOutRangeAI2V, "rbOutRangeAI2V", "范围外上报", &resrbOutRangeReport},
    {cxRadioButton4, "cxRadioButton4", "定时上报", &resrbTimingReport},
    {rbInRangeAI2, "rbInRangeAI2", "范围内上报", &resrbInRangeReport},
    {rbOutRangeAI2, "rbOutRangeAI2", "范围外上报", &resrbOutRangeReport},
    {rbOntimeAI2, "rbOntimeAI2", "定时上报", &resrbTimingReport},
};

// The setting links a field to its register, scale and offset. The lowest and highest fields of a
// range name the same setting because the panel writes both limits together; the voltage and
// current fields of one input share a setting too.
constexpr TFieldDef cFields[] = {
    {cxtxtdtTemChangeValue, "cxtxtdtTemChangeValue", TReportSetting::TempChange},
    {cxtxtdtLowestTemp, "cxtxtdtLowestTemp", TReportSetting::TempRange},
    {cxtxtdtHighestTemp, "cxtxtdtHighestTemp", TReportSetting::TempRange},
    {cxtxtdtAI1ChangeValueV, "cxtxtdtAI1ChangeValueV", TReportSetting::Analog1Change},
    {cxtxtdtAI1ChangeValue, "cxtxtdtAI1ChangeValue", TReportSetting::Analog1Change},
    {cxtxtdtLowestAI1V, "cxtxtdtLowestAI1V", TReportSetting::Analog1Range},
    {cxtxtdtLowestAI1, "cxtxtdtLowestAI1", TReportSetting::Analog1Range},
    {cxtxtdtHighestAI1V, "cxtxtdtHighestAI1V", TReportSetting::Analog1Range},
    {cxtxtdtHighestAI1, "cxtxtdtHighestAI1", TReportSetting::Analog1Range},
    {cxtxtdtAI2ChangeValueV, "cxtxtdtAI2ChangeValueV", TReportSetting::Analog2Change},
    {cxtxtdtAI2ChangeValue, "cxtxtdtAI2ChangeValue", TReportSetting::Analog2Change},
    {cxtxtdtLowestAI2V, "cxtxtdtLowestAI2V", TReportSetting::Analog2Range},
    {cxtxtdtLowestAI2, "cxtxtdtLowestAI2", TReportSetting::Analog2Range},
    {cxtxtdtHighestAI2V, "cxtxtdtHighestAI2V", TReportSetting::Analog2Range},
    {cxtxtdtHighestAI2, "cxtxtdtHighestAI2", TReportSetting::Analog2Range},
};

// Tells at compile time whether row i holds enum value i and the table has count rows. The id
// callable picks the key out of a row, so one template serves both tables.
template <typename T, size_t N, typename F>
constexpr bool InOrder(const T (&rows)[N], F id, int count)
{
    // Catches a swapped or dropped row: without rbDIon, row 2 would hold rbDIoff, whose value is
    // 3, and the build stops.
    for (size_t i = 0; i < N; ++i) {
        if (int(id(rows[i])) != int(i))
            return false;
    }
    // Catches rows missing at the end, which leave the order intact: 34 radio rows would pass the
    // loop but differ from RadioCount, 35.
    return int(N) == count;
}
static_assert(InOrder(
                  cRadios, [](const TRadioDef &r) { return r.Radio; }, RadioCount),
              "one row per radio, in the enum's order");
static_assert(InOrder(
                  cFields, [](const TFieldDef &f) { return f.Field; }, FieldCount),
              "one row per field, in the enum's order");

// Row order is screen order, and the panel also keeps its boxes and labels by row number, so a
// row's index identifies its group. A row with an empty radio list names a field last; a row with
// radios leaves the field at NoField.
const TGroupDef cGroups[] = {
    {"cxgrpbxDOReportEnable",
     ForAll,
     "cxLabelDOEnable",
     "DO主动上报使能",
     &rescxLblDoreport,
     {rbDOon, rbDOoff}},
    {"cxgrpbxDIReportEnable",
     ForDi,
     "cxLabelDIEnable",
     "DI主动上报使能",
     &rescxLblDireport,
     {rbDIon, rbDIoff}},
    {"cxgrpbxTempReportEnable",
     ForTemp,
     "cxLabelTemEnable",
     "温度主动上报使能",
     &rescxLblTempreport,
     {rbTemon, rbTemoff}},
    {"cxgrpbxTempReportType",
     ForTemp,
     "cxLabelTemReportType",
     "温度上报类型",
     &rescxlblTempReportType,
     {rbChangeReport, rbRangeReport}},
    {"cxgrpbxTempValue",
     ForTemp,
     "cxLabelTemChangeValue",
     "温度变化值",
     &rescxlblTempChange,
     {},
     cxtxtdtTemChangeValue},
    {"cxgrpbxTempReportControl",
     ForTemp,
     "cxlblTemReportControl",
     "温度上报触发条件",
     &rescxlblTempcontrol,
     {rbInRange, rbOutRange, rbOntime}},
    {"cxgrpbxTempLowest",
     ForTemp,
     "cxlblLowestTemp",
     "最低温度值",
     &rescxlblLowestTemp,
     {},
     cxtxtdtLowestTemp},
    {"cxgrpbxTempHighest",
     ForTemp,
     "cxlblHighestTemp",
     "最高温度值",
     &rescxlblHighestTemp,
     {},
     cxtxtdtHighestTemp},
    {"cxgrpbxAIReportEnableV",
     ForVoltage,
     "cxLabelAIEnableV",
     "电压主动上报使能",
     &rescxLblAI2report,
     {rbAI1onV, rbAI1offV}},
    {"cxgrpbxAIReportEnable",
     ForCurrent,
     "cxLabelAIEnable",
     "电流主动上报使能",
     &rescxLblAI1report,
     {rbAI1on, rbAI1off}},
    {"cxgrpbxAI1ReportTypeV",
     ForVoltage,
     "cxlblAI1ReportTypeV",
     "电压1上报类型",
     &rescxlblAIV1ReportType,
     {rbAI1ChangeReportV, rbAI1RangeReportV}},
    {"cxgrpbxAI1ReportType",
     ForCurrent,
     "cxlblAI1ReportType",
     "电流1上报类型",
     &rescxlblAIE1ReportType,
     {rbAI1ChangeReport, rbAI1RangeReport}},
    {"cxgrpbxAI1ChangeValueV",
     ForVoltage,
     "cxlblAI1ChangeValueV",
     "电压1变化值",
     &rescxlblV1Change,
     {},
     cxtxtdtAI1ChangeValueV},
    {"cxgrpbxAI1ChangeValue",
     ForCurrent,
     "cxlblAI1ChangeValue",
     "电流1变化值",
     &rescxlblE1Change,
     {},
     cxtxtdtAI1ChangeValue},
    {"cxgrpbxAI1ReportControlV",
     ForVoltage,
     "cxlblAI1ReportControlV",
     "电压1上报触发条件",
     &rescxlblV1control,
     {rbInRangeAI1V, rbOutRangeAI1V, cxRadioButton3}},
    {"cxgrpbxAI1ReportControl",
     ForCurrent,
     "cxlblAI1ReportControl",
     "电流1上报触发条件",
     &rescxlblE1control,
     {rbInRangeAI1, rbOutRangeAI1, rbontimeAI1}},
    {"cxgrpbxAI1LowestV",
     ForVoltage,
     "cxlblLowestAI1V",
     "电压1最低值",
     &rescxlblLowestV1,
     {},
     cxtxtdtLowestAI1V},
    {"cxgrpbxAI1Lowest",
     ForCurrent,
     "cxlblLowestAI1",
     "电流1最低值",
     &rescxlblLowestE1,
     {},
     cxtxtdtLowestAI1},
    {"cxgrpbxAI1HighestV",
     ForVoltage,
     "cxlblHighestAI1V",
     "电压1最高值",
     &rescxlblHightestV1,
     {},
     cxtxtdtHighestAI1V},
    {"cxgrpbxAI1Highest",
     ForCurrent,
     "cxlblHighestAI1",
     "电流1最高值",
     &rescxlblHightestE1,
     {},
     cxtxtdtHighestAI1},
    {"cxgrpbxAI2ReportTypeV",
     ForVoltage,
     "cxlblAI2ReportTypeV",
     "电压2上报类型",
     &rescxlblAIV2ReportType,
     {rbAI2ChangeReportV, rbAI2RangeReportV}},
    {"cxgrpbxAI2ReportType",
     ForCurrent,
     "cxlblAI2ReportType",
     "电流2上报类型",
     &rescxlblAIE2ReportType,
     {rbAI2ChangeReport, rbAI2RangeReport}},
    {"cxgrpbxAI2ChangeValueV",
     ForVoltage,
     "cxlblAI2ChangeValueV",
     "电压2变化值",
     &rescxlblV2Change,
     {},
     cxtxtdtAI2ChangeValueV},
    {"cxgrpbxAI2ChangeValue",
     ForCurrent,
     "cxlblAI2ChangeValue",
     "电流2变化值",
     &rescxlblE2Change,
     {},
     cxtxtdtAI2ChangeValue},
    {"cxgrpbxAI2ReportControlV",
     ForVoltage,
     "cxlblAI2ReportControlV",
     "电压2上报触发条件",
     &rescxlblV2control,
     {rbInRangeAI2V, rbOutRangeAI2V, cxRadioButton4}},
    {"cxgrpbxAI2ReportControl",
     ForCurrent,
     "cxlblAI2ReportControl",
     "电流2上报触发条件",
     &rescxlblE2control,
     {rbInRangeAI2, rbOutRangeAI2, rbOntimeAI2}},
    {"cxgrpbxAI2LowestV",
     ForVoltage,
     "cxlblLowestAI2V",
     "电压2最低值",
     &rescxlblLowestV2,
     {},
     cxtxtdtLowestAI2V},
    {"cxgrpbxAI2Lowest",
     ForCurrent,
     "cxlblLowestAI2",
     "电流2最低值",
     &rescxlblLowestE2,
     {},
     cxtxtdtLowestAI2},
    {"cxgrpbxAI2HighestV",
     ForVoltage,
     "cxlblHighestAI2V",
     "电压2最高值",
     &rescxlblHightestV2,
     {},
     cxtxtdtHighestAI2V},
    {"cxgrpbxAI2Highest",
     ForCurrent,
     "cxlblHighestAI2",
     "电流2最高值",
     &rescxlblHightestE2,
     {},
     cxtxtdtHighestAI2},
};

} // namespace

// The key is not range-checked: RadioCount is the enum's end mark and must not be passed.
const TRadioDef &Radio(TRadio r)
{
    return cRadios[r];
}

// NoField equals FieldCount, one past the last row, so callers must test for it before asking.
const TFieldDef &Field(TField f)
{
    return cFields[f];
}

const TGroupDef *Groups()
{
    return cGroups;
}

// Taken from the array itself, so adding a group needs no count to be updated.
int GroupCount()
{
    return int(std::size(cGroups));
}

// Walks the groups once to count names and uses, then reports from the counts. The table is a
// parameter, so a layout other than the built-in one can be checked, but always against the full
// control tables: an empty layout yields 35 + 15 = 50 problems, one per control.
QStringList ReportTableProblems(const TGroupDef *groups, int count)
{
    QStringList problems;
    // Boxes, labels, radios and fields share one name space here, so a label named like a radio
    // counts as a duplicate.
    QHash<QString, int> names;
    // Indexed by enum value and started at zero, so a control that no group mentions is still seen
    // below.
    QList<int> radioUses(RadioCount, 0);
    QList<int> fieldUses(FieldCount, 0);
    auto name = [&](const char *n) { ++names[QString::fromLatin1(n)]; };
    for (int i = 0; i < count; ++i) {
        const TGroupDef &g = groups[i];
        name(g.Group);
        name(g.Label);
        const bool field = g.Field != NoField;
        // Equal truth values are the two bad cases: true and true is a group with both radios and
        // a field, false and false is a group with neither.
        if (field == (g.Radios.size() > 0))
            problems << QStringLiteral("%1: needs radios or one field").arg(QLatin1String(g.Group));
        for (const TRadio r : g.Radios) {
            ++radioUses[r];
            name(cRadios[r].Name);
        }
        if (field) {
            ++fieldUses[g.Field];
            name(cFields[g.Field].Name);
        }
    }
    // Zero uses and two uses are reported alike, with the count telling them apart: "in 0 groups"
    // or "in 2 groups".
    auto uses = [&](const char *n, int used) {
        if (used != 1)
            problems
                << QStringLiteral("%1: in %2 groups").arg(QLatin1String(n), QString::number(used));
    };
    for (const TRadioDef &r : cRadios)
        uses(r.Name, radioUses.at(r.Radio));
    for (const TFieldDef &f : cFields)
        uses(f.Name, fieldUses.at(f.Field));
    // A control placed in two groups has had its name counted twice, so it is listed here as well
    // as above. The hash has no fixed order, so neither have these lines.
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() > 1)
            problems
                << QStringLiteral("%1: named %2 times").arg(it.key(), QString::number(it.value()));
    }
    return problems;
}

} // namespace reportctl
