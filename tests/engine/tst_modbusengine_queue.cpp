// Request queue and send timer: periods, sending, time-outs, the give-up
// rule, the read-all pass and its checks.
#include "uEngineTestKit.h"

#include <QTimer>

// Drives the engine's request queue by calling the send tick by hand, so time-outs of several
// seconds are checked without waiting. Each test builds its own TEngineRig, queues requests,
// ticks, and then reads the frames recorded by the fake serial and TCP links, the warnings of the
// two logs and the requestEnded signals. The queue sends only its head, which leaves on an answer,
// on the third tick after sending, or when the whole queue is dropped. The data functions feed the
// tests of the same name.
class TstModbusEngineQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void periods_data();
    void periods();
    void emptyTickHidesProgressAndKeepsPeriod();
    void firstCallSendsHeadOnce();
    void timeoutOnThirdTick();
    void timeoutOverTcpGoesToMainLog();
    void directCallsCountAsTicks();
    void giveUpAfterSixTimeouts();
    void answerResetsTimeoutCount();
    void firmwareStatesFreezeQueue();
    void readAllPass_data();
    void readAllPass();
    void readAllFillsGridAndLabels();
    void uartQueryDataRefusals();
    void tcpQueryData();
    void destructionFreesQueue();
    void droppingEndsEveryRequestInOrder_data();
    void droppingEndsEveryRequestInOrder();
};

// Expected tick periods in milliseconds. The serial read rows fit 2020 + 780000 / baud with the
// fraction dropped: at 9600 that is 2020 + 81.25, so 2101. The write rows fit 2210 + (1245 + 15 *
// len) * 1000 / baud: at 9600 with len 32 that is 2210 + 179.7, so 2389. A change to the formula
// has to keep the truncation, or several rows move by one.
void TstModbusEngineQueue::periods_data()
{
    QTest::addColumn<int>("useUart");
    QTest::addColumn<int>("commState");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("period");

    const QByteArray read = Hex("01 03 00 00 00 01");
    const QByteArray write = Hex("01 10 00 B0 00 01 02 00 01");
    struct Row
    {
        int baud, read, scan, w1, w32;
    } rows[] = {{1200, 2670, 500, 3260, 3647},
                {9600, 2101, 100, 2341, 2389},
                {19200, 2060, 100, 2275, 2299},
                {115200, 2026, 100, 2220, 2224}};
    // Both write rows send the same body, so only the Len field can account for their different
    // periods. A period worked out from the body size alone would fail here.
    for (const Row &r : rows) {
        const QByteArray b = QByteArray::number(r.baud);
        QTest::newRow(b + " read") << 1 << 1 << r.baud << read << 1 << r.read;
        QTest::newRow(b + " scan") << 1 << 0 << r.baud << read << 16 << r.scan;
        QTest::newRow(b + " write len 1") << 1 << 1 << r.baud << write << 1 << r.w1;
        QTest::newRow(b + " write len 32") << 1 << 1 << r.baud << write << 32 << r.w32;
    }
    // The scan rows fit 600000 / baud with a floor of 100: 300 baud gives 2000 and 1200 gives 500,
    // while 9600 would give 62 and is raised to 100.
    QTest::newRow("300 scan") << 1 << 0 << 300 << read << 16 << 2000;
    // Function 05 is timed by the same rule as function 10: 1245 + 15 * 8 is 1365, which takes 142
    // ms at 9600, and 2210 + 142 is 2352.
    QTest::newRow("coil write 9600") << 1 << 1 << 9600 << Hex("01 05 00 02 FF 00") << 8 << 2352;
    // Over TCP the period is 1500 for a read and for a long write alike, although a baud rate is
    // set.
    QTest::newRow("tcp read") << 0 << 1 << 9600 << read << 1 << 1500;
    QTest::newRow("tcp write") << 0 << 1 << 9600 << write << 32 << 1500;
}

void TstModbusEngineQueue::periods()
{
    QFETCH(int, useUart);
    QFETCH(int, commState);
    QFETCH(int, baud);
    QFETCH(QByteArray, body);
    QFETCH(int, len);
    QFETCH(int, period);

    TEngineRig rig;
    rig.values.UseUart = quint8(useUart);
    rig.values.Line.SetCommState(TCommState(commState));
    rig.engine->setBaudRate(baud);
    // This request is filled in by hand, with just the body and Len, so the expected period cannot
    // depend on a dictionary entry.
    TDataBind r;
    r.ToSendBuf = body;
    r.Len = quint16(len);
    QCOMPARE(rig.engine->SendPeriod(r), period);

    // The tick itself sets that period on the timer.
    rig.engine->QueueRequest(std::make_unique<TDataBind>(r));
    rig.engine->TimerSendTimer();
    QCOMPARE(rig.engine->sendInterval(), period);
    QVERIFY(rig.engine->sendTimerRunning());
}

// A tick with nothing queued hides the progress bar but leaves the timer running at its old
// period. 777 is a value that no row of periods_data yields, so any recalculation would show.
void TstModbusEngineQueue::emptyTickHidesProgressAndKeepsPeriod()
{
    TEngineRig rig;
    rig.engine->setSendInterval(777);
    rig.view.setProgressVisible(true);
    rig.engine->TimerSendTimer();
    QVERIFY(!rig.view.progressVisible());
    QCOMPARE(rig.engine->sendInterval(), 777);
    QVERIFY(rig.engine->sendTimerRunning());
}

void TstModbusEngineQueue::firstCallSendsHeadOnce()
{
    TEngineRig rig;
    // SendDictRead queues the read and also calls the send tick, which is why a frame is out
    // already. The returned pointer stays usable below because the request is still the head of
    // the queue.
    TDataBind *r = rig.SendDictRead(180);
    QCOMPARE(rig.serial.bodies(), QStringList{"01 03 00 B4 00 01"});
    // The frame on the serial line is the body followed by its CRC, while the logs and bodies()
    // show the body alone.
    QCOMPARE(rig.serial.frames.first(), AppendCrc(Hex("01 03 00 B4 00 01")));
    QCOMPARE(r->Status, osWaitResult);
    QVERIFY(rig.tcp.frames.isEmpty());
    // A second request waits behind the head.
    rig.SendDictRead(181);
    QCOMPARE(rig.serial.frames.size(), 1);
    QCOMPARE(r->FailCount, 1); // the direct call counted as a tick
}

// The tick that sends is not counted. The two ticks after it leave the request waiting, and the
// third removes it, writes one warning and emits reTimedOut once.
void TstModbusEngineQueue::timeoutOnThirdTick()
{
    TEngineRig rig;
    QList<TRequestEnd> ends;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *, TRequestEnd how) { ends << how; });
    rig.SendDictRead(180);
    // Queued without a tick, so that the head's count still starts at zero when the numbered ticks
    // below begin.
    rig.engine->QueueRequest(rig.map.FDataDictionary(181)->MakeRequest(1, Tread));
    rig.engine->TimerSendTimer(); // tick 1
    rig.engine->TimerSendTimer(); // tick 2
    QCOMPARE(rig.queued(), 2);
    QVERIFY(rig.serialWarnings().isEmpty());
    rig.engine->TimerSendTimer(); // tick 3: gives up
    QCOMPARE(rig.queued(), 1);
    QCOMPARE(rig.serialWarnings(), QStringList{"数据超时 01 03 00 B4 00 01 "});
    QVERIFY(rig.mainWarnings().isEmpty());
    QCOMPARE(ends, QList<TRequestEnd>{reTimedOut});
    QCOMPARE(rig.values.TimeoutCount, 1);
    // Still one frame: a request that times out is not sent again, and its successor has not gone
    // out yet either.
    QCOMPARE(rig.serial.frames.size(), 1);
    // The next request goes out at the following tick, not at once.
    rig.engine->TimerSendTimer();
    QCOMPARE(rig.serial.bodies().last(), QStringLiteral("01 03 00 B5 00 01"));
}

// The log follows the link: a time-out over TCP is reported in the main log and leaves the serial
// one empty, the reverse of timeoutOnThirdTick.
void TstModbusEngineQueue::timeoutOverTcpGoesToMainLog()
{
    TEngineRig rig;
    rig.values.UseUart = 0;
    rig.SendDictRead(179);
    QCOMPARE(rig.tcp.bodies(), QStringList{"01 03 00 B3 00 01"});
    QVERIFY(rig.serial.frames.isEmpty());
    for (int i = 0; i < 3; ++i)
        rig.engine->TimerSendTimer();
    QCOMPARE(rig.mainWarnings(), QStringList{"数据超时 01 03 00 B3 00 01 "});
    QVERIFY(rig.serialWarnings().isEmpty());
}

void TstModbusEngineQueue::directCallsCountAsTicks()
{
    // Three presses on output switches while the head waits time it out with
    // no real waiting.
    TEngineRig rig;
    rig.SendDictRead(180);
    // Each press appends a write and then runs the send tick, so the waiting head's count goes to
    // 1 here, to 2 at the next press and to 3 at the last.
    rig.engine->ToggleOutput(1);
    rig.engine->ToggleOutput(2);
    QCOMPARE(rig.queued(), 3);
    rig.engine->ToggleOutput(3);
    QCOMPARE(rig.serialWarnings(), QStringList{"数据超时 01 03 00 B4 00 01 "});
    // The third press makes four requests and its own tick removes the timed-out head, which
    // leaves the three writes.
    QCOMPARE(rig.queued(), 3);
}

// Time-outs in a row are counted in TimeoutCount. The sixth one drops whatever is still queued,
// stops the refresh timer and sets the count back to 0, so that a later request starts afresh.
void TstModbusEngineQueue::giveUpAfterSixTimeouts()
{
    TEngineRig rig;
    rig.engine->SetAutoRefresh(true);
    for (int i = 0; i < 8; ++i)
        rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    int dropped = 0;
    // Counts only the requests thrown away unsent. The six that time out end with another reason
    // and must not be included.
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *, TRequestEnd how) { dropped += how == reDropped; });

    // Each request: one tick to send, three to time out.
    for (int n = 1; n <= 5; ++n) {
        for (int t = 0; t < 4; ++t)
            rig.engine->TimerSendTimer();
        QCOMPARE(rig.values.TimeoutCount, n);
    }
    // Five of the eight have timed out and three remain. The next four ticks time out the sixth,
    // which leaves two to be dropped.
    QCOMPARE(rig.queued(), 3);
    QVERIFY(rig.engine->isRefreshRunning());
    for (int t = 0; t < 4; ++t)
        rig.engine->TimerSendTimer();
    QCOMPARE(rig.queued(), 0);
    QCOMPARE(dropped, 2);
    QCOMPARE(rig.values.TimeoutCount, 0);
    QVERIFY(!rig.engine->isRefreshRunning());
    // Unlike a refused refresh step, which also turns the switch off, giving up stops only the
    // timer.
    QVERIFY(rig.view.autoRefreshOn()); // the switch keeps its position
    // One warning for each time-out. The two dropped requests add none, and neither does giving
    // up.
    QCOMPARE(rig.serialWarnings().size(), 6);
}

// Only time-outs without an answer between them add up. The count is taken to 5, one short of
// giving up, so an answer that failed to reset it would make the next time-out empty the queue.
void TstModbusEngineQueue::answerResetsTimeoutCount()
{
    TEngineRig rig;
    for (int i = 0; i < 10; ++i)
        rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    for (int n = 0; n < 5; ++n) {
        for (int t = 0; t < 4; ++t)
            rig.engine->TimerSendTimer();
    }
    QCOMPARE(rig.values.TimeoutCount, 5);
    rig.engine->TimerSendTimer(); // sends the sixth
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("01 23")));
    QCOMPARE(rig.values.TimeoutCount, 0);
    // The answer sent the next one at once; its time-out counts as the first.
    for (int t = 0; t < 3; ++t)
        rig.engine->TimerSendTimer();
    QCOMPARE(rig.values.TimeoutCount, 1);
    // Of ten requests, five timed out, one was answered and one more timed out, so three are left.
    // Had the queue been given up, this would be 0.
    QCOMPARE(rig.queued(), 3);
}

// In states 2, 3 and 4 a tick neither sends the head nor counts against it, so queued requests
// survive a firmware upgrade. They go out on the first tick after the state returns to csModbus.
void TstModbusEngineQueue::firmwareStatesFreezeQueue()
{
    for (int state : {2, 3, 4}) {
        TEngineRig rig;
        rig.values.Line.SetCommState(TCommState(state));
        rig.SendDictRead(180);
        // Five ticks on top of the one made by SendDictRead, more than enough to time out a
        // request if the ticks were counted.
        for (int t = 0; t < 5; ++t)
            rig.engine->TimerSendTimer();
        QVERIFY(rig.serial.frames.isEmpty());
        QCOMPARE(rig.queued(), 1);
        QCOMPARE(rig.engine->PendingRequests().front()->Status, osUnExecuted);
        rig.values.Line.SetCommState(csModbus);
        rig.engine->TimerSendTimer();
        QCOMPARE(rig.serial.frames.size(), 1);
    }
}

void TstModbusEngineQueue::readAllPass_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::addColumn<int>("requests");
    QTest::newRow("11") << 11 << true << false << 44;
    QTest::newRow("12") << 12 << true << false << 31;
}

void TstModbusEngineQueue::readAllPass()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(int, requests);

    TEngineRig rig(type, voltage, current);
    // Starts from the scan state to show that the pass itself switches the line to state 1.
    rig.values.Line.SetCommState(csScan);
    // An id other than the rig's usual 1, so the first byte of every body shows that the requests
    // are built for the chosen device.
    rig.values.Device.SetDevId(5);
    rig.engine->UartQueryData();
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
    QCOMPARE(rig.queued(), requests);
    QVERIFY(rig.view.progressVisible());
    // The first goes out at once; rows first, in grid order, then the
    // dictionary in table order.
    QCOMPARE(rig.serial.frames.size(), 1);
    const QList<TGridRow *> rows = rig.grid.visibleBoundRows();
    const QList<TDataBind *> dict = rig.map.FDataDictionaryOrder();
    // Every bound row that is visible and every dictionary entry gives exactly one request, so
    // adding a row or an entry changes the totals in readAllPass_data.
    QCOMPARE(rows.size() + dict.size(), requests);
    int i = 0;
    for (const TDataBind *r : rig.engine->PendingRequests()) {
        const TDataBind *t = i < rows.size() ? rows.at(i)->bind : dict.at(i - rows.size());
        QCOMPARE(r->StartAddr, t->StartAddr);
        QCOMPARE(r->Opera, Tread);
        QCOMPARE(quint8(r->ToSendBuf.at(0)), quint8(5));
        QCOMPARE(quint8(r->ToSendBuf.at(1)), t->FunCodeR);
        // Requests made for grid rows carry their row so that the answer can be put there.
        // Dictionary requests carry none.
        QCOMPARE(r->Row, i < rows.size() ? rows.at(i) : nullptr);
        ++i;
    }
}

// Answers every request of a read-all pass on type 11 with register data
// and checks where it lands.
void TstModbusEngineQueue::readAllFillsGridAndLabels()
{
    TEngineRig rig(11);
    QList<int> positions;
    QObject::connect(&rig.view, &TDeviceView::progressPositionChanged,
                     [&](int p) { positions << p; });
    rig.engine->UartQueryData();
    int answered = 0;
    while (!rig.engine->IsIdle()) {
        // Fetched anew on every turn, because the answer takes the head off the queue and r must
        // not be used after that.
        const TDataBind *r = rig.engine->PendingRequests().front();
        QCOMPARE(r->Status, osWaitResult);
        QByteArray data;
        switch (r->StartAddr) {
        case 4171: // WAN-IP
            data = Hex("C0 A8 01 0A");
            break;
        case 4232: // device name row and label
            data = QByteArray("IO-7").leftJustified(32, '\0');
            break;
        case 180:
            // Version words are shown digit by digit: 01 23 becomes V1.2.3 below. For address 181
            // the last digit is 0 and is left out, so 01 20 becomes V1.2.
            data = Hex("01 23");
            break;
        case 181:
            data = Hex("01 20");
            break;
        case 106:
            // The clock comes as BCD bytes, two digits each: 24 05 17 is 2024-05-17 and 09 15 02
            // is the time. The last byte is the 3 shown after it.
            data = Hex("24 05 17 09 15 02 00 03");
            break;
        case 174:
            // The first three bytes hold the baud rate: 00 25 80 is 9600. The last byte supplies
            // parity, data bits and stop bits.
            data = Hex("00 25 80 1B");
            break;
        case 32:
            // Bits count from the lowest: 05 has bits 0 and 2 set, so inputs 1 and 3 light up. In
            // the same way 81 below turns on outputs 1 and 8.
            data = Hex("05");
            break;
        case 0:
            data = Hex("81");
            break;
        default:
            // The answer must have the size the request asks for: two bytes per register, or one
            // bit per coil rounded up to whole bytes, so 16 coils take 2 bytes. The low byte of
            // the first register is then set to 1, so plain number rows do not read as zero.
            data = QByteArray(r->FunCodeR == 3 ? 2 * r->Len : (r->Len + 7) / 8, '\0');
            if (r->FunCodeR == 3)
                data[1] = 1;
            break;
        }
        const int sentBefore = rig.serial.frames.size();
        rig.engine->ReceiveDataAndShow(ReadAnswer(1, r->FunCodeR, data));
        ++answered;
        if (!rig.engine->IsIdle())
            QCOMPARE(rig.serial.frames.size(), sentBefore + 1); // next sent at once
    }
    QCOMPARE(answered, 44);
    QCOMPARE(rig.serial.frames.size(), 44);
    QCOMPARE(rig.rowValues("cxMultiEditorRowWanIP"), QStringList{"192.168.1.10"});
    QCOMPARE(rig.rowValues("cxMultiEditorRowDevname"), QStringList{"IO-7"});
    QCOMPARE(rig.rowValues("cxMultiEditorRow485Param"), (QStringList{"9600", "EVEN", "8", "1"}));
    QCOMPARE(rig.rowValues("cxMultiEditorRowmodbusaddr"), QStringList{"1"});
    QCOMPARE(rig.view.label("cxLabel1"), QStringLiteral("MCU Software Version:V1.2.3"));
    QCOMPARE(rig.view.label("cxLabel6"), QStringLiteral("MCU Hardware Version:V1.2"));
    QCOMPARE(rig.view.label("cxLabel3"), QStringLiteral("Dev Name:IO-7"));
    QCOMPARE(rig.view.label("cxLabelDateTime"), QStringLiteral("2024-05-17 09:15:02 3"));
    QVERIFY(rig.view.ledOn(1) && !rig.view.ledOn(2) && rig.view.ledOn(3));
    QVERIFY(rig.view.switchOn(1) && rig.view.switchOn(8) && !rig.view.switchOn(2));
    // 44 requests against a total of 43: the first answer shows 0, the last 100.
    QCOMPARE(rig.view.progressPosition(), 100);
    QCOMPARE(positions.last(), 100);
    QVERIFY(!rig.view.progressVisible()); // hidden once the queue is empty
    QVERIFY(rig.serialWarnings().isEmpty());
}

// ReadAll over the serial line checks before it queues. With the port closed or no device chosen
// it writes one warning and leaves the queue empty.
void TstModbusEngineQueue::uartQueryDataRefusals()
{
    {
        TEngineRig rig;
        rig.serial.open = false;
        rig.engine->ReadAll();
        QCOMPARE(rig.serialWarnings(), QStringList{"串口未打开"});
        QCOMPARE(rig.queued(), 0);
    }
    {
        TEngineRig rig;
        rig.values.Device.SetDevId(0);
        rig.engine->ReadAll();
        QCOMPARE(rig.serialWarnings(), QStringList{"请先选择设备ID"});
        QCOMPARE(rig.queued(), 0);
        QVERIFY(rig.serial.frames.isEmpty());
    }
}

// Over TCP the pass may first have to connect. It takes the address from ChosenAddress, asks for a
// connection through tcpConnectWanted and gets the device id through LookupNetDevice.
void TstModbusEngineQueue::tcpQueryData()
{
    // Nothing chosen and no address: refused with one warning.
    {
        TEngineRig rig;
        rig.values.UseUart = 0;
        rig.values.Device.SetDevId(0);
        rig.tcp.open = false;
        rig.engine->ReadAll();
        QCOMPARE(rig.mainWarnings(), QStringList{"设备未连接，请先搜索设备"});
        QCOMPARE(rig.queued(), 0);
    }
    // Not connected: opens the shown address, takes DevId from the list.
    {
        TEngineRig rig(12);
        rig.values.UseUart = 0;
        rig.values.Device.SetDevId(0);
        rig.tcp.open = false;
        QStringList opened;
        TModbusEngine::TNetHooks hooks;
        hooks.ChosenAddress = [] { return QStringLiteral("10.0.0.7"); };
        QObject::connect(rig.engine, &TModbusEngine::tcpConnectWanted, [&](const QString &h) {
            opened << h;
            // The link has to be open by the time the signal returns, since ReadAll goes on to
            // queue and send within the same call.
            rig.tcp.open = true;
        });
        hooks.LookupNetDevice = [&](const QString &t) {
            if (t != QLatin1String("10.0.0.7"))
                return false;
            rig.values.Device.SetDevId(9);
            rig.values.Device.SetDevIp(t);
            return true;
        };
        rig.engine->setNetHooks(hooks);
        rig.engine->ReadAll();
        QCOMPARE(opened, QStringList{"10.0.0.7"});
        QCOMPARE(rig.values.Device.DevId(), 9);
        QCOMPARE(rig.queued(), 31);
        QCOMPARE(rig.tcp.frames.size(), 1);
        QCOMPARE(quint8(rig.tcp.frames.first().at(0)), quint8(9));
    }
    // An address that is not in the list leaves DevId 0.
    {
        TEngineRig rig(12);
        rig.values.UseUart = 0;
        // Starts from a valid id to show that a failed lookup clears it. Keeping 4 would address
        // the new connection with the id of the old device.
        rig.values.Device.SetDevId(4);
        rig.tcp.open = false;
        TModbusEngine::TNetHooks hooks;
        hooks.ChosenAddress = [] { return QStringLiteral("10.0.0.8"); };
        hooks.LookupNetDevice = [](const QString &) { return false; };
        rig.engine->setNetHooks(hooks);
        rig.engine->TCPQueryData();
        QCOMPARE(rig.values.Device.DevId(), 0);
    }
}

void TstModbusEngineQueue::destructionFreesQueue()
{
    // Run under the address sanitizer this shows a leak if the engine did not
    // free what is still queued.
    TEngineRig rig;
    rig.engine->UartQueryData();
    QCOMPARE(rig.queued(), 44);
    // Must stay the last step, since rig.engine may not be used once its context is gone.
    rig.context.reset();
}

void TstModbusEngineQueue::droppingEndsEveryRequestInOrder_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("connection closed") << 0;
    QTest::newRow("shutdown") << 1;
    QTest::newRow("empty queue") << 2;
}

// All three ways of emptying the queue must report every request as reDropped, from head to tail,
// including the one already sent. Anyone who tracks requests by this signal relies on getting
// exactly one end for each.
void TstModbusEngineQueue::droppingEndsEveryRequestInOrder()
{
    QFETCH(int, how);
    TEngineRig rig;
    // Both timers are started first so that the checks at the end can tell stopped from never
    // started. No event loop runs inside the test, so they cause no ticks of their own.
    rig.engine->setSendTimerRunning(true);
    rig.engine->SetAutoRefresh(true);
    rig.engine->UartQueryData(); // the head is sent and waits for its answer
    const QList<const TDataBind *> queued = rig.engine->PendingRequests();
    QCOMPARE(queued.size(), rig.queued());
    QCOMPARE(queued.first()->Status, osWaitResult);

    QList<const TDataBind *> ended;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *r, TRequestEnd end) {
                         QCOMPARE(end, reDropped);
                         ended << r;
                     });
    if (how == 0)
        rig.engine->ConnectionClosed();
    else if (how == 1)
        rig.engine->Shutdown();
    else
        rig.engine->EmptyQueue();
    // Compares pointers only, in order, so it does not read requests that the engine may have
    // freed by now.
    QCOMPARE(ended, queued);
    QVERIFY(rig.engine->IsIdle());
    // Only the window's close stops the timers.
    QCOMPARE(rig.engine->sendTimerRunning(), how != 1);
    QCOMPARE(rig.engine->isRefreshRunning(), how != 1);
}

// Runs without a GUI but with a core application, which Qt timers need. The moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstModbusEngineQueue)
#include "tst_modbusengine_queue.moc"
