// Condition commands: the eight data bytes written for a row's choices and
// the choices shown for bytes read back.
#include "uLogicCodec.h"

#include <QTest>

namespace {

// Gives upper-case pairs with one blank between, the form used in the expected column, so both can
// be compared as text and a failing row is readable.
QString HexOf(const TLogicBytes &b)
{
    QByteArray a;
    for (quint8 v : b)
        a.append(char(v));
    return QString::fromLatin1(a.toHex(' ').toUpper());
}

// Takes the same form back. Bytes missing at the end stay 0 and those after the eighth are
// ignored.
TLogicBytes BytesOf(const char *hex)
{
    const QByteArray a = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
    TLogicBytes b{};
    for (int i = 0; i < 8 && i < a.size(); ++i)
        b[size_t(i)] = quint8(a.at(i));
    return b;
}

// Compared letter by letter with the encoder's texts, so a changed wording there has to be changed
// here too.
const QString cTempWarning = QStringLiteral("温度范围为-100~200，请重新输入");
const QString cVoltWarning = QStringLiteral("电压范围为0~10V，请重新输入");
const QString cCurrentWarning = QStringLiteral("电流范围为0~20mA，请重新输入");
const QString cNoAction = QStringLiteral("请先选择输出动作");

} // namespace

// Lets the enum be used as a column type and fetched again in encode.
Q_DECLARE_METATYPE(TLogicEncodeResult::TStatus)

class TstLogicCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Keeps the decimal separator the same on every machine for calls that pass no locale, such as
    // the one in decode.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void encode_data();
    void encode();
    void analogNames();
    void writeBody();
    void decode_data();
    void decode();
    void thresholdTextRoundTrip_data();
    void thresholdTextRoundTrip();
};

// The rows show the layout: input code, output, action + 1, condition code, two bytes of threshold
// and two of reserved value, high byte first. For the first row, temperature is 50, output 1 is
// 01, action 1 is 02, condition position 2 is 03, and 25.5 becomes (25.5 + 100) * 100 = 12550,
// which is 31 06.
void TstLogicCodec::encode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("condition");
    // Condition, input, analog, output and action are positions in a list counted from 0, and -1
    // means nothing is chosen.
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("analog");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("actionEnabled");
    QTest::addColumn<QString>("reserved");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TLogicEncodeResult::TStatus>("status");
    QTest::addColumn<QString>("expected"); // bytes, warning or error

    const auto ok = TLogicEncodeResult::lrOk;
    const auto range = TLogicEncodeResult::lrOutOfRange;
    const auto noAction = TLogicEncodeResult::lrNoAction;
    const auto conv = TLogicEncodeResult::lrConvertError;

    // Threshold conditions (types 13, 14): position 2 is ">=", 3 is "<=".
    QTest::newRow("50 01 02 03 31 06 temp 25.5 DO-2 close")
        << 13 << 2 << 0 << 0 << "25.5" << 1 << 1 << true << ""
        << "C" << ok << "50 01 02 03 31 06 00 00";
    // The offset of 100 keeps the stored value from going below zero: -100 is 0 and 200 is 30000
    // (75 30), the two ends of the accepted range.
    QTest::newRow("temp -100 is t 0") << 13 << 2 << 0 << 0 << "-100" << 0 << 0 << true << ""
                                      << "C" << ok << "50 00 01 03 00 00 00 00";
    QTest::newRow("temp 200 is t 30000") << 14 << 3 << 0 << 0 << "200" << 3 << 2 << true << ""
                                         << "C" << ok << "50 03 03 04 75 30 00 00";
    QTest::newRow("temp 200.5 refused") << 13 << 2 << 0 << 0 << "200.5" << 1 << 1 << true << ""
                                        << "C" << range << cTempWarning;
    QTest::newRow("temp -100.5 refused") << 13 << 2 << 0 << 0 << "-100.5" << 1 << 1 << true << ""
                                         << "C" << range << cTempWarning;
    // Voltage has no offset and counts in thousandths: 10 becomes 10000, which is 27 10. Current
    // does the same, so 20 becomes 20000, which is 4E 20.
    QTest::newRow("voltage1 10 accepted") << 13 << 2 << 1 << 1 << "10" << 0 << 0 << true << ""
                                          << "C" << ok << "58 00 01 03 27 10 00 00";
    QTest::newRow("voltage2 10.5 refused") << 13 << 2 << 2 << 2 << "10.5" << 0 << 0 << true << ""
                                           << "C" << range << cVoltWarning;
    QTest::newRow("voltage -0.5 refused") << 13 << 3 << 1 << 1 << "-0.5" << 0 << 0 << true << ""
                                          << "C" << range << cVoltWarning;
    // 4.35 has no exact binary form, so cutting off decimals carelessly can end one step low. The
    // result must be 4350, which is 10 FE.
    QTest::newRow("voltage2 4.35 is 4350 not 4349")
        << 13 << 3 << 2 << 2 << "4.35" << 2 << 2 << true << ""
        << "C" << ok << "59 02 03 04 10 FE 00 00";
    QTest::newRow("current1 20 accepted") << 13 << 2 << 3 << 3 << "20" << 0 << 0 << true << ""
                                          << "C" << ok << "60 00 01 03 4E 20 00 00";
    QTest::newRow("current2 20.5 refused") << 13 << 2 << 4 << 4 << "20.5" << 0 << 0 << true << ""
                                           << "C" << range << cCurrentWarning;
    // Digits past the third decimal are cut and not rounded: 0.0019 is 1.9 steps and is stored as
    // 1.
    QTest::newRow("current2 0.001 truncated")
        << 13 << 2 << 4 << 4 << "0.0019" << 0 << 0 << true << ""
        << "C" << ok << "61 00 01 03 00 01 00 00";
    // Without an analog input the threshold is written as 0 and 25.5 is not used. Output, action
    // and condition are still filled in and the status is lrOk.
    QTest::newRow("no analog name matches: input 0 threshold 0")
        << 13 << 2 << -1 << -1 << "25.5" << 1 << 1 << true << ""
        << "C" << ok << "00 01 02 03 00 00 00 00";
    // The limit has to be tested on the floating point value: 1e300 does not fit an integer, and
    // converting it first would be undefined.
    QTest::newRow("threshold 1e300 refused, no overflow")
        << 13 << 2 << 0 << 0 << "1e300" << 1 << 1 << true << ""
        << "C" << range << cTempWarning;
    QTest::newRow("threshold text abc")
        << 13 << 2 << 0 << 0 << "abc" << 1 << 1 << true << ""
        << "C" << conv << "'abc' is not a valid floating point value";
    QTest::newRow("threshold empty") << 13 << 2 << 0 << 0 << "" << 1 << 1 << true << ""
                                     << "C" << conv << "'' is not a valid floating point value";
    // Comparisons with NaN are false, so tests for too low and too high would both let it pass. It
    // has to be refused as text that is no number.
    QTest::newRow("threshold nan") << 13 << 2 << 0 << 0 << "nan" << 1 << 1 << true << ""
                                   << "C" << conv << "'nan' is not a valid floating point value";
    QTest::newRow("comma refused with point separator")
        << 13 << 2 << 0 << 0 << "25,5" << 1 << 1 << true << ""
        << "C" << conv << "'25,5' is not a valid floating point value";
    // The threshold is read with the separator of the given locale, so "25,5" gives the same bytes
    // here as "25.5" does in the first row.
    QTest::newRow("comma separator locale") << 13 << 2 << 0 << 0 << "25,5" << 1 << 1 << true << ""
                                            << "de_DE" << ok << "50 01 02 03 31 06 00 00";
    // Both the value and the missing action are wrong here. The range warning must win, so the
    // user sees that one first.
    QTest::newRow("range checked before the action")
        << 13 << 2 << 0 << 0 << "300" << 1 << -1 << true << ""
        << "C" << range << cTempWarning;

    // Follow and button conditions.
    QTest::newRow("22 07 01 01 type 11 DI-3 to DO-8")
        << 11 << 0 << 2 << -1 << "" << 7 << -1 << false << ""
        << "C" << ok << "22 07 01 01 00 00 00 00";
    QTest::newRow("type 12 inverted DI-8") << 12 << 1 << 7 << -1 << "" << 0 << -1 << false << ""
                                           << "C" << ok << "27 00 01 02 00 00 00 00";
    // The same position means different things by type: 2 is the button condition for type 11 but
    // ">=" for type 13, where the button is position 4. Both write FF, and buttons are 30 plus the
    // position.
    QTest::newRow("type 11 button 6 toggle") << 11 << 2 << 5 << -1 << "" << 4 << 2 << true << ""
                                             << "C" << ok << "35 04 03 FF 00 00 00 00";
    QTest::newRow("type 13 button 4") << 13 << 4 << 3 << -1 << "" << 3 << 0 << true << ""
                                      << "C" << ok << "33 03 01 FF 00 00 00 00";
    // No button chosen is no error: the input byte is 00 and the rest is written as usual.
    QTest::newRow("type 13 button none chosen") << 13 << 4 << -1 << -1 << "" << 0 << 0 << true << ""
                                                << "C" << ok << "00 00 01 FF 00 00 00 00";
    QTest::newRow("type 14 follow DI-4") << 14 << 0 << 3 << -1 << "" << 2 << -1 << false << ""
                                         << "C" << ok << "23 02 01 01 00 00 00 00";
    // An enabled action box with nothing chosen is refused. The next row differs in the action,
    // and there the missing condition is simply written as 00.
    QTest::newRow("no condition no input") << 13 << -1 << -1 << -1 << "" << 1 << -1 << true << ""
                                           << "C" << noAction << cNoAction;
    QTest::newRow("no condition, action chosen")
        << 11 << -1 << -1 << -1 << "" << 1 << 0 << true << ""
        << "C" << ok << "00 01 01 00 00 00 00 00";
    // A missing output is written as 00, the same byte as the first output.
    QTest::newRow("no output chosen") << 11 << 0 << 0 << -1 << "" << -1 << -1 << false << ""
                                      << "C" << ok << "20 00 01 01 00 00 00 00";
    QTest::newRow("button without action") << 11 << 2 << 0 << -1 << "" << 0 << -1 << true << ""
                                           << "C" << noAction << cNoAction;

    // Reserved value.
    QTest::newRow("reserved 300 is 01 2C") << 11 << 0 << 0 << -1 << "" << 0 << -1 << false << "300"
                                           << "C" << ok << "20 00 01 01 00 00 01 2C";
    // The high byte is the quotient by 256, rounded towards zero, and not the upper half of a
    // 16-bit number: -1 / 256 is 0, so the bytes are 00 FF. -300 / 256 is -1 with remainder -44,
    // which gives FF D4.
    QTest::newRow("reserved -1 is 00 FF") << 11 << 0 << 0 << -1 << "" << 0 << -1 << false << "-1"
                                          << "C" << ok << "20 00 01 01 00 00 00 FF";
    QTest::newRow("reserved -300 is FF D4")
        << 11 << 0 << 0 << -1 << "" << 0 << -1 << false << "-300"
        << "C" << ok << "20 00 01 01 00 00 FF D4";
    // 70000 / 256 is 273, or 111 hex, of which 11 is kept. The remainder 112 is 70.
    QTest::newRow("reserved 70000 keeps 8 bits each")
        << 11 << 0 << 0 << -1 << "" << 0 << -1 << false << "70000"
        << "C" << ok << "20 00 01 01 00 00 11 70";
    QTest::newRow("reserved text is 0") << 11 << 0 << 0 << -1 << "" << 0 << -1 << false << "x1"
                                        << "C" << ok << "20 00 01 01 00 00 00 00";
    // Only whole numbers count, so 1.5 is treated like other text and not cut to 1.
    QTest::newRow("reserved 1.5 is 0") << 11 << 0 << 0 << -1 << "" << 0 << -1 << false << "1.5"
                                       << "C" << ok << "20 00 01 01 00 00 00 00";

    // A type without condition commands fills only the action and reserved.
    QTest::newRow("other type") << 0 << 0 << 1 << -1 << "" << 2 << 1 << true << "2"
                                << "C" << ok << "00 00 02 00 00 00 00 02";
}

void TstLogicCodec::encode()
{
    QFETCH(int, type);
    QFETCH(int, condition);
    QFETCH(int, input);
    QFETCH(int, analog);
    QFETCH(QString, threshold);
    QFETCH(int, output);
    QFETCH(int, action);
    QFETCH(bool, actionEnabled);
    QFETCH(QString, reserved);
    QFETCH(QString, locale);
    QFETCH(TLogicEncodeResult::TStatus, status);
    QFETCH(QString, expected);

    TLogicCmdChoice c;
    c.SelectType = type;
    c.Condition = condition;
    c.Input = input;
    c.AnalogInput = analog;
    c.Threshold = threshold;
    c.Output = output;
    c.Action = action;
    c.ActionEnabled = actionEnabled;
    c.Reserved = reserved;
    const TLogicEncodeResult r = EncodeLogicCmd(c, QLocale(locale));
    // Comes before the switch: a failed QCOMPARE leaves the function, so the text looked at below
    // always belongs to the status the encoder really returned.
    QCOMPARE(r.Status, status);
    switch (status) {
    case TLogicEncodeResult::lrOk:
        QCOMPARE(HexOf(r.Bytes), expected);
        break;
    case TLogicEncodeResult::lrConvertError:
        QCOMPARE(r.Error, expected);
        break;
    // Covers the two refusals, out of range and no action. Both explain themselves in Warning,
    // while Error belongs to text that is no number.
    default:
        QCOMPARE(r.Warning, expected);
        break;
    }
}

// The position found is the analog number used in the encode rows, 0 for temperature up to 4 for
// current 2. Names are matched only against the list passed in, so an English name is not found in
// the Chinese list. Not found is -1, which the encoder writes as input 0.
void TstLogicCodec::analogNames()
{
    const QStringList zh{"温度", "电压1", "电压2", "电流1", "电流2"};
    QCOMPARE(AnalogInputIndex(QStringLiteral("温度"), zh), 0);
    QCOMPARE(AnalogInputIndex(QStringLiteral("电流2"), zh), 4);
    QCOMPARE(AnalogInputIndex(QStringLiteral("temperature"), zh), -1);
    QCOMPARE(AnalogInputIndex(QString(), zh), -1);
    QCOMPARE(AnalogInputIndex(QStringLiteral("温度"), {}), -1);
}

// The body is a Modbus write of several registers: address, function 10, first register, register
// count, byte count and data. Register 142 is 00 8E, and the eight bytes fill four registers. No
// checksum is part of it. The second call uses F7 (247), the highest Modbus device address.
void TstLogicCodec::writeBody()
{
    const QByteArray b = LogicWriteBody(1, 142, BytesOf("50 01 02 03 31 06 00 00"));
    QCOMPARE(b.toHex(' ').toUpper(), QByteArray("01 10 00 8E 00 04 08 50 01 02 03 31 06 00 00"));
    const QByteArray last = LogicWriteBody(0xF7, 170, TLogicBytes{});
    QCOMPARE(last.toHex(' ').toUpper(), QByteArray("F7 10 00 AA 00 04 08 00 00 00 00 00 00 00 00"));
}

void TstLogicCodec::decode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("action");
    // When this is false the view says nothing about condition and input, and the -1 values in
    // such rows are placeholders that decode does not compare. setThreshold works the same way for
    // the threshold text.
    QTest::addColumn<bool>("setCondition");
    QTest::addColumn<int>("condition");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("setThreshold");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("reserved");

    // The encoding run backwards: 31 06 is 12550, and 12550 / 100 - 100 is 25.5. Condition code 03
    // becomes position 2, and action 02 becomes position 1.
    QTest::newRow("13 50 01 02 03 31 06 temp 25.5")
        << 13 << "50 01 02 03 31 06 00 00" << 1 << 1 << true << 2 << 0 << true << "25.5" << true
        << "0";
    QTest::newRow("13 temp t 0 is -100") << 13 << "50 00 01 04 00 00 00 00" << 0 << 0 << true << 3
                                         << 0 << true << "-100" << true << "0";
    QTest::newRow("14 voltage1 4.35") << 14 << "58 02 03 04 10 FE 00 00" << 2 << 2 << true << 3 << 1
                                      << true << "4.35" << true << "0";
    QTest::newRow("13 voltage2 0") << 13 << "59 00 01 03 00 00 00 00" << 0 << 0 << true << 2 << 2
                                   << true << "0" << true << "0";
    // The text has no padding zeros: 20000 is shown as 20 and not as 20.000.
    QTest::newRow("13 current1 20") << 13 << "60 00 01 03 4E 20 00 00" << 0 << 0 << true << 2 << 3
                                    << true << "20" << true << "0";
    QTest::newRow("13 current2") << 13 << "61 00 01 03 03 E8 00 00" << 0 << 0 << true << 2 << 4
                                 << true << "1" << true << "0";
    // Code 42 is no known analog input, so there is no unit to convert with. The raw number 01 F4
    // is shown as 500, and the row is unticked.
    QTest::newRow("13 unknown analog input unticks")
        << 13 << "42 00 02 03 01 F4 00 00" << 0 << 1 << true << 2 << -1 << true << "500" << false
        << "0";
    QTest::newRow("13 FF button 4 (D0 33)") << 13 << "33 03 01 FF 00 00 00 00" << 3 << 0 << true
                                            << 4 << 3 << false << "" << true << "0";
    // A button condition with input byte 00 names no button. The condition is still shown, but the
    // row is unticked.
    QTest::newRow("13 FF without input unticks") << 13 << "00 03 01 FF 00 00 00 00" << 3 << 0
                                                 << true << 4 << -1 << false << "" << false << "0";
    QTest::newRow("13 follow DI-2") << 13 << "21 01 01 01 00 00 00 00" << 1 << 0 << true << 0 << 1
                                    << false << "" << true << "0";
    // An unknown condition code leaves condition and input unset, yet the row stays ticked and
    // output, action and reserved value are shown.
    QTest::newRow("13 unknown condition 5") << 13 << "21 01 01 05 00 00 00 07" << 1 << 0 << false
                                            << -1 << -1 << false << "" << true << "7";
    QTest::newRow("11 22 07 01 01 reserved 300") << 11 << "22 07 01 01 00 00 01 2C" << 7 << 0
                                                 << true << 0 << 2 << false << "" << true << "300";
    QTest::newRow("12 inverted DI-8") << 12 << "27 00 01 02 00 00 00 00" << 0 << 0 << true << 1 << 7
                                      << false << "" << true << "0";
    QTest::newRow("11 FF button 6") << 11 << "35 04 03 FF 00 00 00 00" << 4 << 2 << true << 2 << 5
                                    << false << "" << true << "0";
    // Action byte 0 gives position -1. Condition code 0 counts as known and sets "nothing chosen",
    // unlike an unknown code, which sets nothing.
    QTest::newRow("11 all zero unticked") << 11 << "00 00 00 00 00 00 00 00" << 0 << -1 << true
                                          << -1 << -1 << false << "" << false << "0";
    // Code 3 is a threshold condition for types 13 and 14 only. Type 11 treats it as unknown, so
    // neither condition nor threshold is set.
    QTest::newRow("11 threshold code 3 not shown")
        << 11 << "50 00 01 03 31 06 00 00" << 0 << 0 << false << -1 << -1 << false << "" << true
        << "0";
    // The two reserved bytes are read as an unsigned number, so the text is never negative.
    QTest::newRow("11 reserved FFFF") << 11 << "20 00 01 01 00 00 FF FF" << 0 << 0 << true << 0 << 0
                                      << false << "" << true << "65535";
    QTest::newRow("other type shows output and reserved only")
        << 0 << "22 07 01 01 00 00 00 05" << 7 << 0 << false << -1 << -1 << false << "" << true
        << "5";
}

void TstLogicCodec::decode()
{
    QFETCH(int, type);
    QFETCH(QString, bytes);
    QFETCH(int, output);
    QFETCH(int, action);
    QFETCH(bool, setCondition);
    QFETCH(int, condition);
    QFETCH(int, input);
    QFETCH(bool, setThreshold);
    QFETCH(QString, threshold);
    QFETCH(bool, ticked);
    QFETCH(QString, reserved);

    const TLogicCmdView v = DecodeLogicCmd(type, BytesOf(bytes.toLatin1().constData()));
    QCOMPARE(v.Output, output);
    QCOMPARE(v.Action, action);
    QCOMPARE(v.SetCondition, setCondition);
    // Condition and input are compared only if the decoder claims to set them.
    if (setCondition) {
        QCOMPARE(v.Condition, condition);
        QCOMPARE(v.Input, input);
    }
    QCOMPARE(v.SetThreshold, setThreshold);
    if (setThreshold)
        QCOMPARE(v.Threshold, threshold);
    QCOMPARE(v.Ticked, ticked);
    QCOMPARE(v.Reserved, reserved);
}

void TstLogicCodec::thresholdTextRoundTrip_data()
{
    QTest::addColumn<int>("analog");
    // The stored value at the upper limit: (200 + 100) * 100 for temperature, 10 * 1000 for
    // voltage and 20 * 1000 for current.
    QTest::addColumn<int>("highest");
    QTest::addColumn<QString>("locale");
    QTest::newRow("temperature") << 0 << 30000 << "C";
    QTest::newRow("voltage1") << 1 << 10000 << "C";
    QTest::newRow("current2") << 4 << 20000 << "C";
    QTest::newRow("current1 comma") << 3 << 20000 << "de_DE";
}

// Every value a controller can hold is shown as a text that writes it back
// unchanged (no 4349 for 4.35).
void TstLogicCodec::thresholdTextRoundTrip()
{
    QFETCH(int, analog);
    QFETCH(int, highest);
    QFETCH(QString, locale);
    const QLocale loc(locale);
    // Indexed by the analog number, in the same order as the names in analogNames.
    const quint8 codes[5] = {0x50, 0x58, 0x59, 0x60, 0x61};
    for (int t = 0; t <= highest; ++t) {
        TLogicBytes in{};
        in[0] = codes[analog];
        // Action byte 1 is position 0. With 0 here the decoder would give -1, and the encoder
        // would refuse the command for having no action.
        in[2] = 1;
        in[3] = 3;
        in[4] = quint8(t >> 8);
        in[5] = quint8(t & 0xFF);
        // Decoding and encoding must use the same locale, or the comma written for de_DE could not
        // be read back.
        const TLogicCmdView v = DecodeLogicCmd(13, in, loc);
        TLogicCmdChoice c;
        c.SelectType = 13;
        c.Condition = v.Condition;
        // A decoded threshold row has its analog position in Input, so the same number goes into
        // both fields of the choice.
        c.Input = v.Input;
        c.AnalogInput = v.Input;
        c.Threshold = v.Threshold;
        c.Output = v.Output;
        c.Action = v.Action;
        c.ActionEnabled = true;
        const TLogicEncodeResult r = EncodeLogicCmd(c, loc);
        // Output and reserved value are 0 in the input bytes and must come out as 0 too, since all
        // eight bytes are compared. The first mismatch ends the loop and names the value, its text
        // and the bytes it gave.
        if (r.Status != TLogicEncodeResult::lrOk || r.Bytes != in)
            QFAIL(qPrintable(
                QStringLiteral("t=%1 text=%2 gives %3").arg(t).arg(v.Threshold, HexOf(r.Bytes))));
    }
}

// The codec needs no event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(TstLogicCodec)
#include "tst_logiccodec.moc"
