// The simulated controller's slave core: answers, stored writes, device
// commands, address change, faults, request framing and answer timing.

#include "uModbusRtu.h"
#include "uSimFramer.h"
#include "uSimRegisters.h"
#include "uSimSlave.h"
#include "uSimTransmit.h"

#include <QtTest>

namespace {

// Adds the CRC to a body given in hex, for requests as well as expected answers.
QByteArray Frame(const char *hexBody)
{
    return AppendCrc(QByteArray::fromHex(hexBody));
}

// Comparisons go through this form so that a failure prints readable bytes.
QByteArray Hex(const QByteArray &b)
{
    return b.toHex(' ').toUpper();
}

// A controller whose clock stands at 2024-05-17 09:15:02 (a Friday) until a
// test moves it.
struct TSim
{
    // The callbacks capture this object, so it has to stay where it was built: a copy or a move
    // would leave them pointing at the old one. Without a name it is called IO- and its address.
    explicit TSim(int type, quint8 address = 1, const QString &name = QString(),
                  TSimFaults faults = {}, quint32 seed = 1)
        : Rng(seed),
          Regs(type, address, name.isEmpty() ? QStringLiteral("IO-%1").arg(address) : name,
               [this] { return NowMs; }),
          Slave(Regs, Rng, faults)
    {
        Slave.OnLog = [this](const QString &l) { Log.append(l); };
        Slave.OnChanged = [this] { ++Changes; };
    }

    // For requests written as hex text; the CRC is added here, so the text must not contain it.
    QByteArray Ask(const char *hexBody) { return Slave.HandleRequest(Frame(hexBody)); }

    // Data bytes of a read answer, empty when it is not one.
    QByteArray ReadData(const QByteArray &request)
    {
        // Takes the body without a CRC and works for registers as well as for coils and inputs,
        // since it looks at nothing but the data part of the answer.
        TrModbusRtuRcv r;
        const QByteArray a = Slave.HandleRequest(AppendCrc(request));
        // Bit 0x80 in the function code marks an exception. Such an answer gives an empty array,
        // just like silence.
        if (!ParseRtuResponse(a, r) || (r.FunCode & 0x80))
            return {};
        return r.Value;
    }

    // Members are built in this order, and the order matters: Regs gets a callback that reads the
    // time, and Slave is handed both Regs and Rng. Tests move the clock by adding milliseconds to
    // it.
    qint64 NowMs = QDateTime(QDate(2024, 5, 17), QTime(9, 15, 2)).toMSecsSinceEpoch();
    std::mt19937 Rng;
    TSimRegisters Regs;
    TSimSlave Slave;
    QStringList Log;
    int Changes = 0;
};

// Returns the body without a CRC, because ReadData adds it. WriteReq below returns a complete
// frame.
QByteArray ReadReq(int address, int start, int count)
{
    QByteArray b;
    b.append(char(address));
    b.append(char(0x03));
    b.append(char(start >> 8));
    b.append(char(start & 0xFF));
    b.append(char(count >> 8));
    b.append(char(count & 0xFF));
    return b;
}

// Builds function 0x10 with the CRC included, ready for HandleRequest. The data must have an even
// length, two bytes for each register, and the byte count has to fit into one byte.
QByteArray WriteReq(int address, int start, const QByteArray &data)
{
    QByteArray b;
    b.append(char(address));
    b.append(char(0x10));
    b.append(char(start >> 8));
    b.append(char(start & 0xFF));
    b.append(char(0));
    // The high byte of the count is fixed at 0, so 4 data bytes give the count 00 02 and the byte
    // count 04.
    b.append(char(data.size() / 2));
    b.append(char(data.size()));
    b.append(data);
    return AppendCrc(b);
}

// The name fills 16 registers, so the text is brought to 32 bytes.
QByteArray Name(const QString &text)
{
    return SimTextBlock(text, 32);
}

} // namespace

// Each test builds its own controller, so what one test writes is not there for the next. The bus
// is left out: requests go straight into the slave as byte arrays.
class TstSimSlave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void writtenRowReadsBack_data();
    void writtenRowReadsBack();
    void refusedWriteChangesNothing();
    void clockRuns();
    void liveValuesChange();
    void defaultsAndFactoryReset();
    void restartFollowsOutputHold_data();
    void restartFollowsOutputHold();
    void addressChange();
    void broadcastWriteIsCarriedOutSilently();
    void faultOnEveryAnswer_data();
    void faultOnEveryAnswer();
    void shortAnswers_data();
    void shortAnswers();
    void faultProbabilityAndSeed();
    void stateJson();
    void textBlock_data();
    void textBlock();
    void framer_data();
    void framer();
    void framerByteByByte();
    void transmitPlan_data();
    void transmitPlan();
    void garbage();
};

void TstSimSlave::answers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("request"); // body, CRC added
    QTest::addColumn<QByteArray>("answer");  // body, CRC added; empty: no answer

    // The row name is made of type and request, so a failing row shows what was asked; the same
    // request may appear for several types.
    auto row = [](int type, const char *req, const QByteArray &ans) {
        QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(type).arg(QString::fromLatin1(req))))
            << type << QByteArray::fromHex(req) << ans;
    };
    const QByteArray name = QByteArray::fromHex("010320") + Name(QStringLiteral("IO-1"));
    row(11, "010310880010", name);
    row(16, "010310880010", name);
    row(11, "010300B40002", QByteArray::fromHex("0103040123 0120"));
    row(11, "010300AE0002", QByteArray::fromHex("01030400 25 80 1B"));
    // The clock is stored as decimal digits in hex form: 24 05 17, 09 15 02, a zero byte and the
    // weekday, where 05 is Friday.
    row(11, "0103006A0004", QByteArray::fromHex("010308 24 05 17 09 15 02 00 05"));
    row(11, "0103104B0002", QByteArray::fromHex("010304C0A80114"));
    // 0x1076 is register 4214, the TCP port; 0x70E3 is 28899.
    row(11, "010310760001", QByteArray::fromHex("01030270E3"));
    row(12, "010310760001", QByteArray::fromHex("01030270E3"));
    row(11, "010300B10001", QByteArray::fromHex("0103020001"));
    row(11, "010300B30001", QByteArray::fromHex("0103020000"));
    row(11, "0103008E0004", QByteArray::fromHex("010308 2000 0101 0000 0000"));
    row(11, "010300EB0002", QByteArray::fromHex("010304 0000 0000"));
    row(13, "010300EF0003", QByteArray::fromHex("010306 0001 2710 3A98"));
    row(13, "010300B70002", QByteArray::fromHex("010304 03E8 0000"));
    // Analog values at start: 25 and 20 degrees, 5 V and 3.3 V, 12 mA and 8 mA.
    row(13, "010300500002", QByteArray::fromHex("010304 30D4 2EE0"));
    // 0x1388 is 5000 and 0x0CE4 is 3300, the voltage times 1000.
    row(14, "010300580002", QByteArray::fromHex("010304 1388 0CE4"));
    // 12000 and 8000, the current in milliamperes times 1000.
    row(13, "010300600002", QByteArray::fromHex("010304 2EE0 1F40"));
    // 11 registers are 22 bytes, hence the byte count 0x16.
    row(12, "01031000000B",
        QByteArray::fromHex("010316") + SimTextBlock(QStringLiteral("CMNET"), 22));

    // Coils from 0, inputs from 32; counts per type.
    row(11, "010100000008", QByteArray::fromHex("01010100"));
    // Four coils still take a whole byte, and its unused upper bits are 0.
    row(13, "010100000004", QByteArray::fromHex("01010100"));
    // Sixteen coils need two data bytes.
    row(15, "010100000010", QByteArray::fromHex("0101020000"));
    row(11, "010200200008", QByteArray::fromHex("01020100"));
    row(13, "010200200004", QByteArray::fromHex("01020100"));

    // Illegal address: what the type does not have.
    row(11, "010300500008", QByteArray::fromHex("018302"));
    row(15, "0103008E0004", QByteArray::fromHex("018302"));
    row(15, "010300EC0001", QByteArray::fromHex("018302"));
    row(11, "010300ED0001", QByteArray::fromHex("018302"));
    row(11, "01031000000B", QByteArray::fromHex("018302"));
    row(13, "010300B70003", QByteArray::fromHex("018302"));
    // One register more than the name has. It is readable and gives 0, so 17 registers return 34
    // (0x22) bytes and not an exception.
    row(11, "010310880011",
        QByteArray::fromHex("010322") + Name(QStringLiteral("IO-1")) + QByteArray(2, 0));
    // The second register would lie beyond 65535. The request is refused and does not wrap around
    // to register 0.
    row(11, "0103FFFF0002", QByteArray::fromHex("018302"));
    // Nine coils on a type with eight: the request is refused as a whole and not cut down to what
    // exists.
    row(11, "010100000009", QByteArray::fromHex("018102"));
    row(13, "010100000005", QByteArray::fromHex("018102"));
    row(15, "010200200001", QByteArray::fromHex("018202"));
    // Inputs start at 32, so address 0 is outside even for a type that has inputs.
    row(11, "010200000001", QByteArray::fromHex("018202"));
    // Coils count from 0, so 8 is the first one past the end.
    row(11, "010500080000", QByteArray::fromHex("018502"));
    row(11, "010600B40001", QByteArray::fromHex("018602")); // versions are read-only
    row(13, "010600500001", QByteArray::fromHex("018602")); // so are measurements
    row(11, "010601000001", QByteArray::fromHex("018602"));

    // Illegal value: counts and values.
    row(11, "010300000000", QByteArray::fromHex("018303"));
    // 0x7E is 126 registers, one more than a Modbus read may ask for.
    row(11, "01031088007E", QByteArray::fromHex("018303"));
    row(11, "010100000000", QByteArray::fromHex("018103"));
    // A coil takes FF00 for on and 0000 for off; other values are refused.
    row(11, "010500001234", QByteArray::fromHex("018503"));
    // The address register refuses 0, which is broadcast, and in the next row 254.
    row(11, "010600B10000", QByteArray::fromHex("018603"));
    row(11, "010600B100FE", QByteArray::fromHex("018603"));
    row(11, "010600B30003", QByteArray::fromHex("018603")); // no such command
    // The count says two registers but two bytes follow, where four are needed.
    row(11, "0110104B000202C0A8", QByteArray::fromHex("019003"));
    // A count of zero is refused, whatever the byte count says.
    row(11, "0110104B00000100", QByteArray::fromHex("019003"));
    row(11, "0110006A0004082413010000000001", QByteArray::fromHex("019003")); // month 13
    row(11, "0110006A0004082402300000000001", QByteArray::fromHex("019003")); // 30 February
    row(11, "011000B300020400010001", QByteArray::fromHex("019002"));         // 180 read-only

    // Unknown function code.
    row(11, "010400000001", QByteArray::fromHex("018401"));
    // Writing several coils at once is not supported, so the exception is 01 for the function and
    // not 02 or 03 for its contents.
    row(11, "010F0000000101FF", QByteArray::fromHex("018F01"));

    // Not for us.
    row(11, "020310880010", QByteArray());
    // A read sent to the broadcast address gets no answer.
    row(11, "000310880010", QByteArray());
}

void TstSimSlave::answers()
{
    QFETCH(int, type);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    TSim sim(type);
    const QByteArray got = sim.Slave.HandleRequest(AppendCrc(request));
    // An expected silence has to stay empty; adding a CRC to it would turn it into bytes.
    QCOMPARE(Hex(got), Hex(answer.isEmpty() ? QByteArray() : AppendCrc(answer)));
}

// Each row writes a stretch of registers in one request and expects the same bytes back, so the
// data must be values the controller accepts for those registers.
void TstSimSlave::writtenRowReadsBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("WAN-IP 4171") << 11 << 4171 << QByteArray::fromHex("C0A80A05");
    // Characters of three bytes each: the text takes 10 of the 32 bytes, and zeros fill the rest.
    QTest::newRow("device name 4232") << 11 << 4232 << Name(QStringLiteral("泵房-北"));
    QTest::newRow("APN 4096") << 14 << 4096 << SimTextBlock(QStringLiteral("internet"), 22);
    QTest::newRow("RS485 174") << 11 << 174 << QByteArray::fromHex("01C20007");
    // The value has to be one that output hold knows; the restart test below uses 1, 2 and 3.
    QTest::newRow("output hold 182") << 15 << 182 << QByteArray::fromHex("0002");
    QTest::newRow("calibration 199") << 13 << 199 << QByteArray::fromHex("03E20005");
    QTest::newRow("condition 146") << 11 << 146 << QByteArray::fromHex("2207010100000000");
    QTest::newRow("condition 170") << 14 << 170 << QByteArray::fromHex("5001020331060000");
    QTest::newRow("report 239") << 13 << 239 << QByteArray::fromHex("00022AF836E2");
    QTest::newRow("report 256") << 14 << 256 << QByteArray::fromHex("0078");
    // 17 March 2024 is a Sunday, which is day 7 here.
    QTest::newRow("clock 106") << 11 << 106 << QByteArray::fromHex("2403170915020007");
    // 0x1F90 is 8080.
    QTest::newRow("tcp port 4214") << 12 << 4214 << QByteArray::fromHex("1F90");
}

void TstSimSlave::writtenRowReadsBack()
{
    QFETCH(int, type);
    QFETCH(int, start);
    QFETCH(QByteArray, data);
    TSim sim(type);
    const QByteArray echo = sim.Slave.HandleRequest(WriteReq(1, start, data));
    // The expected echo is the head of the request: address, function, start and count. Byte count
    // and data are not repeated.
    QByteArray expected;
    expected.append(char(1));
    expected.append(char(0x10));
    expected.append(char(start >> 8));
    expected.append(char(start & 0xFF));
    expected.append(char(0));
    expected.append(char(data.size() / 2));
    QCOMPARE(Hex(echo), Hex(AppendCrc(expected)));
    QCOMPARE(Hex(sim.ReadData(ReadReq(1, start, int(data.size()) / 2))), Hex(data));
    // One request counts as one change, however many registers it writes, and the read in between
    // adds none.
    QCOMPARE(sim.Changes, 1);

    // Write Single Register reaches the same store.
    TSim single(type);
    // A fresh controller gets the first register alone through function 06, whose answer repeats
    // the request in full.
    const QByteArray one = QByteArray::fromHex("0106") + QByteArray(1, char(start >> 8)) +
                           QByteArray(1, char(start & 0xFF)) + data.left(2);
    QCOMPARE(Hex(single.Slave.HandleRequest(AppendCrc(one))), Hex(AppendCrc(one)));
    if (start != 106) // a clock needs its whole date to change
        QCOMPARE(Hex(single.ReadData(ReadReq(1, start, 1))), Hex(data.left(2)));
}

void TstSimSlave::refusedWriteChangesNothing()
{
    TSim sim(11);
    // 177 := 0 in the middle of a block that is otherwise fine.
    const QByteArray before = sim.ReadData(ReadReq(1, 174, 5));
    // The block covers 174 to 178, so its fourth value, 0, falls on the address register.
    // Exception 03 is the answer to the whole block.
    QCOMPARE(
        Hex(sim.Slave.HandleRequest(WriteReq(1, 174, QByteArray::fromHex("00004B03000100000001")))),
        Hex(AppendCrc(QByteArray::fromHex("019003"))));
    // The same block with 0x00FE, which is 254, at 177: above the range where 0 was below it.
    QCOMPARE(Hex(sim.Slave.HandleRequest(
                 WriteReq(1, 174, QByteArray::fromHex("00004B030001 00FE 0001")))),
             Hex(AppendCrc(QByteArray::fromHex("019003"))));
    // 175 was to become 0x4B03 and comes before the refused value, yet it is unchanged. The block
    // has to be checked as a whole before the first register is stored.
    QCOMPARE(Hex(sim.ReadData(ReadReq(1, 174, 5))), Hex(before));
    QCOMPARE(sim.Changes, 0);
}

void TstSimSlave::clockRuns()
{
    TSim sim(11);
    // The date is written as a whole, four registers in one request; an echo of 8 bytes means it
    // was accepted.
    QVERIFY(
        sim.Slave.HandleRequest(WriteReq(1, 106, QByteArray::fromHex("2403170915020007"))).size() ==
        8);
    QVERIFY(sim.Log.contains(QStringLiteral("clock = 2024-03-17 09:15:02")));
    // 61 seconds turn 09:15:02 into 09:16:03. The written date runs on from the moment of writing,
    // independent of the date the test clock stands at.
    sim.NowMs += 61'000;
    QCOMPARE(Hex(sim.ReadData(ReadReq(1, 106, 4))), Hex(QByteArray::fromHex("2403170916030007")));
    // Another 15 hours pass midnight: the date becomes the 18th and the weekday goes from 7 to 1,
    // so the week starts on Monday.
    sim.NowMs += 15 * 3600'000;
    QCOMPARE(Hex(sim.ReadData(ReadReq(1, 106, 4))), Hex(QByteArray::fromHex("2403180016030001")));
}

void TstSimSlave::liveValuesChange()
{
    TSim sim(13);
    // 24 registers from 80 on cover the measurement groups at 80, 88 and 96, two bytes each.
    const QByteArray analog0 = sim.ReadData(ReadReq(1, 80, 24));
    QCOMPARE(analog0.size(), 48);
    const QByteArray inputs0 = sim.ReadData(QByteArray::fromHex("010200200004"));
    sim.NowMs += 7'000;
    const QByteArray analog7 = sim.ReadData(ReadReq(1, 80, 24));
    QVERIFY(analog0 != analog7);
    // Seven seconds: DI-1, DI-2 and DI-3 on (a binary counter of seconds).
    QCOMPARE(Hex(inputs0), Hex(QByteArray::fromHex("00")));
    QCOMPARE(Hex(sim.ReadData(QByteArray::fromHex("010200200004"))),
             Hex(QByteArray::fromHex("07")));
    // Every measurement stays inside its gauge's range over a few minutes.
    for (int s = 0; s < 300; s += 7) {
        // 43 rounds of seven seconds, about five minutes on the test clock and no waiting in real
        // time.
        sim.NowMs += 7'000;
        const QByteArray a = sim.ReadData(ReadReq(1, 80, 24));
        // The index counts from register 80, so 8 is register 88 and 16 is register 96. The casts
        // keep a byte of 0x80 or more from turning negative.
        auto reg = [&](int i) { return (quint8(a[2 * i]) << 8) | quint8(a[2 * i + 1]); };
        for (int i : {0, 1})
            QVERIFY(reg(i) >= 0 && reg(i) <= 30000);
        // The two voltages end at 10000, which is 10 V.
        for (int i : {8, 9})
            QVERIFY(reg(i) <= 10000);
        // The two currents end at 20000, which is 20 mA.
        for (int i : {16, 17})
            QVERIFY(reg(i) <= 20000);
    }
}

void TstSimSlave::defaultsAndFactoryReset()
{
    // The name given at the start is part of the factory contents, which makes the two resets
    // below distinguishable by name.
    TSim sim(11, 1, QStringLiteral("Factory"));
    auto name = [&] {
        return QString::fromUtf8(sim.ReadData(ReadReq(1, 4232, 16))).section(QChar(0), 0, 0);
    };
    auto setName = [&](const char *n) {
        QVERIFY(!sim.Slave.HandleRequest(WriteReq(1, 4232, Name(QString::fromUtf8(n)))).isEmpty());
    };
    // Writes a value to register 179 and expects the plain echo, so a command is confirmed like
    // any other single write.
    auto command = [&](const char *hexValue) {
        const QByteArray req = QByteArray::fromHex("010600B3") + QByteArray::fromHex(hexValue);
        QCOMPARE(Hex(sim.Slave.HandleRequest(AppendCrc(req))), Hex(AppendCrc(req)));
    };

    // The order matters: the name is set before the contents are saved as the default, then
    // changed so that the restore has something to undo.
    setName("Saved");
    command("AAAA");
    setName("Changed");
    QVERIFY(sim.Slave.HandleRequest(Frame("01050003FF00")).size() == 8);
    command("0002");
    QCOMPARE(name(), QStringLiteral("Saved"));
    // 08 is bit 3: restoring the default brings the registers back but leaves the outputs as they
    // were.
    QCOMPARE(Hex(sim.ReadData(QByteArray::fromHex("010100000008"))),
             Hex(QByteArray::fromHex("08")));

    setName("Changed");
    command("5555");
    QCOMPARE(name(), QStringLiteral("Factory"));
    // The factory reset, in contrast, also switches the outputs off.
    QCOMPARE(Hex(sim.ReadData(QByteArray::fromHex("010100000008"))),
             Hex(QByteArray::fromHex("00")));
    // The factory contents are the defaults again.
    setName("Changed");
    command("0002");
    // The saved name does not return, so the factory reset replaced the saved default as well.
    QCOMPARE(name(), QStringLiteral("Factory"));

    // A command does not stay in its register, which reads 0 again after four of them.
    QCOMPARE(Hex(sim.ReadData(ReadReq(1, 179, 1))), Hex(QByteArray::fromHex("0000")));
    // The filter drops the lines about writes and coils, so what remains is the list of commands
    // in the order they were given.
    const QStringList commands = sim.Log.filter(QStringLiteral("command "));
    QCOMPARE(commands, (QStringList{QStringLiteral("command AAAA (save default)"),
                                    QStringLiteral("command 2 (restore default)"),
                                    QStringLiteral("command 5555 (factory reset)"),
                                    QStringLiteral("command 2 (restore default)")}));
}

void TstSimSlave::restartFollowsOutputHold_data()
{
    QTest::addColumn<int>("hold");
    QTest::addColumn<QByteArray>("coilsAfter");
    // 05 is bits 0 and 2, the two coils switched on before the restart.
    QTest::newRow("1 always") << 1 << QByteArray::fromHex("05");
    QTest::newRow("2 over restart") << 2 << QByteArray::fromHex("05");
    QTest::newRow("3 never") << 3 << QByteArray::fromHex("00");
}

void TstSimSlave::restartFollowsOutputHold()
{
    QFETCH(int, hold);
    QFETCH(QByteArray, coilsAfter);
    TSim sim(13);
    // Two zero bytes with the setting in the second, as registers go out with the high byte first.
    QByteArray value(2, '\0');
    value[1] = char(hold);
    QVERIFY(!sim.Slave.HandleRequest(WriteReq(1, 182, value)).isEmpty());
    sim.Slave.HandleRequest(Frame("01050000FF00"));
    sim.Slave.HandleRequest(Frame("01050002FF00"));
    // Both coils must be on before the restart; otherwise a result of 00 would prove nothing.
    QCOMPARE(Hex(sim.ReadData(QByteArray::fromHex("010100000004"))),
             Hex(QByteArray::fromHex("05")));
    // The restart itself is answered, even though it may switch the outputs off.
    QVERIFY(!sim.Ask("010600B30001").isEmpty());
    QVERIFY(sim.Log.contains(QStringLiteral("command 1 (restart)")));
    QCOMPARE(Hex(sim.ReadData(QByteArray::fromHex("010100000004"))), Hex(coilsAfter));
}

void TstSimSlave::addressChange()
{
    TSim sim(11, 1);
    // The write is answered at the old address.
    QCOMPARE(Hex(sim.Ask("010600B1000C")), Hex(Frame("010600B1000C")));
    QVERIFY(sim.Log.contains(QStringLiteral("address 1 -> 12")));
    QCOMPARE(Hex(sim.ReadData(ReadReq(12, 177, 1))), Hex(QByteArray::fromHex("000C")));
    // Until the restart the controller remembers the address it had before and listens to both.
    QCOMPARE(sim.Slave.OldAddress(), std::optional<quint8>(1));
    // The restart that follows still goes to the old address.
    QCOMPARE(Hex(sim.Ask("010600B30001")), Hex(Frame("010600B30001")));
    // The restart ends the double life: the old address is forgotten, and a request to it stays
    // unanswered.
    QVERIFY(!sim.Slave.OldAddress());
    QVERIFY(sim.Ask("010310880010").isEmpty());
    const QByteArray atNew = sim.Ask("0C0310880010");
    QCOMPARE(atNew.size(), 37);
    QCOMPARE(quint8(atNew[0]), quint8(12));

    // A factory reset brings the first address back.
    QVERIFY(!sim.Ask("0C0600B35555").isEmpty());
    QVERIFY(!sim.Ask("010310880010").isEmpty());
    QVERIFY(!sim.Ask("0C0310880010").isEmpty()); // until the restart
    QVERIFY(!sim.Ask("0C0600B30001").isEmpty());
    QVERIFY(sim.Ask("0C0310880010").isEmpty());
}

// Uses address 5, so that the requests to 0 cannot reach the controller by its own address.
void TstSimSlave::broadcastWriteIsCarriedOutSilently()
{
    TSim sim(11, 5);
    QVERIFY(sim.Ask("000600B60003").isEmpty());
    QVERIFY(sim.Ask("00050001FF00").isEmpty());
    // The missing answer says nothing about the write, so the result is read back at the
    // controller's own address.
    QCOMPARE(Hex(sim.ReadData(ReadReq(5, 182, 1))), Hex(QByteArray::fromHex("0003")));
    QCOMPARE(Hex(sim.ReadData(QByteArray::fromHex("050100000008"))),
             Hex(QByteArray::fromHex("02")));
    // Reads and unknown functions stay unanswered at 0.
    QVERIFY(sim.Ask("000400000001").isEmpty());
}

void TstSimSlave::faultOnEveryAnswer_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("badCrc");
    QTest::addColumn<double>("exception");
    QTest::addColumn<QByteArray>("answer"); // to a coil write; CRC added unless bad CRC
    QTest::addColumn<bool>("carriedOut");
    QTest::addColumn<QString>("log");

    // A dropped answer means that the request was not carried out either: the coil stays off.
    QTest::newRow("drop") << 1.0 << 0.0 << 0.0 << QByteArray() << false << "fault: no answer";
    QTest::newRow("exception") << 0.0 << 0.0 << 1.0 << QByteArray::fromHex("018504") << false
                               << "fault: exception 04";
    // Here the write is carried out and just the answer is damaged, so a client that repeats it
    // writes twice.
    QTest::newRow("bad CRC") << 0.0 << 1.0 << 0.0 << QByteArray::fromHex("01050003FF00") << true
                             << "fault: bad CRC";
    QTest::newRow("none") << 0.0 << 0.0 << 0.0 << QByteArray::fromHex("01050003FF00") << true << "";
}

void TstSimSlave::faultOnEveryAnswer()
{
    QFETCH(double, drop);
    QFETCH(double, badCrc);
    QFETCH(double, exception);
    QFETCH(QByteArray, answer);
    QFETCH(bool, carriedOut);
    QFETCH(QString, log);
    TSimFaults faults;
    faults.Drop = drop;
    faults.BadCrc = badCrc;
    faults.Exception = exception;
    // A probability of 1 strikes on the first request and one of 0 does not strike, so the outcome
    // does not depend on the seed.
    TSim sim(11, 1, QString(), faults);
    const QByteArray got = sim.Ask("01050003FF00");
    if (answer.isEmpty()) {
        QVERIFY(got.isEmpty());
    } else if (badCrc > 0) {
        TrModbusRtuRcv r;
        QVERIFY(!ParseRtuResponse(got, r));
        // The damage is confined to the CRC; the six bytes before it are those of the good answer.
        QCOMPARE(Hex(got.left(got.size() - 2)), Hex(answer));
        const QByteArray good = AppendCrc(answer);
        // Both CRC bytes are inverted bit by bit, so they differ from the right ones whatever the
        // answer is.
        QCOMPARE(quint8(got[6]), quint8(~quint8(good[6])));
        QCOMPARE(quint8(got[7]), quint8(~quint8(good[7])));
    } else {
        QCOMPARE(Hex(got), Hex(AppendCrc(answer)));
    }
    if (!log.isEmpty())
        QVERIFY2(sim.Log.contains(log), qPrintable(sim.Log.join(QLatin1Char('|'))));

    // Asks the store directly, because a read over the slave would be subject to the same fault.
    QCOMPARE(sim.Regs.Coil(3), carriedOut);
    // Requests for another address are never faulted, only ignored.
    QVERIFY(sim.Ask("020310880010").isEmpty());
}

// A short answer lacks its last register or its last byte of bits, with a byte count and a CRC
// that match what is left. A client can notice it just by comparing the length with its request.
void TstSimSlave::shortAnswers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // 15 of 16 registers: the byte count is 0x1E, 30 bytes, in place of 32.
    QTest::newRow("16 registers") << 11 << QByteArray::fromHex("010310880010")
                                  << QByteArray::fromHex("01031E") +
                                         Name(QStringLiteral("IO-1")).left(30);
    // Taking one register from one leaves a byte count of 0, which is still a complete frame.
    QTest::newRow("1 register") << 11 << QByteArray::fromHex("010300B10001")
                                << QByteArray::fromHex("010300");
    // Sixteen coils come back as one byte in place of two.
    QTest::newRow("16 coils") << 15 << QByteArray::fromHex("010100000010")
                              << QByteArray::fromHex("01010100");
    QTest::newRow("8 inputs") << 11 << QByteArray::fromHex("010200200008")
                              << QByteArray::fromHex("010200");
    // Write echoes and exceptions have no byte count and are left whole.
    QTest::newRow("write echo whole")
        << 11 << QByteArray::fromHex("010600B60002") << QByteArray::fromHex("010600B60002");
    QTest::newRow("exception whole")
        << 11 << QByteArray::fromHex("010300500001") << QByteArray::fromHex("018302");
}

void TstSimSlave::shortAnswers()
{
    QFETCH(int, type);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    TSimFaults faults;
    faults.Short = true;
    TSim sim(type, 1, QString(), faults);
    QCOMPARE(Hex(sim.Slave.HandleRequest(AppendCrc(request))), Hex(AppendCrc(answer)));
}

void TstSimSlave::faultProbabilityAndSeed()
{
    TSimFaults faults;
    faults.Drop = 0.3;
    // Plays 400 equal requests on a new controller and notes each as answered or dropped, so two
    // runs can be compared as text.
    auto pattern = [&](quint32 seed) {
        TSim sim(11, 1, QString(), faults, seed);
        QString p;
        for (int i = 0; i < 400; ++i)
            p.append(sim.Ask("010300B10001").isEmpty() ? QLatin1Char('x') : QLatin1Char('.'));
        return p;
    };
    const QString a = pattern(42);
    // The same seed must give the same drops in the same places, so that a run with faults can be
    // repeated; another seed must give another pattern.
    QCOMPARE(pattern(42), a);
    QVERIFY(pattern(43) != a);
    const auto dropped = a.count(QLatin1Char('x'));
    // 400 requests at 0.3 give 120 drops on average with a spread of about 9, so the limits lie
    // more than four times the spread away.
    QVERIFY2(dropped > 80 && dropped < 160, qPrintable(QString::number(dropped)));
}

void TstSimSlave::stateJson()
{
    TSim sim(11, 7);
    sim.Slave.HandleRequest(WriteReq(7, 4171, QByteArray::fromHex("C0A80114")));
    sim.Ask("07050002FF00");
    // The restart comes last, so the state below also shows what survives it: the registers
    // written and coil 2.
    sim.Ask("070600B30001");
    const QJsonObject o = sim.Slave.StateJson();
    QCOMPARE(o.value(QStringLiteral("type")).toInt(), 11);
    QCOMPARE(o.value(QStringLiteral("address")).toInt(), 7);
    QCOMPARE(o.value(QStringLiteral("registers")).toObject().value(QStringLiteral("4171")).toInt(),
             0xC0A8);
    QCOMPARE(o.value(QStringLiteral("registers")).toObject().value(QStringLiteral("4172")).toInt(),
             0x0114);
    QCOMPARE(o.value(QStringLiteral("coils")).toArray().size(), 8);
    QCOMPARE(o.value(QStringLiteral("coils")).toArray().at(2).toBool(), true);
    QCOMPARE(o.value(QStringLiteral("inputs")).toArray().size(), 8);
    // A command is gone from its register once carried out; this list is where it can still be
    // seen.
    QCOMPARE(o.value(QStringLiteral("commands")).toArray(), QJsonArray{1});
    QVERIFY(sim.Log.contains(QStringLiteral("write 4171 = C0A8 0114")));
    QVERIFY(sim.Log.contains(QStringLiteral("coil 2 = on")));
}

void TstSimSlave::textBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QByteArray>("block");
    // The length is given explicitly because the text contains zero bytes, at which a plain C
    // string would end.
    QTest::newRow("pads") << "IO-7" << 8 << QByteArray("IO-7\0\0\0\0", 8);
    // A text that is too long fills the block to the last byte, with no zero at its end.
    QTest::newRow("cuts ASCII") << "ABCDEFGHIJ" << 8 << QByteArray("ABCDEFGH");
    // Each character takes three bytes: two make 6, a third would need 9 and does not fit into 8.
    // It is left out whole and two zeros follow.
    QTest::newRow("keeps whole characters")
        << QString::fromUtf8("一二三") << 8 << QByteArray("\xE4\xB8\x80\xE4\xBA\x8C\0\0", 8);
    QTest::newRow("empty") << "" << 4 << QByteArray(4, 0);
}

void TstSimSlave::textBlock()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(QByteArray, block);
    QCOMPARE(Hex(SimTextBlock(text, bytes)), Hex(block));
}

// The frames column holds what is recognised at once, afterSilence what a pause on the line brings
// to light, and dropped the bytes that belonged to no frame.
void TstSimSlave::framer_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("frames");       // found at once, '|' between
    QTest::addColumn<QByteArray>("afterSilence"); // found when the line goes quiet
    QTest::addColumn<int>("dropped");

    const QByteArray read = Frame("070310880010");
    const QByteArray write = Frame("0710104B000204C0A80114");
    // A function the slave does not support must still come through as a frame, or it could not be
    // answered with exception 01.
    const QByteArray unknown = Frame("012B0E0100");
    auto hex = [](const QList<QByteArray> &l) {
        QByteArrayList out;
        for (const QByteArray &b : l)
            out.append(b.toHex().toUpper());
        return out.join('|');
    };
    QTest::newRow("one read") << read << hex({read}) << QByteArray() << 0;
    QTest::newRow("write and read") << write + read << hex({write, read}) << QByteArray() << 0;
    // The framer moves on by one byte until a frame with a valid CRC fits, so one stray byte costs
    // one byte and not the request.
    QTest::newRow("stray byte first")
        << QByteArray::fromHex("55") + read << hex({read}) << QByteArray() << 1;
    // The last CRC byte is replaced by 00, so the 8 bytes of the first request are dropped and the
    // good one behind them is found.
    QTest::newRow("bad CRC then good")
        << read.left(7) + QByteArray::fromHex("00") + read << hex({read}) << QByteArray() << 8;
    QTest::newRow("unknown function") << unknown << hex({unknown}) << QByteArray() << 0;
    // Five bytes may still become a request, so they are kept until the line goes quiet and are
    // counted as dropped then.
    QTest::newRow("half a frame") << read.left(5) << QByteArray() << QByteArray() << 5;
    // A stray byte count that asks for 264 bytes hides the request until the
    // line goes quiet.
    QTest::newRow("hidden behind a long count")
        << QByteArray::fromHex("011000000001FF") + read << QByteArray() << hex({read}) << 7;
}

void TstSimSlave::framer()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, afterSilence);
    QFETCH(int, dropped);
    TSimRequestFramer f;
    f.Feed(stream);
    auto hex = [](const QList<QByteArray> &l) {
        QByteArrayList out;
        for (const QByteArray &b : l)
            out.append(b.toHex().toUpper());
        return out.join('|');
    };
    // The order matters: first the frames found while bytes came in, then Flush as the silence.
    // The dropped count is read last because it covers both steps.
    QCOMPARE(hex(f.TakeFrames()), frames);
    QCOMPARE(hex(f.Flush()), afterSilence);
    // A silence leaves nothing behind, whether or not it brought out a frame, so the next request
    // starts with an empty buffer.
    QCOMPARE(f.Pending(), 0);
    QCOMPARE(f.TakeDropped(), dropped);
}

// The slowest arrival possible: the first 12 of 13 bytes must neither yield a frame nor be given
// up as damaged.
void TstSimSlave::framerByteByByte()
{
    const QByteArray write = Frame("0710104B000204C0A80114");
    TSimRequestFramer f;
    for (int i = 0; i < write.size(); ++i) {
        f.Feed(write.mid(i, 1));
        const QList<QByteArray> got = f.TakeFrames();
        if (i + 1 < write.size()) {
            QVERIFY(got.isEmpty());
        } else {
            QCOMPARE(got.size(), 1);
            QCOMPARE(Hex(got.first()), Hex(write));
        }
    }
    // Waiting for the rest of a frame is not a loss, so the count stays at 0.
    QCOMPARE(f.TakeDropped(), 0);
}

void TstSimSlave::transmitPlan_data()
{
    QTest::addColumn<bool>("pace");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QList<qint64>>("times"); // ns after the request
    QTest::addColumn<QList<int>>("sizes");

    const qint64 byteNs = TSimTransmitter::ByteNs(9600); // 1.0417 ms
    // The options below do not set a gap, so these 5 ms are also a check of the default.
    const qint64 gap = 5'000'000;
    QTest::newRow("at once") << false << false << QList<qint64>{0} << QList<int>{7};
    // Seven bytes are split into 3 and 4: half, rounded down, goes first.
    QTest::newRow("split") << false << true << QList<qint64>{0, gap} << QList<int>{3, 4};
    QList<qint64> paced, pacedSplit;
    for (int i = 0; i < 7; ++i) {
        // The first answer byte waits for the 8 request bytes to pass the line, about 8.3 ms at
        // 9600 baud; the others follow one byte time apart.
        paced.append((8 + i) * byteNs);
        // From the fourth byte on the gap is added, at the same place where the unpaced answer is
        // split.
        pacedSplit.append((8 + i) * byteNs + (i >= 3 ? gap : 0));
    }
    QTest::newRow("paced") << true << false << paced << QList<int>(7, 1);
    QTest::newRow("paced split") << true << true << pacedSplit << QList<int>(7, 1);
}

void TstSimSlave::transmitPlan()
{
    QFETCH(bool, pace);
    QFETCH(bool, split);
    QFETCH(QList<qint64>, times);
    QFETCH(QList<int>, sizes);
    TSimTxOptions o;
    o.Pace = pace;
    o.Split = split;
    std::mt19937 rng(1);
    TSimTransmitter tx(o, rng);
    const QByteArray answer = Frame("0183020000").left(7); // any 7 bytes
    // The first argument is the length of the request, which counts for the timing alone. The plan
    // is a list of pieces with times; nothing is sent or waited for here.
    const QList<TSimChunk> plan = tx.Plan(8, answer);
    QByteArray joined;
    QList<qint64> gotTimes;
    QList<int> gotSizes;
    for (const TSimChunk &c : plan) {
        joined += c.Bytes;
        gotTimes.append(c.AtNs);
        gotSizes.append(int(c.Bytes.size()));
    }
    // Pacing and splitting may cut the answer but must not change or reorder its bytes.
    QCOMPARE(Hex(joined), Hex(answer));
    QCOMPARE(gotTimes, times);
    QCOMPARE(gotSizes, sizes);
    // Three and a half characters of 1041666 ns each.
    QCOMPARE(TSimTransmitter::SilenceNs(9600), 3'645'831);
    // At this rate three and a half characters would last about 0.3 ms; the fixed 1.75 ms that
    // Modbus sets for fast lines applies instead.
    QCOMPARE(TSimTransmitter::SilenceNs(115200), 1'750'000);
    // No answer gives no pieces, so the caller need not treat silence as a special case.
    QVERIFY(tx.Plan(8, QByteArray()).isEmpty());
}

void TstSimSlave::garbage()
{
    const QByteArray answer = Frame("010302000C");
    std::mt19937 rng(7);
    // Both modes draw from one generator, so the rounds see different lengths and bytes while the
    // run as a whole stays repeatable.
    for (TSimGarbage mode : {sgBefore, sgAfter}) {
        TSimTxOptions o;
        o.Garbage = mode;
        TSimTransmitter tx(o, rng);
        for (int i = 0; i < 20; ++i) {
            const QList<TSimChunk> plan = tx.Plan(8, answer);
            QCOMPARE(plan.size(), 1);
            const QByteArray b = plan.first().Bytes;
            // Between one and eight random bytes are added; twenty rounds give several lengths a
            // chance to appear.
            QVERIFY(b.size() > answer.size() && b.size() <= answer.size() + 8);
            // The answer stays whole, at the end in one mode and at the start in the other, and
            // travels in the same piece as the garbage.
            QVERIFY(mode == sgBefore ? b.endsWith(answer) : b.startsWith(answer));
            QVERIFY(!tx.LastNote().isEmpty());
        }
    }
    TSimTxOptions o;
    o.Garbage = sgFlood;
    // Whether the flood is already spent is kept in the transmitter, so the two plans below must
    // come from the same one.
    TSimTransmitter tx(o, rng);
    const QList<TSimChunk> flood = tx.Plan(8, answer);
    QCOMPARE(flood.size(), 1);
    QCOMPARE(flood.first().Bytes.size(), TSimTransmitter::FloodBytes);
    // The flood takes the place of the answer and is not put around it.
    QVERIFY(!flood.first().Bytes.contains(answer));
    // Once only.
    const QList<TSimChunk> next = tx.Plan(8, answer);
    // The second answer goes out clean, in one piece and without added bytes.
    QCOMPARE(next.size(), 1);
    QCOMPARE(Hex(next.first().Bytes), Hex(answer));
}

QTEST_GUILESS_MAIN(TstSimSlave)
#include "tst_simslave.moc"
