// Active-report registers: write bodies, field values and answer decoding.
#include "uReportCodec.h"

#include <QTest>

namespace {

// Pins down the byte-level contract of the report codec with table-driven tests: what a register
// write looks like on the wire, how typed text becomes a raw number, and how an answer becomes
// display values. Each "_data" function fills a table, and Qt runs the test function of the same
// name once per row. The encoding and decoding tables use matching scales, so a changed factor or
// offset has to be changed in both. Rows share no state; only the default locale is set once,
// before the first of them.
QString HexOf(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// Reads the spaced form that HexOf writes, so the expected bodies and the input data in the tables
// can share one notation.
QByteArray Hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1().replace(' ', ""));
}

} // namespace

// addColumn and QFETCH carry the enum through Qt's meta-type system. The macro has to stand
// outside the namespaces and ahead of the first use in decode_data.
Q_DECLARE_METATYPE(TReportShow::TKind)

class TstReportCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The tables write decimals with a point, such as 40.5. Fixing the C locale first keeps a
    // machine with a decimal comma from changing what locale-dependent conversions give.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void registerBody_data();
    void registerBody();
    void rangeBody_data();
    void rangeBody();
    void analogOnValue_data();
    void analogOnValue();
    void fieldValue_data();
    void fieldValue();
    void decode_data();
    void decode();
};

// A body is slave address, function 10, register address, register count, byte count, then the
// value, high byte first. For 237 that is 01, 10, 00 ED, 00 01, 02, FF FF. No CRC is part of it.
void TstReportCodec::registerBody_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("body");
    QTest::newRow("237 on FFFF") << 237 << qint64(0xFFFF) << "01 10 00 ED 00 01 02 FF FF";
    QTest::newRow("237 off") << 237 << qint64(0) << "01 10 00 ED 00 01 02 00 00";
    QTest::newRow("238 current 00FF") << 238 << qint64(0x00FF) << "01 10 00 EE 00 01 02 00 FF";
    QTest::newRow("238 voltage FF00") << 238 << qint64(0xFF00) << "01 10 00 EE 00 01 02 FF 00";
    QTest::newRow("248 by range") << 248 << qint64(2) << "01 10 00 F8 00 01 02 00 02";
    QTest::newRow("251 25.5 degrees") << 251 << qint64(2550) << "01 10 00 FB 00 01 02 09 F6";
    // 70000 is 0x11170 and does not fit a register: the top bit is dropped without an error and
    // 0x1170, or 4464, goes out.
    QTest::newRow("252 70000 keeps 8 bits each")
        << 252 << qint64(70000) << "01 10 00 FC 00 01 02 11 70";
    // Negative values go out as 16-bit two's complement, so -1000 in the next row becomes 65536 -
    // 1000 = 64536, which is FC 18.
    QTest::newRow("-1 is FF FF") << 253 << qint64(-1) << "01 10 00 FD 00 01 02 FF FF";
    QTest::newRow("-1000 is FC 18") << 251 << qint64(-1000) << "01 10 00 FB 00 01 02 FC 18";
}

void TstReportCodec::registerBody()
{
    QFETCH(int, address);
    QFETCH(qint64, value);
    QFETCH(QString, body);
    QCOMPARE(HexOf(ReportRegBody(1, quint16(address), value)), body);
}

// Three registers go out in one write, hence count 00 03 and byte count 06. Temperatures are raw
// hundredths plus 10000: 10 gives 11000 (2A F8) and 40.5 gives 14050 (36 E2).
void TstReportCodec::rangeBody_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<qint64>("highest");
    QTest::addColumn<qint64>("lowest");
    QTest::addColumn<QString>("body");
    // Register order is trigger, lowest, highest.
    QTest::newRow("239 out of range 10..40.5")
        << 239 << 2 << qint64(14050) << qint64(11000) << "01 10 00 EF 00 03 06 00 02 2A F8 36 E2";
    // Voltages are raw thousandths without an offset: 1.5 gives 1500 (05 DC) and 9 gives 9000 (23
    // 28).
    QTest::newRow("242 in range 1.5..9 V")
        << 242 << 1 << qint64(9000) << qint64(1500) << "01 10 00 F2 00 03 06 00 01 05 DC 23 28";
    QTest::newRow("245 empty fields")
        << 245 << 2 << qint64(0) << qint64(0) << "01 10 00 F5 00 03 06 00 02 00 00 00 00";
}

void TstReportCodec::rangeBody()
{
    QFETCH(int, address);
    QFETCH(int, trigger);
    QFETCH(qint64, highest);
    QFETCH(qint64, lowest);
    QFETCH(QString, body);
    // The highest bound is passed before the lowest, the reverse of their order in the body. Both
    // are qint64, so a swap compiles silently; only the rows with two different bounds would
    // reveal it.
    QCOMPARE(HexOf(ReportRangeBody(1, quint16(address), trigger, highest, lowest)), body);
}

// A kind of sensor counts only when both of its channels are set: e1 with e2 gives 00FF, v1 with
// v2 gives FF00. One channel of each kind completes no pair, so nothing is to be written.
void TstReportCodec::analogOnValue_data()
{
    QTest::addColumn<bool>("e1");
    QTest::addColumn<bool>("e2");
    QTest::addColumn<bool>("v1");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<int>("value");
    QTest::newRow("current 00FF") << true << true << false << false << true << 0x00FF;
    QTest::newRow("voltage FF00") << false << false << true << true << true << 0xFF00;
    QTest::newRow("current wins") << true << true << true << true << true << 0x00FF;
    QTest::newRow("mixed writes nothing") << true << false << false << true << false << 0;
    QTest::newRow("no sensor writes nothing") << false << false << false << false << false << 0;
}

void TstReportCodec::analogOnValue()
{
    QFETCH(bool, e1);
    QFETCH(bool, e2);
    QFETCH(bool, v1);
    QFETCH(bool, v2);
    QFETCH(bool, writes);
    QFETCH(int, value);
    // The start value matches no expected result, so a call that returns true but leaves v alone
    // fails.
    quint16 v = 0x1234;
    QCOMPARE(AnalogReportOnValue(e1, e2, v1, v2, v), writes);
    // The value column is filler in the rows that write nothing; v is not looked at there.
    if (writes)
        QCOMPARE(int(v), value);
}

// The raw value is number * scale + offset, so -20 becomes -20 * 100 + 10000 = 8000.
void TstReportCodec::fieldValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("emptyIsZero");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("temp lowest 10")
        << "10" << 100.0 << 10000.0 << true << true << qint64(11000) << "";
    QTest::newRow("temp highest 40.5")
        << "40.5" << 100.0 << 10000.0 << true << true << qint64(14050) << "";
    QTest::newRow("temp -20") << "-20" << 100.0 << 10000.0 << true << true << qint64(8000) << "";
    // An empty field skips the formula. Running it on zero would give the offset, 10000, instead
    // of 0.
    QTest::newRow("empty range field is 0")
        << "" << 100.0 << 10000.0 << true << true << qint64(0) << "";
    QTest::newRow("empty change field") << "" << 100.0 << 0.0 << false << false << qint64(0)
                                        << "'' is not a valid floating point value";
    // 4.35 has no exact binary form. A product landing just below 4350 and then truncated would
    // give 4349, which this row would catch.
    QTest::newRow("volt 4.35 is 4350")
        << "4.35" << 1000.0 << 0.0 << true << true << qint64(4350) << "";
    // 0.129 * 100 is 12.9; the fraction is cut off, where rounding would give 13.
    QTest::newRow("change 0.129 truncated")
        << "0.129" << 100.0 << 0.0 << false << true << qint64(12) << "";
    QTest::newRow("negative kept")
        << "-1.5" << 1000.0 << 0.0 << true << true << qint64(-1500) << "";
    QTest::newRow("1..2") << "1..2" << 100.0 << 0.0 << false << false << qint64(0)
                          << "'1..2' is not a valid floating point value";
    // The text parses, but 1e303 is far beyond qint64, so the failure carries a different message
    // from that of unreadable text.
    QTest::newRow("1e300") << "1e300" << 1000.0 << 0.0 << false << false << qint64(0)
                           << "Invalid floating point operation";
}

void TstReportCodec::fieldValue()
{
    QFETCH(QString, text);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(bool, emptyIsZero);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    QFETCH(QString, error);
    qint64 v = -7;
    QString e;
    QCOMPARE(ReportFieldValue(text, scale, offset, emptyIsZero, v, e), ok);
    // Only one output is checked per row: the value on success, the message on failure. What the
    // other one holds is left open.
    if (ok)
        QCOMPARE(v, value);
    else
        QCOMPARE(e, error);
}

// The register address decides how the bytes are read: as a switch, a range, a type, a change
// threshold, or not at all. The expected texts undo the scaling used for writing.
void TstReportCodec::decode_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("data");
    QTest::addColumn<TReportShow::TKind>("kind");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("lowest");
    QTest::addColumn<QString>("highest");
    QTest::addColumn<QString>("change");

    const auto sw = TReportShow::rsSwitch;
    const auto range = TReportShow::rsRange;
    const auto type = TReportShow::rsType;
    const auto change = TReportShow::rsChange;
    const auto none = TReportShow::rsNone;
    QTest::newRow("235 FFFF on") << 235 << "FF FF" << sw << true << 0 << ""
                                 << ""
                                 << "";
    // At 235 the low byte is ignored, while the same 00 FF at 238 means on, because there either
    // byte may carry the flag.
    QTest::newRow("235 00FF off (high byte only)") << 235 << "00 FF" << sw << false << 0 << ""
                                                   << ""
                                                   << "";
    QTest::newRow("236 0100 on") << 236 << "01 00" << sw << true << 0 << ""
                                 << ""
                                 << "";
    QTest::newRow("237 0000 off") << 237 << "00 00" << sw << false << 0 << ""
                                  << ""
                                  << "";
    QTest::newRow("238 00FF on") << 238 << "00 FF" << sw << true << 0 << ""
                                 << ""
                                 << "";
    QTest::newRow("238 FF00 on") << 238 << "FF 00" << sw << true << 0 << ""
                                 << ""
                                 << "";
    QTest::newRow("238 0000 off") << 238 << "00 00" << sw << false << 0 << ""
                                  << ""
                                  << "";
    QTest::newRow("239 timed 10..40.5") << 239 << "00 03 2A F8 36 E2" << range << false << 3 << "10"
                                        << "40.5"
                                        << "";
    // Raw 0 is a real temperature on the way back: (0 - 10000) / 100 = -100. A bound left empty
    // when writing is sent as 0 and therefore reads back as -100.
    QTest::newRow("239 none -20..-100")
        << 239 << "00 00 1F 40 00 00" << range << false << 0 << "-20"
        << "-100"
        << "";
    QTest::newRow("242 inside 1.5..9") << 242 << "00 01 05 DC 23 28" << range << false << 1 << "1.5"
                                       << "9"
                                       << "";
    QTest::newRow("245 outside 4.35..20")
        << 245 << "00 02 10 FE 4E 20" << range << false << 2 << "4.35"
        << "20"
        << "";
    // A range needs six data bytes. With two, nothing is decoded, not even the trigger that did
    // arrive.
    QTest::newRow("239 short answer ignored") << 239 << "00 01" << none << false << 0 << ""
                                              << ""
                                              << "";
    QTest::newRow("248 by range") << 248 << "00 02" << type << false << 2 << ""
                                  << ""
                                  << "";
    QTest::newRow("250 on change") << 250 << "00 01" << type << false << 1 << ""
                                   << ""
                                   << "";
    QTest::newRow("251 25.5") << 251 << "09 F6" << change << false << 0 << ""
                              << ""
                              << "25.5";
    QTest::newRow("252 4.35") << 252 << "10 FE" << change << false << 0 << ""
                              << ""
                              << "4.35";
    // The word is read as unsigned, so FF FF shows 65.535. A -1 written to 253 does not come back
    // as -1.
    QTest::newRow("253 65.535") << 253 << "FF FF" << change << false << 0 << ""
                                << ""
                                << "65.535";
    QTest::newRow("254 not shown") << 254 << "12 34" << none << false << 0 << ""
                                   << ""
                                   << "";
    // 240 is the second register of the block starting at 239; addressed by itself it yields
    // nothing.
    QTest::newRow("240 not shown") << 240 << "12 34" << none << false << 0 << ""
                                   << ""
                                   << "";
}

void TstReportCodec::decode()
{
    QFETCH(int, address);
    QFETCH(QString, data);
    QFETCH(TReportShow::TKind, kind);
    QFETCH(bool, on);
    QFETCH(int, value);
    QFETCH(QString, lowest);
    QFETCH(QString, highest);
    QFETCH(QString, change);
    const TReportShow s = DecodeReportAnswer(quint16(address), Hex(data));
    QCOMPARE(s.Kind, kind);
    QCOMPARE(s.On, on);
    // Value is compared only for the kinds that use it. On and the three texts are compared for
    // every row, so kinds without them must leave them false and empty.
    if (kind == TReportShow::rsRange || kind == TReportShow::rsType)
        QCOMPARE(s.Value, value);
    QCOMPARE(s.Lowest, lowest);
    QCOMPARE(s.Highest, highest);
    QCOMPARE(s.Change, change);
}

QTEST_APPLESS_MAIN(TstReportCodec)
#include "tst_reportcodec.moc"
