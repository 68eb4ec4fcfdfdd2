// A profile run against a scripted controller: which requests go out, and
// how each row is reported when the controller answers, refuses, keeps its
// old value or falls silent.

#include "uEngineTestKit.h"
#include "uProfileRun.h"
#include "uRowEncoder.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QtTest>

namespace {

// Holding registers behind function codes 03 and 10.
struct TScriptedSlave
{
    QMap<quint16, quint16> regs;
    QSet<quint16> keepsOldValue; // writes there are confirmed but not stored
    QSet<quint16> refuses;       // writes there get exception 02
    QSet<int> silentFrames;      // frames (by number from 0) that get no answer
    bool silent = false;

    QByteArray Answer(const QByteArray &frame, int number)
    {
        if (silent || silentFrames.contains(number))
            return {};
        const QByteArray b = frame.left(frame.size() - 2);
        const quint8 fc = quint8(b[1]);
        const quint16 start = quint16(quint8(b[2]) << 8 | quint8(b[3]));
        const int count = quint8(b[4]) << 8 | quint8(b[5]);
        QByteArray out = b.left(2);
        if (fc == 0x03) {
            out.append(char(2 * count));
            for (int i = 0; i < count; ++i) {
                const quint16 v = regs.value(quint16(start + i));
                out.append(char(v >> 8)).append(char(v & 0xFF));
            }
            return out;
        }
        if (fc == 0x10) {
            if (refuses.contains(start))
                return QByteArray(1, b[0]) + char(0x90) + char(0x02);
            if (!keepsOldValue.contains(start)) {
                for (int i = 0; i < count; ++i)
                    regs[quint16(start + i)] =
                        quint16(quint8(b[7 + 2 * i]) << 8 | quint8(b[8 + 2 * i]));
            }
            return b.left(6);
        }
        return QByteArray(1, b[0]) + char(fc | 0x80) + char(0x01);
    }
};

struct TRun
{
    TEngineRig rig;
    TScriptedSlave slave;
    TProfileRun run;
    int handled = 0;

    explicit TRun(int type) : rig(type), run(*rig.engine, rig.grid, rig.values) {}

    // Puts a row's values into the controller's registers, encoded as a
    // write of the grid would.
    void Put(const QString &row, const QStringList &values)
    {
        const TDataBind *t = rig.grid.row(row)->bind;
        QByteArray data(2 * t->Len, '\0');
        QCOMPARE(EncodeRowValues(*t, values, data), erOk);
        for (int i = 0; i < t->Len; ++i)
            slave.regs[quint16(t->StartAddr + i)] =
                quint16(quint8(data[2 * i]) << 8 | quint8(data[2 * i + 1]));
    }

    // Answers every frame as it goes out; a silent frame is left to time out
    // by the engine's ticks.
    void Go(TProfileAction action, const TProfile &profile, bool secrets = false)
    {
        run.Start(action, profile, secrets, QStringLiteral("address 1"));
        for (int guard = 0; run.IsRunning() && guard < 100000; ++guard) {
            QCoreApplication::processEvents();
            if (rig.serial.frames.size() > handled) {
                const QByteArray f = rig.serial.frames.at(handled);
                const QByteArray a = slave.Answer(f, handled++);
                if (!a.isEmpty())
                    rig.engine->ReceiveDataAndShow(Rx(a));
            } else if (!rig.engine->IsIdle()) {
                rig.engine->TimerSendTimer();
            }
        }
        QVERIFY(!run.IsRunning());
    }

    const TProfileRowResult *Row(const QString &name) const
    {
        for (const TProfileRowResult &r : run.Result().rows) {
            if (r.name == name)
                return &r;
        }
        return nullptr;
    }
    // Start addresses of the frames with function code fc, in order.
    QList<int> Starts(quint8 fc) const
    {
        QList<int> out;
        for (const QByteArray &f : rig.serial.frames) {
            if (quint8(f[1]) == fc)
                out << (quint8(f[2]) << 8 | quint8(f[3]));
        }
        return out;
    }
};

TProfile Profile(int type, const QList<TProfileRow> &rows)
{
    TProfile p;
    p.type = type;
    p.rows = rows;
    return p;
}

const QString kName = QStringLiteral("cxMultiEditorRowDevname");  // 4232, 16
const QString kWanIp = QStringLiteral("cxMultiEditorRowWanIP");   // 4171, 2
const QString kRs485 = QStringLiteral("cxMultiEditorRow485Param"); // 174, 2
const QString kPort = QStringLiteral("cxMultiEditorRowtcpcPort");  // 4213, 1
const QString kOutStick = QStringLiteral("cxMultiEditorRowOutStick"); // 182, 1

// Controller holds: name IO-1, WAN-IP 192.168.1.20, RS485 9600 EVEN 8 1,
// port 502. The profile wants: name IO-1, WAN-IP 10.0.0.5, RS485 19200 NONE 8 1,
// port 502.
void Prepare(TRun &t)
{
    t.Put(kName, {"IO-1"});
    t.Put(kWanIp, {"192.168.1.20"});
    t.Put(kRs485, {"9600", "EVEN", "8", "1"});
    t.Put(kPort, {"502"});
}

TProfile Wanted()
{
    return Profile(11, {{kName, {"IO-1"}},
                        {kWanIp, {"10.0.0.5"}},
                        {kRs485, {"19200", "NONE", "8", "1"}},
                        {kPort, {"0502"}}});
}

} // namespace

class TstProfileRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void diffListsDifferingRows();
    void dryRunWritesNothing();
    void applyWritesOnlyDifferencesAndReadsBack();
    void manyWritesGoOutOneAfterAnother();
    void rowsThatDidNotTake();
    void silentMidway();
    void unreachableDeviceGivesUpAtOnce();
    void saveReadsProfileRowsOnly();
};

void TstProfileRun::diffListsDifferingRows()
{
    TRun t(11);
    Prepare(t);
    t.Go(paDiff, Wanted());
    const TProfileDeviceResult &r = t.run.Result();
    QVERIFY(r.reached);
    QCOMPARE(t.Row(kName)->state, rsUnchanged);
    QCOMPARE(t.Row(kPort)->state, rsUnchanged); // 0502 and 502 are the same register value
    QCOMPARE(t.Row(kWanIp)->state, rsDiffers);
    QCOMPARE(t.Row(kWanIp)->device, QStringList{"192.168.1.20"});
    QCOMPARE(t.Row(kWanIp)->profile, QStringList{"10.0.0.5"});
    QCOMPARE(t.Row(kRs485)->state, rsDiffers);
    QVERIFY(!r.Ok(paDiff));
    QCOMPARE(t.Starts(0x10), QList<int>{});
    QCOMPARE(t.Starts(0x03), (QList<int>{4232, 4171, 174, 4213}));

    // The same profile against a controller that already holds it.
    TRun same(11);
    Prepare(same);
    same.Put(kWanIp, {"10.0.0.5"});
    same.Put(kRs485, {"19200", "NONE", "8", "1"});
    same.Go(paDiff, Wanted());
    QVERIFY(same.run.Result().Ok(paDiff));
    QCOMPARE(same.run.Result().Count(rsUnchanged), 4);
}

void TstProfileRun::dryRunWritesNothing()
{
    TRun t(11);
    Prepare(t);
    const auto before = t.slave.regs;
    t.Go(paDryRun, Wanted());
    QCOMPARE(t.Starts(0x10), QList<int>{});
    QCOMPARE(t.slave.regs, before);
    QCOMPARE(t.Row(kWanIp)->state, rsWouldWrite);
    QCOMPARE(t.Row(kRs485)->state, rsWouldWrite);
    QCOMPARE(t.run.Result().Count(rsWouldWrite), 2);
    QVERIFY(!t.run.Result().Ok(paDryRun));
}

void TstProfileRun::applyWritesOnlyDifferencesAndReadsBack()
{
    TRun t(11);
    Prepare(t);
    t.Go(paApply, Wanted());
    QCOMPARE(t.Starts(0x10), (QList<int>{4171, 174}));
    // Read all four, then read back the two written.
    QCOMPARE(t.Starts(0x03), (QList<int>{4232, 4171, 174, 4213, 4171, 174}));
    QCOMPARE(t.slave.regs.value(4171), quint16(0x0A00));
    QCOMPARE(t.slave.regs.value(4172), quint16(0x0005));
    QCOMPARE(t.slave.regs.value(174), quint16(0x004B)); // 19200 = 0x004B00, NONE, 8, 1
    QCOMPARE(t.slave.regs.value(175), quint16(0x0003));
    QCOMPARE(t.Row(kWanIp)->state, rsApplied);
    QCOMPARE(t.Row(kRs485)->state, rsApplied);
    QCOMPARE(t.Row(kName)->state, rsUnchanged);
    QVERIFY(t.run.Result().Ok(paApply));
    // The grid shows what the controller now holds.
    QCOMPARE(t.rig.rowValues(kWanIp), QStringList{"10.0.0.5"});
    QCOMPARE(t.rig.serialWarnings(), QStringList());
}

void TstProfileRun::manyWritesGoOutOneAfterAnother()
{
    // Each grid edit calls the send timer; queued all at once, the calls
    // would time out the write on the line before its answer came.
    TRun t(11);
    Prepare(t);
    const TProfile p = Profile(11, {{kName, {"Pump-7"}},
                                    {kWanIp, {"10.0.0.5"}},
                                    {kRs485, {"19200", "NONE", "8", "1"}},
                                    {kPort, {"503"}},
                                    {kOutStick, {"3"}},
                                    {QStringLiteral("cxMultiEditorRowWanLan"), {"2"}}});
    t.Go(paApply, p);
    QCOMPARE(t.run.Result().Count(rsApplied), 6);
    QCOMPARE(t.rig.serialWarnings(), QStringList());
    QCOMPARE(t.Starts(0x10).size(), 6);
}

void TstProfileRun::rowsThatDidNotTake()
{
    TRun t(11);
    Prepare(t);
    t.slave.keepsOldValue.insert(4171); // confirms, keeps the old address
    t.slave.refuses.insert(174);        // exception answer
    t.Go(paApply, Wanted());
    const TProfileRowResult *ip = t.Row(kWanIp);
    QCOMPARE(ip->state, rsFailed);
    QVERIFY2(ip->reason.contains(QStringLiteral("did not take")), qPrintable(ip->reason));
    QCOMPARE(ip->device, QStringList{"192.168.1.20"});
    const TProfileRowResult *rs = t.Row(kRs485);
    QCOMPARE(rs->state, rsFailed);
    QVERIFY2(rs->reason.contains(QStringLiteral("exception")), qPrintable(rs->reason));
    QVERIFY(!t.run.Result().Ok(paApply));
    // Both were read back all the same.
    QCOMPARE(t.Starts(0x03).mid(4), (QList<int>{4171, 174}));
}

void TstProfileRun::silentMidway()
{
    TRun t(11);
    Prepare(t);
    t.Put(kPort, {"503"});
    // Frames: 4 reads (0..3), writes 4171 (4), 174 (5), 4213 (6), read-backs
    // 4171 (7), 174 (8), 4213 (9). The write of 174 and the read-back of 4213
    // get no answer; the read-back of 174 shows the write never arrived.
    t.slave.silentFrames = {5, 9};
    t.Go(paApply, Wanted());
    QCOMPARE(t.Row(kWanIp)->state, rsApplied);
    const TProfileRowResult *rs = t.Row(kRs485);
    QCOMPARE(rs->state, rsFailed);
    QVERIFY2(rs->reason.contains(QStringLiteral("did not take: write no answer")),
             qPrintable(rs->reason));
    const TProfileRowResult *port = t.Row(kPort);
    QCOMPARE(port->state, rsFailed);
    QVERIFY2(port->reason.contains(QStringLiteral("written; read-back: no answer")),
             qPrintable(port->reason));
    QCOMPARE(t.run.Result().Count(rsApplied), 1);
    QCOMPARE(t.run.Result().Count(rsFailed), 2);
}

void TstProfileRun::unreachableDeviceGivesUpAtOnce()
{
    TRun t(11);
    t.slave.silent = true;
    t.Go(paApply, Wanted());
    const TProfileDeviceResult &r = t.run.Result();
    QVERIFY(!r.reached);
    QCOMPARE(r.error, QStringLiteral("no answer"));
    QCOMPARE(t.rig.serial.frames.size(), 1);
    QCOMPARE(r.Count(rsFailed), 4);
    QVERIFY(t.rig.engine->IsIdle());
}

void TstProfileRun::saveReadsProfileRowsOnly()
{
    TRun t(11);
    Prepare(t);
    t.Put(kOutStick, {"2"});
    t.Go(paSave, TProfile());
    const TProfileDeviceResult &r = t.run.Result();
    QVERIFY(r.Ok(paSave));
    QCOMPARE(r.read.type, 11);
    QCOMPARE(r.read.row(kWanIp)->values, QStringList{"192.168.1.20"});
    QCOMPARE(r.read.row(kOutStick)->values, QStringList{"2"});
    QVERIFY(!r.read.row(QStringLiteral("cxMultiEditorRowwifipwd")));
    QVERIFY(!r.read.row(QStringLiteral("cxMultiEditorRowmodbusaddr")));
    const QList<int> read = t.Starts(0x03);
    QVERIFY(!read.contains(4146)); // AP PWD
    QVERIFY(!read.contains(177));  // slave address
    QCOMPARE(read.size(), r.read.rows.size());

    TRun s(11);
    s.Go(paSave, TProfile(), true);
    QVERIFY(s.run.Result().read.row(QStringLiteral("cxMultiEditorRowwifipwd")));
    QVERIFY(s.run.Result().read.secrets);
}

QTEST_GUILESS_MAIN(TstProfileRun)
#include "tst_profilerun.moc"
