/*
 * Builds register maps for device types 11 to 16 and checks their three template sets: those bound
 * to grid rows, those in the keyed dictionary and those for the address scan. The fixture lays out
 * the grid first and then builds the map over it, since binding links map templates to existing
 * rows. Most expectations are composed by small helpers from the type and four input flags, while
 * others are fixed tables of addresses, lengths and function codes. Later tests turn templates
 * into requests and check what happens to row links when a map is rebuilt or destroyed before its
 * grid.
 */
#include "uAppValues.h"
#include "uDataBind.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"

#include <QtTest>

namespace {

struct TFlags
{
    bool v1, v2, e1, e2;
};

// Bit 0 is v1, bit 1 v2, bit 2 e1 and bit 3 e2, so masks 0 to 15 cover every combination. For
// example, 0x9 sets v1 and e2 only.
TFlags FlagsOf(int mask)
{
    return {bool(mask & 1), bool(mask & 2), bool(mask & 4), bool(mask & 8)};
}

// Gives a data row a readable name: mask 9 becomes "V10 E01", the first digit of each pair
// standing for input 1.
QString FlagText(int mask)
{
    const TFlags f = FlagsOf(mask);
    return QStringLiteral("V%1%2 E%3%4")
        .arg(int(f.v1))
        .arg(int(f.v2))
        .arg(int(f.e1))
        .arg(int(f.e2));
}

// A grid laid out for the type and a map built over it, as the window does at show.
struct TFixture
{
    TAppValues values;
    TParamGrid grid;
    // Declared after the grid so that it is destroyed first: the map's teardown clears links in
    // rows that must still exist then.
    TRegisterMap map;

    TFixture(int type, TFlags f)
    {
        values.SelectType = type;
        values.IsVoltage1 = f.v1;
        values.IsVoltage2 = f.v2;
        values.IsEletric1 = f.e1;
        values.IsEletric2 = f.e2;
        // The flags go to both the grid and the values. The grid decides from them which rows are
        // visible, the map which templates exist, and the tests on visible rows rely on the two
        // agreeing.
        grid.ApplyModelRows(type, f.v1, f.v2, f.e1, f.e2);
        map.BuildRegisterMap(values, grid);
    }
};

QStringList RowNames(const QList<TDataBind *> &binds)
{
    QStringList out;
    for (const TDataBind *b : binds)
        out.append(b->Row ? b->Row->name : QStringLiteral("<none>"));
    return out;
}

QList<int> Keys(const QList<TDataBind *> &binds)
{
    QList<int> out;
    for (const TDataBind *b : binds)
        out.append(b->StartAddr);
    return out;
}

// Order matters in these lists, because they are joined and compared with the bind queue element
// by element. Both CloudRegister rows are bound on every type, and the grid's visibility picks the
// one that is read.
const QStringList kCommonHead = {"cxMultiEditorRowCloudRegister",
                                 "cxMultiEditorRowCloudRegisterIMEI", "cxMultiEditorRowtcpcIP",
                                 "cxMultiEditorRowtcpcPort", "cxMultiEditorRowtcpMonitor"};
// Bound on the odd types 11, 13 and 15; the even types get the three APN rows instead.
const QStringList kLRows = {
    "cxMultiEditorRowusername", "cxMultiEditorRowpassword", "cxMultiEditorRowwifiSta",
    "cxMultiEditorRowwifissid", "cxMultiEditorRowwifipwd",  "cxMultiEditorRowstassid",
    "cxMultiEditorRowstapwd",   "cxMultiEditorRowWanLan",   "cxMultiEditorRowWanIPMode",
    "cxMultiEditorRowWanIP",    "cxMultiEditorRowWanN",     "cxMultiEditorRowWanG",
    "cxMultiEditorRowLanIP",    "cxMultiEditorLannetmask",  "cxMultiEditorRowDns1"};
const QStringList kCRows = {"cxMultiEditorRowAPNaddr", "cxMultiEditorRowAPNuser",
                            "cxMultiEditorRowAPNcode"};
const QStringList kRegRows = {"cxMultiEditorRowRegisterSend", "cxMultiEditorRowRegisterUser"};
const QStringList kCommonTail = {"cxMultiEditorRowDevname",   "cxMultiEditorRow485Param",
                                 "cxMultiEditorRow485mode",   "cxMultiEditorRowmodbusaddr",
                                 "cxMultiEditorRowworkmodem", "cxMultiEditorRowOutStick"};

// The temperature row does not depend on the flags. Each other row follows its own flag, so a
// single input is enough here, unlike dictionary keys 88 and 96, which need a pair.
QStringList CalibrationRows(TFlags f)
{
    QStringList out = {"cxMultiEditorRowtemperatureCalibration"};
    if (f.v1)
        out << "cxMultiEditorRowCalibrationV1";
    if (f.v2)
        out << "cxMultiEditorRowCalibrationV2";
    if (f.e1)
        out << "cxMultiEditorRowCalibrationA1";
    if (f.e2)
        out << "cxMultiEditorRowCalibrationA2";
    return out;
}

// The keys are start addresses four apart, matching the entry length of 4: the last block covers
// 170 to 173 and ends just before the RS485 row at 174.
const QList<int> kLogicKeys = {142, 146, 150, 154, 158, 162, 166, 170};
// Kept in the map's table order, not sorted, since the dictionary order is compared as a list.
const QList<int> kCommonKeys = {235, 4232, 180, 181, 106, 179};

// Rebuilds the expected dictionary order from type and flags: type-specific keys first, then the
// common ones, then the logic keys for types 11 to 14. Type 11 gives 3 + 6 + 8 = 17 keys and type
// 15 gives 1 + 6 = 7. An unknown type gets the common keys alone.
QList<int> ExpectedKeys(int type, TFlags f)
{
    QList<int> keys;
    if (type == 13 || type == 14) {
        keys << 32 << 0 << 80 << 236 << 237 << 248 << 239 << 251 << 254 << 238 << 249 << 242 << 252
             << 255 << 250 << 245 << 253 << 256;
        // Both flags of a pair are required, and 96 comes before 88. With only e1 set, neither key
        // is added.
        if (f.e1 && f.e2)
            keys << 96;
        if (f.v1 && f.v2)
            keys << 88;
    } else if (type == 11 || type == 12) {
        keys << 32 << 0 << 236;
    } else if (type == 15 || type == 16) {
        keys << 0;
    }
    keys << kCommonKeys;
    if (type >= 11 && type <= 14)
        keys << kLogicKeys;
    return keys;
}

} // namespace

// QtTest runs a slot once for each row supplied by the slot of the same name ending in _data, and
// once if there is none. The class has no fields, so no map or grid carries over from one case to
// the next.
class TstRegisterMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTypeAndFlagSet_data();
    void everyTypeAndFlagSet();

    void readAllPassCounts_data();
    void readAllPassCounts();

    void rowTemplates_data();
    void rowTemplates();

    void dictionaryEntries_data();
    void dictionaryEntries();

    void analogAccessoryKeys_data();
    void analogAccessoryKeys();

    void scanTemplates();
    void missingKeyIsNull();

    void makeRequestReadBody_data();
    void makeRequestReadBody();

    void progressTotals_data();
    void progressTotals();

    void rebuildFreesAndRebinds();
    void mapDestroyedBeforeGridDetachesRows();
    void unknownTypeBuildsCommonPartOnly();
};

// Six types times sixteen masks give 96 cases, including masks on types 11, 12, 15 and 16, where
// the flags must change nothing.
void TstRegisterMap::everyTypeAndFlagSet_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mask");
    for (int type = 11; type <= 16; ++type) {
        for (int mask = 0; mask < 16; ++mask)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(type).arg(FlagText(mask))))
                << type << mask;
    }
}

void TstRegisterMap::everyTypeAndFlagSet()
{
    QFETCH(int, type);
    QFETCH(int, mask);
    const TFlags f = FlagsOf(mask);
    TFixture fx(type, f);
    const bool isL = type == 11 || type == 13 || type == 15;
    const bool analog = type == 13 || type == 14;

    // Row templates in bind order.
    QStringList bound = kCommonHead;
    // The type-specific rows sit between the common head and the two Register rows, and
    // calibration rows come just before the common tail. A template bound in another place fails
    // the comparison below, even if the set is complete.
    bound << (isL ? kLRows : kCRows) << kRegRows;
    if (analog)
        bound << CalibrationRows(f);
    bound << kCommonTail;
    QCOMPARE(RowNames(fx.map.FBindQueue()), bound);

    for (const TDataBind *b : fx.map.FBindQueue()) {
        // Must come before the next check, which goes through Row. The link has to hold both ways:
        // the template names its row and the row points back to that same template.
        QVERIFY(b->Row);
        QCOMPARE(b->Row->bind, b);
        QCOMPARE(int(b->FunCodeR), 0x03);
        QCOMPARE(int(b->FunCodeW), 0x10);
        QCOMPARE(int(b->DevId), 0);
        // Templates carry no frame of their own; MakeRequest makes a copy and fills that.
        QVERIFY(b->ToSendBuf.isEmpty());
        QVERIFY(!b->IsRefresh);
    }

    // Visible rows read in a pass: the bound rows minus the other identity row
    // and, on cellular types, the listening port.
    QStringList visible = bound;
    // Starting from the bound list also checks order: the grid must deliver its visible rows in
    // the sequence in which the map bound them.
    visible.removeOne(isL ? "cxMultiEditorRowCloudRegisterIMEI" : "cxMultiEditorRowCloudRegister");
    if (!isL)
        visible.removeOne("cxMultiEditorRowtcpMonitor");
    QStringList visibleNames;
    for (const TGridRow *r : fx.grid.visibleBoundRows())
        visibleNames << r->name;
    QCOMPARE(visibleNames, visible);

    // No visible parameter row is left without a template.
    for (const auto &r : fx.grid.rows()) {
        // Category rows are headings without a register, so they are exempt.
        if (!r->isCategory && r->visible)
            QVERIFY2(r->bind, qPrintable(r->name));
    }

    // Dictionary in table order, and its lookups.
    const QList<int> keys = ExpectedKeys(type, f);
    QCOMPARE(Keys(fx.map.FDataDictionaryOrder()), keys);
    for (int k : keys) {
        QVERIFY(fx.map.HasDataKey(quint16(k)));
        QVERIFY(fx.map.FDataDictionary(quint16(k)));
        QCOMPARE(int(fx.map.FDataDictionary(quint16(k))->StartAddr), k);
        // Dictionary entries are found by key and belong to no grid row, which sets them apart
        // from the bind queue.
        QVERIFY(!fx.map.FDataDictionary(quint16(k))->Row);
    }
    // Keys the engine looks up unconditionally on every type.
    QVERIFY(fx.map.HasDataKey(0));
    QVERIFY(fx.map.HasDataKey(106));
    QVERIFY(fx.map.HasDataKey(179));
    // The types run from 11 to 16 here, so the upper bound alone selects 11 to 14.
    QCOMPARE(fx.map.HasDataKey(142), type <= 14);
    QCOMPARE(fx.map.HasDataKey(32), type <= 14);

    // A full read takes the visible rows first and then the whole dictionary. Hidden rows stay
    // bound but are left out of the pass.
    const QList<TDataBind *> pass = ReadAllTemplates(fx.grid, fx.map);
    QCOMPARE(pass.size(), visible.size() + keys.size());
    QCOMPARE(RowNames(pass.mid(0, visible.size())), visible);
    // This compares pointers, so the pass must hold the map's own templates and not copies of
    // them.
    QCOMPARE(pass.mid(visible.size()), fx.map.FDataDictionaryOrder());
}

// Plain numbers, as a check independent of the lists above. Type 11 binds 5 + 15 + 2 + 6 = 28 rows
// and hides one, leaving 27; type 12 binds 5 + 3 + 2 + 6 = 16 and hides two, leaving 14. Types 13
// and 14 are absent because their counts vary with the flags.
void TstRegisterMap::readAllPassCounts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("entries");
    QTest::newRow("11") << 11 << 27 << 17;
    QTest::newRow("12") << 12 << 14 << 17;
    QTest::newRow("15") << 15 << 27 << 7;
    QTest::newRow("16") << 16 << 14 << 7;
}

void TstRegisterMap::readAllPassCounts()
{
    QFETCH(int, type);
    QFETCH(int, rows);
    QFETCH(int, entries);
    // Flags as Cfg.ini's defaults leave them; they do not matter off the analog types.
    TFixture fx(type, {true, true, false, false});
    QCOMPARE(int(fx.grid.visibleBoundRows().size()), rows);
    QCOMPARE(int(fx.map.FDataDictionaryOrder().size()), entries);
    QCOMPARE(int(ReadAllTemplates(fx.grid, fx.map).size()), rows + entries);
}

void TstRegisterMap::rowTemplates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("dataType");

    struct R
    {
        int type;
        const char *row;
        int start, len;
        TDtaType dt;
    };
    // Start addresses and lengths count 16-bit registers. Neighbouring blocks meet exactly: tcpcIP
    // begins at 0x1055 and takes 32 registers, so the port follows at 0x1075. An IP row takes two
    // registers, one for every two bytes of the address.
    const R rows[] = {
        {11, "cxMultiEditorRowCloudRegister", 0x1043, 1, Tchoice},
        {12, "cxMultiEditorRowCloudRegisterIMEI", 0x1043, 1, Tchoice},
        {11, "cxMultiEditorRowtcpcIP", 0x1055, 32, Tstring},
        {11, "cxMultiEditorRowtcpcPort", 0x1075, 1, Tdata},
        {11, "cxMultiEditorRowtcpMonitor", 0x1076, 1, TTCPPort},
        {11, "cxMultiEditorRowusername", 0x1078, 8, Tstring},
        {11, "cxMultiEditorRowpassword", 0x1080, 8, Tstring},
        {11, "cxMultiEditorRowwifiSta", 0x1021, 1, Tchoice},
        {11, "cxMultiEditorRowwifissid", 0x1022, 16, Tstring},
        {11, "cxMultiEditorRowwifipwd", 0x1032, 16, Tstring},
        {11, "cxMultiEditorRowstassid", 0x109A, 16, Tstring},
        {11, "cxMultiEditorRowstapwd", 0x10AA, 16, Tstring},
        {11, "cxMultiEditorRowWanLan", 0x1042, 1, Tchoice},
        {11, "cxMultiEditorRowWanIPMode", 0x104A, 1, Tchoice},
        {11, "cxMultiEditorRowWanIP", 0x104B, 2, Tip},
        {11, "cxMultiEditorRowWanN", 0x104D, 2, Tip},
        {11, "cxMultiEditorRowWanG", 0x104F, 2, Tip},
        {11, "cxMultiEditorRowLanIP", 0x1044, 2, Tip},
        {11, "cxMultiEditorLannetmask", 0x1046, 2, Tip},
        {11, "cxMultiEditorRowDns1", 0x1051, 2, Tip},
        {12, "cxMultiEditorRowAPNaddr", 0x1000, 11, Tstring},
        {12, "cxMultiEditorRowAPNuser", 0x100B, 11, Tstring},
        {12, "cxMultiEditorRowAPNcode", 0x1016, 11, Tstring},
        {11, "cxMultiEditorRowRegisterSend", 0x10CE, 1, Tchoice},
        {12, "cxMultiEditorRowRegisterUser", 0x10BA, 20, Tstring},
        {13, "cxMultiEditorRowtemperatureCalibration", 0xB7, 2, TCalibration},
        {13, "cxMultiEditorRowCalibrationV1", 0xC7, 2, TCalibration},
        {14, "cxMultiEditorRowCalibrationV2", 0xC9, 2, TCalibration},
        {13, "cxMultiEditorRowCalibrationA1", 0xD7, 2, TCalibration},
        {14, "cxMultiEditorRowCalibrationA2", 0xD9, 2, TCalibration},
        {16, "cxMultiEditorRowDevname", 0x1088, 16, Tstring},
        {15, "cxMultiEditorRow485Param", 0xAE, 2, TRFC2217},
        {11, "cxMultiEditorRow485mode", 0xB0, 1, Tchoice},
        {12, "cxMultiEditorRowmodbusaddr", 0xB1, 1, Tdata},
        {13, "cxMultiEditorRowworkmodem", 0xB2, 1, Tchoice},
        {14, "cxMultiEditorRowOutStick", 0xB6, 1, Tchoice},
    };
    for (const R &r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r.type).arg(r.row)))
            << r.type << QString::fromLatin1(r.row) << r.start << r.len << int(r.dt);
}

void TstRegisterMap::rowTemplates()
{
    QFETCH(int, type);
    QFETCH(QString, row);
    QFETCH(int, start);
    QFETCH(int, len);
    QFETCH(int, dataType);
    // All four flags are on so that each calibration row in the table has a template on types 13
    // and 14.
    TFixture fx(type, {true, true, true, true});
    const TGridRow *r = fx.grid.row(row);
    QVERIFY(r);
    QVERIFY(r->bind);
    QCOMPARE(int(r->bind->StartAddr), start);
    QCOMPARE(int(r->bind->Len), len);
    QCOMPARE(int(r->bind->DataType), dataType);
    QCOMPARE(r->bind->Row, r);
    QVERIFY(fx.map.FBindQueue().contains(r->bind));
}

void TstRegisterMap::dictionaryEntries_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("write");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<bool>("refresh");

    struct E
    {
        int type, key, read, write, len;
        TDtaType dt;
        bool refresh;
    };
    // A write code of 0 marks an entry with no write function. The same key can differ by type:
    // key 0 spans 8 coils on type 11, 4 on type 14 and 16 on type 15, and key 236 is refreshed on
    // type 12 but not on type 13. A change for one type therefore needs checking against the
    // others.
    const E entries[] = {
        {11, 32, 0x02, 0, 8, TPanelDI, true},     {11, 0, 0x01, 0x05, 8, TPanelDO, true},
        {12, 236, 0x03, 0x10, 1, TReport, true},  {13, 236, 0x03, 0x10, 1, TReport, false},
        {13, 32, 0x02, 0, 4, TPanelDI, true},     {14, 0, 0x01, 0x05, 4, TPanelDO, true},
        {13, 80, 0x03, 0, 8, TPanelAI, true},     {13, 96, 0x03, 0, 8, TPanelAI, true},
        {14, 88, 0x03, 0, 8, TPanelAI, true},     {13, 239, 0x03, 0x10, 3, TReport, false},
        {14, 242, 0x03, 0x10, 3, TReport, false}, {13, 245, 0x03, 0x10, 3, TReport, false},
        {14, 256, 0x03, 0x10, 1, TReport, false}, {15, 0, 0x01, 0x05, 16, TPanelDO, true},
        {16, 235, 0x03, 0x10, 1, TReport, false}, {11, 4232, 0x03, 0, 16, TLabel3, false},
        {12, 180, 0x03, 0, 1, TRversion, false},  {15, 181, 0x03, 0, 1, TYversion, false},
        {16, 106, 0x03, 0x10, 4, Tbcd, true},     {11, 179, 0x03, 0x06, 1, TButtons, false},
        {12, 142, 0x03, 0x10, 4, Tlogic, false},  {14, 170, 0x03, 0x10, 4, Tlogic, false},
    };
    for (const E &e : entries)
        QTest::newRow(qPrintable(QStringLiteral("%1 key %2").arg(e.type).arg(e.key)))
            << e.type << e.key << e.read << e.write << e.len << int(e.dt) << e.refresh;
}

void TstRegisterMap::dictionaryEntries()
{
    QFETCH(int, type);
    QFETCH(int, key);
    QFETCH(int, read);
    QFETCH(int, write);
    QFETCH(int, len);
    QFETCH(int, dataType);
    QFETCH(bool, refresh);
    // All flags on, because the table includes keys 88 and 96, which exist only with both flags of
    // their pair.
    TFixture fx(type, {true, true, true, true});
    const TDataBind *b = fx.map.FDataDictionary(quint16(key));
    QVERIFY(b);
    QCOMPARE(int(b->FunCodeR), read);
    QCOMPARE(int(b->FunCodeW), write);
    QCOMPARE(int(b->Len), len);
    QCOMPARE(int(b->DataType), dataType);
    QCOMPARE(b->IsRefresh, refresh);
    QCOMPARE(int(b->DevId), 0);
    QVERIFY(b->ToSendBuf.isEmpty());
}

void TstRegisterMap::analogAccessoryKeys_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("has88");
    QTest::addColumn<bool>("has96");
    QTest::addColumn<QStringList>("calibration");
    // Voltage accessory.
    QTest::newRow("voltage") << 0x3 << true << false
                             << QStringList{"cxMultiEditorRowCalibrationV1",
                                            "cxMultiEditorRowCalibrationV2"};
    // Current accessory.
    QTest::newRow("current") << 0xC << false << true
                             << QStringList{"cxMultiEditorRowCalibrationA1",
                                            "cxMultiEditorRowCalibrationA2"};
    QTest::newRow("all four") << 0xF << true << true
                              << QStringList{"cxMultiEditorRowCalibrationV1",
                                             "cxMultiEditorRowCalibrationV2",
                                             "cxMultiEditorRowCalibrationA1",
                                             "cxMultiEditorRowCalibrationA2"};
    // One current input only: the current entry needs both.
    QTest::newRow("E1 only") << 0x4 << false << false
                             << QStringList{"cxMultiEditorRowCalibrationA1"};
    // Mask 0x9 sets one voltage and one current flag: two calibration rows appear, yet neither
    // pair is complete, so both 88 and 96 are missing.
    QTest::newRow("V1 E2") << 0x9 << false << false
                           << QStringList{"cxMultiEditorRowCalibrationV1",
                                          "cxMultiEditorRowCalibrationA2"};
    QTest::newRow("none") << 0x0 << false << false << QStringList();
}

void TstRegisterMap::analogAccessoryKeys()
{
    QFETCH(int, mask);
    QFETCH(bool, has88);
    QFETCH(bool, has96);
    QFETCH(QStringList, calibration);
    for (int type : {13, 14}) {
        TFixture fx(type, FlagsOf(mask));
        QCOMPARE(fx.map.HasDataKey(88), has88);
        QCOMPARE(fx.map.HasDataKey(96), has96);
        const QStringList all = {"cxMultiEditorRowCalibrationV1", "cxMultiEditorRowCalibrationV2",
                                 "cxMultiEditorRowCalibrationA1", "cxMultiEditorRowCalibrationA2"};
        for (const QString &name : all) {
            const bool expect = calibration.contains(name);
            // The grid keeps a row for every name, even an unused one; its link is then null and
            // the row hidden. Checking both catches a grid and a map that read the flags
            // differently.
            QCOMPARE(fx.grid.row(name)->bind != nullptr, expect);
            QCOMPARE(fx.grid.isVisible(name), expect);
        }
        QVERIFY(fx.grid.row("cxMultiEditorRowtemperatureCalibration")->bind);
    }
}

// Scan templates are looked up by device address, and only 1 to 253 have one; 0, 254 and negative
// numbers give null. Types 11, 14 and 16 stand for the three groups with different dictionaries,
// since the scan must be the same on each.
void TstRegisterMap::scanTemplates()
{
    for (int type : {11, 14, 16}) {
        TFixture fx(type, {true, true, false, false});
        QVERIFY(!fx.map.FSearchQueue(0));
        QVERIFY(!fx.map.FSearchQueue(254));
        QVERIFY(!fx.map.FSearchQueue(-1));
        for (int a = 1; a <= 253; ++a) {
            const TDataBind *b = fx.map.FSearchQueue(a);
            QVERIFY(b);
            QCOMPARE(int(b->DevId), a);
            QCOMPARE(int(b->FunCodeR), 0x03);
            QCOMPARE(int(b->FunCodeW), 0);
            // The same 16 registers as the Devname row and dictionary entry 4232, but with a
            // different data type in each of the three places.
            QCOMPARE(int(b->StartAddr), 4232);
            QCOMPARE(int(b->Len), 16);
            QCOMPARE(int(b->DataType), int(Tdata));
            QVERIFY(!b->IsRefresh);
            QVERIFY(!b->Row);
        }
        // The scan request of address 1 is the frame 01 03 10 88 00 10 C0 EC without its CRC.
        std::unique_ptr<TDataBind> req(fx.map.FSearchQueue(1)->MakeRequest(1, Tread));
        // Address 01, function 03, start 0x1088 = 4232, count 0x0010 = 16.
        QCOMPARE(req->ToSendBuf, QByteArray::fromHex("010310880010"));
    }
}

// Type 15 has neither the inputs, logic, report nor analog keys, and 9999 belongs to no type. A
// lookup of an absent key must return null, so code that uses such keys on every type has to test
// first.
void TstRegisterMap::missingKeyIsNull()
{
    TFixture fx(15, {true, true, false, false});
    for (int k : {32, 142, 170, 236, 80, 9999}) {
        QVERIFY(!fx.map.HasDataKey(quint16(k)));
        QVERIFY(!fx.map.FDataDictionary(quint16(k)));
    }
}

void TstRegisterMap::makeRequestReadBody_data()
{
    QTest::addColumn<QString>("row"); // empty: dictionary entry
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("devId");
    QTest::addColumn<QByteArray>("body");
    // A body is address, function code, start and count, the last two high byte first and without
    // a CRC: WanIP starts at 0x104B and has 2 registers, giving 01 03 10 4B 00 02.
    QTest::newRow("WanIP dev 1") << "cxMultiEditorRowWanIP" << 0 << 1
                                 << QByteArray::fromHex("0103104B0002");
    // Only the low 8 bits of the address go on the wire.
    QTest::newRow("tcpcIP dev 0x1FD")
        << "cxMultiEditorRowtcpcIP" << 0 << 0x1FD << QByteArray::fromHex("FD0310550020");
    QTest::newRow("DO entry dev 7") << QString() << 0 << 7 << QByteArray::fromHex("070100000008");
    QTest::newRow("DI entry dev 253")
        << QString() << 32 << 253 << QByteArray::fromHex("FD0200200008");
    QTest::newRow("clock dev 2") << QString() << 106 << 2 << QByteArray::fromHex("0203006A0004");
}

void TstRegisterMap::makeRequestReadBody()
{
    QFETCH(QString, row);
    QFETCH(int, key);
    QFETCH(int, devId);
    QFETCH(QByteArray, body);
    TFixture fx(11, {true, true, false, false});
    const TDataBind *tpl =
        row.isEmpty() ? fx.map.FDataDictionary(quint16(key)) : fx.grid.row(row)->bind;
    QVERIFY(tpl);
    // The caller owns the request that MakeRequest returns, so it is held in a unique_ptr; the
    // template stays with the map.
    std::unique_ptr<TDataBind> req(tpl->MakeRequest(devId, Tread));
    QCOMPARE(req->ToSendBuf, body);
    QCOMPARE(int(req->DevId), devId & 0xFF);
    // The copy keeps the row link, so a request still leads back to the grid row it was made for.
    QCOMPARE(req->Row, tpl->Row);
    QCOMPARE(req->FunCodeR, tpl->FunCodeR);
    QCOMPARE(req->FunCodeW, tpl->FunCodeW);
    QCOMPARE(req->StartAddr, tpl->StartAddr);
    QCOMPARE(req->Len, tpl->Len);
    QCOMPARE(req->DataType, tpl->DataType);
    QCOMPARE(req->Opera, Tread);
    // A new request starts unexecuted and with no failures, whatever template it came from.
    QCOMPARE(req->Status, osUnExecuted);
    QCOMPARE(req->FailCount, 0);
    QVERIFY(!req->IsRefresh); // even when copied from a polled template
    QVERIFY(req.get() != tpl);
    // The frame goes into the copy only, so one template can serve any number of requests to
    // different addresses.
    QVERIFY(tpl->ToSendBuf.isEmpty());

    std::unique_ptr<TDataBind> w(tpl->MakeRequest(devId, TWrite));
    QCOMPARE(w->Opera, TWrite);
    QVERIFY(w->ToSendBuf.isEmpty()); // writers fill their own body
}

void TstRegisterMap::progressTotals_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("total");
    QTest::newRow("11") << 11 << 43;
    QTest::newRow("12") << 12 << 31;
    QTest::newRow("13") << 13 << 61;
    QTest::newRow("14") << 14 << 46;
    QTest::newRow("15") << 15 << 43;
    QTest::newRow("16") << 16 << 31;
}

// The total is looked up from the type alone, without a map or flags, so it is not the size of a
// pass: type 15 reads 27 + 7 = 34 templates, while its total is 43.
void TstRegisterMap::progressTotals()
{
    QFETCH(int, type);
    QFETCH(int, total);
    QCOMPARE(TRegisterMap::ProgressTotal(type), total);
}

void TstRegisterMap::rebuildFreesAndRebinds()
{
    TFixture fx(13, {true, true, false, false});
    QVERIFY(fx.grid.row("cxMultiEditorRowCalibrationV1")->bind);
    // A rebuild with other flags leaves no row pointing at a freed template.
    fx.values.IsVoltage1 = false;
    // Only the values change and the grid is not laid out again, so the result shows that binding
    // follows the values' flags and that a rebuild clears links the old map had set.
    fx.map.BuildRegisterMap(fx.values, fx.grid);
    QVERIFY(!fx.grid.row("cxMultiEditorRowCalibrationV1")->bind);
    QVERIFY(fx.grid.row("cxMultiEditorRowCalibrationV2")->bind);
    // Any link left over from the first build would point at a template missing from the new queue
    // and be caught here.
    for (const auto &r : fx.grid.rows()) {
        if (r->bind)
            QVERIFY(fx.map.FBindQueue().contains(r->bind));
    }
    // With voltage 1 off the pair is broken, so key 88 has to disappear as well as the calibration
    // row.
    QCOMPARE(Keys(fx.map.FDataDictionaryOrder()), ExpectedKeys(13, {false, true, false, false}));
}

void TstRegisterMap::mapDestroyedBeforeGridDetachesRows()
{
    TParamGrid grid;
    TAppValues values;
    values.SelectType = 12;
    grid.ApplyModelRows(12, true, true, false, false);
    {
        TRegisterMap map;
        map.BuildRegisterMap(values, grid);
        // Makes sure there were links to clear; without it the checks after the scope could pass
        // on a grid that was never bound.
        QVERIFY(!grid.visibleBoundRows().isEmpty());
    }
    // Goes through all rows, hidden ones too, since those are also bound and would otherwise keep
    // a pointer to a freed template.
    for (const auto &r : grid.rows())
        QVERIFY2(!r->bind, qPrintable(r->name));
    QVERIFY(grid.visibleBoundRows().isEmpty());
}

// Type 0 matches no family, so the rows specific to a type, the two Register rows and the
// calibration rows are all missing, and the dictionary holds just the common keys, without key 0.
// The scan templates are still built, so a search works before a type is known.
void TstRegisterMap::unknownTypeBuildsCommonPartOnly()
{
    TFixture fx(0, {true, true, false, false});
    QStringList bound = kCommonHead;
    bound << kCommonTail;
    QCOMPARE(RowNames(fx.map.FBindQueue()), bound);
    QCOMPARE(Keys(fx.map.FDataDictionaryOrder()), kCommonKeys);
    QVERIFY(fx.map.FSearchQueue(253));
    QCOMPARE(TRegisterMap::ProgressTotal(0), 0);
}

// Starts a core application without a GUI, so the test needs no display. The moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstRegisterMap)
#include "tst_registermap.moc"
