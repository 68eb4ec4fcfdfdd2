/*
 * Drives the I/O page without a device: raw register values, bit masks and model types go in
 * through its setters, and the tests read back what the lamps, switches and gauges show. Each test
 * builds its own page, so nothing carries over between them. Where a model layout is used it is
 * applied before values or clicks, because it decides which switches take them. The greyed state
 * of a row of controls is turned into a string of 0 and 1, so one comparison covers the row and a
 * failure shows which control differs.
 */
#include "uIoPage.h"
#include "uLedWidget.h"
#include "uMeter120.h"
#include "uShot.h"
#include "uThermometer.h"
#include "uToggleSwitch.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Gives null when the name exists but belongs to another type. The analog test relies on this to
// tell a meter from a thermometer.
template <class T> T *Find(const TIoPage &page, const QString &name)
{
    return page.findChild<T *>(name);
}

// One character per control, 1 = greyed.
QString GreyedLeds(const TIoPage &page)
{
    // Character n - 1 stands for lamp n, so greyed lamps 5 to 8 read 00001111. This runs from left
    // to right, the reverse of how bits are written in a number.
    QString s;
    for (int n = 1; n <= 8; ++n)
        s += page.Led(n)->isGreyed() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

QString GreyedToggles(const TIoPage &page)
{
    // The first eight characters are the switches of panel 3, the last eight those of panel 5.
    // Switches on a hidden panel are counted like the others.
    QString s;
    for (int n = 1; n <= 16; ++n)
        s += page.ToggleSwitch(n)->isGreyed() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Meters in the order 1, 4, 5, 8.
QString GreyedMeters(const TIoPage &page)
{
    // The first two characters are the voltage meters, the last two the current meters. 0011 means
    // voltage is live and current greyed.
    QString s;
    for (int n : {1, 4, 5, 8})
        s += page.Meter(n)->isGreyed() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

} // namespace

class TstIoPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsByName_data();
    void controlsByName();
    void startState();
    void statusBitsAndTags();
    void modelLayout_data();
    void modelLayout();
    void layoutAppliedAgain();
    void outputsNineToSixteenCoverInputs();
    void inputBits_data();
    void inputBits();
    void outputBits_data();
    void outputBits();
    void outputBitsLeaveDisabledSwitches();
    void analogScaling_data();
    void analogScaling();
    void pressesAreReportedNotApplied();
    void autoRefreshSwitch();
    void titlesCanBeReplaced();
    void shots();
};

// Gives 42 rows, one per control, each tagged with the object name it looks for. newRow copies its
// tag, so the temporary behind qPrintable may go at the end of the statement.
void TstIoPage::controlsByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    for (int n = 1; n <= 8; ++n)
        QTest::newRow(qPrintable(QStringLiteral("AbLED%1").arg(n)))
            << QStringLiteral("AbLED%1").arg(n) << "TLedWidget";
    for (int n = 1; n <= 16; ++n)
        QTest::newRow(qPrintable(QStringLiteral("AbToggleSwitch%1").arg(n)))
            << QStringLiteral("AbToggleSwitch%1").arg(n) << "TToggleSwitch";
    for (const char *m : {"Ab120Meter1", "Ab120Meter4", "Ab120Meter5", "Ab120Meter8"})
        QTest::newRow(m) << m << "TMeter120";
    for (const char *t : {"AbThermometer3", "AbThermometer4"})
        QTest::newRow(t) << t << "TThermometer";
    for (const char *p : {"RzToolbar1", "RzPanel1", "RzPanel2", "RzPanel3", "RzPanel4", "RzPanel5"})
        QTest::newRow(p) << p << "QFrame";
    for (const char *l : {"cxLabel1", "cxLabel3", "cxLabel4", "cxLabel5", "cxLabel6"})
        QTest::newRow(l) << l << "QLabel";
    QTest::newRow("dxToggleSwitch1") << "dxToggleSwitch1"
                                     << "TToggleSwitch";
}

void TstIoPage::controlsByName()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    TIoPage page;
    // Searched as plain widgets, so a control of the wrong class fails on its class name and not
    // as missing. The count of one also catches a name used twice.
    const QList<QWidget *> found = page.findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    // Compares the exact class, not what it inherits: a QLabel is also a QFrame but would not pass
    // as one.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

// No layout is applied here, so this pins down what the page shows before a model is known.
void TstIoPage::startState()
{
    TIoPage page;
    // Panels and where their controls sit.
    for (int n = 1; n <= 8; ++n) {
        QCOMPARE(page.Led(n)->parentWidget(), page.Panel(1));
        QCOMPARE(page.Led(n)->caption(), QStringLiteral("DI-%1").arg(n));
        QCOMPARE(page.ToggleSwitch(n)->parentWidget(), page.Panel(3));
        // The second bank is reached by adding 8: n = 1 checks DO-9 and n = 8 checks DO-16, both
        // on panel 5.
        QCOMPARE(page.ToggleSwitch(n + 8)->parentWidget(), page.Panel(5));
        QCOMPARE(page.ToggleSwitch(n + 8)->caption(), QStringLiteral("DO-%1").arg(n + 8));
    }
    for (TMeter120 *m : page.Meters())
        QCOMPARE(m->parentWidget(), page.Panel(4));
    for (TThermometer *t : page.Thermometers())
        QCOMPARE(t->parentWidget(), page.Panel(2));
    // isHidden() reports what was hidden on purpose. isVisible() would be false for every panel,
    // as the page itself is never shown in this test.
    QVERIFY(page.Panel(5)->isHidden());
    QVERIFY(!page.Panel(4)->isHidden());
    QVERIFY(!page.Panel(2)->isHidden());

    QCOMPARE(page.InfoLabel(3)->text(), QStringLiteral("设备名称: "));
    QCOMPARE(page.InfoLabel(1)->text(), QStringLiteral("MCU软件版本 :"));
    QCOMPARE(page.InfoLabel(6)->text(), QStringLiteral("MCU硬件版本 :"));
    QCOMPARE(page.InfoLabel(5)->text(), QStringLiteral("Qel云ID :"));
    QCOMPARE(page.InfoLabel(4)->text(), QStringLiteral("设备型号: "));
    // Plain text keeps angle brackets in a device name from being read as markup.
    QCOMPARE(page.InfoLabel(3)->textFormat(), Qt::PlainText);

    TToggleSwitch *r = page.RefreshSwitch();
    QCOMPARE(r->caption(), QStringLiteral("自动刷新"));
    QCOMPARE(r->stateOnText(), QStringLiteral("开"));
    QCOMPARE(r->stateOffText(), QStringLiteral("关"));
    QCOMPARE(r->onText(), QStringLiteral("on"));
    QCOMPARE(r->offText(), QStringLiteral("off"));
    QVERIFY(!page.autoRefresh());

    // Temperature gauges start at register 10000, that is 0 degrees.
    QCOMPARE(page.Thermometer(4)->valueText(), QStringLiteral("0.00"));
    QCOMPARE(page.Meter(1)->valueText(), QStringLiteral("0.000"));
    QCOMPARE(page.Meter(1)->title(), QStringLiteral("电压（V）"));
    QCOMPARE(page.Meter(8)->title(), QStringLiteral("电流（mA）"));
    QCOMPARE(page.Thermometer(3)->title(), QStringLiteral("温度(℃)"));
}

void TstIoPage::statusBitsAndTags()
{
    TIoPage page;
    for (int n = 1; n <= 16; ++n) {
        // The bit counts within one byte, so switches 1 and 9 both have bit 0, and 8 and 16 both
        // have bit 7. The tag runs on from 1 to 16 and tells the two banks apart.
        QCOMPARE(page.ToggleSwitch(n)->statusBit(), (n - 1) % 8);
        QCOMPARE(page.ToggleSwitch(n)->tag(), n);
    }
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(page.Led(n)->statusBit(), n - 1);
}

// Each row gives a model type, the flags for meters 1, 4, 5 and 8 in that order, and the layout
// expected from them. A set flag makes its meter live on types 13 and 14.
void TstIoPage::modelLayout_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("v1");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<bool>("e1");
    QTest::addColumn<bool>("e2");
    QTest::addColumn<QString>("leds");    // 1 = greyed
    QTest::addColumn<QString>("toggles"); // 1..16
    QTest::addColumn<QString>("meters");  // 1, 4, 5, 8
    QTest::addColumn<QString>("thermos"); // 4, 3
    QTest::addColumn<QString>("panels");  // visible: 1 2 3 4 5

    // Sensor flags as Cfg.ini may hold them; 11, 12, 15 and 16 ignore them.
    QTest::newRow("11") << 11 << true << true << false << false << "00000000"
                        << "0000000000000000"
                        << "1111"
                        << "11"
                        << "11110";
    // All four flags are set and still all meters are expected greyed, which shows that the type
    // overrules them.
    QTest::newRow("12") << 12 << true << true << true << true << "00000000"
                        << "0000000000000000"
                        << "1111"
                        << "11"
                        << "11110";
    // Inputs and outputs 5 to 8 are greyed on this type. Outputs 9 to 16 are not, although their
    // panel is hidden.
    QTest::newRow("13 voltage") << 13 << true << true << false << false << "00001111"
                                << "0000111100000000"
                                << "0011"
                                << "01"
                                << "11110";
    QTest::newRow("13 current") << 13 << false << false << true << true << "00001111"
                                << "0000111100000000"
                                << "1100"
                                << "01"
                                << "11110";
    QTest::newRow("14 no accessory") << 14 << false << false << false << false << "00001111"
                                     << "0000111100000000"
                                     << "1111"
                                     << "01"
                                     << "11110";
    // One flag of each pair is set, so a mix-up within a pair would show: meters 1 and 8 are live,
    // 4 and 5 greyed, which reads 0110.
    QTest::newRow("14 mixed") << 14 << true << false << false << true << "00001111"
                              << "0000111100000000"
                              << "0110"
                              << "01"
                              << "11110";
    // Types 15 and 16 hide the thermometer and meter panels, 2 and 4, and show panel 5 with the
    // second bank of outputs. The gauges on the hidden panels are greyed as well.
    QTest::newRow("15") << 15 << true << true << false << false << "00000000"
                        << "0000000000000000"
                        << "1111"
                        << "11"
                        << "10101";
    QTest::newRow("16") << 16 << false << false << false << false << "00000000"
                        << "0000000000000000"
                        << "1111"
                        << "11"
                        << "10101";
    // With no type chosen all four meters are live, the current ones too, although their flags are
    // false.
    QTest::newRow("0 not chosen") << 0 << true << true << false << false << "00000000"
                                  << "0000000000000000"
                                  << "0000"
                                  << "01"
                                  << "11110";
}

void TstIoPage::modelLayout()
{
    QFETCH(int, type);
    QFETCH(bool, v1);
    QFETCH(bool, v2);
    QFETCH(bool, e1);
    QFETCH(bool, e2);
    QFETCH(QString, leds);
    QFETCH(QString, toggles);
    QFETCH(QString, meters);
    QFETCH(QString, thermos);
    QFETCH(QString, panels);

    TIoPage page;
    page.ApplyModelLayout(type, v1, v2, e1, e2);
    QCOMPARE(GreyedLeds(page), leds);
    QCOMPARE(GreyedToggles(page), toggles);
    QCOMPARE(GreyedMeters(page), meters);
    QString t;
    // Thermometer 4 comes before 3, matching the order of the column and of the two temperature
    // registers.
    t += page.Thermometer(4)->isGreyed() ? '1' : '0';
    t += page.Thermometer(3)->isGreyed() ? '1' : '0';
    QCOMPARE(t, thermos);
    QString p;
    // The page is never shown here, so the panels are asked whether they were hidden, not whether
    // they are visible.
    for (int n = 1; n <= 5; ++n)
        p += page.Panel(n)->isHidden() ? '0' : '1';
    QCOMPARE(p, panels);

    // Greyed switches do not react; greyed lamps are disabled; gauges never are.
    for (int n = 1; n <= 16; ++n)
        QCOMPARE(page.ToggleSwitch(n)->isEnabled(), toggles.at(n - 1) == '0');
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(page.Led(n)->isEnabled(), leds.at(n - 1) == '0');
    for (TMeter120 *m : page.Meters())
        QVERIFY(m->isEnabled());
    for (TThermometer *th : page.Thermometers())
        QVERIFY(th->isEnabled());
}

// Takes one page through types 15, 13 and 11. Each call must undo what the one before left behind,
// as happens when the user changes the model while the page is open.
void TstIoPage::layoutAppliedAgain()
{
    TIoPage page;
    page.ApplyModelLayout(15, true, true, false, false);
    // Only the flag of meter 5 is set, so the expected string is 1101. Type 15 had hidden panel 4
    // and shown panel 5, and both must turn round here.
    page.ApplyModelLayout(13, false, false, true, false);
    QCOMPARE(GreyedToggles(page), QStringLiteral("0000111100000000"));
    QCOMPARE(GreyedMeters(page), QStringLiteral("1101"));
    QVERIFY(!page.Thermometer(4)->isGreyed());
    QVERIFY(page.Panel(5)->isHidden());
    QVERIFY(!page.Panel(4)->isHidden());
    page.ApplyModelLayout(11, true, true, false, false);
    QCOMPARE(GreyedToggles(page), QStringLiteral("0000000000000000"));
    QCOMPARE(GreyedLeds(page), QStringLiteral("00000000"));
    // Switch 6 was greyed by type 13, so type 11 has to enable it again and leave it with the
    // ordinary off colour.
    QVERIFY(page.ToggleSwitch(6)->isEnabled());
    QCOMPARE(page.ToggleSwitch(6)->offColour(), QColor(128, 128, 128));
}

void TstIoPage::outputsNineToSixteenCoverInputs()
{
    TIoPage page;
    page.resize(1000, 700);
    page.ApplyModelLayout(15, false, false, false, false);
    page.show();
    // The layout gives the panels their final geometry when the window is shown; the positions
    // compared below mean nothing before that.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QFrame *inputs = page.Panel(1);
    QFrame *outputs = page.Panel(5);
    QVERIFY(outputs->isVisible());
    QCOMPARE(outputs->geometry(), inputs->geometry());
    // Both panels stay visible, so without a filled background the input lamps would show through
    // the outputs.
    QVERIFY(outputs->autoFillBackground());
    // Later siblings are drawn on top.
    const QObjectList siblings = inputs->parentWidget()->children();
    QVERIFY(siblings.indexOf(outputs) > siblings.indexOf(inputs));
    // A click where an input lamp sits reaches the output switch above it.
    const QPoint at = page.ToggleSwitch(9)->mapTo(&page, page.ToggleSwitch(9)->rect().center());
    QCOMPARE(page.childAt(at), page.ToggleSwitch(9));
}

// Bit 0 belongs to lamp 1. The rows 01 and 80 prove that direction; A5 cannot, since its bits read
// the same both ways.
void TstIoPage::inputBits_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("lit"); // AbLED1..8
    QTest::newRow("00") << 0x00 << "00000000";
    QTest::newRow("01") << 0x01 << "10000000";
    QTest::newRow("80") << 0x80 << "00000001";
    QTest::newRow("A5") << 0xA5 << "10100101";
    QTest::newRow("FF") << 0xFF << "11111111";
}

void TstIoPage::inputBits()
{
    QFETCH(int, bits);
    QFETCH(QString, lit);
    TIoPage page;
    // Type 13 greys lamps 5 to 8, yet their state must still follow the bits.
    page.ApplyModelLayout(13, true, true, false, false); // greyed lamps still show
    // Lights lamps 2, 4, 5 and 7 first. The second call then has to put out the ones it does not
    // name, so a setter that only adds lamps would fail on row 00.
    page.setInputBits(0x5A);
    page.setInputBits(quint8(bits));
    QString got;
    for (int n = 1; n <= 8; ++n)
        got += page.inputState(n) ? '1' : '0';
    QCOMPARE(got, lit);
}

// The low byte belongs to switches 1 to 8 and the high byte to 9 to 16, each starting at bit 0.
// For A55A the low byte 5A gives 01011010 and the high byte A5 gives 10100101. The count limits
// how many switches are expected on, whatever the higher bits hold.
void TstIoPage::outputBits_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("on"); // switches 1..16
    QTest::newRow("0001") << 0x0001 << 16 << "1000000000000000";
    QTest::newRow("0080") << 0x0080 << 16 << "0000000100000000";
    QTest::newRow("0100 second byte bit 0") << 0x0100 << 16 << "0000000010000000";
    QTest::newRow("8000") << 0x8000 << 16 << "0000000000000001";
    QTest::newRow("A55A") << 0xA55A << 16 << "0101101010100101";
    QTest::newRow("FFFF count 8") << 0xFFFF << 8 << "1111111100000000";
    QTest::newRow("FFFF count 4") << 0xFFFF << 4 << "1111000000000000";
}

void TstIoPage::outputBits()
{
    QFETCH(int, bits);
    QFETCH(int, count);
    QFETCH(QString, on);
    TIoPage page;
    // No layout is applied first, so no switch is greyed and each can take its bit.
    page.setOutputBits(quint16(bits), count);
    QString got;
    for (int n = 1; n <= 16; ++n)
        got += page.outputState(n) ? '1' : '0';
    QCOMPARE(got, on);
}

void TstIoPage::outputBitsLeaveDisabledSwitches()
{
    TIoPage page;
    page.ApplyModelLayout(13, true, true, false, false);
    // Switch 2 is being pressed: its owner has disabled it.
    page.ToggleSwitch(2)->setEnabled(false);
    // All eight bits are set, so a switch that stays off was passed over. 1 and 4 follow the read;
    // 2 and 5 keep their old state.
    page.setOutputBits(0x00FF, 8);
    QVERIFY(page.outputState(1));
    QVERIFY(!page.outputState(2));
    QVERIFY(page.outputState(4));
    QVERIFY(!page.outputState(5)); // greyed
    // The refresh must not enable a switch either, or one waiting for its write could be pressed
    // again.
    QVERIFY(!page.ToggleSwitch(2)->isEnabled());
    QVERIFY(!page.ToggleSwitch(5)->isEnabled());

    // A confirmed write sets one switch, whatever its state.
    page.setOutputState(2, true);
    QVERIFY(page.outputState(2));
    // Numbers outside 1 to 16 must be ignored. Nothing is compared afterwards; the calls just have
    // to return.
    page.setOutputState(17, true); // no such switch
    page.setOutputState(0, true);
}

// The start register picks the pair of gauges: 80 for temperature, 88 for voltage, 96 for current.
// The row names give the two raw values in hex. Temperature is (raw - 10000) / 100, so 12550 shows
// 25.50; the meters show raw / 1000, so 4000 shows 4.000.
void TstIoPage::analogScaling_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    // The first register of the pair belongs to thermometer 4 and the second to 3, not in the
    // order of their numbers.
    QTest::newRow("80: 3106 2710") << 80 << 12550 << 10000 << "AbThermometer4"
                                   << "AbThermometer3"
                                   << "25.50 ℃"
                                   << "0.00 ℃";
    // Both ends of the scale: 0 gives -100.00 and 30000 gives 200.00.
    QTest::newRow("80: 0000 7530") << 80 << 0 << 30000 << "AbThermometer4"
                                   << "AbThermometer3"
                                   << "-100.00 ℃"
                                   << "200.00 ℃";
    // 65535 would come to 555.35 degrees and is held at the top of the scale, 200.00. 9999 lies
    // one step below zero and keeps its sign.
    QTest::newRow("80: FFFF 270F") << 80 << 0xFFFF << 9999 << "AbThermometer4"
                                   << "AbThermometer3"
                                   << "200.00 ℃"
                                   << "-0.01 ℃";
    QTest::newRow("96: 0FA0 4E20") << 96 << 4000 << 20000 << "Ab120Meter5"
                                   << "Ab120Meter8"
                                   << "4.000 mA"
                                   << "20.000 mA";
    // One raw step is 0.001 mA. 65535 would be 65.535 mA and is held at 20.000.
    QTest::newRow("96: 0001 FFFF") << 96 << 1 << 0xFFFF << "Ab120Meter5"
                                   << "Ab120Meter8"
                                   << "0.001 mA"
                                   << "20.000 mA";
    QTest::newRow("88: 0000 2710") << 88 << 0 << 10000 << "Ab120Meter1"
                                   << "Ab120Meter4"
                                   << "0.000 V"
                                   << "10.000 V";
    QTest::newRow("88: 0D05 04D2") << 88 << 3333 << 1234 << "Ab120Meter1"
                                   << "Ab120Meter4"
                                   << "3.333 V"
                                   << "1.234 V";
}

void TstIoPage::analogScaling()
{
    QFETCH(int, start);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    TIoPage page;
    // Type 11 greys all the gauges, so this covers the display of greyed ones too.
    page.ApplyModelLayout(11, true, true, false, false); // greyed gauges still show values
    page.setAnalogRaw(start, quint16(first), quint16(second));
    const auto text = [&](const QString &name) {
        // A thermometer's name finds no meter and falls through to the second lookup. A name that
        // fits neither would be a null pointer there, so the names in the data must exist.
        if (auto *m = Find<TMeter120>(page, name))
            return m->displayText();
        return Find<TThermometer>(page, name)->displayText();
    };
    QCOMPARE(text(firstName), firstText);
    QCOMPARE(text(secondName), secondText);

    // Other gauges keep their start values.
    QStringList others;
    // A value that reached the wrong gauge would show up here. The texts are taken without units:
    // 0.000 for a meter, 0.00 for a thermometer.
    for (TMeter120 *m : page.Meters())
        if (m->objectName() != firstName && m->objectName() != secondName)
            others << m->valueText();
    for (TThermometer *t : page.Thermometers())
        if (t->objectName() != firstName && t->objectName() != secondName)
            others << t->valueText();
    // as_const keeps the loop from detaching the list.
    for (const QString &o : std::as_const(others))
        QVERIFY2(o == "0.000" || o == "0.00", qPrintable(o));
}

void TstIoPage::pressesAreReportedNotApplied()
{
    TIoPage page;
    page.resize(1000, 700);
    page.ApplyModelLayout(13, true, true, false, false);
    // The page only reports which output was clicked. Its owner shows the new state afterwards
    // through setOutputState() or setOutputBits().
    QSignalSpy spy(&page, &TIoPage::toggleSwitchPressed);
    QTest::mouseClick(page.ToggleSwitch(3), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
    // Still off after the click: the page must not show a state that no device has confirmed.
    QVERIFY(!page.outputState(3));
    // A greyed output (DO-6 on type 13) does not react.
    QTest::mouseClick(page.ToggleSwitch(6), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    // Setting a state from a read never reports a press.
    page.setOutputBits(0xFFFF);
    page.setOutputState(3, false);
    QCOMPARE(spy.size(), 1);
    // Switch 16 lies on the hidden panel 5, but type 13 leaves it enabled. QTest sends the click
    // straight to the widget, so being hidden does not stop it.
    QTest::mouseClick(page.ToggleSwitch(16), Qt::LeftButton);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 16);
}

void TstIoPage::autoRefreshSwitch()
{
    TIoPage page;
    page.resize(1000, 700);
    QSignalSpy spy(&page, &TIoPage::autoRefreshChanged);
    // Unlike the outputs, this switch changes itself on a click and then reports its new state.
    QTest::mouseClick(page.RefreshSwitch(), Qt::LeftButton);
    QVERIFY(page.autoRefresh());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    // Turned off by the program (port closed): no user event.
    page.setAutoRefresh(false);
    QVERIFY(!page.autoRefresh());
    QCOMPARE(spy.size(), 1);
    QTest::mouseClick(page.RefreshSwitch(), Qt::LeftButton);
    QCOMPARE(spy.size(), 2);
    QTest::mouseClick(page.RefreshSwitch(), Qt::LeftButton);
    // The three entries come from the three clicks: on, on, off. The program's own switch-off
    // between the first two left none, so index 2 is the last click.
    QCOMPARE(spy.at(2).at(0).toBool(), false);
}

// Titles are set by number and read back by object name, which also proves that both ways reach
// the same gauge.
void TstIoPage::titlesCanBeReplaced()
{
    TIoPage page;
    page.Meter(5)->setTitle(QStringLiteral("electricity(mA)"));
    page.Thermometer(4)->setTitle(QStringLiteral("temperature(℃)"));
    page.RefreshSwitch()->setCaption(QStringLiteral("Auto Refresh"));
    page.InfoLabel(3)->setText(QStringLiteral("Dev Name:<b>x</b>"));
    QCOMPARE(Find<TMeter120>(page, "Ab120Meter5")->title(), QStringLiteral("electricity(mA)"));
    QCOMPARE(Find<TThermometer>(page, "AbThermometer4")->title(), QStringLiteral("temperature(℃)"));
    QCOMPARE(page.RefreshSwitch()->caption(), QStringLiteral("Auto Refresh"));
    // Setting a text that looks like markup must not change the format.
    QCOMPARE(page.InfoLabel(3)->textFormat(), Qt::PlainText);
}

void TstIoPage::shots()
{
    // V serves both voltage flags and E both current flags, so a case has either a whole pair or
    // none of it.
    const struct
    {
        int Type;
        bool V, E;
        const char *Name;
    } cases[] = {{11, true, false, "page-11"},
                 {13, true, false, "page-13-voltage"},
                 {14, false, true, "page-14-current"},
                 {15, false, false, "page-15"}};
    for (const auto &c : cases) {
        TIoPage page;
        // Takes the larger value in each direction: a hint of 900 by 700 gives 980 by 700.
        page.resize(page.sizeHint().expandedTo(QSize(980, 640)));
        page.ApplyModelLayout(c.Type, c.V, c.V, c.E, c.E);
        // 0x35 lights lamps 1, 3, 5 and 6, so the picture has both lit and dark ones.
        page.setInputBits(0x35);
        // The low byte 0B sets switches 1, 2 and 4; the high byte 9A sets 10, 12, 13 and 16, which
        // are seen on type 15 only.
        page.setOutputBits(0x9A0B);
        // The gauges get 3.300 and 7.525 V, 4.000 and 16.850 mA, and 25.50 and 0.00 degrees. Types
        // whose gauges are greyed get them as well.
        page.setVoltageRaw(3300, 7525);
        page.setCurrentRaw(4000, 16850);
        page.setTemperatureRaw(12550, 10000);
        page.InfoLabel(3)->setText(QStringLiteral("设备名称:车间一号"));
        page.InfoLabel(1)->setText(QStringLiteral("MCU软件版本:V1.2.3"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage img = page.grab().toImage();
        // The test itself checks just that a picture could be made; how the page looks is left to
        // whoever views the shots.
        QVERIFY(!img.isNull());
        Shot(&page, QString::fromLatin1(c.Name));
    }
}

QTEST_MAIN(TstIoPage)
#include "tst_iopage.moc"
