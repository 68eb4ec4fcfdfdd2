// The pre-send check, row writes with their encodings and refusals, device
// commands, the address change, the clock sync and the condition query.
#include "uEngineTestKit.h"

// Each test builds its own TEngineRig, so no queue, log or device state carries over from one test
// to the next. Calls go into rig.engine, what it sends is read back from rig.serial, what still
// waits from PendingRequests, and answers are fed in through ReceiveDataAndShow. Expected bodies
// are frames without their CRC. QtTest runs a slot that has a partner ending in _data once for
// each row of that table.
class TstModbusEngineWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkBeforeSendSerial();
    void checkBeforeSendTcp();
    void rowWrites_data();
    void rowWrites();
    void otherEditorsTakenAsTheyStand();
    void commands_data();
    void commands();
    void commandRefusedSendsNothing();
    void addressChange_data();
    void addressChange();
    void addressChangeCancelled();
    void clockSync_data();
    void clockSync();
    void conditionQuery();
    void missingKeyReportsItemNotFound();
    void queueWriteForOtherParts();
};

// A fresh rig has the port open and device address 1, so each block breaks one condition and
// leaves the others valid. A refusal must both return false and leave exactly one warning in the
// serial log.
void TstModbusEngineWrites::checkBeforeSendSerial()
{
    {
        // The check leaves the line mode to its owner (a running scan ends by itself).
        TEngineRig rig;
        // Scan mode is set by hand, without queued scan requests, so a change of mode after the
        // call could only come from the check itself.
        rig.values.Line.SetCommState(csScan);
        QVERIFY(rig.engine->CheckBeforeSend());
        QCOMPARE(rig.values.Line.CommState(), csScan);
    }
    {
        TEngineRig rig;
        rig.serial.open = false;
        QVERIFY(!rig.engine->CheckBeforeSend());
        QCOMPARE(rig.serialWarnings(), QStringList{"串口未打开"});
    }
    {
        TEngineRig rig;
        // Address 0 stands for no device chosen. The port is open here, so the warning must come
        // from the address alone.
        rig.values.Device.SetDevId(0);
        QVERIFY(!rig.engine->CheckBeforeSend());
        QCOMPARE(rig.serialWarnings(), QStringList{"Please select device ID first."});
    }
}

// With UseUart at 0 the check goes through the network steps in order: is the connection open, can
// DevIp be opened, can the shown address be looked up. Each block stops at a different step, and
// the hooks record how far the check got.
void TstModbusEngineWrites::checkBeforeSendTcp()
{
    // Connected: only DevId matters.
    {
        TEngineRig rig;
        rig.values.UseUart = 0;
        // Closing the serial port shows that its state plays no part when the network is used.
        rig.serial.open = false;
        QVERIFY(rig.engine->CheckBeforeSend());
    }
    // Not connected, nothing chosen, no address.
    {
        TEngineRig rig;
        rig.values.UseUart = 0;
        rig.values.Device.SetDevId(0);
        rig.tcp.open = false;
        QVERIFY(!rig.engine->CheckBeforeSend());
        // This refusal goes to the main log, while a missing device ID is reported in the serial
        // log even in network mode.
        QCOMPARE(rig.mainWarnings(), QStringList{"设备未连接，请先搜索设备"});
    }
    // Not connected: opens DevIp; still closed: looks the shown address up.
    {
        TEngineRig rig;
        rig.values.UseUart = 0;
        rig.values.Device.SetDevIp("10.0.0.3");
        rig.tcp.open = false;
        QStringList opened, looked;
        TModbusEngine::TNetHooks hooks;
        hooks.ChosenAddress = [] { return QStringLiteral("10.0.0.9"); };
        // The slot only records the host and leaves rig.tcp.open false, which makes the check go
        // on to the lookup.
        QObject::connect(rig.engine, &TModbusEngine::tcpConnectWanted,
                         [&](const QString &h) { opened << h; });
        hooks.LookupNetDevice = [&](const QString &t) {
            looked << t;
            return false;
        };
        rig.engine->setNetHooks(hooks);
        QVERIFY(!rig.engine->CheckBeforeSend());
        QCOMPARE(opened, QStringList{"10.0.0.3"});
        QCOMPARE(looked, QStringList{"10.0.0.9"});
        // The failed lookup leaves no device address, although the rig started with 1. That is why
        // the last warning asks for a device ID.
        QCOMPARE(rig.values.Device.DevId(), 0);
        QCOMPARE(rig.serialWarnings(), QStringList{"Please select device ID first."});
    }
    // The opening succeeds: no lookup.
    {
        TEngineRig rig;
        rig.values.UseUart = 0;
        rig.values.Device.SetDevIp("10.0.0.3");
        rig.tcp.open = false;
        int lookups = 0;
        TModbusEngine::TNetHooks hooks;
        hooks.ChosenAddress = [] { return QStringLiteral("10.0.0.3"); };
        // The slot runs inside the emit and opens the connection before the check goes on. The
        // check must therefore read the connection state again after the signal.
        QObject::connect(rig.engine, &TModbusEngine::tcpConnectWanted,
                         [&](const QString &) { rig.tcp.open = true; });
        // Would report success if it were called, so the return value of the check alone could not
        // reveal a needless lookup; the counter does.
        hooks.LookupNetDevice = [&](const QString &) { return ++lookups > 0; };
        rig.engine->setNetHooks(hooks);
        QVERIFY(rig.engine->CheckBeforeSend());
        QCOMPARE(lookups, 0);
    }
}

// An empty body means that nothing may be sent, and an empty warning that nothing may be logged. A
// row with both empty is a silent refusal. Bodies read as address, function 10, start register,
// register count, byte count and data, with the high byte first.
void TstModbusEngineWrites::rowWrites_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("before"); // row values before the change
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("body");    // expected request body, empty: none
    QTest::addColumn<QString>("warning"); // expected serial-log warning

    // The name field is 16 registers, or 32 bytes: 20 ASCII characters leave 12 bytes to fill with
    // zeros.
    const QString zeros12 = QStringLiteral(" 00").repeated(12);
    const QStringList none;
    QTest::newRow("string 20 ascii into 16 registers")
        << "cxMultiEditorRowDevname" << none << 0 << "ABCDEFGHIJKLMNOPQRST"
        << "01 10 10 88 00 10 20 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54" +
               zeros12
        << "";
    // Each of these characters takes three bytes in UTF-8, so ten fill 30 of the 32 bytes and two
    // zeros follow.
    QTest::newRow("string ten chinese fit")
        << "cxMultiEditorRowDevname" << none << 0 << QString("一").repeated(10)
        << "01 10 10 88 00 10 20" + QString(" E4 B8 80").repeated(10) + " 00 00"
        << "";
    // Eleven characters would need 33 bytes. The cut falls between characters, so no partial UTF-8
    // sequence reaches the device.
    QTest::newRow("string eleven chinese cut to ten")
        << "cxMultiEditorRowDevname" << none << 0 << QString("一").repeated(11)
        << "01 10 10 88 00 10 20" + QString(" E4 B8 80").repeated(10) + " 00 00"
        << "";
    // Clearing a text is a valid write. All 11 registers (22 bytes) are sent as zeros, so nothing
    // of a longer old text remains.
    QTest::newRow("string cleared writes zeros")
        << "cxMultiEditorRowAPNaddr" << none << 0 << ""
        << "01 10 10 00 00 0B 16" + QString(" 00").repeated(22) << "";
    QTest::newRow("data 502") << "cxMultiEditorRowtcpcPort" << none << 0 << "502"
                              << "01 10 10 75 00 01 02 01 F6"
                              << "";
    QTest::newRow("data 65535") << "cxMultiEditorRowtcpcPort" << none << 0 << "65535"
                                << "01 10 10 75 00 01 02 FF FF"
                                << "";
    // One more than 16 bits can hold: the number is dropped without a warning, whereas text that
    // is not a number gets one.
    QTest::newRow("data 65536 silent") << "cxMultiEditorRowtcpcPort" << none << 0 << "65536"
                                       << ""
                                       << "";
    // A null QString is not the same as an emptied editor: null is ignored silently, while the
    // empty string in the row after next is refused with a warning.
    QTest::newRow("data null silent") << "cxMultiEditorRowtcpcPort" << none << 0 << QString() << ""
                                      << "";
    QTest::newRow("data text") << "cxMultiEditorRowtcpcPort" << none << 0 << "abc"
                               << ""
                               << "输入的字符不合理！";
    QTest::newRow("data emptied") << "cxMultiEditorRowtcpcPort" << none << 0 << ""
                                  << ""
                                  << "输入的字符不合理！";
    QTest::newRow("data negative refused") << "cxMultiEditorRowtcpcPort" << none << 0 << "-1"
                                           << ""
                                           << "输入的字符不合理！";
    QTest::newRow("tcp port 70000 silent") << "cxMultiEditorRowtcpMonitor" << none << 0 << "70000"
                                           << ""
                                           << "";
    QTest::newRow("tcp port abc") << "cxMultiEditorRowtcpMonitor" << none << 0 << "abc"
                                  << ""
                                  << "输入的字符不合理！";
    QTest::newRow("choice 2") << "cxMultiEditorRowwifiSta" << none << 0 << "2"
                              << "01 10 10 21 00 01 02 00 02"
                              << "";
    // 300 is 0x012C and goes out whole, so the engine does not compare a choice with the list of
    // choices.
    QTest::newRow("choice 300 no range check") << "cxMultiEditorRowwifiSta" << none << 0 << "300"
                                               << "01 10 10 21 00 01 02 01 2C"
                                               << "";
    QTest::newRow("choice text") << "cxMultiEditorRowwifiSta" << none << 0 << "x"
                                 << ""
                                 << "输入的字符不合理！";
    // Parts are not limited to 255; only the low byte of each is sent. 300 is 0x12C and becomes
    // 2C, which is 44.
    QTest::newRow("ip 192.168.1.300") << "cxMultiEditorRowWanIP" << none << 0 << "192.168.1.300"
                                      << "01 10 10 4B 00 02 04 C0 A8 01 2C"
                                      << "";
    QTest::newRow("ip blanks separate") << "cxMultiEditorRowWanIP" << none << 0 << "10 0 0 1"
                                        << "01 10 10 4B 00 02 04 0A 00 00 01"
                                        << "";
    // A wrong number of parts gives the format warning. Four parts of which one is not a number
    // give the character warning instead.
    QTest::newRow("ip three parts") << "cxMultiEditorRowWanIP" << none << 0 << "192.168.1"
                                    << ""
                                    << "数据格式错误，请重新输入！";
    QTest::newRow("ip emptied") << "cxMultiEditorRowWanIP" << none << 0 << ""
                                << ""
                                << "数据格式错误，请重新输入！";
    QTest::newRow("ip part not a number") << "cxMultiEditorRowWanIP" << none << 0 << "192.x.1.1"
                                          << ""
                                          << "输入的字符不合理！";
    // An empty part is not a number: it is never skipped.
    for (const char *ip :
         {"192..168.1.1", ".192.168.1.1", "192.168.1.1.", "192.168.1.", "192.168..1"})
        QTest::addRow("ip empty part %s", ip) << "cxMultiEditorRowWanIP" << none << 0 << ip << ""
                                              << "输入的字符不合理！";
    // Blanks at the ends are trimmed before splitting; otherwise they would count as separators
    // and produce empty parts.
    QTest::newRow("ip blanks around") << "cxMultiEditorRowWanIP" << none << 0 << " 10.0.0.1 "
                                      << "01 10 10 4B 00 02 04 0A 00 00 01"
                                      << "";
    // The editors are baud rate, parity, data bits and stop bits. The baud rate takes three bytes
    // (9600 is 00 25 80) and the other three share the last byte: 03 for 8 data bits plus 18 for
    // EVEN gives 1B.
    QTest::newRow("rs485 9600 EVEN 8 1")
        << "cxMultiEditorRow485Param" << QStringList{"9600", "EVEN", "8", "1"} << 1 << "EVEN"
        << "01 10 00 AE 00 02 04 00 25 80 1B"
        << "";
    // Two stop bits add 04 to the last byte: 1B becomes 1F.
    QTest::newRow("rs485 stop bits to 2")
        << "cxMultiEditorRow485Param" << QStringList{"9600", "EVEN", "8", "1"} << 3 << "2"
        << "01 10 00 AE 00 02 04 00 25 80 1F"
        << "";
    // 115200 is 01 C2 00 and does not fit 16 bits, which is why the baud rate needs the third
    // byte. NONE adds nothing, leaving 03 for 8 data bits.
    QTest::newRow("rs485 115200 NONE 8 1")
        << "cxMultiEditorRow485Param" << QStringList{"9600", "NONE", "8", "1"} << 0 << "115200"
        << "01 10 00 AE 00 02 04 01 C2 00 03"
        << "";
    // 7 data bits give 02, two stop bits 04 and ODD 08, together 0E.
    QTest::newRow("rs485 ODD 7 2")
        << "cxMultiEditorRow485Param" << QStringList{"1200", "ODD", "8", "2"} << 2 << "7"
        << "01 10 00 AE 00 02 04 00 04 B0 0E"
        << "";
    // MARK adds 28 to the 03 of 8 data bits, giving 2B; SPACE in the next row adds 38, giving 3B.
    QTest::newRow("rs485 MARK") << "cxMultiEditorRow485Param"
                                << QStringList{"1200", "ODD", "8", "1"} << 1 << "MARK"
                                << "01 10 00 AE 00 02 04 00 04 B0 2B"
                                << "";
    QTest::newRow("rs485 SPACE") << "cxMultiEditorRow485Param"
                                 << QStringList{"1200", "ODD", "8", "1"} << 1 << "SPACE"
                                 << "01 10 00 AE 00 02 04 00 04 B0 3B"
                                 << "";
    QTest::newRow("rs485 baud emptied")
        << "cxMultiEditorRow485Param" << QStringList{"9600", "EVEN", "8", "1"} << 0 << ""
        << ""
        << "输入的字符不合理！";
    // Both values of the row go out in one request: 1001 is 03 E9 and the untouched 20 is 00 14.
    QTest::newRow("calibration") << "cxMultiEditorRowtemperatureCalibration"
                                 << QStringList{"1000", "20"} << 0 << "1001"
                                 << "01 10 00 B7 00 02 04 03 E9 00 14"
                                 << "";
    QTest::newRow("calibration 70000 silent")
        << "cxMultiEditorRowtemperatureCalibration" << QStringList{"1000", "20"} << 1 << "70000"
        << ""
        << "";
    // Only the changed value decides; the other is written as it stands
    // (its low 16 bits).
    QTest::newRow("calibration other editor too wide")
        << "cxMultiEditorRowtemperatureCalibration" << QStringList{"70000", "20"} << 1 << "21"
        << "01 10 00 B7 00 02 04 11 70 00 15"
        << "";
    QTest::newRow("calibration slope 65536 silent")
        << "cxMultiEditorRowtemperatureCalibration" << QStringList{"1000", "20"} << 0 << "65536"
        << ""
        << "";
    // The largest slope that is accepted. The offset of 70000 (0x11170) does not block it and is
    // cut to 11 70.
    QTest::newRow("calibration slope 65535")
        << "cxMultiEditorRowtemperatureCalibration" << QStringList{"1000", "70000"} << 0 << "65535"
        << "01 10 00 B7 00 02 04 FF FF 11 70"
        << "";
    // The other editor is still empty, so there is no number to send with the 5. Unlike a value
    // that is too wide, this refuses the whole write with a warning.
    QTest::newRow("calibration other editor never filled")
        << "cxMultiEditorRowtemperatureCalibration" << none << 0 << "5"
        << ""
        << "输入的字符不合理！";
}

// Writes one row as if its editor had just been changed, then checks the frame, the queue, the log
// and the grid. The same steps serve accepted and refused values.
void TstModbusEngineWrites::rowWrites()
{
    QFETCH(QString, row);
    QFETCH(QStringList, before);
    QFETCH(int, editor);
    QFETCH(QString, value);
    QFETCH(QString, body);
    QFETCH(QString, warning);

    // 13 has the WiFi/WAN and calibration rows, 14 the APN rows.
    auto rigPtr = std::make_unique<TEngineRig>(row.contains(QLatin1String("APN")) ? 14 : 13);
    TEngineRig &rig = *rigPtr;
    // Makes sure the chosen device type really has this row bound, so that a refusal below is due
    // to the value and not to a missing row.
    QVERIFY(rig.grid.row(row)->bind);
    // The other editors must be filled before the write, because WriteRow is given only the
    // changed value and takes the rest from the grid.
    if (!before.isEmpty())
        rig.grid.setValues(row, before);
    rig.engine->WriteRow(row, editor, value);

    QCOMPARE(rig.serial.bodies(), body.isEmpty() ? QStringList() : QStringList{body});
    // An accepted write is sent at once but stays in the queue until its answer arrives, so the
    // count is 1 although the frame has gone out.
    QCOMPARE(rig.queued(), body.isEmpty() ? 0 : 1);
    QCOMPARE(rig.serialWarnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
    if (!body.isEmpty()) {
        // front() needs a queue that is not empty. The count checked above ensures that, since a
        // failed QCOMPARE leaves the function.
        const TDataBind *r = rig.engine->PendingRequests().front();
        QCOMPARE(r->Opera, TWrite);
        QCOMPARE(r->FunCodeW, quint8(0x10));
        QCOMPARE(r->Row, rig.grid.row(row));
    }
    // The typed value stays in the grid whatever happened to it.
    if (!value.isNull())
        QCOMPARE(rig.rowValues(row).at(editor), value);
}

void TstModbusEngineWrites::otherEditorsTakenAsTheyStand()
{
    // Changing the offset writes the slope as the row holds it.
    TEngineRig rig(13);
    // 256 is 01 00 in the frame, so a slope with its bytes swapped or replaced by a default would
    // show.
    rig.grid.setValues("cxMultiEditorRowCalibrationV1", {"256", "0"});
    rig.engine->WriteRow("cxMultiEditorRowCalibrationV1", 1, "65535");
    QCOMPARE(rig.serial.bodies(), QStringList{"01 10 00 C7 00 02 04 01 00 FF FF"});
}

// All four commands write register 00B3 and differ only in the value. The last row uses device 3
// to show that the first byte follows the chosen address.
void TstModbusEngineWrites::commands_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("devId");
    QTest::addColumn<QString>("body");
    QTest::newRow("set as default") << 0 << 1 << "01 06 00 B3 AA AA";
    QTest::newRow("restore default") << 1 << 1 << "01 06 00 B3 00 02";
    QTest::newRow("factory reset") << 2 << 1 << "01 06 00 B3 55 55";
    QTest::newRow("restart dev 3") << 3 << 3 << "03 06 00 B3 00 01";
}

void TstModbusEngineWrites::commands()
{
    QFETCH(int, button);
    QFETCH(int, devId);
    QFETCH(QString, body);
    TEngineRig rig(16);
    rig.values.Device.SetDevId(devId);
    // The button column is only an index into this switch; it keeps the command type out of the
    // table.
    switch (button) {
    case 0:
        rig.engine->RunCommand(dcSetAsDefault);
        break;
    case 1:
        rig.engine->RunCommand(dcRestoreDefaults);
        break;
    case 2:
        rig.engine->RunCommand(dcFactoryReset);
        break;
    default:
        rig.engine->RunCommand(dcRestart);
        break;
    }
    QCOMPARE(rig.serial.bodies(), QStringList{body});
    const TDataBind *r = rig.engine->PendingRequests().front();
    QCOMPARE(r->Opera, TWrite);
    QCOMPARE(r->FunCodeR, quint8(3));
    // Commands use function 6, which writes a single register, where the row writes use function
    // 10 hex.
    QCOMPARE(r->FunCodeW, quint8(6));
    // The echo confirms it and the queue moves on.
    rig.engine->ReceiveDataAndShow(Rx(Hex(body.toLatin1().constData())));
    QCOMPARE(rig.queued(), 0);
    QVERIFY(rig.serialWarnings().isEmpty());
}

// The three entry points share the check before sending. Each must stop there and log its own
// warning, hence three warnings and no queue entry.
void TstModbusEngineWrites::commandRefusedSendsNothing()
{
    TEngineRig rig;
    rig.serial.open = false;
    rig.engine->RunCommand(dcFactoryReset);
    rig.engine->SyncClock();
    rig.engine->ReadFirstCondition();
    QCOMPARE(rig.queued(), 0);
    QVERIFY(rig.serial.frames.isEmpty());
    QCOMPARE(rig.serialWarnings().size(), 3);
}

// An accepted address gives two requests: the new address into 00B1, then the same restart value
// into 00B3 that the restart command sends.
void TstModbusEngineWrites::addressChange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("bodies");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("error");
    const QString range = QStringLiteral("输入的数字超出了范围（1-253）！");
    QTest::newRow("12") << "12" << QStringList{"01 06 00 B1 00 0C", "01 06 00 B3 00 01"} << ""
                        << false;
    QTest::newRow("253") << "253" << QStringList{"01 06 00 B1 00 FD", "01 06 00 B3 00 01"} << ""
                         << false;
    QTest::newRow("0") << "0" << QStringList() << range << false;
    QTest::newRow("254") << "254" << QStringList() << range << false;
    QTest::newRow("1234") << "1234" << QStringList() << range << false;
    // Text longer than three characters is refused as out of range before it is converted, so abcd
    // gets the range warning while abc reaches the conversion and ends as an error.
    QTest::newRow("abcd long text") << "abcd" << QStringList() << range << false;
    QTest::newRow("abc not a number") << "abc" << QStringList() << "" << true;
    QTest::newRow("empty") << "" << QStringList() << "" << true;
}

// Drives the change through a callback in place of the dialog, then follows both requests to their
// echoes. After a refusal the device choice and the list must be as they were.
void TstModbusEngineWrites::addressChange()
{
    QFETCH(QString, text);
    QFETCH(QStringList, bodies);
    QFETCH(QString, warning);
    QFETCH(bool, error);
    TEngineRig rig;
    rig.view.appendSerialDevice(1, "IO-1");
    rig.view.setLabel("cxLabel7", "1");
    int cleared = 0;
    QObject::connect(&rig.view, &TDeviceView::deviceChoicesCleared, [&] { ++cleared; });
    QStringList errors;
    QObject::connect(rig.engine, &TModbusEngine::unhandledError,
                     [&](const QString &m) { errors << m; });
    bool asked = false;
    // The callback hands the typed text back through its reference; returning true means that the
    // input was confirmed.
    rig.engine->ChangeAddress([&](QString &t) {
        asked = true;
        t = text;
        return true;
    });
    QVERIFY(asked);
    QStringList queued;
    for (const TDataBind *r : rig.engine->PendingRequests())
        queued << HexOf(r->ToSendBuf);
    QCOMPARE(queued, bodies);
    QVERIFY(rig.serial.frames.isEmpty()); // left to the next tick
    QCOMPARE(rig.serialWarnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
    // A failed conversion comes out through unhandledError and not through the serial log, so the
    // two are counted apart.
    QCOMPARE(errors.size(), error ? 1 : 0);
    if (!bodies.isEmpty()) {
        // The chosen address is already 0 while both requests still wait. They keep address 01
        // because their bytes were built before the reset.
        QCOMPARE(rig.values.Device.DevId(), 0);
        QCOMPARE(cleared, 1);
        QVERIFY(rig.view.serialDevices().isEmpty());
        QCOMPARE(rig.view.label("cxLabel7"), QStringLiteral("0"));
        // Both go out with the old address and are confirmed by their echoes.
        rig.engine->TimerSendTimer();
        // One tick sends the first request. Its echo must release the second without another tick,
        // and the second echo empties the queue.
        rig.engine->ReceiveDataAndShow(Rx(Hex(bodies.at(0).toLatin1())));
        rig.engine->ReceiveDataAndShow(Rx(Hex(bodies.at(1).toLatin1())));
        QCOMPARE(rig.serial.bodies(), bodies);
        QCOMPARE(rig.queued(), 0);
    } else {
        QCOMPARE(rig.values.Device.DevId(), 1);
        QCOMPARE(cleared, 0);
        QCOMPARE(rig.view.serialDevices().size(), 1);
    }
}

void TstModbusEngineWrites::addressChangeCancelled()
{
    TEngineRig rig;
    rig.engine->ChangeAddress([](QString &) { return false; });
    QCOMPARE(rig.queued(), 0);
    QCOMPARE(rig.values.Device.DevId(), 1);
    // The dialog is not shown when the check fails.
    rig.serial.open = false;
    bool asked = false;
    // The assignment is also the return value, so a dialog shown by mistake would be both recorded
    // and confirmed.
    rig.engine->ChangeAddress([&](QString &) { return asked = true; });
    QVERIFY(!asked);
}

// The data is BCD: year, month, day, hour, minute, second, a zero byte and the weekday from 1 for
// Monday to 7 for Sunday. 23 hours is sent as byte 23 hex, and the year keeps two digits, so 2000
// becomes 00.
void TstModbusEngineWrites::clockSync_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("data");
    QTest::newRow("Sunday 2024-03-17 09:15:02")
        << QDateTime(QDate(2024, 3, 17), QTime(9, 15, 2)) << "24 03 17 09 15 02 00 07";
    QTest::newRow("Monday 2024-05-20 23:59:59")
        << QDateTime(QDate(2024, 5, 20), QTime(23, 59, 59)) << "24 05 20 23 59 59 00 01";
    QTest::newRow("Saturday 2000-01-01 00:00:00")
        << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)) << "00 01 01 00 00 00 00 06";
    QTest::newRow("Wednesday 2031-12-31 12:07:45")
        << QDateTime(QDate(2031, 12, 31), QTime(12, 7, 45)) << "31 12 31 12 07 45 00 03";
}

void TstModbusEngineWrites::clockSync()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, data);
    TEngineRig rig(15);
    // A fixed clock makes the frame predictable; with the real one the seconds could change
    // between the call and the comparison.
    rig.engine->setClock([now] { return now; });
    rig.engine->SyncClock();
    QCOMPARE(rig.serial.bodies(), QStringList{"01 10 00 6A 00 04 08 " + data});
    QCOMPARE(rig.engine->PendingRequests().front()->DataType, Tbcd);
    QCOMPARE(rig.engine->PendingRequests().front()->Opera, TWrite);
}

// Sends the query for the first condition and checks that its answer reaches the logic decoder.
void TstModbusEngineWrites::conditionQuery()
{
    TEngineRig rig(11);
    int decoded = 0;
    rig.engine->setLogicDecoder(
        [&](quint16 a, quint8, quint8, quint8, quint8, quint16, quint16) { decoded += a == 142; });
    rig.engine->ReadFirstCondition();
    QCOMPARE(rig.serial.bodies(), QStringList{"01 03 00 8E 00 04"});
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, QByteArray(8, '\x01')));
    QCOMPARE(decoded, 1);
}

// A device type without the wanted entry must not send anything. The read reports an error, and
// QueueWrite for the same register 142 returns false.
void TstModbusEngineWrites::missingKeyReportsItemNotFound()
{
    // Types 15 and 16 have no condition commands.
    TEngineRig rig(15);
    QStringList errors;
    QObject::connect(rig.engine, &TModbusEngine::unhandledError,
                     [&](const QString &m) { errors << m; });
    rig.engine->ReadFirstCondition();
    QCOMPARE(errors, QStringList{"Item not found"});
    QCOMPARE(rig.queued(), 0);
    QVERIFY(!rig.engine->QueueWrite(142, Hex("01 10 00 8E 00 04 08 00 00 00 00 00 00 00 00")));
}

// The caller gives a register number and a finished body: 236 is 00EC, the register in the frame.
// The data type is not passed in, so the engine supplies it.
void TstModbusEngineWrites::queueWriteForOtherParts()
{
    TEngineRig rig(13);
    QVERIFY(rig.engine->QueueWrite(236, Hex("01 10 00 EC 00 01 02 00 05")));
    QCOMPARE(rig.serial.bodies(), QStringList{"01 10 00 EC 00 01 02 00 05"});
    const TDataBind *r = rig.engine->PendingRequests().front();
    QCOMPARE(r->DataType, TReport);
    QCOMPARE(r->Opera, TWrite);
    // The answer to function 10 repeats only the start register and the count, without the data,
    // and that is enough to finish the request.
    rig.engine->ReceiveDataAndShow(Rx("01 10 00 EC 00 01"));
    QCOMPARE(rig.queued(), 0);
}

QTEST_GUILESS_MAIN(TstModbusEngineWrites)
#include "tst_modbusengine_writes.moc"
