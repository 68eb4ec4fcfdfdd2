/*
 * Checks the Modbus RTU helpers on plain byte arrays, without an engine or a port. The CRC tests
 * come first because the later ones build their valid frames with AppendCrc. Parsing is then
 * checked for which blocks it accepts and what it extracts, and the length forecast for how it
 * tells incomplete answers from unknown ones. A last test runs parser and forecast over blocks of
 * 0 to 300 bytes to cover their limits.
 */
#include "uModbusRtu.h"

#include <QRandomGenerator>
#include <QtTest>

class TstModbusRtu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crcCheckValues_data();
    void crcCheckValues();
    void crcUsesOnlyFirstLenBytes();
    void appendCrcPutsLowByteFirst();

    void acceptance_data();
    void acceptance();

    void hexRendering_data();
    void hexRendering();

    void expectedAnswerLength_data();
    void expectedAnswerLength();

    void parseNeverReadsPastBlock();
};

static QByteArray hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s));
}

// The crc column is the number and the frame column the bytes on the line, where the low byte
// comes first: 0x4B37 is appended as 37 4B.
void TstModbusRtu::crcCheckValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::addColumn<QByteArray>("frame");

    // Standard CRC-16/MODBUS check value.
    QTest::newRow("ascii 123456789")
        << QByteArray("123456789") << 0x4B37 << QByteArray("123456789") + hex("374B");
    // Read of ten registers from 0.
    QTest::newRow("01030000000A") << hex("01030000000A") << 0xCDC5 << hex("01030000000AC5CD");
    // Serial scan of address 1: 16 registers of the device name at 4232.
    QTest::newRow("010310880010") << hex("010310880010") << 0xECC0 << hex("010310880010C0EC");
    // With no data the CRC keeps its start value FFFF.
    QTest::newRow("empty") << QByteArray() << 0xFFFF << hex("FFFF");
}

void TstModbusRtu::crcCheckValues()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QFETCH(QByteArray, frame);
    QCOMPARE(CRCCheck(data, int(data.size())), crc);
    // The overload for a raw pointer must agree with the one for QByteArray.
    QCOMPARE(CRCCheck(data.constData(), int(data.size())), crc);
    QCOMPARE(AppendCrc(data), frame);
}

void TstModbusRtu::crcUsesOnlyFirstLenBytes()
{
    const QByteArray frame = hex("01030000000AC5CD");
    QCOMPARE(CRCCheck(frame, 6), 0xCDC5);
    // A whole frame with its own CRC appended checks to zero.
    QCOMPARE(CRCCheck(frame, int(frame.size())), 0);
    // A length beyond the array is clamped, never read past.
    QCOMPARE(CRCCheck(hex("01030000000A"), 100), 0xCDC5);
    // A negative length counts as zero, so the result is the start value.
    QCOMPARE(CRCCheck(hex("01030000000A"), -3), 0xFFFF);
}

void TstModbusRtu::appendCrcPutsLowByteFirst()
{
    const QByteArray f = AppendCrc(hex("01030000000A"));
    QCOMPARE(f.size(), 8);
    QCOMPARE(quint8(f[6]), quint8(0xC5));
    QCOMPARE(quint8(f[7]), quint8(0xCD));
}

// Value is what remains after the first three bytes and the two CRC bytes. Refused rows carry
// zeros that are not compared.
void TstModbusRtu::acceptance_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("devId");
    QTest::addColumn<int>("funCode");
    QTest::addColumn<QByteArray>("value");

    // The parser does not tell requests from answers: the third byte is skipped as if it were a
    // byte count, which leaves 00 00 0A.
    QTest::newRow("01030000000AC5CD") << hex("01030000000AC5CD") << true << 1 << 3 << hex("00000A");
    QTest::newRow("01030000000ACDC5 reversed crc")
        << hex("01030000000ACDC5") << false << 0 << 0 << QByteArray();
    // Read answer of one register.
    QTest::newRow("010302002A") << AppendCrc(hex("010302002A")) << true << 1 << 3 << hex("002A");
    // Exception answer: 5 bytes, empty value.
    QTest::newRow("018302 exception")
        << AppendCrc(hex("018302")) << true << 1 << 0x83 << QByteArray();
    // Write echo: value is start lo, count hi, count lo.
    QTest::newRow("0110104B0002 echo")
        << AppendCrc(hex("0110104B0002")) << true << 1 << 0x10 << hex("4B0002");
    // Four bytes are never an answer, even with a valid CRC over the first two.
    QTest::newRow("0103 4 bytes") << AppendCrc(hex("0103")) << false << 0 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << QByteArray();
    QTest::newRow("one byte bad crc") << hex("0103022A00FFFF") << false << 0 << 0 << QByteArray();
    // Two frames back to back are taken as one block and fail the CRC.
    QTest::newRow("two frames") << hex("01030000000AC5CD") + hex("01030000000AC5CD") << false << 0
                                << 0 << QByteArray();
    // Neither address nor byte count is checked.
    QTest::newRow("byte count lies")
        << AppendCrc(hex("F70309AABB")) << true << 0xF7 << 3 << hex("AABB");
}

void TstModbusRtu::acceptance()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, accepted);
    QFETCH(int, devId);
    QFETCH(int, funCode);
    QFETCH(QByteArray, value);

    TrModbusRtuRcv rcv;
    // A value left over from earlier use; the parser must reset it to 0, as checked below.
    rcv.StartAddr = 77;
    QCOMPARE(ParseRtuResponse(block, rcv), accepted);
    // After a refusal the contents of rcv are not checked, so callers should not rely on them.
    if (!accepted)
        return;
    QCOMPARE(int(rcv.DevId), devId);
    QCOMPARE(int(rcv.FunCode), funCode);
    QCOMPARE(rcv.Value, value);
    QCOMPARE(int(rcv.Len), int(block.size()) - 5);
    QCOMPARE(int(rcv.Len), int(rcv.Value.size()));
    QCOMPARE(int(rcv.StartAddr), 0);
    QVERIFY(rcv.DataTypes.isEmpty());
}

// Two upper-case digits and a blank for each byte, including the last. 80 and FF would show a byte
// wrongly widened as a signed char.
void TstModbusRtu::hexRendering_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("0A") << hex("0A") << QStringLiteral("0A ");
    QTest::newRow("01030000000AC5CD")
        << hex("01030000000AC5CD") << QStringLiteral("01 03 00 00 00 0A C5 CD ");
    QTest::newRow("00FF7F80") << hex("00FF7F80") << QStringLiteral("00 FF 7F 80 ");
}

void TstModbusRtu::hexRendering()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToHexLog(bytes), text);
}

// 0 means that more bytes are needed and -1 that the function is not known. Reads give 3 + count +
// 2, so a count of 20 hex (32) makes 37; writes are always 8 and exceptions 5.
void TstModbusRtu::expectedAnswerLength_data()
{
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("01") << hex("01") << 0;
    QTest::newRow("0103 no count yet") << hex("0103") << 0;
    QTest::newRow("010320") << hex("010320") << 37;
    QTest::newRow("010201") << hex("010201") << 6;
    QTest::newRow("010102") << hex("010102") << 7;
    QTest::newRow("0105") << hex("0105") << 8;
    QTest::newRow("0106") << hex("0106") << 8;
    QTest::newRow("0110") << hex("0110") << 8;
    QTest::newRow("0183 exception") << hex("0183") << 5;
    QTest::newRow("0190 exception") << hex("0190") << 5;
    QTest::newRow("0104 unknown") << hex("0104") << -1;
    QTest::newRow("0100 unknown") << hex("0100") << -1;
    // The largest count, 255, gives 260 and must not be read as a negative char.
    QTest::newRow("0103FF") << hex("0103FF") << 260;
}

void TstModbusRtu::expectedAnswerLength()
{
    QFETCH(QByteArray, buf);
    QFETCH(int, length);
    QCOMPARE(ExpectedAnswerLength(buf), length);
}

void TstModbusRtu::parseNeverReadsPastBlock()
{
    // Each block lives in its own exactly-sized heap buffer, so AddressSanitizer
    // sees any read past its end. A 37-byte frame with 32 data bytes has Len 32.
    QRandomGenerator rng(20240611);
    // Going up to 300 passes 260, the longest frame whose data length still fits the one-byte Len.
    for (int n = 0; n <= 300; ++n) {
        for (int round = 0; round < 4; ++round) {
            // Leaves room for the two CRC bytes; qMax keeps the size from going negative when n is
            // 0 or 1.
            QByteArray body(qMax(0, n - 2), Qt::Uninitialized);
            for (char &c : body)
                c = char(rng.bounded(256));
            QByteArray block;
            if (n < 2) {
                block = QByteArray(n, char(rng.bounded(256)));
            } else if (round % 2 == 0) {
                // Even rounds get a valid CRC and odd rounds a wrong one, so each length from 2 up
                // is tried both ways.
                block = AppendCrc(body);
            } else {
                block = body + hex("0000");
                const int crc = CRCCheck(body, int(body.size()));
                // If the true CRC happened to be 0, the appended zeros would be valid and the
                // block would wrongly be accepted.
                if (crc == 0)
                    block[n - 2] = 1; // keep the CRC wrong
            }
            // This constructor makes a deep copy, while a plain assignment would share the buffer
            // of block.
            const QByteArray copy(block.constData(), block.size());
            TrModbusRtuRcv rcv;
            const bool ok = ParseRtuResponse(copy, rcv);
            // A valid CRC is not enough: address, function, third byte and CRC make 5 bytes the
            // minimum, so lengths 2 to 4 are refused.
            const bool shouldAccept = n >= 5 && round % 2 == 0;
            QVERIFY2(ok == shouldAccept, qPrintable(QString::number(n)));
            if (ok) {
                QCOMPARE(int(rcv.Value.size()), n - 5);
                QCOMPARE(rcv.Value, block.mid(3, n - 5));
                // Len keeps only the low 8 bits while Value holds all the data: for n = 300 Value
                // has 295 bytes and Len is 39.
                QCOMPARE(int(rcv.Len), (n - 5) & 0xFF);
            }
            (void)ExpectedAnswerLength(copy);
        }
    }
    // Count 20 hex announces 32 data bytes, so parser and forecast must agree on 3 + 32 + 2 = 37.
    const QByteArray frame37 = AppendCrc(hex("010320") + QByteArray(32, '\x5A'));
    QCOMPARE(frame37.size(), 37);
    TrModbusRtuRcv rcv;
    QVERIFY(ParseRtuResponse(frame37, rcv));
    QCOMPARE(int(rcv.Len), 32);
    QCOMPARE(ExpectedAnswerLength(frame37), 37);
}

QTEST_GUILESS_MAIN(TstModbusRtu)
#include "tst_modbusrtu.moc"
