// Several simulated controllers on one line, and two at one address.

#include "uModbusRtu.h"
#include "uSimBus.h"

#include <QtTest>

namespace {

// Asks for 16 registers from 4232 (0x1088), the 32 bytes of the device name. The blank in the hex
// text is skipped by fromHex.
QByteArray ReadName(int address)
{
    QByteArray b(1, char(address));
    b += QByteArray::fromHex("031088 0010");
    return AppendCrc(b);
}

// Takes the frame without its CRC, which is added here; blanks in the text are allowed.
QByteArray Req(const char *hexBody)
{
    return AppendCrc(QByteArray::fromHex(hexBody));
}

// Returns the text before the first zero byte. An answer that does not parse, or has another
// function code, becomes a marker text, so a comparison fails with something readable.
QString NameIn(const QByteArray &answer)
{
    TrModbusRtuRcv r;
    if (!ParseRtuResponse(answer, r) || r.FunCode != 0x03)
        return QStringLiteral("<bad>");
    return QString::fromUtf8(r.Value.left(r.Value.indexOf('\0')));
}

} // namespace

class TstSimBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachAddressAnswersForItself();
    void writesReachOnlyTheirController();
    void clashingAnswersArriveCorrupted();
    void collide_data();
    void collide();
    void stateListsEveryController();
};

void TstSimBus::eachAddressAnswersForItself()
{
    // A fixed seed keeps the random part of the bus the same from run to run.
    std::mt19937 rng(1);
    // The third argument is the address to be shared by two controllers; with 0 there is no clash,
    // and the count equals the list.
    TSimBus bus(13, {1, 2, 3, 7}, 0, rng);
    QCOMPARE(bus.Count(), 4);
    for (int a : {1, 2, 3, 7})
        QCOMPARE(NameIn(bus.HandleRequest(ReadName(a))), QStringLiteral("IO-%1").arg(a));
    // No controller at 4, none answers broadcast.
    QVERIFY(bus.HandleRequest(ReadName(4)).isEmpty());
    // A read sent to address 0 must stay unanswered, since several controllers would reply at
    // once.
    QVERIFY(bus.HandleRequest(ReadName(0)).isEmpty());
}

void TstSimBus::writesReachOnlyTheirController()
{
    std::mt19937 rng(1);
    TSimBus bus(11, {1, 2}, 0, rng);
    QStringList log;
    bus.OnLog = [&log](const QString &l) { log << l; };
    // Device name of controller 2 := "AB".
    const QByteArray echo = bus.HandleRequest(Req("02101088000204 41420000"));
    // The echo of a multiple write holds start and count but not the data: 1088 and 0002.
    QCOMPARE(echo.toHex(), Req("021010880002").toHex());
    QCOMPARE(NameIn(bus.HandleRequest(ReadName(2))), QStringLiteral("AB"));
    // Controller 1 still has its first name, so the write to address 2 did not touch it.
    QCOMPARE(NameIn(bus.HandleRequest(ReadName(1))), QStringLiteral("IO-1"));
    // The bus puts the address in front of a controller's log line; 0x1088 is printed as 4232.
    QVERIFY2(log.contains(QStringLiteral("[2] write 4232 = 4142 0000")), qPrintable(log.join('\n')));
    // A broadcast write reaches both.
    QVERIFY(bus.HandleRequest(Req("00101088000204 58590000")).isEmpty());
    QCOMPARE(NameIn(bus.HandleRequest(ReadName(1))), QStringLiteral("XY"));
    QCOMPARE(NameIn(bus.HandleRequest(ReadName(2))), QStringLiteral("XY"));
}

void TstSimBus::clashingAnswersArriveCorrupted()
{
    std::mt19937 rng(1);
    TSimBus bus(11, {1, 2, 3}, 2, rng);
    // Three listed controllers and one extra at address 2 make four. The extra one comes last, so
    // the two at address 2 have the indexes 1 and 3.
    QCOMPARE(bus.Count(), 4);
    QStringList log;
    bus.OnLog = [&log](const QString &l) { log << l; };
    const QByteArray a = bus.HandleRequest(ReadName(2));
    TrModbusRtuRcv r;
    QVERIFY(!a.isEmpty());
    // There must be bytes on the line, but they must not pass as a frame: a clash differs from a
    // missing answer.
    QVERIFY2(!ParseRtuResponse(a, r), a.toHex(' ').constData());
    QVERIFY(log.contains(QStringLiteral("collision: 2 answers to address 2")));
    // The neighbours are unaffected.
    QCOMPARE(NameIn(bus.HandleRequest(ReadName(3))), QStringLiteral("IO-3"));
    // A write to the shared address is carried out by both: identical echoes
    // still collide (they start a byte apart).
    TrModbusRtuRcv w;
    QVERIFY(!ParseRtuResponse(bus.HandleRequest(Req("020600B60002")), w));
    // Register 182 is 0xB6. Both stores hold the new value although the client could not read
    // either echo.
    QCOMPARE(bus.Registers(1).Read(182), quint16(2));
    QCOMPARE(bus.Registers(3).Read(182), quint16(2));
    QCOMPARE(bus.Registers(3).Address(), quint8(2));
    // A clash address outside the list brings both controllers.
    std::mt19937 rng2(1);
    // Address 9 is not in the list, so two controllers are added to the one at address 1.
    TSimBus bus2(11, {1}, 9, rng2);
    QCOMPARE(bus2.Count(), 3);
}

void TstSimBus::collide_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("identical echoes") << Req("010600B30001") << Req("010600B30001");
    QTest::newRow("two names") << Req("0103044142 4344") << Req("0103044142 4300");
    // Frames of 5 and 7 bytes: the second starts one byte late and ends at 8, which sets the
    // length of the mix.
    QTest::newRow("short and long") << Req("018302") << Req("0103020000");
    QTest::newRow("all ones") << QByteArray(8, char(0xFF)) << QByteArray(8, char(0xFF));
}

void TstSimBus::collide()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QByteArray mix = TSimBus::Collide(first, second);
    // The second answer is one byte behind, so two echoes of 8 bytes give 9.
    QCOMPARE(mix.size(), qMax(first.size(), second.size() + 1));
    TrModbusRtuRcv r;
    QVERIFY(!ParseRtuResponse(mix, r));
    // The first byte is the first answer's alone.
    QCOMPARE(mix.at(0), first.at(0));
}

void TstSimBus::stateListsEveryController()
{
    std::mt19937 rng(1);
    // Two listed addresses plus a second controller at 5; the extra one is found at the end of the
    // array.
    TSimBus bus(15, {4, 5}, 5, rng);
    const QJsonArray devices = bus.StateJson().value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 3);
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("address")).toInt(), 4);
    QCOMPARE(devices.at(2).toObject().value(QStringLiteral("address")).toInt(), 5);
}

QTEST_GUILESS_MAIN(TstSimBus)
#include "tst_simbus.moc"
