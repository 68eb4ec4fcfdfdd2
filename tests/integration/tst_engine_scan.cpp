// The serial address scan over a real line: 253 requests, one per tick,
// against a simulated controller at address 7.

#include "uSimEngineRig.h"
#include "uSimProcess.h"

#include <QElapsedTimer>
#include <QtTest>

class TstEngineScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanFindsControllerAndEndsAt253();
};

void TstEngineScan::scanFindsControllerAndEndsAt253()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim has not been built");
    TSimProcess sim;
    QVERIFY2(
        sim.Start({QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--verbose")}),
        qPrintable(sim.Error));
    TSimEngineRig rig(11, 0);
    QVERIFY(rig.Open(sim.Path));

    QElapsedTimer t;
    t.start();
    rig.engine->StartScan();
    QCOMPARE(rig.values.Line.CommState(), quint8(0));
    QCOMPARE(rig.engine->Pending(), 253);
    QVERIFY(rig.view.uartSearchRunning());

    // 253 ticks of 100 ms at 9600 baud.
    QVERIFY(SimWaitFor([&] { return !rig.view.uartSearchRunning(); }, 60000));
    QVERIFY2(t.elapsed() >= 252 * 100 - 500, qPrintable(QString::number(t.elapsed())));
    QVERIFY(rig.engine->IsIdle());
    QCOMPARE(rig.scanSent, 253);
    QCOMPARE(rig.timedOut, 0);
    SimSpin(300); // an answer to the last request would come now

    const QList<TSerialDevice> &found = rig.view.serialDevices();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().DevID, 7);
    QCOMPARE(found.first().DevName, QStringLiteral("IO-7"));
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel7")), QStringLiteral("1"));
    QCOMPARE(rig.values.Device.DevId(), 0);
    // Nobody at 253 answered: the scan ended one period after its last request.
    QCOMPARE(rig.values.Line.CommState(), quint8(1));

    // Every address was asked once, in order, ending with 253.
    const QStringList sent = rig.ChannelMessages(QStringLiteral("Tx ->"));
    QCOMPARE(sent.size(), 253);
    QCOMPARE(sent.first(), QStringLiteral("01 03 10 88 00 10 C0 EC"));
    QVERIFY2(sent.last().startsWith(QLatin1String("FD 03 10 88 00 10 ")), qPrintable(sent.last()));
    // The simulator saw them all; only its own address was answered.
    const QStringList rx = sim.StderrLines().filter(QRegularExpression(QStringLiteral("^rx ")));
    const QStringList tx = sim.StderrLines().filter(QRegularExpression(QStringLiteral("^tx ")));
    QCOMPARE(rx.size(), 253);
    QCOMPARE(tx.size(), 1);
    QVERIFY(tx.first().startsWith(QLatin1String("tx 07 03 20 49 4F 2D 37 00")));

    // Choosing the found controller and reading works at once.
    rig.values.Device.SetDevId(found.first().DevID);
    QVERIFY(rig.ReadAll(30000));
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-7"));
}

QTEST_GUILESS_MAIN(TstEngineScan)
#include "tst_engine_scan.moc"
