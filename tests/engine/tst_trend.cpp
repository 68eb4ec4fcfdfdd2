// Trend ring buffer and the sampler that turns auto-refresh passes into
// samples.
#include "uEngineTestKit.h"
#include "uTrendBuffer.h"
#include "uTrendSampler.h"

#include <cmath>

// Checks the trend history from the bottom up: first the ring buffer alone, then the channel
// layout derived from a controller type, then whole refresh passes. In the last group a simulated
// controller answers the engine's queued reads; when the queue has run dry the sampler emits one
// sample and appends its analog values to the buffer. Parts that were not answered must show as
// missing, and a pass without usable data must leave no trace. Each test builds its own buffer or
// rig, so their order does not matter.
class TstTrend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void capacityFor_data();
    void capacityFor();
    void ringKeepsNewest_data();
    void ringKeepsNewest();
    void timeNeverGoesBack();
    void boundsAndRange();
    void resizeKeepsNewest_data();
    void resizeKeepsNewest();
    void layoutPerType_data();
    void layoutPerType();
    void passGivesOneSample();
    void failedPartsAreMissing();
    void noSampleWithoutData();
    void configureKeepsOrClears();
};

// Capacity is the span divided by the period, rounded up, and at least 1. A day is 86400000 ms, so
// 1000 ms gives 86400 slots.
void TstTrend::capacityFor_data()
{
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<int>("capacity");
    QTest::newRow("day at 1 s") << 1000 << TTrendBuffer::cDefaultSpanMs << 86400;
    QTest::newRow("day at 250 ms") << 250 << TTrendBuffer::cDefaultSpanMs << 345600;
    // 86400000 / 7 is 12342857.14; rounding down would leave the ring slightly short of the full
    // day.
    QTest::newRow("day at 7 ms rounds up") << 7 << TTrendBuffer::cDefaultSpanMs << 12342858;
    // A zero period is raised to 1 ms, which avoids a division by zero and gives 5000 / 1 slots.
    QTest::newRow("zero period as 1 ms") << 0 << qint64(5000) << 5000;
    QTest::newRow("period longer than span") << 5000 << qint64(1000) << 1;
    QTest::newRow("no span") << 1000 << qint64(0) << 1;
}

void TstTrend::capacityFor()
{
    QFETCH(int, periodMs);
    QFETCH(qint64, spanMs);
    QFETCH(int, capacity);
    QCOMPARE(TTrendBuffer::CapacityFor(periodMs, spanMs), capacity);
}

void TstTrend::ringKeepsNewest_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::newRow("empty") << 4 << 0;
    QTest::newRow("partly filled") << 4 << 3;
    QTest::newRow("exactly full") << 4 << 4;
    QTest::newRow("wrapped once") << 4 << 6;
    QTest::newRow("wrapped many times") << 5 << 23;
    QTest::newRow("capacity one") << 1 << 7;
}

void TstTrend::ringKeepsNewest()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    TTrendBuffer b(2, capacity);
    // Sample k carries k in one series and -k in the other, so mixed-up series show as a wrong
    // sign for every k but 0.
    for (int k = 0; k < appended; ++k)
        b.append(1000 + k * 10, std::vector<double>{double(k), -double(k)});
    const int kept = std::min(capacity, appended);
    QCOMPARE(b.size(), kept);
    QCOMPARE(b.isEmpty(), kept == 0);
    for (int i = 0; i < kept; ++i) {
        // Index 0 is the oldest sample still kept, not the first slot of the storage. With
        // capacity 4 and 6 appended, index 0 holds k = 6 - 4 + 0 = 2, at time 1020.
        const int k = appended - kept + i;
        QCOMPARE(b.time(i), qint64(1000 + k * 10));
        QCOMPARE(b.value(0, i), double(k));
        QCOMPARE(b.value(1, i), -double(k));
    }
}

void TstTrend::timeNeverGoesBack()
{
    TTrendBuffer b(1, 8);
    const double v = 1;
    b.append(5000, &v);
    b.append(4000, &v); // clock set back
    b.append(6000, &v);
    // The sample stamped 4000 is kept but stored with the previous time, 5000. Times thus stay in
    // ascending order, which lowerBound and upperBound depend on.
    QCOMPARE(b.time(1), qint64(5000));
    QCOMPARE(b.time(2), qint64(6000));
    QCOMPARE(b.lowerBound(5000), 0);
    // Two samples now share 5000: the lower bound is the first of them, the upper bound the index
    // after the last.
    QCOMPARE(b.upperBound(5000), 2);
}

void TstTrend::boundsAndRange()
{
    // 6 samples in a ring of 4: times 30..60 remain, values with a gap.
    TTrendBuffer b(1, 4);
    // The two leading 9s are overwritten by the wrap. If range still saw them, the maximum below
    // would be 9 instead of 7.
    const double values[] = {9, 9, 3, TTrendBuffer::missing(), -2, 7};
    for (int k = 0; k < 6; ++k)
        b.append(10 * (k + 1), &values[k]);
    QCOMPARE(b.firstTime(), qint64(30));
    QCOMPARE(b.lastTime(), qint64(60));
    // Lower bound is the first index whose time is not before the argument, upper bound the first
    // one after it. Past the last sample both give the size, 4, which is not a readable index.
    QCOMPARE(b.lowerBound(0), 0);
    QCOMPARE(b.lowerBound(30), 0);
    QCOMPARE(b.lowerBound(31), 1);
    QCOMPARE(b.lowerBound(61), 4);
    QCOMPARE(b.upperBound(30), 1);
    QCOMPARE(b.upperBound(60), 4);
    double lo = 0, hi = 0;
    // The arguments are the series, then a half-open index span: 0 to 4 covers 3, the gap, -2 and
    // 7. Gaps are skipped, and false means that no value was found.
    QVERIFY(b.range(0, 0, 4, lo, hi));
    QCOMPARE(lo, -2.0);
    QCOMPARE(hi, 7.0);
    QVERIFY(b.range(0, 0, 2, lo, hi)); // 3 and the gap
    QCOMPARE(lo, 3.0);
    QCOMPARE(hi, 3.0);
    QVERIFY(!b.range(0, 1, 2, lo, hi)); // only the gap
    QVERIFY(!b.range(1, 0, 4, lo, hi)); // no such series
    QVERIFY(!b.range(0, 3, 3, lo, hi)); // empty span
}

// The rows cross shrinking and growing with a ring that is empty, partly filled, full or wrapped,
// since the oldest sample may sit in the middle of the storage.
void TstTrend::resizeKeepsNewest_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("to");
    QTest::newRow("shrink wrapped") << 5 << 12 << 3;
    QTest::newRow("grow wrapped") << 5 << 12 << 9;
    QTest::newRow("grow partly filled") << 5 << 2 << 9;
    QTest::newRow("shrink below size") << 8 << 8 << 1;
    QTest::newRow("grow never filled") << 5 << 0 << 9;
    QTest::newRow("shrink never filled") << 5 << 0 << 3;
}

void TstTrend::resizeKeepsNewest()
{
    QFETCH(int, from);
    QFETCH(int, appended);
    QFETCH(int, to);
    TTrendBuffer b(1, from);
    for (int k = 0; k < appended; ++k) {
        const double v = k;
        b.append(k, &v);
    }
    b.resize(to);
    // What survives is limited by the old capacity, the number appended and the new capacity. In
    // the first row 5, 12 and 3 leave 3 samples, with values 9, 10 and 11.
    const int kept = std::min({from, appended, to});
    QCOMPARE(b.capacity(), to);
    QCOMPARE(b.size(), kept);
    for (int i = 0; i < kept; ++i)
        QCOMPARE(b.value(0, i), double(appended - kept + i));
    // Appending after the resize still rings correctly.
    for (int k = appended; k < appended + to + 1; ++k) {
        const double v = k;
        b.append(k, &v);
    }
    // The loop appends one sample more than the ring holds, so nothing from before the resize is
    // left. In the first row 12 to 15 go in and 13 to 15 remain.
    QCOMPARE(b.size(), to);
    QCOMPARE(b.value(0, to - 1), double(appended + to));
    QCOMPARE(b.value(0, 0), double(appended + 1));
}

// The voltage and current flags add channels only for types 13 and 14; the other rows set voltage
// and still expect none. The order is voltages, currents, temperatures, and it is also the order
// of the series in the buffer.
void TstTrend::layoutPerType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::addColumn<int>("diCount");
    QTest::addColumn<int>("doCount");
    QTest::addColumn<QStringList>("channels");
    const QStringList temps{"Temperature 1 (℃)", "Temperature 2 (℃)"};
    QTest::newRow("11") << 11 << true << false << 8 << 8 << QStringList{};
    QTest::newRow("12") << 12 << true << false << 8 << 8 << QStringList{};
    QTest::newRow("13 voltage") << 13 << true << false << 4 << 4
                                << QStringList{"Voltage 1 (V)", "Voltage 2 (V)"} + temps;
    QTest::newRow("14 current") << 14 << false << true << 4 << 4
                                << QStringList{"Current 1 (mA)", "Current 2 (mA)"} + temps;
    QTest::newRow("13 both") << 13 << true << true << 4 << 4
                             << QStringList{"Voltage 1 (V)", "Voltage 2 (V)", "Current 1 (mA)",
                                            "Current 2 (mA)"} +
                                    temps;
    QTest::newRow("15") << 15 << true << false << 0 << 16 << QStringList{};
    QTest::newRow("16") << 16 << true << false << 0 << 16 << QStringList{};
}

void TstTrend::layoutPerType()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(int, diCount);
    QFETCH(int, doCount);
    QFETCH(QStringList, channels);
    TEngineRig rig(type, voltage, current);
    const TTrendLayout l = TTrendSampler::LayoutOf(rig.map);
    QCOMPARE(l.diCount, diCount);
    QCOMPARE(l.doCount, doCount);
    QStringList names;
    for (const TTrendChannel &c : l.channels)
        names << c.name + " (" + c.unit + ")";
    // Comparing the joined names and units as one list checks their order and number too.
    QCOMPARE(names, channels);
}

namespace {

// Answers the head request of the queue as a controller would: DI bits,
// DO bits, two analog words, the clock.
struct TRefreshRig : TEngineRig
{
    // The base class is constructed before this member, so engine and view are there to be handed
    // over.
    TTrendSampler sampler{*engine, view};
    QList<TTrendSample> samples;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0));

    // Type 13 with voltage only gives four analog channels: voltages at 0 and 1, temperatures at 2
    // and 3. The tests index samples by these positions.
    TRefreshRig() : TEngineRig(13, true, false)
    {
        sampler.configure(TTrendSampler::LayoutOf(map), 1000);
        // The clock reads the member on each call, so a test moves time by changing "now" between
        // passes.
        sampler.setClock([this] { return now; });
        QObject::connect(&sampler, &TTrendSampler::sampleTaken,
                         [this](const TTrendSample &s) { samples << s; });
    }

    QByteArray Words(quint16 a, quint16 b)
    {
        // An answer covers eight registers, or 16 bytes. The two values fill the first two, high
        // byte first, and the rest stay zero; 4321 becomes 10 E1.
        QByteArray d(16, '\0');
        d[0] = char(a >> 8);
        d[1] = char(a);
        d[2] = char(b >> 8);
        d[3] = char(b);
        return d;
    }

    // answers: start address -> data; an address not in it times out.
    void RunPass(const QMap<int, QByteArray> &answers)
    {
        // Queues the reads of one refresh pass. The loop then settles the head request, by answer
        // or timeout, until the queue is empty.
        engine->RefreshStep();
        while (!engine->IsIdle()) {
            // Fetched anew on every turn, because settling a request brings another one to the
            // head. Its address and function code are used to build the matching answer before the
            // engine receives it.
            const TDataBind *r = engine->PendingRequests().front();
            engine->TimerSendTimer(); // sends
            if (answers.contains(r->StartAddr)) {
                engine->ReceiveDataAndShow(ReadAnswer(1, r->FunCodeR, answers[r->StartAddr]));
            } else {
                // Further timer ticks with no answer let the request run out of time. If it were
                // still at the head, the outer loop would come back to it.
                for (int k = 0; k < 3; ++k)
                    engine->TimerSendTimer();
            }
        }
    }
};

// The voltages are raw thousandths; the temperatures are raw hundredths plus 10000, so 12550 means
// 25.5 and 10000 means 0. Tests remove single addresses from this map to make just those blocks
// time out.
QMap<int, QByteArray> FullAnswers(TRefreshRig &rig, quint8 di, quint8 dout, quint16 v1, quint16 v2,
                                  quint16 t1, quint16 t2)
{
    return {{32, QByteArray(1, char(di))},
            {0, QByteArray(1, char(dout))},
            {88, rig.Words(v1, v2)},
            {80, rig.Words(t1, t2)},
            {106, Hex("26 03 01 12 00 00 00 00")}};
}

} // namespace

void TstTrend::passGivesOneSample()
{
    TRefreshRig rig;
    rig.RunPass(FullAnswers(rig, 0x05, 0x0A, 4321, 10000, 12550, 10000));
    QCOMPARE(rig.samples.size(), 1);
    const TTrendSample &s = rig.samples[0];
    QCOMPARE(s.time, rig.now);
    QVERIFY(s.diValid);
    QCOMPARE(s.di, 0x05u);
    QVERIFY(s.doValid);
    QCOMPARE(s.dout, 0x0Au);
    QCOMPARE(s.analog.size(), size_t(4));
    QCOMPARE(s.analog[0], 4.321);
    QCOMPARE(s.analog[1], 10.0);
    QCOMPARE(s.analog[2], 25.5);
    QCOMPARE(s.analog[3], 0.0);
    QCOMPARE(rig.sampler.buffer().size(), 1);
    QCOMPARE(rig.sampler.buffer().time(0), rig.now.toMSecsSinceEpoch());
    // Series 2 is the first temperature, the same index as in the sample's analog list.
    QCOMPARE(rig.sampler.buffer().value(2, 0), 25.5);

    rig.now = rig.now.addSecs(1);
    rig.RunPass(FullAnswers(rig, 0x00, 0x0F, 0, 1, 10000, 0));
    QCOMPARE(rig.samples.size(), 2);
    QCOMPARE(rig.samples[1].dout, 0x0Fu);
    // Raw 0 answered for a temperature is a valid reading, (0 - 10000) / 100 = -100, and must not
    // be taken for a missing one.
    QCOMPARE(rig.samples[1].analog[3], -100.0);
    QCOMPARE(rig.sampler.buffer().size(), 2);
}

void TstTrend::failedPartsAreMissing()
{
    TRefreshRig rig;
    // A complete pass comes first so that there are old readings which the second, partial pass
    // could wrongly repeat.
    rig.RunPass(FullAnswers(rig, 0x01, 0x01, 1000, 2000, 10000, 10000));
    auto answers = FullAnswers(rig, 0x01, 0x01, 1000, 2000, 10000, 10000);
    answers.remove(88); // voltages time out
    answers.remove(32); // inputs time out
    rig.RunPass(answers);
    QCOMPARE(rig.samples.size(), 2);
    const TTrendSample &s = rig.samples[1];
    // A timed-out block clears its valid flag, so that inputs nobody read are not mistaken for
    // inputs that are off. The other blocks still make a sample.
    QVERIFY(!s.diValid);
    QVERIFY(s.doValid);
    // The view still shows the last voltages; the sample must not repeat them.
    QVERIFY(std::isnan(s.analog[0]));
    QVERIFY(std::isnan(s.analog[1]));
    // A true 0.0 from raw 10000, as opposed to the NaN of the missing voltages.
    QCOMPARE(s.analog[2], 0.0);
}

void TstTrend::noSampleWithoutData()
{
    TRefreshRig rig;
    // Only the clock answers: no sample.
    rig.RunPass({{106, Hex("26 03 01 12 00 00 00 00")}});
    QCOMPARE(rig.samples.size(), 0);
    // A read of the same blocks outside auto refresh is no sample either.
    rig.SendDictRead(88);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 0x03, rig.Words(1, 2)));
    QCOMPARE(rig.samples.size(), 0);
    // A pass emptied by the queue being dropped ends without a sample.
    rig.engine->RefreshStep();
    // The queue is dropped before any block was answered, so the end of this pass has nothing to
    // record.
    rig.engine->EmptyQueue();
    QCOMPARE(rig.samples.size(), 0);
    QCOMPARE(rig.sampler.buffer().size(), 0);
}

void TstTrend::configureKeepsOrClears()
{
    TRefreshRig rig;
    int layoutChanges = 0;
    QObject::connect(&rig.sampler, &TTrendSampler::layoutChanged, [&] { ++layoutChanges; });
    // "now" stays put here, so all three samples have the same time; equal times are not merged.
    for (int k = 0; k < 3; ++k)
        rig.RunPass(FullAnswers(rig, 0, 0, 1, 2, 10000, 10000));
    QCOMPARE(rig.sampler.buffer().capacity(), 86400);
    // Halving the period doubles the slots for the same day, 86400000 / 500 = 172800. The history
    // survives because the layout is equal, and no signal is sent.
    rig.sampler.configure(rig.sampler.layout(), 500); // faster refresh: same layout
    QCOMPARE(rig.sampler.buffer().capacity(), 172800);
    QCOMPARE(rig.sampler.buffer().size(), 3);
    QCOMPARE(layoutChanges, 0);

    // Type 14 has the same number of inputs, outputs and analog channels; only the first two names
    // and units differ. Old voltages must not continue as currents, so this alone has to clear the
    // buffer.
    TEngineRig other(14, false, true);
    rig.sampler.configure(TTrendSampler::LayoutOf(other.map), 500);
    QCOMPARE(layoutChanges, 1);
    QCOMPARE(rig.sampler.buffer().size(), 0);
    QCOMPARE(rig.sampler.buffer().seriesCount(), 4);
}

// Runs the tests under a core application without a GUI. The moc include below is needed because
// the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TstTrend)
#include "tst_trend.moc"
