// Auto refresh and output switching.
#include "uEngineTestKit.h"

// Checks the periodic poll and the output switches of the engine against a fake device view and
// fake links. RefreshStep only queues reads, and only when the line is in state 1, the link is
// open, a device is chosen and the queue is empty; the send tick then puts them on the wire.
// ToggleOutput instead queues a coil write, ticks at once and shows the new position before the
// device has confirmed it. Most tests call the steps directly, and one lets the real timers run.
class TstModbusEngineRefresh : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void toggleRunsAndStopsTimer();
    void refreshStepQueues_data();
    void refreshStepQueues();
    void refreshStepLeavesScanAndUpgrade_data();
    void refreshStepLeavesScanAndUpgrade();
    void refreshStepPortClosed();
    void refreshStepNoDevice();
    void refreshStepWaitsForEmptyQueue();
    void refreshStepTcpReconnectsOnly();
    void refreshTimerTicks();
    void choosingAnotherDeviceRereadsHeader_data();
    void choosingAnotherDeviceRereadsHeader();
    void switchPressBodies_data();
    void switchPressBodies();
    void switchPressRefused();
    void switchRollBackOnTimeout_data();
    void switchRollBackOnTimeout();
    void readTimeoutLeavesSwitches();
    void stopAutoRefresh();
};

// The engine's timer and the switch in the view have to move together in both directions.
void TstModbusEngineRefresh::toggleRunsAndStopsTimer()
{
    TEngineRig rig;
    rig.engine->SetAutoRefresh(true);
    QVERIFY(rig.engine->isRefreshRunning());
    QCOMPARE(rig.engine->refreshInterval(), 1000);
    QVERIFY(rig.view.autoRefreshOn());
    rig.engine->SetAutoRefresh(false);
    QVERIFY(!rig.engine->isRefreshRunning());
    QVERIFY(!rig.view.autoRefreshOn());
}

// Start addresses polled for each device type, in queue order. Types 13 and 14 share 80 but then
// differ: 88 with the voltage flag, 96 with the current flag. Type 15 polls neither 32 nor 236.
void TstModbusEngineRefresh::refreshStepQueues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QList<int>>("keys");
    QTest::newRow("11") << 11 << true << false << QList<int>{32, 0, 236, 106};
    QTest::newRow("12") << 12 << true << false << QList<int>{32, 0, 236, 106};
    QTest::newRow("13 voltage") << 13 << true << false << QList<int>{32, 0, 80, 88, 106};
    QTest::newRow("14 current") << 14 << false << true << QList<int>{32, 0, 80, 96, 106};
    QTest::newRow("15") << 15 << true << false << QList<int>{0, 106};
}

void TstModbusEngineRefresh::refreshStepQueues()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(QList<int>, keys);
    TEngineRig rig(type, voltage, current);
    rig.engine->RefreshStep();
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QList<int> queued;
    for (const TDataBind *r : rig.engine->PendingRequests()) {
        queued << r->StartAddr;
        // The flag marks these reads as coming from the poll rather than from a user's action.
        QVERIFY(r->IsRefresh);
        QCOMPARE(r->Opera, Tread);
    }
    QCOMPARE(queued, keys);
    QVERIFY(rig.serial.frames.isEmpty()); // the send timer's next tick sends
    rig.engine->TimerSendTimer();
    QCOMPARE(rig.serial.frames.size(), 1);
}

void TstModbusEngineRefresh::refreshStepLeavesScanAndUpgrade_data()
{
    QTest::addColumn<int>("commState");
    QTest::newRow("scan") << 0;
    QTest::newRow("upgrade waits for the boot loader") << 2;
    QTest::newRow("upgrade sending") << 3;
    QTest::newRow("upgrade asked to repower") << 4;
}

// In every state other than 1 the step does nothing and stays silent. If it changed the state
// here, it would break off a running scan or upgrade.
void TstModbusEngineRefresh::refreshStepLeavesScanAndUpgrade()
{
    QFETCH(int, commState);
    TEngineRig rig(11);
    rig.values.Line.SetCommState(TCommState(commState));
    rig.engine->RefreshStep();
    QCOMPARE(rig.values.Line.CommState(), quint8(commState));
    QCOMPARE(rig.queued(), 0);
    QVERIFY(rig.serialWarnings().isEmpty());
}

// A closed port ends the refresh altogether, switch included. Otherwise the same warning would
// come back with every step, once a second at the default interval.
void TstModbusEngineRefresh::refreshStepPortClosed()
{
    TEngineRig rig;
    rig.serial.open = false;
    rig.engine->SetAutoRefresh(true);
    rig.engine->RefreshStep();
    QCOMPARE(rig.serialWarnings(), QStringList{"串口未打开"});
    QVERIFY(!rig.engine->isRefreshRunning());
    QVERIFY(!rig.view.autoRefreshOn());
    QCOMPARE(rig.queued(), 0);
}

void TstModbusEngineRefresh::refreshStepNoDevice()
{
    TEngineRig rig;
    rig.values.Device.SetDevId(0);
    rig.engine->SetAutoRefresh(true);
    rig.engine->RefreshStep();
    // This text is not the one ReadAll uses for the same case, which has one more character, so
    // the two cannot share a string without changing a test.
    QCOMPARE(rig.serialWarnings(), QStringList{"请选择设备ID"});
    QVERIFY(!rig.engine->isRefreshRunning());
    QVERIFY(!rig.view.autoRefreshOn());
}

// A step adds nothing while requests are pending. Without this rule a slow line would let the
// queue grow with each step, as polls arrive faster than they are answered.
void TstModbusEngineRefresh::refreshStepWaitsForEmptyQueue()
{
    TEngineRig rig(11);
    rig.engine->UartQueryData();
    QCOMPARE(rig.queued(), 44);
    rig.engine->RefreshStep();
    rig.engine->RefreshStep();
    QCOMPARE(rig.queued(), 44);
}

// With the TCP link down, a step only asks for a connection to the device's stored address.
// Polling waits for the next step, and the refresh keeps running meanwhile.
void TstModbusEngineRefresh::refreshStepTcpReconnectsOnly()
{
    TEngineRig rig(11);
    rig.values.UseUart = 0;
    rig.values.Device.SetDevIp("10.0.0.5");
    rig.tcp.open = false;
    QStringList opened;
    // Left empty on purpose: the reconnect uses DevIp and needs neither the address chosen in the
    // window nor a lookup.
    TModbusEngine::TNetHooks hooks;
    QObject::connect(rig.engine, &TModbusEngine::tcpConnectWanted, [&](const QString &h) {
        opened << h;
        rig.tcp.open = true;
    });
    rig.engine->setNetHooks(hooks);
    rig.engine->SetAutoRefresh(true);
    rig.engine->RefreshStep();
    QCOMPARE(opened, QStringList{"10.0.0.5"});
    QCOMPARE(rig.queued(), 0);
    QVERIFY(rig.engine->isRefreshRunning());
    rig.engine->RefreshStep(); // connected now: polls
    // Four polls for type 11 (32, 0, 236, 106) and three header reads (4232, 180, 181). The header
    // is due because setting DevIp above counts as choosing another controller.
    QCOMPARE(rig.queued(), 4 + 3); // with the header of the controller just chosen
}

void TstModbusEngineRefresh::refreshTimerTicks()
{
    // The real timer: one step queues, the send timer sends.
    TEngineRig rig(15);
    rig.engine->setRefreshInterval(20);
    rig.engine->setSendInterval(10);
    rig.engine->setSendTimerRunning(true);
    rig.engine->SetAutoRefresh(true);
    // QTRY_VERIFY runs the event loop while it waits, which is what lets both timers fire.
    QTRY_VERIFY(!rig.serial.frames.isEmpty());
    // Type 15 polls address 0 first: function 01, start 0, and 00 10 for 16 coils.
    QCOMPARE(rig.serial.bodies().first(), QStringLiteral("01 01 00 00 00 10"));
}

void TstModbusEngineRefresh::choosingAnotherDeviceRereadsHeader_data()
{
    QTest::addColumn<int>("devId");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("reread");
    QTest::newRow("the same again") << 1 << QString() << false;
    QTest::newRow("another address") << 9 << QString() << true;
    QTest::newRow("another controller, same address") << 1 << QStringLiteral("10.0.0.9") << true;
}

// A controller is known by its id and its address together, so a change of either one empties the
// header at once and makes the next step read it again. Choosing the same one keeps the shown
// values and queues no header reads.
void TstModbusEngineRefresh::choosingAnotherDeviceRereadsHeader()
{
    // Whoever chooses the controller, the header follows it.
    QFETCH(int, devId);
    QFETCH(QString, ip);
    QFETCH(bool, reread);
    TEngineRig rig;
    rig.view.setHeaderValue(TDeviceView::hfDeviceName, QStringLiteral("IO-1"));
    rig.values.Device.Choose(devId, ip);
    QCOMPARE(rig.view.headerValue(TDeviceView::hfDeviceName).isEmpty(), reread);
    rig.engine->RefreshStep();
    QList<int> header;
    for (const TDataBind *r : rig.engine->PendingRequests()) {
        // Polls and header reads alike must go to the newly chosen id.
        QCOMPARE(int(r->DevId), devId);
        if (r->StartAddr == 4232 || r->StartAddr == 180 || r->StartAddr == 181)
            header << r->StartAddr;
    }
    const QList<int> expected = reread ? QList<int>{4232, 180, 181} : QList<int>{};
    QCOMPARE(header, expected);
}

// Switches count from 1 and coils from 0, so switch 3 writes coil 00 02 and switch 16 writes 00
// 0F. The value is the opposite of what is shown: FF 00 turns the output on, 00 00 turns it off.
void TstModbusEngineRefresh::switchPressBodies_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("body");
    QTest::newRow("3 off -> on") << 3 << false << "01 05 00 02 FF 00";
    QTest::newRow("3 on -> off") << 3 << true << "01 05 00 02 00 00";
    QTest::newRow("16 off -> on") << 16 << false << "01 05 00 0F FF 00";
}

void TstModbusEngineRefresh::switchPressBodies()
{
    QFETCH(int, tag);
    QFETCH(bool, on);
    QFETCH(QString, body);
    TEngineRig rig(15);
    rig.view.setSwitchOn(tag, on);
    QList<QPair<int, bool>> enabled;
    // Records the signals in order, since the switch is enabled both before and after the call and
    // a look at its state would not show the change between.
    QObject::connect(&rig.view, &TDeviceView::switchEnabledChanged,
                     [&](int n, bool e) { enabled << qMakePair(n, e); });
    rig.engine->ToggleOutput(tag);
    QCOMPARE(rig.serial.bodies(), QStringList{body});
    const TDataBind *r = rig.engine->PendingRequests().front();
    QCOMPARE(r->Opera, TWrite);
    QCOMPARE(r->FunCodeW, quint8(5));
    QCOMPARE(r->DataType, TPanelDO);
    // Disabled while the press was handled, enabled afterwards.
    QCOMPARE(enabled, (QList<QPair<int, bool>>{{tag, false}, {tag, true}}));
}

// A refused press must leave no trace: no request, the switch enabled again and its position
// unchanged.
void TstModbusEngineRefresh::switchPressRefused()
{
    TEngineRig rig(11);
    rig.serial.open = false;
    rig.engine->ToggleOutput(2);
    QCOMPARE(rig.queued(), 0);
    QVERIFY(rig.view.switchEnabled(2));
    QVERIFY(!rig.view.switchOn(2)); // nothing sent, nothing shown
    QCOMPARE(rig.serialWarnings(), QStringList{"串口未打开"});
}

void TstModbusEngineRefresh::switchRollBackOnTimeout_data()
{
    QTest::addColumn<bool>("before");
    QTest::newRow("was off, asked on") << false;
    QTest::newRow("was on, asked off") << true;
}

// The position shown after a press is a guess until the device answers. If the write times out,
// the switch goes back to where it was, in either direction.
void TstModbusEngineRefresh::switchRollBackOnTimeout()
{
    QFETCH(bool, before);
    TEngineRig rig(11);
    rig.view.setSwitchOn(3, before);
    rig.engine->ToggleOutput(3);
    QCOMPARE(rig.view.switchOn(3), !before); // shown flipped at once
    // The press has already sent the write, so these two ticks only count. The third one below
    // times it out and restores the switch.
    rig.engine->TimerSendTimer();
    rig.engine->TimerSendTimer();
    QCOMPARE(rig.view.switchOn(3), !before);
    rig.engine->TimerSendTimer();
    QCOMPARE(rig.view.switchOn(3), before);
    QCOMPARE(rig.serialWarnings().size(), 1);
    // Only the start is compared, because the last two bytes differ between the rows: FF 00 when
    // asked on, 00 00 when asked off.
    QVERIFY(rig.serialWarnings().first().startsWith(QStringLiteral("数据超时 01 05 00 02 ")));
}

// Restoring a switch belongs to writes only. A timed-out read of the same coils must not touch the
// switches.
void TstModbusEngineRefresh::readTimeoutLeavesSwitches()
{
    TEngineRig rig(11);
    for (int n = 1; n <= 8; ++n)
        rig.view.setSwitchOn(n, n % 2);
    rig.SendDictRead(0);
    for (int t = 0; t < 3; ++t)
        rig.engine->TimerSendTimer();
    QCOMPARE(rig.queued(), 0);
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(rig.view.switchOn(n), bool(n % 2));
}

// Stopping by this call turns off the switch as well as the timer, whereas giving up after six
// time-outs leaves the switch on.
void TstModbusEngineRefresh::stopAutoRefresh()
{
    TEngineRig rig;
    rig.engine->SetAutoRefresh(true);
    rig.engine->StopAutoRefresh();
    QVERIFY(!rig.engine->isRefreshRunning());
    QVERIFY(!rig.view.autoRefreshOn());
}

QTEST_GUILESS_MAIN(TstModbusEngineRefresh)
#include "tst_modbusengine_refresh.moc"
