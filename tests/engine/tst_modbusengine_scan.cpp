// The serial address scan: 253 requests without waiting, answers into the
// device list, the end of the scan and stopping it.
#include "uEngineTestKit.h"

#include <algorithm>

class TstModbusEngineScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startQueuesAllAddresses();
    void portClosed();
    void ticksSendWithoutWaiting();
    void realTimerPacing();
    void answersFillList_data();
    void answersFillList();
    void address253EndsScan();
    void stop();
    void laterReadEndsScanState();
    void commandDuringScanLeavesItRunning();
};

void TstModbusEngineScan::startQueuesAllAddresses()
{
    TEngineRig rig;
    rig.view.appendSerialDevice(4, "old");
    rig.SendDictRead(180); // a waiting request is thrown away
    QCOMPARE(rig.serial.frames.size(), 1);
    rig.engine->StartScan();
    QCOMPARE(rig.values.Line.CommState(), quint8(0));
    QCOMPARE(rig.values.Device.DevId(), 0);
    QCOMPARE(rig.queued(), 253);
    QVERIFY(rig.view.serialDevices().isEmpty());
    QCOMPARE(rig.view.label("cxLabel7"), QStringLiteral("0"));
    QVERIFY(rig.view.uartLookupShown());
    QVERIFY(rig.view.uartSearchRunning());
    QCOMPARE(rig.serial.frames.size(), 1); // nothing sent before the next tick
    int a = 1;
    for (const TDataBind *r : rig.engine->PendingRequests()) {
        QByteArray expected = Hex("00 03 10 88 00 10");
        expected[0] = char(a);
        QCOMPARE(r->ToSendBuf, expected);
        QCOMPARE(r->DevId, quint8(a));
        ++a;
    }
}

void TstModbusEngineScan::portClosed()
{
    TEngineRig rig;
    rig.serial.open = false;
    rig.view.setLabel("cxLabel7", "3");
    rig.engine->StartScan();
    QCOMPARE(rig.serialWarnings(), QStringList{"串口未打开"});
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QCOMPARE(rig.values.Device.DevId(), 1);
    QCOMPARE(rig.queued(), 0);
    QCOMPARE(rig.view.label("cxLabel7"), QStringLiteral("0"));
    QVERIFY(!rig.view.uartSearchRunning());
}

void TstModbusEngineScan::ticksSendWithoutWaiting()
{
    TEngineRig rig;
    rig.values.UseUart = 0; // scan requests go to the serial port regardless
    rig.engine->StartScan();
    QList<TRequestEnd> ends;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *, TRequestEnd how) { ends << how; });
    for (int i = 0; i < 252; ++i)
        rig.engine->TimerSendTimer();
    QVERIFY(rig.view.uartSearchRunning());
    rig.engine->TimerSendTimer();
    QVERIFY(!rig.view.uartSearchRunning()); // back to "搜索" after address 253
    QCOMPARE(rig.serial.frames.size(), 253);
    QVERIFY(rig.tcp.frames.isEmpty());
    QCOMPARE(rig.serial.frames.first(), Hex("01 03 10 88 00 10 C0 EC"));
    QCOMPARE(rig.serial.frames.last(), AppendCrc(Hex("FD 03 10 88 00 10")));
    QCOMPARE(ends.size(), 253);
    QVERIFY(std::all_of(ends.begin(), ends.end(), [](TRequestEnd e) { return e == reScanSent; }));
    QVERIFY(rig.serialWarnings().isEmpty());
    // The last address still has its period to answer in.
    QCOMPARE(rig.values.Line.CommState(), quint8(0));
    // Then the scan is over even though 253 never answered: refresh and
    // reads may use the line again.
    rig.engine->TimerSendTimer();
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
}

void TstModbusEngineScan::realTimerPacing()
{
    // 100 ms per request at 9600 baud.
    TEngineRig rig;
    rig.engine->setBaudRate(9600);
    rig.engine->StartScan();
    rig.engine->setSendTimerRunning(true);
    QTRY_COMPARE(rig.serial.frames.size(), 2);
    QCOMPARE(rig.engine->sendInterval(), 100);
    rig.engine->StopScan();
}

void TstModbusEngineScan::answersFillList_data()
{
    QTest::addColumn<QList<int>>("from");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("one") << QList<int>{7} << QStringList{"7 IO-7"};
    QTest::newRow("twice in a row listed once") << QList<int>{7, 7} << QStringList{"7 IO-7"};
    QTest::newRow("two") << QList<int>{7, 9} << QStringList{"7 IO-7", "9 IO-9"};
    QTest::newRow("again after another")
        << QList<int>{7, 9, 7} << QStringList{"7 IO-7", "9 IO-9", "7 IO-7"};
}

void TstModbusEngineScan::answersFillList()
{
    QFETCH(QList<int>, from);
    QFETCH(QStringList, rows);
    TEngineRig rig;
    rig.engine->StartScan();
    for (int a : from) {
        const QByteArray name = ("IO-" + QByteArray::number(a)).leftJustified(32, '\0');
        rig.engine->ReceiveDataAndShow(ReadAnswer(quint8(a), 3, name));
    }
    QStringList shown;
    for (const TSerialDevice &d : rig.view.serialDevices())
        shown << QString("%1 %2").arg(d.DevID).arg(d.DevName);
    QCOMPARE(shown, rows);
    QCOMPARE(rig.view.label("cxLabel7"), QString::number(rows.size()));
    QCOMPARE(rig.queued(), 253); // the queue is not touched
}

void TstModbusEngineScan::address253EndsScan()
{
    TEngineRig rig;
    rig.engine->StartScan();
    // Other shapes are ignored in scan state.
    rig.engine->ReceiveDataAndShow(ReadAnswer(5, 3, QByteArray(30, 'a')));
    rig.engine->ReceiveDataAndShow(Rx("05 83 02"));
    QVERIFY(rig.view.serialDevices().isEmpty());
    // Long names are cut to 20 characters; invalid UTF-8 gives an empty name.
    rig.engine->ReceiveDataAndShow(ReadAnswer(6, 3, QByteArray(32, 'n')));
    rig.engine->ReceiveDataAndShow(
        ReadAnswer(253, 3, QByteArray("\xff\xfe").leftJustified(32, '\0')));
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QCOMPARE(rig.view.serialDevices().size(), 2);
    QCOMPARE(rig.view.serialDevices().first().DevName, QString(20, 'n'));
    QCOMPARE(rig.view.serialDevices().last().DevID, 253);
    QVERIFY(rig.view.serialDevices().last().DevName.isEmpty());
}

void TstModbusEngineScan::stop()
{
    TEngineRig rig;
    rig.engine->StartScan();
    rig.engine->TimerSendTimer();
    int dropped = 0;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *, TRequestEnd how) { dropped += how == reDropped; });
    rig.engine->StopScan();
    QCOMPARE(dropped, 252);
    QCOMPARE(rig.queued(), 0);
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QVERIFY(!rig.view.uartSearchRunning());
}

void TstModbusEngineScan::laterReadEndsScanState()
{
    TEngineRig rig;
    rig.engine->StartScan();
    for (int i = 0; i < 253; ++i)
        rig.engine->TimerSendTimer();
    rig.engine->ReceiveDataAndShow(ReadAnswer(9, 3, QByteArray("IO-9").leftJustified(32, '\0')));
    QCOMPARE(rig.view.serialDevices().size(), 1);
    rig.values.Device.SetDevId(9);
    rig.engine->UartQueryData();
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QCOMPARE(rig.serial.bodies().last(), QStringLiteral("09 03 10 43 00 01"));
}

void TstModbusEngineScan::commandDuringScanLeavesItRunning()
{
    // A command pressed while the scan runs, refused or not, must not turn
    // the remaining addresses into requests that each wait out a time-out.
    TEngineRig rig;
    rig.engine->StartScan();
    rig.engine->RunCommand(dcRestart); // no address chosen yet: refused
    QCOMPARE(rig.serialWarnings(), QStringList{"Please select device ID first."});
    QCOMPARE(rig.values.Line.CommState(), csScan);
    rig.values.Device.SetDevId(7); // a controller listed meanwhile is chosen
    rig.engine->RunCommand(dcRestart);
    QCOMPARE(rig.values.Line.CommState(), csScan);
    QCOMPARE(rig.queued(), 253); // the command waits behind the scan

    const int before = int(rig.serial.frames.size());
    for (int i = 0; i < 10; ++i)
        rig.engine->TimerSendTimer();
    QCOMPARE(int(rig.serial.frames.size()), before + 10); // one address a tick
    QCOMPARE(rig.serialWarnings(), QStringList{"Please select device ID first."});
}

QTEST_GUILESS_MAIN(TstModbusEngineScan)
#include "tst_modbusengine_scan.moc"
