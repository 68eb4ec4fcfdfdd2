// Answer decoding: every data type, matching rules, exceptions, short
// answers, write confirmations and the progress bar.
#include "uEngineTestKit.h"

#include <algorithm>

// Feeds the engine canned Modbus answers and checks what they change: editor rows, labels, LEDs,
// switches, gauges, the stored TCP port and the request queue. A test usually queues a request
// first, through SendRowRead, SendDictRead, ToggleOutput or WriteRow, and on an idle line it is
// sent at once. ReceiveDataAndShow then compares the answer with the request at the head of the
// queue, and either decodes and ends it or ends it as mismatched. Each test or data row builds its
// own TEngineRig for one device type, so nothing is shared between them.
class TstModbusEngineDecode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowDecoders_data();
    void rowDecoders();
    void rfc2217KeepsParityOnOddLineByte();
    void tcpPortRead();
    void labels_data();
    void labels();
    void inputLeds();
    void outputSwitches_data();
    void outputSwitches();
    void disabledSwitchUntouched();
    void analogGauges_data();
    void analogGauges();
    void logicAndReportHooks();
    void exceptionDropsHeadWithoutSending();
    void answersThatDoNotFitAreRefused_data();
    void answersThatDoNotFitAreRefused();
    void answerBeforeSendIgnored();
    void answerWithEmptyQueueIgnored();
    void shortAnswerDropped_data();
    void shortAnswerDropped();
    void coilWriteConfirmations_data();
    void coilWriteConfirmations();
    void tcpPortWriteSetsNetPort();
    void progressModel12();
};

void TstModbusEngineDecode::rowDecoders_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("values");

    // Text fields fill 32 bytes, which is 16 registers, padded with NUL; the padding must not show
    // up in the editor.
    QTest::newRow("Tstring padded")
        << "cxMultiEditorRowwifissid" << QByteArray("net-1").leftJustified(32, '\0')
        << QStringList{"net-1"};
    QTest::newRow("Tstring chinese")
        << "cxMultiEditorRowwifissid" << QString::fromUtf8("设备").toUtf8().leftJustified(32, '\0')
        << QStringList{QString::fromUtf8("设备")};
    // The explicit length 5 keeps the bytes after the embedded NUL, which a plain literal would
    // lose. Decoding stops at that NUL, so "cd" is not shown.
    QTest::newRow("Tstring text after nul hidden")
        << "cxMultiEditorRowwifissid" << QByteArray("ab\0cd", 5).leftJustified(32, '\0')
        << QStringList{"ab"};
    // FF and FE cannot occur in UTF-8. One invalid byte blanks the whole text, including the
    // readable "ab" in front.
    QTest::newRow("Tstring invalid utf8")
        << "cxMultiEditorRowwifissid" << QByteArray("ab\xff\xfe").leftJustified(32, '\0')
        << QStringList{""};
    // Registers are unsigned and sent high byte first: FF FF is 65535, not -1, and 01 F6 below is
    // 502.
    QTest::newRow("Tdata FFFF") << "cxMultiEditorRowtcpcPort" << Hex("FF FF")
                                << QStringList{"65535"};
    QTest::newRow("Tdata 01F6") << "cxMultiEditorRowtcpcPort" << Hex("01 F6") << QStringList{"502"};
    QTest::newRow("Tip") << "cxMultiEditorRowWanIP" << Hex("C0 A8 01 FE")
                         << QStringList{"192.168.1.254"};
    // The high byte is ignored: 01 02 selects 2, not 258.
    QTest::newRow("Tchoice low byte only")
        << "cxMultiEditorRowwifiSta" << Hex("01 02") << QStringList{"2"};
    // The first three bytes are the baud rate: 00 25 80 is 9600. The last byte packs the rest:
    // bits 0-1 hold data bits minus 5, bit 2 a second stop bit, bit 3 switches parity on, bits 4-5
    // choose its kind. 1B is 0001 1011, so 8 data bits, 1 stop bit, parity on and kind 1, EVEN.
    QTest::newRow("RS485 00 25 80 1B") << "cxMultiEditorRow485Param" << Hex("00 25 80 1B")
                                       << QStringList{"9600", "EVEN", "8", "1"};
    // 07 is 0000 0111: 8 data bits, 2 stop bits and bit 3 clear, so no parity.
    QTest::newRow("RS485 01 C2 00 07") << "cxMultiEditorRow485Param" << Hex("01 C2 00 07")
                                       << QStringList{"115200", "NONE", "8", "2"};
    // 0A is 0000 1010: 7 data bits, 1 stop bit, and parity on with kind 0, which is ODD.
    QTest::newRow("RS485 00 12 C0 0A")
        << "cxMultiEditorRow485Param" << Hex("00 12 C0 0A") << QStringList{"4800", "ODD", "7", "1"};
    QTest::newRow("RS485 00 04 B0 00") << "cxMultiEditorRow485Param" << Hex("00 04 B0 00")
                                       << QStringList{"1200", "NONE", "5", "1"};
}

void TstModbusEngineDecode::rowDecoders()
{
    QFETCH(QString, row);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, values);
    TEngineRig rig(11);
    rig.SendRowRead(row);
    // The data must have exactly the length the row asked for, or the answer would be refused
    // before any decoder ran; that is why the text rows are padded.
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, data));
    QCOMPARE(rig.rowValues(row), values);
    QCOMPARE(rig.queued(), 0);
    QVERIFY(rig.serialWarnings().isEmpty());
}

void TstModbusEngineDecode::rfc2217KeepsParityOnOddLineByte()
{
    // Bits 3 and 5 (MARK) are not decoded: the parity editor keeps its text.
    TEngineRig rig(11);
    // Starting from ODD makes it visible that the parity text survives, while baud rate and stop
    // bits change to 19200 and 2.
    rig.grid.setValues("cxMultiEditorRow485Param", {"9600", "ODD", "8", "1"});
    rig.SendRowRead("cxMultiEditorRow485Param");
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("00 4B 00 2F")));
    QCOMPARE(rig.rowValues("cxMultiEditorRow485Param"), (QStringList{"19200", "ODD", "8", "2"}));
}

void TstModbusEngineDecode::tcpPortRead()
{
    TEngineRig rig(11);
    rig.SendRowRead("cxMultiEditorRowtcpMonitor");
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("70 A3")));
    // One answer updates three places: the editor row, NETPort and the port text of the view. 70
    // A3 is 28835.
    QCOMPARE(rig.rowValues("cxMultiEditorRowtcpMonitor"), QStringList{"28835"});
    QCOMPARE(rig.values.NETPort, quint16(28835));
    QCOMPARE(rig.view.tcpPortText(), QStringLiteral("28835"));
}

void TstModbusEngineDecode::labels_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<quint16>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    const QByteArray name = QByteArray("IO-7").leftJustified(32, '\0');
    const QByteArray badName = QByteArray("IO\xff").leftJustified(32, '\0');
    // The first byte is the major number, and each half of the second byte is one hex digit: 01 23
    // gives V1.2.3 and 02 0A gives V2.0.A. Language 0 falls back to English, and a language other
    // than English or Chinese leaves the label alone.
    QTest::newRow("sw none") << 0 << quint16(180) << Hex("01 23") << "cxLabel1"
                             << "MCU Software Version:V1.2.3";
    QTest::newRow("sw en") << 1033 << quint16(180) << Hex("02 0A") << "cxLabel1"
                           << "MCU Software Version:V2.0.A";
    QTest::newRow("sw zh") << 2052 << quint16(180) << Hex("01 23") << "cxLabel1"
                           << "MCU软件版本:V1.2.3";
    QTest::newRow("sw other language") << 1031 << quint16(180) << Hex("01 23") << "cxLabel1"
                                       << "unchanged";
    QTest::newRow("hw en") << 1033 << quint16(181) << Hex("01 20") << "cxLabel6"
                           << "MCU Hardware Version:V1.2";
    // The hardware version drops the lowest half byte. 0C prints in decimal as 12, F stays a hex
    // digit and the final 1 is not shown.
    QTest::newRow("hw zh") << 2052 << quint16(181) << Hex("0C F1") << "cxLabel6"
                           << "MCU硬件版本:V12.F";
    QTest::newRow("hw other language") << 1036 << quint16(181) << Hex("01 20") << "cxLabel6"
                                       << "unchanged";
    // The clock is BCD, so the hex digits of each byte read as decimal: 24 05 17 is 2024-05-17.
    // The closing 00 03 shows as a plain 3. The text has no words to translate, so it appears
    // under language 1031 too.
    QTest::newRow("clock") << 1031 << quint16(106) << Hex("24 05 17 09 15 02 00 03")
                           << "cxLabelDateTime"
                           << "2024-05-17 09:15:02 3";
    QTest::newRow("name en") << 1033 << quint16(4232) << name << "cxLabel3"
                             << "Dev Name:IO-7";
    QTest::newRow("name zh") << 2052 << quint16(4232) << name << "cxLabel3"
                             << "设备名称:IO-7";
    // An unreadable name becomes empty, but the caption is still written, so the label does
    // change.
    QTest::newRow("name invalid utf8") << 0 << quint16(4232) << badName << "cxLabel3"
                                       << "Dev Name:";
    QTest::newRow("name other language") << 1049 << quint16(4232) << name << "cxLabel3"
                                         << "unchanged";
}

void TstModbusEngineDecode::labels()
{
    QFETCH(int, language);
    QFETCH(quint16, key);
    QFETCH(QByteArray, data);
    QFETCH(QString, label);
    QFETCH(QString, text);
    TEngineRig rig(11);
    rig.engine->setLanguageProvider([language] { return language; });
    // The sentinel text tells a label that was left alone from one that was cleared.
    rig.view.setLabel(label, QStringLiteral("unchanged"));
    rig.SendDictRead(key);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, data));
    QCOMPARE(rig.view.label(label), text);
    QCOMPARE(rig.queued(), 0);
}

void TstModbusEngineDecode::inputLeds()
{
    TEngineRig rig(11);
    rig.SendDictRead(32);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 2, Hex("A5")));
    // A5 is 1010 0101 in binary, one bit per LED, which lights 1, 3, 6 and 8.
    const bool expected[8] = {true, false, true, false, false, true, false, true};
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(rig.view.ledOn(n), expected[n - 1]);
    // The first answer ended its request, so a new read is needed. Zero data then proves that LEDs
    // are also switched off, not only on.
    rig.SendDictRead(32);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 2, Hex("00")));
    for (int n = 1; n <= 8; ++n)
        QVERIFY(!rig.view.ledOn(n));
}

void TstModbusEngineDecode::outputSwitches_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("on"); // '1' per switch 1..16 shown on

    // The lowest bit belongs to switch 1. 05 is 0101, so bits 0 and 2 turn on switches 1 and 3.
    QTest::newRow("13: 05 turns 1 and 3 on") << 13 << Hex("05") << "1010000000000000";
    // Type 13 uses only the low four bits of the byte; the set upper bits must not reach switches
    // 5 to 8.
    QTest::newRow("13: only four switches") << 13 << Hex("FF") << "1111000000000000";
    QTest::newRow("11: 81") << 11 << Hex("81") << "1000000100000000";
    // The first byte covers switches 1 to 8 and the second 9 to 16, each from its lowest bit: 01
    // is switch 1, 80 is switch 16.
    QTest::newRow("15: 16 coils 01 80") << 15 << Hex("01 80") << "1000000000000001";
    QTest::newRow("15: FF FF") << 15 << Hex("FF FF") << "1111111111111111";
}

void TstModbusEngineDecode::outputSwitches()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, on);
    TEngineRig rig(type);
    rig.SendDictRead(0);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 1, data));
    QString shown;
    // All 16 switches are read whatever the type, so a bit that spills over to a switch the device
    // lacks is caught.
    for (int n = 1; n <= 16; ++n) {
        shown += rig.view.switchOn(n) ? QLatin1Char('1') : QLatin1Char('0');
        QVERIFY(rig.view.switchEnabled(n));
    }
    QCOMPARE(shown, on);
}

void TstModbusEngineDecode::disabledSwitchUntouched()
{
    // A switch whose press is being handled is left as it is, and enabled
    // afterwards.
    TEngineRig rig(11);
    rig.view.setSwitchEnabled(2, false);
    rig.SendDictRead(0);
    // 03 reports outputs 1 and 2 on. Only switch 1 follows, because 2 is disabled when the answer
    // arrives.
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 1, Hex("03")));
    QVERIFY(rig.view.switchOn(1));
    QVERIFY(!rig.view.switchOn(2));
    QVERIFY(rig.view.switchEnabled(2));
}

void TstModbusEngineDecode::analogGauges_data()
{
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<quint16>("key");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // The columns first and second name the gauges fed by the first and second register. Screen
    // numbers do not follow register order: here the first register goes to thermometer 4 and the
    // second to 3.
    QTest::newRow("temperatures") << true << quint16(80) << "AbThermometer4"
                                  << "AbThermometer3";
    QTest::newRow("voltages") << true << quint16(88) << "Ab120Meter1"
                              << "Ab120Meter4";
    QTest::newRow("currents") << false << quint16(96) << "Ab120Meter5"
                              << "Ab120Meter8";
}

void TstModbusEngineDecode::analogGauges()
{
    QFETCH(bool, voltage);
    QFETCH(quint16, key);
    QFETCH(QString, first);
    QFETCH(QString, second);
    TEngineRig rig(13, voltage, !voltage);
    rig.SendDictRead(key);
    // 30 D4 is 12500 and 0F A0 is 4000; the gauges take these raw values unscaled.
    QByteArray data = Hex("30 D4 0F A0");
    // Twelve filler bytes bring the block to 16 bytes, eight registers, so that its length fits
    // the request.
    data.append(QByteArray(12, '\x7F'));
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, data));
    QCOMPARE(rig.view.gaugeRaw(first), 12500);
    QCOMPARE(rig.view.gaugeRaw(second), 4000);
}

void TstModbusEngineDecode::logicAndReportHooks()
{
    TEngineRig rig(13);
    QList<QList<int>> logic;
    QList<QPair<int, QByteArray>> report;
    // The hook gets the request's address and the eight data bytes already split: four single
    // bytes, then two words with the high byte first, so 12 34 arrives as 0x1234.
    rig.engine->setLogicDecoder(
        [&](quint16 a, quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint16 w1, quint16 w2) {
            logic << QList<int>{a, b0, b1, b2, b3, w1, w2};
        });
    // The report hook, by contrast, receives the data bytes whole and undecoded.
    rig.engine->setReportDecoder(
        [&](quint16 a, const QByteArray &d) { report << qMakePair(int(a), d); });
    rig.SendDictRead(146);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("01 02 03 04 12 34 AB CD")));
    QCOMPARE(logic.size(), 1);
    QCOMPARE(logic.first(), (QList<int>{146, 1, 2, 3, 4, 0x1234, 0xABCD}));
    rig.SendDictRead(239);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("00 01 00 02 00 03")));
    QCOMPARE(report.size(), 1);
    QCOMPARE(report.first().first, 239);
    QCOMPARE(report.first().second, Hex("00 01 00 02 00 03"));
    QCOMPARE(rig.queued(), 0);
}

void TstModbusEngineDecode::exceptionDropsHeadWithoutSending()
{
    // Both channels follow the same rules; only the place of the warning differs, the serial log
    // or the main window.
    for (int useUart : {1, 0}) {
        TEngineRig rig(11);
        rig.values.UseUart = quint8(useUart);
        TFakeChannel &ch = useUart ? rig.serial : rig.tcp;
        rig.SendDictRead(180);
        // A second request waits behind the first, to show that an exception ends only the head of
        // the queue.
        rig.engine->QueueRequest(rig.map.FDataDictionary(181)->MakeRequest(1, Tread));
        rig.view.setLabel("cxLabel1", "x");
        // 83 is function 03 with its top bit set, the Modbus mark of an exception; 02 is the
        // exception code.
        rig.engine->ReceiveDataAndShow(Rx("01 83 02"));
        const QStringList expected{QStringLiteral("数据异常")};
        QCOMPARE(useUart ? rig.serialWarnings() : rig.mainWarnings(), expected);
        QCOMPARE(rig.queued(), 1);
        QCOMPARE(ch.frames.size(), 1); // the next waits for the tick
        QCOMPARE(rig.view.label("cxLabel1"), QStringLiteral("x"));
        // The tick, not the exception, sends the waiting request.
        rig.engine->TimerSendTimer();
        QCOMPARE(ch.frames.size(), 2);
    }
}

void TstModbusEngineDecode::answersThatDoNotFitAreRefused_data()
{
    // For the read, 01 03 02 00 50 would fit; the answers below differ from it in slave, function,
    // length or kind.
    QTest::addColumn<bool>("coilWrite"); // else a read of the TCP port row (03, 1 register)
    QTest::addColumn<QByteArray>("answer");
    // Read answers of another request: another slave, another function,
    // another number of registers (a repeated answer of an earlier request).
    QTest::newRow("other slave") << false << Hex("09 03 02 00 50");
    QTest::newRow("fc 04") << false << Hex("01 04 02 00 50");
    QTest::newRow("two registers") << false << Hex("01 03 04 00 50 00 51");
    // This would fit the coil read queued second, but an answer is compared only with the head of
    // the queue.
    QTest::newRow("coil read") << false << Hex("01 01 01 05");
    // The count byte promises four data bytes while only two follow.
    QTest::newRow("count byte says 4") << false << Hex("01 03 04 00 50");
    QTest::newRow("write echo") << false << Hex("01 06 10 00 00 50");
    QTest::newRow("exception") << false << Hex("01 83 02");
    QTest::newRow("other slave's exception") << false << Hex("02 83 02");
    // Output 5 written off (it was on):
    QTest::newRow("coil: fc 01 frame") << true << Hex("01 01 01 00");
    // Coil addresses start at 0, so output 5 is 00 04 and 00 05 is output 6.
    QTest::newRow("coil: echo of output 6") << true << Hex("01 05 00 05 00 00");
    // The right output with the wrong state: FF 00 means on, but off was requested.
    QTest::newRow("coil: echo on") << true << Hex("01 05 00 04 FF 00");
    QTest::newRow("coil: other slave") << true << Hex("07 05 00 04 00 00");
    QTest::newRow("coil: fc 06 echo") << true << Hex("01 06 00 04 00 00");
}

// An answer counts only when it fits the waiting request; anything else is
// "数据异常", ends the request unshown and leaves the next for the tick.
void TstModbusEngineDecode::answersThatDoNotFitAreRefused()
{
    QFETCH(bool, coilWrite);
    QFETCH(QByteArray, answer);
    TEngineRig rig(11);
    // Starting from another value means reMismatched can only have come from the signal.
    TRequestEnd how = reDropped;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *, TRequestEnd h) { how = h; });
    if (coilWrite) {
        rig.view.setSwitchOn(5, true);
        rig.engine->ToggleOutput(5);
        QCOMPARE(rig.view.switchOn(5), false); // shown flipped at once
    } else {
        rig.SendRowRead("cxMultiEditorRowtcpcPort");
    }
    rig.engine->QueueRequest(rig.map.FDataDictionary(0)->MakeRequest(1, Tread));
    rig.engine->ReceiveDataAndShow(Rx(answer));
    QCOMPARE(how, reMismatched);
    QCOMPARE(rig.serialWarnings(), QStringList{"数据异常"});
    QCOMPARE(rig.queued(), 1);
    QCOMPARE(rig.serial.frames.size(), 1); // the next waits for the tick
    // ToggleOutput flips the switch before the device has agreed, so a refused answer must restore
    // the old state or the view would show an output that was not confirmed.
    if (coilWrite)
        QCOMPARE(rig.view.switchOn(5), true); // put back: not confirmed
    else
        QCOMPARE(rig.rowValues("cxMultiEditorRowtcpcPort"), QStringList{""});
    QCOMPARE(rig.view.tcpPortText(), QString());
}

void TstModbusEngineDecode::answerBeforeSendIgnored()
{
    TEngineRig rig(11);
    rig.values.Line.SetCommState(csBootWait); // queue frozen: the head stays unsent
    rig.SendRowRead("cxMultiEditorRowtcpcPort");
    // The line is back in its normal state, so the answer is ignored only because the head was not
    // sent yet.
    rig.values.Line.SetCommState(csModbus);
    // The count starts above zero to show that an answer clears it while a request is queued, even
    // though that answer is not decoded.
    rig.values.TimeoutCount = 4;
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("00 50")));
    QCOMPARE(rig.values.TimeoutCount, 0);
    QCOMPARE(rig.queued(), 1);
    QVERIFY(rig.grid.row("cxMultiEditorRowtcpcPort")->isNull);
}

void TstModbusEngineDecode::answerWithEmptyQueueIgnored()
{
    TEngineRig rig(11);
    rig.values.TimeoutCount = 3;
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex("00 50")));
    // With nothing queued the answer leaves even the timeout count alone, unlike the case with an
    // unsent request.
    QCOMPARE(rig.values.TimeoutCount, 3);
    QVERIFY(rig.serialWarnings().isEmpty());
}

void TstModbusEngineDecode::shortAnswerDropped_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint16>("key");
    QTest::addColumn<quint8>("fc");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("clock 4 of 8 bytes") << 11 << quint16(106) << quint8(3) << Hex("24 05 17 09");
    QTest::newRow("version no data") << 11 << quint16(180) << quint8(3) << QByteArray();
    QTest::newRow("condition 2 bytes") << 11 << quint16(142) << quint8(3) << Hex("01 02");
    // Type 15 reads 16 coils, which need two bytes; one byte would cover only switches 1 to 8.
    QTest::newRow("16 coils in 1 byte") << 15 << quint16(0) << quint8(1) << Hex("FF");
    QTest::newRow("inputs no data") << 11 << quint16(32) << quint8(2) << QByteArray();
    QTest::newRow("name 10 of 32 bytes")
        << 11 << quint16(4232) << quint8(3) << QByteArray("0123456789");
}

void TstModbusEngineDecode::shortAnswerDropped()
{
    // A shorter block than was asked for is never read past its end: the
    // request is dropped as a mismatched answer and nothing is shown.
    QFETCH(int, type);
    QFETCH(quint16, key);
    QFETCH(quint8, fc);
    QFETCH(QByteArray, data);
    TEngineRig rig(type);
    // The counter shows that a short condition block does not reach the logic decoder, which would
    // need all eight bytes.
    int logicCalls = 0;
    rig.engine->setLogicDecoder(
        [&](quint16, quint8, quint8, quint8, quint8, quint16, quint16) { ++logicCalls; });
    QList<TRequestEnd> ends;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *, TRequestEnd how) { ends << how; });
    rig.SendDictRead(key);
    rig.engine->ReceiveDataAndShow(ReadAnswer(1, fc, data));
    QCOMPARE(rig.serialWarnings(), QStringList{"数据异常"});
    QCOMPARE(ends, QList<TRequestEnd>{reMismatched});
    QCOMPARE(rig.queued(), 0);
    QCOMPARE(logicCalls, 0);
    for (const char *l : {"cxLabel1", "cxLabel3", "cxLabelDateTime"})
        QVERIFY(rig.view.label(l).isEmpty());
    for (int n = 1; n <= 16; ++n)
        QVERIFY(!rig.view.switchOn(n) && !rig.view.ledOn(n));
}

void TstModbusEngineDecode::coilWriteConfirmations_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("endOn");
    // Output 5 written off (it was on), answered by:
    QTest::newRow("echo 05 -> off") << true << Hex("01 05 00 04 00 00") << false;
    // Output 5 written on:
    QTest::newRow("echo 05 on -> on") << false << Hex("01 05 00 04 FF 00") << true;
}

void TstModbusEngineDecode::coilWriteConfirmations()
{
    QFETCH(bool, startOn);
    QFETCH(QByteArray, answer);
    QFETCH(bool, endOn);
    TEngineRig rig(11);
    rig.view.setSwitchOn(5, startOn);
    rig.engine->ToggleOutput(5);
    // The command is the opposite of the shown state: a switch that is on writes 00 00, one that
    // is off writes FF 00.
    QCOMPARE(rig.serial.bodies(), QStringList{startOn ? "01 05 00 04 00 00" : "01 05 00 04 FF 00"});
    // Shown flipped at once; the answer settles it.
    QCOMPARE(rig.view.switchOn(5), !startOn);
    const TDataBind *r = rig.engine->PendingRequests().front();
    TRequestEnd how = reDropped;
    TOrderStatus status = osUnExecuted;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded,
                     [&](const TDataBind *req, TRequestEnd h) {
                         // A failed comparison here leaves only the lambda, before how is set, so
                         // the later check of how fails as well.
                         QCOMPARE(req, r);
                         how = h;
                         // The status is copied while the signal is being handled; afterwards the
                         // request has left the queue, so r is not dereferenced again.
                         status = req->Status;
                     });
    rig.engine->ReceiveDataAndShow(Rx(answer));
    QCOMPARE(rig.view.switchOn(5), endOn);
    QCOMPARE(how, reAnswered);
    QCOMPARE(status, osSuccess);
    QCOMPARE(rig.queued(), 0);
}

void TstModbusEngineDecode::tcpPortWriteSetsNetPort()
{
    TEngineRig rig(11);
    rig.engine->WriteRow("cxMultiEditorRowtcpMonitor", 0, "8080");
    // Function 10 writes one register at 10 76 with two data bytes: 1F 90 is 8080.
    QCOMPARE(rig.serial.bodies(), QStringList{"01 10 10 76 00 01 02 1F 90"});
    QCOMPARE(rig.values.NETPort, quint16(28899)); // not before the confirmation
    rig.SendDictRead(180);                        // queued behind it
    // The confirmation repeats only the address and the register count, so the new port has to
    // come from the pending request, not from the answer.
    rig.engine->ReceiveDataAndShow(Rx("01 10 10 76 00 01"));
    QCOMPARE(rig.values.NETPort, quint16(8080));
    QCOMPARE(rig.view.tcpPortText(), QStringLiteral("8080"));
    QCOMPARE(rig.serial.frames.size(), 2); // next sent at once
}

void TstModbusEngineDecode::progressModel12()
{
    TEngineRig rig(12);
    rig.engine->UartQueryData();
    QCOMPARE(rig.queued(), 31);
    QList<int> positions;
    // Connected after the query was started, so the list holds only positions caused by the
    // answers below.
    QObject::connect(&rig.view, &TDeviceView::progressPositionChanged,
                     [&](int p) { positions << p; });
    while (!rig.engine->IsIdle()) {
        const TDataBind *r = rig.engine->PendingRequests().front();
        // Registers take two bytes each. Coils and inputs are packed eight to a byte and rounded
        // up, so 4 need one byte and 16 need two. A wrong size would end the request as
        // mismatched.
        const int bytes = r->FunCodeR == 3 ? 2 * r->Len : (r->Len + 7) / 8;
        rig.engine->ReceiveDataAndShow(ReadAnswer(1, r->FunCodeR, QByteArray(bytes, '\0')));
    }
    // One of 31 requests done is 3.2 percent, shown as 3; the last answer must reach exactly 100.
    QCOMPARE(positions.first(), 3);
    QCOMPARE(positions.last(), 100);
    // Equal neighbours are allowed, but the bar must not move backwards.
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
}

QTEST_GUILESS_MAIN(TstModbusEngineDecode)
#include "tst_modbusengine_decode.moc"
