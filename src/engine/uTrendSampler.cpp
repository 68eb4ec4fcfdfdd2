/*
 * Listens to the Modbus engine and turns one pass of refresh requests into one trend sample. As
 * requests end, flags note which inputs, outputs and analog channels were answered; once no other
 * refresh request is pending, the values are read from the device view, stored, signalled, and the
 * flags start afresh. A fixed table of register blocks ties start addresses to channels, and both
 * the layout and the analog flags depend on it. Until configure() has supplied a layout the buffer
 * has no series, so no analog value is kept.
 */
#include "uTrendSampler.h"

#include "uDataBind.h"
#include "uDeviceView.h"
#include "uModbusEngine.h"
#include "uRegisterMap.h"

#include <algorithm>

namespace {

// Meters read millivolts and microamperes; temperatures travel as
// (degrees + 100) * 100.
struct TAnalogBlock
{
    quint16 startAddr;
    TTrendChannel first;
    // Second value of the block. Raw 12500 in the temperature block gives 12500 * 0.01 - 100 = 25
    // ℃.
    TTrendChannel second;
};

// The table is built on the first call and lives until the program ends, so pointers from BlockAt
// stay valid. Its order is also the sort order of the channels in LayoutOf.
const TAnalogBlock &Block(int i)
{
    static const TAnalogBlock blocks[] = {
        {88,
         {QStringLiteral("Ab120Meter1"), QStringLiteral("Voltage 1"), QStringLiteral("V"), 0.001, 0,
          3},
         {QStringLiteral("Ab120Meter4"), QStringLiteral("Voltage 2"), QStringLiteral("V"), 0.001, 0,
          3}},
        {96,
         {QStringLiteral("Ab120Meter5"), QStringLiteral("Current 1"), QStringLiteral("mA"), 0.001,
          0, 3},
         {QStringLiteral("Ab120Meter8"), QStringLiteral("Current 2"), QStringLiteral("mA"), 0.001,
          0, 3}},
        {80,
         {QStringLiteral("AbThermometer4"), QStringLiteral("Temperature 1"), QStringLiteral("℃"),
          0.01, -100, 2},
         {QStringLiteral("AbThermometer3"), QStringLiteral("Temperature 2"), QStringLiteral("℃"),
          0.01, -100, 2}},
    };
    return blocks[i];
}

// Must equal the number of entries in Block(): a larger value would read past the table, a smaller
// one would hide the last blocks.
constexpr int cBlockCount = 3;

// Matches the exact start address. A request that begins inside a block, say at 89, finds nothing
// and gets null.
const TAnalogBlock *BlockAt(quint16 startAddr)
{
    for (int i = 0; i < cBlockCount; ++i)
        if (Block(i).startAddr == startAddr)
            return &Block(i);
    return nullptr;
}

} // namespace

TTrendSampler::TTrendSampler(TModbusEngine &engine, TDeviceView &view, QObject *parent)
    : QObject(parent), FEngine(engine), FView(view),
      FClock([] { return QDateTime::currentDateTime(); })
{
    FBuffer.reset(0, TTrendBuffer::CapacityFor(1000));
    connect(&engine, &TModbusEngine::requestEnded, this,
            [this](const TDataBind *req, TRequestEnd how) { onRequestEnded(req, int(how)); });
}

TTrendLayout TTrendSampler::LayoutOf(const TRegisterMap &map)
{
    TTrendLayout layout;
    for (const TDataBind *t : map.FDataDictionaryOrder()) {
        if (!t->IsRefresh)
            continue;
        // Requests of one kind are not added up: the longest counts, capped at 32 because a sample
        // keeps its bits in a 32-bit word. Lengths 8 and 40 give 32.
        if (t->DataType == TPanelDI)
            layout.diCount = std::max<int>(layout.diCount, std::min<int>(t->Len, 32));
        else if (t->DataType == TPanelDO)
            layout.doCount = std::max<int>(layout.doCount, std::min<int>(t->Len, 32));
        else if (t->DataType == TPanelAI) {
            if (const TAnalogBlock *b = BlockAt(t->StartAddr)) {
                layout.channels.push_back(b->first);
                layout.channels.push_back(b->second);
            }
        }
    }
    // Voltages, currents, temperatures, whatever order the map reads them.
    std::stable_sort(layout.channels.begin(), layout.channels.end(),
                     [](const TTrendChannel &a, const TTrendChannel &b) {
                         // The rank is the table index, so blocks read in the order 80, 88, 96
                         // come out as 88, 96, 80. Both channels of a block share a rank, and the
                         // stable sort keeps the first before the second.
                         auto rank = [](const TTrendChannel &c) {
                             for (int i = 0; i < cBlockCount; ++i)
                                 if (Block(i).first.gauge == c.gauge ||
                                     Block(i).second.gauge == c.gauge)
                                     return i;
                             return cBlockCount;
                         };
                         return rank(a) < rank(b);
                     });
    return layout;
}

void TTrendSampler::configure(const TTrendLayout &layout, int refreshMs)
{
    const int capacity = TTrendBuffer::CapacityFor(refreshMs);
    if (layout != FLayout || FBuffer.seriesCount() != int(layout.channels.size())) {
        FLayout = layout;
        FBuffer.reset(int(layout.channels.size()), capacity);
        // One flag per channel, in layout order: takeSample indexes both with the same number. The
        // signal comes last, so its receivers already see the new layout and the empty buffer.
        FAnalogFresh.assign(layout.channels.size(), false);
        FDiFresh = FDoFresh = false;
        Q_EMIT layoutChanged();
        return;
    }
    FBuffer.resize(capacity);
}

void TTrendSampler::clear()
{
    FBuffer.clear();
}

// A failed refresh request sets no flag but still reaches the pending check below, because it may
// be the one that ends the pass.
void TTrendSampler::onRequestEnded(const TDataBind *req, int how)
{
    if (!req || !req->IsRefresh)
        return;
    if (how == reAnswered) {
        if (req->DataType == TPanelDI && req->StartAddr == 32)
            FDiFresh = true;
        else if (req->DataType == TPanelDO && req->StartAddr == 0)
            FDoFresh = true;
        else if (req->DataType == TPanelAI) {
            if (const TAnalogBlock *b = BlockAt(req->StartAddr)) {
                // Sorting has moved the channels away from request order, so they are found by
                // gauge name.
                for (size_t i = 0; i < FLayout.channels.size(); ++i) {
                    const QString &g = FLayout.channels[i].gauge;
                    if (g == b->first.gauge || g == b->second.gauge)
                        FAnalogFresh[i] = true;
                }
            }
        }
    }
    // The request that has just ended is left out, as it must not hold up its own pass if it is
    // still listed.
    for (const TDataBind *r : FEngine.PendingRequests())
        if (r != req && r->IsRefresh)
            return; // the pass goes on
    takeSample();
}

// The flags decide what is taken: without them, a part whose read failed would be recorded with
// whatever the view still holds.
void TTrendSampler::takeSample()
{
    const bool any =
        FDiFresh || FDoFresh ||
        std::find(FAnalogFresh.begin(), FAnalogFresh.end(), true) != FAnalogFresh.end();
    if (any) {
        TTrendSample s;
        s.time = FClock();
        s.diValid = FDiFresh && FLayout.diCount > 0;
        // The validity test in the loop condition leaves the bits at 0 when the inputs were not
        // read. Input 3 sets 1u << 2, which is 4.
        for (int n = 1; s.diValid && n <= std::min(FLayout.diCount, int(TDeviceView::cLedCount));
             ++n)
            if (FView.ledOn(n))
                s.di |= 1u << (n - 1);
        s.doValid = FDoFresh && FLayout.doCount > 0;
        for (int n = 1; s.doValid && n <= std::min(FLayout.doCount, int(TDeviceView::cSwitchCount));
             ++n)
            if (FView.switchOn(n))
                s.dout |= 1u << (n - 1);
        s.analog.resize(FLayout.channels.size(), TTrendBuffer::missing());
        for (size_t i = 0; i < FLayout.channels.size(); ++i) {
            const int raw = FView.gaugeRaw(FLayout.channels[i].gauge);
            // A negative raw value counts as no reading and leaves NaN in place. Raw 12345 of a
            // voltage becomes 12.345.
            if (FAnalogFresh[i] && raw >= 0)
                s.analog[i] = FLayout.channels[i].fromRaw(raw);
        }
        addSample(s);
    }
    // Cleared even when no sample was made, so that the next pass starts with nothing answered.
    FDiFresh = FDoFresh = false;
    std::fill(FAnalogFresh.begin(), FAnalogFresh.end(), false);
}

void TTrendSampler::addSample(const TTrendSample &sample)
{
    // append() reads seriesCount() values through a bare pointer, so the vector gets exactly that
    // size: short samples are filled up with NaN, surplus values dropped. The signal carries the
    // sample unchanged, including the input and output bits the buffer does not store.
    std::vector<double> values(size_t(FBuffer.seriesCount()), TTrendBuffer::missing());
    for (size_t i = 0; i < values.size() && i < sample.analog.size(); ++i)
        values[i] = sample.analog[i];
    FBuffer.append(sample.time.toMSecsSinceEpoch(), values);
    Q_EMIT sampleTaken(sample);
}
