// Line faults against the engine and the real serial channel: no answer,
// corrupted CRC, exception answers, short answers, answers in pieces, two
// answers in one block, and a flood of noise. Every case ends the way the
// engine's queue says and leaves the line usable for the next request.

#include "uSimEngineRig.h"
#include "uSimProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <memory>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const QString cTimeout = QString::fromUtf8("数据超时 ");
const QString cMismatch = QString::fromUtf8("数据异常");

// The other end of a pseudo-terminal, played by the test: reads what the
// channel writes and answers with whatever bytes a case needs.
class TPtyPeer
{
public:
    ~TPtyPeer()
    {
        if (FMaster >= 0)
            ::close(FMaster);
    }
    bool Open()
    {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
            return false;
        const char *name = ptsname(FMaster);
        if (!name)
            return false;
        Path = QString::fromLocal8Bit(name);
        fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // Collects bytes until want have come or timeoutMs passed (event loop runs).
    QByteArray Read(int want, int timeoutMs)
    {
        QByteArray got;
        SimWaitFor(
            [&] {
                char buf[256];
                ssize_t n;
                while ((n = ::read(FMaster, buf, sizeof buf)) > 0)
                    got.append(buf, int(n));
                return got.size() >= want;
            },
            timeoutMs);
        return got;
    }
    bool Write(const QByteArray &b)
    {
        return ::write(FMaster, b.constData(), size_t(b.size())) == b.size();
    }

    QString Path;

private:
    int FMaster = -1;
};

QString Hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

} // namespace

class TstEngineFaults : public QObject
{
    Q_OBJECT

private:
    bool StartSim(TSimProcess &sim, const QStringList &args)
    {
        if (TSimProcess::Executable().isEmpty())
            return false;
        return sim.Start(args);
    }

private Q_SLOTS:
    void initTestCase();
    void unansweredRequestTimesOutAndNextIsSent();
    void droppedSwitchWriteIsPutBack();
    void badCrcIsLoggedAndTimesOut();
    void exceptionAnswersAreMismatches();
    void shortAnswersAreNeverReadPastTheirEnd();
    void answerInPiecesIsJoined();
    void answerSplitBeyondTheSilenceIsRejected();
    void twoAnswersInOneBlockAreRejected();
    void floodOfNoiseIsSurvived();
    void repeatedAnswersAreNeverShownAsData_data();
    void repeatedAnswersAreNeverShownAsData();
    void peerThatHangsUpClosesThePort();
};

void TstEngineFaults::initTestCase()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim has not been built");
}

void TstEngineFaults::unansweredRequestTimesOutAndNextIsSent()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {}), qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    // Address 9 is nobody; address 1 is the simulator.
    const TDataBind *version = rig.map.FDataDictionary(180);
    rig.engine->QueueRequest(version->MakeRequest(9, Tread));
    rig.engine->QueueRequest(version->MakeRequest(1, Tread));
    QElapsedTimer t;
    t.start();
    rig.engine->TimerSendTimer();
    const int period = rig.engine->SendPeriod(*rig.engine->PendingRequests().front());
    QCOMPARE(period, 2101);

    // Time-out at the third tick, the next request at the tick after it.
    QVERIFY(rig.WaitIdle(5 * period));
    // Three ticks of waiting before the request is given up.
    QVERIFY2(t.elapsed() >= 2 * period, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(rig.serialWarnings(), QStringList{cTimeout + QStringLiteral("09 03 00 B4 00 01 ")});
    QCOMPARE(rig.timedOut, 1);
    QCOMPARE(rig.answered, 1);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")),
             QStringLiteral("MCU Software Version:V1.2.3"));
    // An answer clears the run of time-outs.
    QCOMPARE(rig.values.TimeoutCount, 0);
}

void TstEngineFaults::droppedSwitchWriteIsPutBack()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--drop"), QStringLiteral("1")}), qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    rig.engine->ToggleOutput(3);
    QVERIFY(rig.WaitIdle(4 * 2341));
    QCOMPARE(rig.timedOut, 1);
    QCOMPARE(rig.serialWarnings(), QStringList{cTimeout + QStringLiteral("01 05 00 02 FF 00 ")});
    // The switch asked to go on stays (or is put back) off.
    QVERIFY(!rig.view.switchOn(3));
    QVERIFY(rig.view.switchEnabled(3));
    QVERIFY(sim.WaitForStderr(QStringLiteral("fault: no answer"), 2000));
    // Not carried out.
    QVERIFY(!sim.Stderr().contains(QStringLiteral("coil 2")));
}

void TstEngineFaults::badCrcIsLoggedAndTimesOut()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--bad-crc"), QStringLiteral("1"),
                            QStringLiteral("--baud"), QStringLiteral("115200")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(12);
    QVERIFY(rig.Open(sim.Path, 115200));

    QVERIFY(rig.ReadKey(180, 4 * 2026 + 1000));
    QVERIFY(sim.WaitForStderr(QStringLiteral("fault: bad CRC"), 2000));
    // The answer is logged as received but never decoded.
    const QByteArray good = AppendCrc(QByteArray::fromHex("01030201 23"));
    QByteArray bad = good;
    bad[5] = char(~quint8(bad[5]));
    bad[6] = char(~quint8(bad[6]));
    QCOMPARE(rig.ChannelMessages(QStringLiteral("Rx <-")), QStringList{Hex(bad)});
    QCOMPARE(rig.answerFrames, 0);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")), QString());
    QCOMPARE(rig.timedOut, 1);
    QCOMPARE(rig.serialWarnings(), QStringList{cTimeout + QStringLiteral("01 03 00 B4 00 01 ")});
}

void TstEngineFaults::exceptionAnswersAreMismatches()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--exception"), QStringLiteral("1")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    rig.engine->QueueRequest(rig.map.FDataDictionary(181)->MakeRequest(1, Tread));
    rig.engine->TimerSendTimer();
    QVERIFY(rig.WaitIdle(3 * 2101));
    QCOMPARE(rig.mismatched, 2);
    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.serialWarnings(), (QStringList{cMismatch, cMismatch}));
    QCOMPARE(rig.ChannelMessages(QStringLiteral("Rx <-")),
             (QStringList{Hex(AppendCrc(QByteArray::fromHex("018304"))),
                          Hex(AppendCrc(QByteArray::fromHex("018304")))}));
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")), QString());
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel6")), QString());

    // A write refused the same way changes neither the controller nor the switch.
    rig.engine->ToggleOutput(2);
    QVERIFY(rig.WaitIdle(3 * 2341));
    QCOMPARE(rig.mismatched, 3);
    QVERIFY(!rig.view.switchOn(2));
    QVERIFY(!sim.Stderr().contains(QStringLiteral("coil 1")));
}

void TstEngineFaults::shortAnswersAreNeverReadPastTheirEnd()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--short")}), qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    const QString ip = QStringLiteral("cxMultiEditorRowWanIP");
    const QString name = QStringLiteral("cxMultiEditorRowDevname");
    rig.engine->QueueRequest(rig.grid.row(ip)->bind->MakeRequest(1, Tread));       // 2 of 4 bytes
    rig.engine->QueueRequest(rig.grid.row(name)->bind->MakeRequest(1, Tread));     // 30 of 32
    rig.engine->QueueRequest(rig.map.FDataDictionary(0)->MakeRequest(1, Tread));   // 0 of 1
    rig.engine->QueueRequest(rig.map.FDataDictionary(106)->MakeRequest(1, Tread)); // 6 of 8
    rig.engine->TimerSendTimer();
    QVERIFY(rig.WaitIdle(5 * 2101));

    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.answered + rig.mismatched, 4);
    QVERIFY(rig.errors.isEmpty());
    // Nothing is made up from bytes that did not come.
    QVERIFY(rig.grid.row(ip)->isNull);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabelDateTime")), QString());
    for (int k = 1; k <= 8; ++k)
        QVERIFY(!rig.view.switchOn(k));
    // The name fits in what came; shown whole or not at all.
    const TGridRow *n = rig.grid.row(name);
    QVERIFY2(n->isNull || n->values == QStringList{QStringLiteral("IO-1")},
             qPrintable(n->values.join(QLatin1Char('|'))));
    QCOMPARE(rig.serialWarnings().size(), rig.mismatched);
}

void TstEngineFaults::answerInPiecesIsJoined()
{
    // Pieces 20 ms apart, well inside the 500 ms silence that ends a block at
    // 1200 baud, so a busy machine cannot stretch the gap past it.
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--split"), QStringLiteral("--split-gap"),
                            QStringLiteral("20")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path, 1200));

    const int queued =
        int(rig.grid.visibleBoundRows().size() + rig.map.FDataDictionaryOrder().size());
    QVERIFY(rig.ReadAll(30000));
    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.mismatched, 0);
    QCOMPARE(rig.answered, queued);
    // One block per answer: the channel joined the two writes.
    QCOMPARE(rig.ChannelMessages(QStringLiteral("Rx <-")).size(), queued);
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRowWanIP"))->values,
             QStringList{QStringLiteral("192.168.1.20")});
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-1"));
}

void TstEngineFaults::answerSplitBeyondTheSilenceIsRejected()
{
    // 150 ms between the halves: each half is a block of its own.
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--split"), QStringLiteral("--split-gap"),
                            QStringLiteral("150")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    // 37-byte answer: halves of 18 and 19 bytes, neither a frame.
    QVERIFY(rig.ReadKey(4232, 4 * 2101));
    QCOMPARE(rig.timedOut, 1);
    QCOMPARE(rig.answerFrames, 0);
    const QStringList blocks = rig.ChannelMessages(QStringLiteral("Rx <-"));
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.at(0).count(QLatin1Char(' ')) + 1, 18);
    QCOMPARE(blocks.at(1).count(QLatin1Char(' ')) + 1, 19);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QString());
}

void TstEngineFaults::twoAnswersInOneBlockAreRejected()
{
    TPtyPeer peer;
    QVERIFY(peer.Open());
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(peer.Path));

    rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    rig.engine->TimerSendTimer();
    const QByteArray request = peer.Read(8, 2000);
    QCOMPARE(Hex(request), Hex(AppendCrc(QByteArray::fromHex("010300B40001"))));

    const QByteArray answer = AppendCrc(QByteArray::fromHex("0103020123"));
    QVERIFY(peer.Write(answer + answer));
    // Well past the 62 ms silence: the block has been handed over and refused.
    QVERIFY(
        SimWaitFor([&] { return !rig.ChannelMessages(QStringLiteral("Rx <-")).isEmpty(); }, 1000));
    SimSpin(100);
    QCOMPARE(rig.ChannelMessages(QStringLiteral("Rx <-")), QStringList{Hex(answer + answer)});
    QCOMPARE(rig.answerFrames, 0);
    QCOMPARE(rig.engine->Pending(), 1);

    // Nothing of the refused block is kept: a single answer now counts.
    QVERIFY(peer.Write(answer));
    QVERIFY(rig.WaitIdle(1000));
    QCOMPARE(rig.answered, 1);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")),
             QStringLiteral("MCU Software Version:V1.2.3"));
}

void TstEngineFaults::floodOfNoiseIsSurvived()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--garbage"), QStringLiteral("flood"),
                            QStringLiteral("--seed"), QStringLiteral("7")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    rig.engine->QueueRequest(rig.map.FDataDictionary(181)->MakeRequest(1, Tread));
    rig.engine->TimerSendTimer();
    QVERIFY(rig.WaitIdle(5 * 2101 + 5000));
    QVERIFY(sim.Stderr().contains(QStringLiteral("garbage: 1048576 random bytes")));

    // The noise took the first answer's place; the second request was answered.
    QCOMPARE(rig.timedOut, 1);
    QCOMPARE(rig.answered, 1);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")), QString());
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel6")),
             QStringLiteral("MCU Hardware Version:V1.2"));
    // The noise is one block, dropped as such: its log line shows the first
    // 1 KB and says how long it was; the answer after it is a block of its own.
    const QStringList rx = rig.ChannelMessages(QStringLiteral("Rx <-"));
    QCOMPARE(rx.size(), 2);
    QVERIFY2(rx.first().endsWith(QStringLiteral("(1048576 bytes, dropped)")),
             qPrintable(rx.first().right(80)));
    QVERIFY(rx.first().size() < 3 * TCommCtrl::cLogBlockBytes + 64);
    QCOMPARE(rx.last().count(QLatin1Char(' ')) + 1, 7);
}

// A slave that sends every answer twice (the copy MS ms after the first;
// it answers the next request only after the copy). Types 13's I/O pass reads
// the temperatures (80) and then the voltages (88) with requests of the same
// shape: a copy of the temperatures' answer must never show as voltages, nor
// the other way round. Values not shown at all are fine.
void TstEngineFaults::repeatedAnswersAreNeverShownAsData_data()
{
    QTest::addColumn<int>("repeatMs");
    QTest::newRow("1 ms") << 1;
    QTest::newRow("10 ms") << 10;
    QTest::newRow("30 ms") << 30;
}

void TstEngineFaults::repeatedAnswersAreNeverShownAsData()
{
    QFETCH(int, repeatMs);
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--type"), QStringLiteral("13"),
                            QStringLiteral("--repeat"), QString::number(repeatMs)}),
             qPrintable(sim.Error));
    TSimEngineRig rig(13);
    QVERIFY(rig.Open(sim.Path));
    rig.engine->RefreshStep(); // the I/O pass: DI, DO, temperatures, voltages, clock
    QCOMPARE(rig.engine->Pending(), 5);
    QVERIFY(rig.WaitIdle(5 * 3 * 2200 + 10000));
    QVERIFY(sim.Stderr().contains(QStringLiteral("answer repeated")));

    // Raw values the simulator's inputs take: 20..30 degrees as
    // (t + 100) * 100, and 3..7 V / 2.8..3.8 V in mV.
    auto inRange = [&](const char *gauge, int lo, int hi) {
        const int raw = rig.view.gaugeRaw(QLatin1String(gauge));
        if (raw == -1 || (raw >= lo && raw <= hi))
            return true;
        qWarning("%s shows %d, outside %d..%d", gauge, raw, lo, hi);
        return false;
    };
    QVERIFY(inRange("AbThermometer4", 11900, 13100));
    QVERIFY(inRange("AbThermometer3", 11900, 13100));
    QVERIFY(inRange("Ab120Meter1", 2900, 7100));
    QVERIFY(inRange("Ab120Meter4", 2700, 3900));
    // The clock's answer (4 registers) never takes another's place either.
    const QString clock = rig.view.label(QStringLiteral("cxLabelDateTime"));
    static const QRegularExpression date(QStringLiteral(
        "^20\\d\\d-(0[1-9]|1[0-2])-(0[1-9]|[12]\\d|3[01]) ([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d \\d$"));
    QVERIFY2(clock.isEmpty() || date.match(clock).hasMatch(), qPrintable(clock));
    QCOMPARE(rig.answered + rig.mismatched + rig.timedOut + rig.dropped, 5);
}

// The other end of the line goes away: the port is closed with one log
// line, the queue is emptied and auto refresh stops; nothing keeps polling.
void TstEngineFaults::peerThatHangsUpClosesThePort()
{
    auto peer = std::make_unique<TPtyPeer>();
    QVERIFY(peer->Open());
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(peer->Path));
    rig.engine->SetAutoRefresh(true);
    rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    rig.engine->QueueRequest(rig.map.FDataDictionary(181)->MakeRequest(1, Tread));
    rig.engine->TimerSendTimer();
    QCOMPARE(peer->Read(8, 2000).size(), 8);

    peer.reset(); // hang up
    QVERIFY(SimWaitFor([&] { return !rig.comm->IsOpen(); }, 5000));
    QVERIFY(rig.engine->IsIdle());
    QCOMPARE(rig.lost, 2);
    QVERIFY(!rig.engine->isRefreshRunning());
    QVERIFY(!rig.view.autoRefreshOn());
    SimSpin(300);
    QStringList lost;
    for (const QString &w : rig.serialWarnings())
        if (w.contains(QStringLiteral("lost")))
            lost << w;
    QCOMPARE(lost.size(), 1);
    QVERIFY2(lost.first().startsWith(QStringLiteral("Serial port ") + rig.comm->PortName()),
             qPrintable(lost.first()));
}

QTEST_GUILESS_MAIN(TstEngineFaults)
#include "tst_engine_faults.moc"
