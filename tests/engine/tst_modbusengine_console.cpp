// The raw frame console: hex text, CRC option, refusals, both channels.
#include "uEngineTestKit.h"

// Checks what TModbusEngine::SendRaw does with typed hex text: which bytes reach which channel,
// when it refuses, and which warning it shows. Each test builds its own TEngineRig with fake
// serial and TCP channels, so no state carries over between tests or data rows. Setting UseUart to
// 0 routes a frame to TCP, where the engine may first ask for a connection and wait; the hooks and
// the tcpConnectWanted signal let a test watch those steps.
class TstModbusEngineConsole : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serialFrames_data();
    void serialFrames();
    void tcpSendsAfterWait();
    void tcpNothingChosen();
    void tcpOpensDevIp();
    void bypassesQueue();
    void hint();
};

void TstModbusEngineConsole::serialFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QString>("frame"); // empty: nothing sent
    QTest::addColumn<QString>("warning");

    const QString bad = QStringLiteral("输入的字符不合理！");
    // C5 CD is the Modbus CRC-16 of the six bytes before it, low byte first.
    QTest::newRow("with crc") << "01 03 00 00 00 0A" << true << "01 03 00 00 00 0A C5 CD"
                              << "";
    QTest::newRow("without crc") << "01 03 00 00 00 0A" << false << "01 03 00 00 00 0A"
                                 << "";
    // A line break only separates digits, so the bytes of both lines form one frame with one
    // checksum at its end.
    QTest::newRow("two lines CRLF") << "01 03 00 00\r\n00 0A" << true << "01 03 00 00 00 0A C5 CD"
                                    << "";
    QTest::newRow("two lines LF") << "01 03 00 00\n00 0A" << false << "01 03 00 00 00 0A"
                                  << "";
    QTest::newRow("lower case") << "0103000000 0a" << false << "01 03 00 00 00 0A"
                                << "";
    // The fifth digit has no partner: it yields the byte 00, not 0A, and the frame has three
    // bytes.
    QTest::newRow("odd digit count") << "0103A" << false << "01 03 00"
                                     << "";
    QTest::newRow("odd digit count with crc")
        << "0103A" << true << HexOf(AppendCrc(Hex("01 03 00"))) << "";
    // One bad character refuses the whole text; the valid 01 before it is not sent either.
    QTest::newRow("01 0G 00") << "01 0G 00" << true << "" << bad;
    QTest::newRow("0G01") << "0G01" << false << "" << bad;
    QTest::newRow("tab is not a blank") << "01\t03" << false << "" << bad;
    // Empty text stays silent even with the CRC option on: no frame of checksum bytes alone, and
    // no warning.
    QTest::newRow("empty") << "" << true << ""
                           << "";
    QTest::newRow("blanks only") << "  \r\n " << false << ""
                                 << "";
}

void TstModbusEngineConsole::serialFrames()
{
    QFETCH(QString, text);
    QFETCH(bool, crc);
    QFETCH(QString, frame);
    QFETCH(QString, warning);
    TEngineRig rig;
    if (crc)
        rig.engine->SendRaw(text, true);
    else
        rig.engine->SendRaw(text, false);
    // The option is stored in AddCrc for refused and empty text too, since this check runs for
    // every data row.
    QCOMPARE(rig.values.AddCrc, quint8(crc ? 1 : 0));
    QStringList sent;
    for (const QByteArray &f : rig.serial.raws)
        sent << HexOf(f);
    // Comparing whole lists also proves that a text gives at most one frame, not one per line.
    QCOMPARE(sent, frame.isEmpty() ? QStringList() : QStringList{frame});
    QCOMPARE(rig.serialWarnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
    QVERIFY(rig.tcp.raws.isEmpty());
    // Console output lands in raws; frames holds what the request queue sends.
    QVERIFY(rig.serial.frames.isEmpty());
}

void TstModbusEngineConsole::tcpSendsAfterWait()
{
    TEngineRig rig;
    rig.values.UseUart = 0;
    QList<int> waits;
    int opens = 0;
    TModbusEngine::TNetHooks hooks;
    // The hook records the wait instead of sleeping, which keeps the test fast and makes the
    // duration checkable.
    hooks.DelayMs = [&](int ms) { waits << ms; };
    QObject::connect(rig.engine, &TModbusEngine::tcpConnectWanted,
                     [&](const QString &) { ++opens; });
    rig.engine->setNetHooks(hooks);
    rig.engine->SendRaw("01 03 00 00 00 0A", true);
    QCOMPARE(waits, QList<int>{300}); // also when already connected
    QCOMPARE(opens, 0);
    QCOMPARE(rig.tcp.raws, QList<QByteArray>{Hex("01 03 00 00 00 0A C5 CD")});
    QVERIFY(rig.serial.raws.isEmpty());
}

void TstModbusEngineConsole::tcpNothingChosen()
{
    TEngineRig rig;
    rig.values.UseUart = 0;
    rig.tcp.open = false;
    // With the channel closed and no ChosenAddress hook set, there is nothing to connect to, so
    // the text is dropped with a warning in the main window.
    rig.engine->SendRaw("01 03 00 00 00 0A", false);
    QCOMPARE(rig.mainWarnings(), QStringList{"设备未连接，请先搜索设备"});
    QVERIFY(rig.tcp.raws.isEmpty());
}

void TstModbusEngineConsole::tcpOpensDevIp()
{
    TEngineRig rig;
    rig.values.UseUart = 0;
    rig.values.Device.SetDevIp("10.0.0.2");
    rig.tcp.open = false;
    QStringList steps;
    TModbusEngine::TNetHooks hooks;
    hooks.ChosenAddress = [] { return QStringLiteral("10.0.0.2"); };
    // A lambda connected without a context object runs directly inside the emit, so the channel is
    // already open when the engine goes on to wait and send.
    QObject::connect(rig.engine, &TModbusEngine::tcpConnectWanted, [&](const QString &h) {
        steps << "open " + h;
        rig.tcp.open = true;
    });
    hooks.DelayMs = [&](int ms) { steps << QString("wait %1").arg(ms); };
    rig.engine->setNetHooks(hooks);
    rig.engine->SendRaw("0103", false);
    // One shared list records both events, which proves the order: connect first, then 300 ms,
    // then the frame.
    QCOMPARE(steps, (QStringList{"open 10.0.0.2", "wait 300"}));
    QCOMPARE(rig.tcp.raws, QList<QByteArray>{Hex("01 03")});
}

void TstModbusEngineConsole::bypassesQueue()
{
    // The console neither queues nor touches CommState.
    TEngineRig rig;
    rig.values.Line.SetCommState(csScan);
    rig.engine->SendRaw("01 03 00 00 00 0A", false);
    QCOMPARE(rig.values.Line.CommState(), quint8(0));
    QCOMPARE(rig.queued(), 0);
}

void TstModbusEngineConsole::hint()
{
    TEngineRig rig;
    rig.engine->ShowConsoleHint();
    // One warning, three lines in the log.
    QCOMPARE(rig.serialWarnings(),
             (QStringList{"请在输入框内填写您要计算CRC16码的字串,",
                          "然后,选择是否加校验发送,即可发送modbus", "命令，并得到返回值"}));
}

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstModbusEngineConsole)
#include "tst_modbusengine_console.moc"
