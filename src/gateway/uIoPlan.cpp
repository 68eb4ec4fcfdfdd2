/*
 * Works out which register reads make up one I/O pass of a controller type and turns the decoded
 * answers into raw readings. The constructor builds a temporary grid and register map and copies
 * the templates it needs; For keeps one such plan per type and sensor. A pass starts from Empty,
 * and TakeAnswer fills in the part that belongs to each answered read.
 */
#include "uIoPlan.h"

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"

#include <QHash>

#include <memory>

// Unread channels compare as -1, so a channel read for the first time makes the readings differ.
bool TIoReading::operator==(const TIoReading &o) const
{
    for (int i = 0; i < 2; ++i) {
        if (temperatureRaw[i] != o.temperatureRaw[i] || voltageRaw[i] != o.voltageRaw[i] ||
            currentRaw[i] != o.currentRaw[i])
            return false;
    }
    return inputs == o.inputs && outputs == o.outputs && haveInputs == o.haveInputs &&
           haveOutputs == o.haveOutputs && inputBits == o.inputBits && outputBits == o.outputBits;
}

const TIoPlan &TIoPlan::For(int type, bool current)
{
    static QHash<int, std::shared_ptr<TIoPlan>> plans;
    // Type 13 gives 26 with voltages and 27 with currents, type 14 gives 28 and 29, so keys do not
    // clash. The hash holds pointers, so a returned plan stays where it is when the hash grows.
    const int key = type * 2 + (current ? 1 : 0);
    std::shared_ptr<TIoPlan> &p = plans[key];
    if (!p)
        p.reset(new TIoPlan(type, current));
    return *p;
}

TIoPlan::TIoPlan(int type, bool current)
{
    TAppValues v;
    v.SelectType = type;
    v.IsEletric1 = v.IsEletric2 = current;
    v.IsVoltage1 = v.IsVoltage2 = !current;
    TParamGrid grid;
    grid.ApplyModelRows(type, v.IsVoltage1, v.IsVoltage2, v.IsEletric1, v.IsEletric2);
    TRegisterMap map;
    map.BuildRegisterMap(v, grid);
    for (const TDataBind *t : map.FDataDictionaryOrder()) {
        if (!t->IsRefresh)
            continue;
        // The map and the grid end with this constructor, so the template is copied and its row
        // pointer cleared.
        TDataBind copy = *t;
        copy.Row = nullptr;
        FReads.push_back(copy);
        if (t->DataType == TPanelDI)
            FInputs = t->Len;
    }
    if (const TDataBind *o = map.FDataDictionary(0)) {
        FOutputs = *o;
        FOutputs.Row = nullptr;
    }
}

TIoReading TIoPlan::Empty() const
{
    TIoReading r;
    r.inputs = FInputs;
    r.outputs = OutputCount();
    return r;
}

void TIoPlan::TakeAnswer(const TDataBind &req, const TDeviceView &view, TIoReading &reading)
{
    switch (req.DataType) {
    case TPanelDI:
        reading.haveInputs = true;
        // Cleared first, so a reused reading keeps no old bits. Inputs 1 and 3 on give 1 + 4 = 5.
        reading.inputBits = 0;
        for (int n = 1; n <= qMin<int>(req.Len, TDeviceView::cLedCount); ++n)
            reading.inputBits |= quint16(view.ledOn(n) ? 1u << (n - 1) : 0u);
        break;
    case TPanelDO:
        reading.haveOutputs = true;
        reading.outputBits = 0;
        for (int n = 1; n <= qMin<int>(req.Len, TDeviceView::cSwitchCount); ++n)
            reading.outputBits |= quint16(view.switchOn(n) ? 1u << (n - 1) : 0u);
        break;
    case TPanelAI: {
        // Which gauge shows which channel of which kind.
        const char *first = nullptr, *second = nullptr;
        int *into = nullptr;
        // The start address tells the kind of value; any other address leaves the reading
        // untouched. Gauge numbers do not follow the channel order: at 80, AbThermometer4 is index
        // 0 and AbThermometer3 index 1.
        switch (req.StartAddr) {
        case 80:
            first = "AbThermometer4";
            second = "AbThermometer3";
            into = reading.temperatureRaw;
            break;
        case 88:
            first = "Ab120Meter1";
            second = "Ab120Meter4";
            into = reading.voltageRaw;
            break;
        case 96:
            first = "Ab120Meter5";
            second = "Ab120Meter8";
            into = reading.currentRaw;
            break;
        default:
            return;
        }
        into[0] = view.gaugeRaw(QLatin1String(first));
        into[1] = view.gaugeRaw(QLatin1String(second));
        break;
    }
    default:
        break;
    }
}
