/*
 * Checks a freshly built TParamGrid without a window: which rows it holds, which of them each
 * controller type shows, and how its setters store values and signal changes. The expected
 * visibility is kept as lists of row names; a visibility test builds a grid, applies one step and
 * compares the sorted hidden names with the design list plus the rows that step should hide. The
 * comparison is exact, so a row hidden by mistake fails just like one left showing. The tests
 * share no grid, so none depends on what another did.
 */
#include "uDataBind.h"
#include "uParamGrid.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Rows a new grid hides before any type is applied. Every expected hidden set starts from this
// list, so a change to a row's design visibility has to be made here too.
const QStringList kHiddenAtDesign = {"cxMultiEditorRowDO",
                                     "cxVerticalGridParamsMultiEditorRow1",
                                     "cxVerticalGridParamsMultiEditorRow2",
                                     "cxMultiEditorRowDebug",
                                     "cxMultiEditorRowprotocolChoice",
                                     "cxMultiEditorRowDns2",
                                     "cxMultiEditorRowDateTime"};

// The heading is listed along with its rows because visibility is a flag on each single row, and
// HiddenNames reads nothing but that flag.
const QStringList kApnRows = {"cxVerticalGridPCatRowAPN", "cxMultiEditorRowAPNaddr",
                              "cxMultiEditorRowAPNuser", "cxMultiEditorRowAPNcode"};

// cxMultiEditorRowtcpMonitor belongs to the Socket category, not to WIFI or WAN, but is hidden
// together with them. cxMultiEditorRowDns2 is left out because it is already hidden at design.
const QStringList kWifiWanRows = {
    "cxVerticalGridPCatRowWIFI", "cxMultiEditorRowusername",  "cxMultiEditorRowpassword",
    "cxMultiEditorRowwifiSta",   "cxMultiEditorRowwifissid",  "cxMultiEditorRowwifipwd",
    "cxMultiEditorRowstassid",   "cxMultiEditorRowstapwd",    "cxVerticalGridPCatRowWAN",
    "cxMultiEditorRowWanLan",    "cxMultiEditorRowWanIPMode", "cxMultiEditorRowWanIP",
    "cxMultiEditorRowWanN",      "cxMultiEditorRowWanG",      "cxMultiEditorRowLanIP",
    "cxMultiEditorLannetmask",   "cxMultiEditorRowDns1",      "cxMultiEditorRowtcpMonitor"};

// The heading and the temperature row are part of the list: types without analog rows lose the
// whole group, while types 13 and 14 lose only some of the four V and A rows.
const QStringList kCalibrationRows = {
    "cxVerticalGridPCatRowCalibration", "cxMultiEditorRowtemperatureCalibration",
    "cxMultiEditorRowCalibrationV1",    "cxMultiEditorRowCalibrationV2",
    "cxMultiEditorRowCalibrationA1",    "cxMultiEditorRowCalibrationA2"};

// Sorts but keeps duplicates, whereas Sorted drops them from the expected side. Two hidden rows
// sharing a name would therefore show up as a mismatch.
QStringList HiddenNames(const TParamGrid &g)
{
    QStringList out;
    for (const auto &r : g.rows()) {
        if (!r->visible)
            out << r->name;
    }
    out.sort();
    return out;
}

// Removing duplicates lets a test join overlapping lists with + and still get a set. The list is
// taken by value, so the shared constants stay as they are.
QStringList Sorted(QStringList l)
{
    l.removeDuplicates();
    l.sort();
    return l;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data fills a
// table first, and the slot of the same name then runs once for each line of that table.
class TstParamGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void designState();
    void rowShapes_data();
    void rowShapes();
    void categoriesHoldTheirRows();

    void hidingSteps();
    void showAnalogRows_data();
    void showAnalogRows();

    void visibilityPerType_data();
    void visibilityPerType();

    void visibleBoundRowsInDisplayOrder();
    void settersSignalOnlyOnChange();
    void setValuesKeepsOneValuePerEditor();
    void unknownNamesAreIgnored();
};

void TstParamGrid::designState()
{
    TParamGrid g;
    QCOMPARE(HiddenNames(g), Sorted(kHiddenAtDesign));
    QSet<QString> names;
    for (const auto &r : g.rows()) {
        // Names are the keys for row() and the setters, so a second row with the same name could
        // not be told apart from the first.
        QVERIFY2(!names.contains(r->name), qPrintable(r->name));
        names.insert(r->name);
        QVERIFY(r->isNull);
        QVERIFY(!r->bind);
        // captions, maxLength, pickList and values run in parallel, with one entry per editor. An
        // editor index valid for one of them must be valid for all four.
        QCOMPARE(r->captions.size(), r->values.size());
        QCOMPARE(r->maxLength.size(), r->values.size());
        QCOMPARE(r->pickList.size(), r->values.size());
        // An empty category marks a heading and nothing else; every ordinary row must name the
        // heading it belongs to.
        QCOMPARE(r->isCategory, r->category.isEmpty());
    }
    for (const char *cat : {"cxVerticalGridPCatRowWIFI", "cxVerticalGridPCatRowWAN",
                            "cxVerticalGridPCatRowAPN", "cxVerticalGridPCatRowCalibration",
                            "cxVerticalGridPCatRowMore", "cxVerticalGridPCatRowSocket"}) {
        // row() returns null for a name it does not know, so the pointer is tested before
        // isCategory is read through it.
        QVERIFY2(g.row(cat) && g.row(cat)->isCategory, cat);
    }
    QCOMPARE(g.row("cxVerticalGridPCatRowCalibration")->captions, QStringList{"校准"});
}

void TstParamGrid::rowShapes_data()
{
    // Each table line gives one caption and one length per editor, so the list size is also the
    // expected editor count: 2 for a calibration row, 4 for cxMultiEditorRow485Param.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("maxLength");

    QTest::newRow("tcpcIP") << "cxMultiEditorRowtcpcIP" << QStringList{"tcpc远程连接地址"}
                            << QList<int>{64};
    QTest::newRow("tcpcPort") << "cxMultiEditorRowtcpcPort"
                              << QStringList{"tcpc远程连接端口(1-65535)"} << QList<int>{5};
    QTest::newRow("tcpMonitor") << "cxMultiEditorRowtcpMonitor"
                                << QStringList{"tcps/udps监听端口(1-65535)"} << QList<int>{5};
    QTest::newRow("CloudRegister")
        << "cxMultiEditorRowCloudRegister" << QStringList{"注册包（1.Qel云 2.MAC 3.自定义 4.关闭）"}
        << QList<int>{0};
    QTest::newRow("CloudRegisterIMEI")
        << "cxMultiEditorRowCloudRegisterIMEI"
        << QStringList{"注册包（1.Qel云 2.IMEI 3.自定义 4.关闭）"} << QList<int>{0};
    QTest::newRow("username") << "cxMultiEditorRowusername" << QStringList{"username"}
                              << QList<int>{15};
    QTest::newRow("wifissid") << "cxMultiEditorRowwifissid" << QStringList{"AP SSID"}
                              << QList<int>{32};
    QTest::newRow("stapwd") << "cxMultiEditorRowstapwd" << QStringList{"STA PWD"} << QList<int>{32};
    QTest::newRow("WanIPMode") << "cxMultiEditorRowWanIPMode"
                               << QStringList{"WAN-ipmode(1. DHCP 2.STATIC)"} << QList<int>{0};
    QTest::newRow("APNaddr") << "cxMultiEditorRowAPNaddr" << QStringList{"APN地址"}
                             << QList<int>{22};
    QTest::newRow("APNcode") << "cxMultiEditorRowAPNcode" << QStringList{"APN密码"}
                             << QList<int>{22};
    QTest::newRow("RegisterUser") << "cxMultiEditorRowRegisterUser" << QStringList{"自定义注册包"}
                                  << QList<int>{40};
    QTest::newRow("Devname") << "cxMultiEditorRowDevname" << QStringList{"设备名称"}
                             << QList<int>{32};
    QTest::newRow("modbusaddr") << "cxMultiEditorRowmodbusaddr" << QStringList{"主从机地址(1-253)"}
                                << QList<int>{3};
    QTest::newRow("OutStick")
        << "cxMultiEditorRowOutStick"
        << QStringList{"输出保持状态(1.一直保持 2.重启保持，断电不保持 3.一直不保持)"}
        << QList<int>{0};
    QTest::newRow("temperatureCalibration")
        << "cxMultiEditorRowtemperatureCalibration" << QStringList{"温度自校准  斜率", "偏移"}
        << QList<int>{0, 0};
    QTest::newRow("CalibrationA2") << "cxMultiEditorRowCalibrationA2"
                                   << QStringList{"电流2自校准  斜率", "偏移"} << QList<int>{0, 0};
    QTest::newRow("485Param") << "cxMultiEditorRow485Param"
                              << QStringList{"RS485波特率", "校验位", "数据位", "停止位"}
                              << QList<int>{0, 0, 0, 0};
}

void TstParamGrid::rowShapes()
{
    QFETCH(QString, row);
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, maxLength);
    TParamGrid g;
    const TGridRow *r = g.row(row);
    QVERIFY(r);
    QCOMPARE(r->captions, captions);
    // Copying through iterators gives QCOMPARE the same type on both sides, whatever container the
    // row itself uses.
    QCOMPARE(QList<int>(r->maxLength.begin(), r->maxLength.end()), maxLength);
    // Of the rows in the table only the RS485 one offers pick lists. The others must have an empty
    // list for each editor, and the function ends there for them.
    if (row != "cxMultiEditorRow485Param") {
        for (const QStringList &p : r->pickList)
            QVERIFY(p.isEmpty());
        return;
    }
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces; without them QCOMPARE would see too many arguments.
    QCOMPARE(r->pickList.at(0),
             (QStringList{"300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                          "56000", "57600", "115200", "230400"}));
    QCOMPARE(r->pickList.at(1), (QStringList{"NONE", "ODD", "EVEN"}));
    QCOMPARE(r->pickList.at(2), (QStringList{"7", "8"}));
    QCOMPARE(r->pickList.at(3), (QStringList{"1", "2"}));
}

void TstParamGrid::categoriesHoldTheirRows()
{
    TParamGrid g;
    // Each category's rows follow it directly, so hiding a category's rows
    // with it never leaves a row under the wrong heading.
    QString current;
    // A heading may turn up only once, which together with the check on current means each
    // category is one unbroken run of rows.
    QSet<QString> seen;
    for (const auto &r : g.rows()) {
        if (r->isCategory) {
            QVERIFY2(!seen.contains(r->name), qPrintable(r->name));
            seen.insert(r->name);
            current = r->name;
        } else {
            // A row placed ahead of the first heading would pass here with an empty category, but
            // designState rejects that combination.
            QCOMPARE(r->category, current);
        }
    }
    QCOMPARE(g.row("cxMultiEditorRowAPNcode")->category, QString("cxVerticalGridPCatRowAPN"));
    QCOMPARE(g.row("cxMultiEditorRowwifipwd")->category, QString("cxVerticalGridPCatRowWIFI"));
    QCOMPARE(g.row("cxMultiEditorRowDns1")->category, QString("cxVerticalGridPCatRowWAN"));
    QCOMPARE(g.row("cxMultiEditorRowtcpMonitor")->category, QString("cxVerticalGridPCatRowSocket"));
    QCOMPARE(g.row("cxMultiEditorRowCalibrationA2")->category,
             QString("cxVerticalGridPCatRowCalibration"));
}

void TstParamGrid::hidingSteps()
{
    {
        // Each block builds its own grid because hidden rows stay hidden, and a shared grid would
        // carry one step's result into the next.
        TParamGrid g;
        g.HideApnRows();
        QCOMPARE(HiddenNames(g), Sorted(kHiddenAtDesign + kApnRows));
    }
    {
        TParamGrid g;
        g.HideWifiWanRows();
        QCOMPARE(HiddenNames(g), Sorted(kHiddenAtDesign + kWifiWanRows));
    }
    {
        // Hiding twice changes nothing more.
        TParamGrid g;
        g.HideApnRows();
        // The spy is attached after the first call, so it counts only what the second call emits.
        QSignalSpy spy(&g, &TParamGrid::visibilityChanged);
        g.HideApnRows();
        QCOMPARE(spy.count(), 0);
    }
}

void TstParamGrid::showAnalogRows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mask"); // bit 0 V1, 1 V2, 2 E1, 3 E2
    QTest::addColumn<QStringList>("hidden");

    const QStringList allCal = kCalibrationRows;
    // With all four flags set these types still hide the whole group, so the type decides before
    // the flags do. Type 0 behaves this way in ShowAnalogRows, although ApplyModelRows leaves the
    // same rows visible for it.
    for (int type : {11, 12, 15, 16, 0})
        QTest::newRow(qPrintable(QStringLiteral("%1 all flags").arg(type)))
            << type << 0xF << allCal;
    QTest::newRow("13 voltage") << 13 << 0x3
                                << QStringList{"cxMultiEditorRowCalibrationA1",
                                               "cxMultiEditorRowCalibrationA2"};
    QTest::newRow("14 current") << 14 << 0xC
                                << QStringList{"cxMultiEditorRowCalibrationV1",
                                               "cxMultiEditorRowCalibrationV2"};
    // With no flag set the four V and A rows go, but the heading and the temperature row remain
    // visible.
    QTest::newRow("13 none") << 13 << 0x0
                             << QStringList{"cxMultiEditorRowCalibrationV1",
                                            "cxMultiEditorRowCalibrationV2",
                                            "cxMultiEditorRowCalibrationA1",
                                            "cxMultiEditorRowCalibrationA2"};
    // 0x6 is 2 + 4, so V2 and E1 are on; that leaves V1 and A2 to hide. The E flags govern the A
    // rows.
    QTest::newRow("14 V2 E1") << 14 << 0x6
                              << QStringList{"cxMultiEditorRowCalibrationV1",
                                             "cxMultiEditorRowCalibrationA2"};
    QTest::newRow("13 all") << 13 << 0xF << QStringList();
}

void TstParamGrid::showAnalogRows()
{
    QFETCH(int, type);
    QFETCH(int, mask);
    QFETCH(QStringList, hidden);
    TParamGrid g;
    // Each bit is passed on by its own value, so 0xC arrives as 0, 0, 4, 8: both voltage flags
    // off, both current flags on.
    g.ShowAnalogRows(type, mask & 1, mask & 2, mask & 4, mask & 8);
    QCOMPARE(HiddenNames(g), Sorted(kHiddenAtDesign + hidden));
}

void TstParamGrid::visibilityPerType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("hidden"); // beyond the rows hidden at design

    // Both lists name the row that gets hidden, not the one that stays: types 11, 13 and 15 hide
    // the IMEI variant, types 12, 14 and 16 the MAC one.
    const QStringList imei = {"cxMultiEditorRowCloudRegisterIMEI"};
    const QStringList mac = {"cxMultiEditorRowCloudRegister"};
    QTest::newRow("11") << 11 << 0x3 << kApnRows + kCalibrationRows + imei;
    QTest::newRow("12") << 12 << 0x3 << kWifiWanRows + kCalibrationRows + mac;
    QTest::newRow("13 voltage") << 13 << 0x3
                                << kApnRows + imei +
                                       QStringList{"cxMultiEditorRowCalibrationA1",
                                                   "cxMultiEditorRowCalibrationA2"};
    QTest::newRow("14 current") << 14 << 0xC
                                << kWifiWanRows + mac +
                                       QStringList{"cxMultiEditorRowCalibrationV1",
                                                   "cxMultiEditorRowCalibrationV2"};
    // Types 15 and 16 use masks 0xF and 0x0 to show that the flags make no difference to them.
    QTest::newRow("15") << 15 << 0xF << kApnRows + kCalibrationRows + imei;
    QTest::newRow("16") << 16 << 0x0 << kWifiWanRows + kCalibrationRows + mac;
    // An unknown type keeps the design rows but still shows only one identity row.
    QTest::newRow("0") << 0 << 0x3 << mac;
}

void TstParamGrid::visibilityPerType()
{
    QFETCH(int, type);
    QFETCH(int, mask);
    QFETCH(QStringList, hidden);
    TParamGrid g;
    g.ApplyModelRows(type, mask & 1, mask & 2, mask & 4, mask & 8);
    QCOMPARE(HiddenNames(g), Sorted(kHiddenAtDesign + hidden));
    // Exactly one identity row, and the listening port only with a wired uplink.
    QVERIFY(g.isVisible("cxMultiEditorRowCloudRegister") !=
            g.isVisible("cxMultiEditorRowCloudRegisterIMEI"));
    // The port row is already in kWifiWanRows; asserting it separately keeps this rule checked
    // even if someone edits that list.
    if (type == 12 || type == 14 || type == 16)
        QVERIFY(!g.isVisible("cxMultiEditorRowtcpMonitor"));
}

void TstParamGrid::visibleBoundRowsInDisplayOrder()
{
    TParamGrid g;
    TDataBind a, b, c;
    // Bound out of display order; the list follows display order.
    g.row("cxMultiEditorRowOutStick")->bind = &a;
    g.row("cxMultiEditorRowtcpcIP")->bind = &b;
    g.row("cxMultiEditorRowDns2")->bind = &c; // hidden: not listed
    const QList<TGridRow *> rows = g.visibleBoundRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->name, QString("cxMultiEditorRowtcpcIP"));
    QCOMPARE(rows.at(1)->name, QString("cxMultiEditorRowOutStick"));
    // Hiding a bound row drops it from the next result, leaving only cxMultiEditorRowOutStick.
    g.setVisible("cxMultiEditorRowtcpcIP", false);
    QCOMPARE(g.visibleBoundRows().size(), 1);
    // The binds are locals declared after the grid, so they are destroyed before it. Clearing the
    // pointers keeps the grid from outliving what its rows point to.
    for (const auto &r : g.rows())
        r->bind = nullptr;
}

void TstParamGrid::settersSignalOnlyOnChange()
{
    TParamGrid g;
    QSignalSpy values(&g, &TParamGrid::valuesChanged);
    QSignalSpy captions(&g, &TParamGrid::captionChanged);
    QSignalSpy vis(&g, &TParamGrid::visibilityChanged);
    const QString row = "cxMultiEditorRowtemperatureCalibration";

    // The first value, even an empty one, ends the null state.
    g.setValues(row, {QString(), QString()});
    QCOMPARE(values.count(), 1);
    QVERIFY(!g.row(row)->isNull);
    // Same values and no longer null, so nothing has changed and the count stays at 1.
    g.setValues(row, {QString(), QString()});
    QCOMPARE(values.count(), 1);
    g.setValue(row, 1, "5");
    QCOMPARE(values.count(), 2);
    // The signal's first argument is the row name, which lets a listener update that row alone.
    QCOMPARE(values.last().at(0).toString(), row);
    g.setValue(row, 1, "5");
    QCOMPARE(values.count(), 2);
    // The stored first value is a null QString and this one is an empty literal. Qt treats the two
    // as equal, so no signal is due.
    g.setValues(row, {"", "5"});
    QCOMPARE(values.count(), 2);
    QCOMPARE(g.row(row)->values, (QStringList{"", "5"}));

    g.setCaption(row, 1, "offset");
    g.setCaption(row, 1, "offset");
    QCOMPARE(captions.count(), 1);
    QCOMPARE(g.row(row)->captions.at(1), QString("offset"));
    // Headings take captions through the same setter, using index 0.
    g.setCaption("cxVerticalGridPCatRowMore", 0, "More");
    QCOMPARE(captions.count(), 2);

    g.setVisible(row, true); // already visible
    QCOMPARE(vis.count(), 0);
    g.setVisible(row, false);
    g.setVisible(row, false);
    QCOMPARE(vis.count(), 1);
    // The second argument of visibilityChanged is the new state.
    QCOMPARE(vis.last().at(1).toBool(), false);
    QVERIFY(!g.isVisible(row));
}

void TstParamGrid::setValuesKeepsOneValuePerEditor()
{
    TParamGrid g;
    // The row has four editors, so two given values are filled up with two empty strings. The
    // single editor of cxMultiEditorRowWanIP keeps the first value and drops the rest.
    g.setValues("cxMultiEditorRow485Param", {"9600", "NONE"});
    QCOMPARE(g.row("cxMultiEditorRow485Param")->values, (QStringList{"9600", "NONE", "", ""}));
    g.setValues("cxMultiEditorRowWanIP", {"1.2.3.4", "extra"});
    QCOMPARE(g.row("cxMultiEditorRowWanIP")->values, QStringList{"1.2.3.4"});
}

void TstParamGrid::unknownNamesAreIgnored()
{
    TParamGrid g;
    QSignalSpy values(&g, &TParamGrid::valuesChanged);
    QVERIFY(!g.row("nope"));
    QVERIFY(!g.isVisible("nope"));
    g.setValues("nope", {"1"});
    // This row has one editor, so only index 0 exists; 1, -1 and 3 all have to be turned away
    // before they reach a list.
    g.setValue("cxMultiEditorRowWanIP", 1, "x"); // editor out of range
    g.setValue("cxMultiEditorRowWanIP", -1, "x");
    g.setCaption("cxMultiEditorRowWanIP", 3, "x");
    g.setVisible("nope", false);
    QCOMPARE(values.count(), 0);
    // A refused setValue must also leave the null state alone, otherwise the row would look as if
    // it had been given a value.
    QVERIFY(g.row("cxMultiEditorRowWanIP")->isNull);
}

// The guiless variant creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstParamGrid)
#include "tst_paramgrid.moc"
