/*
 * Checks the arithmetic behind the gauges and the widgets that paint it: meter, thermometer, LED
 * and toggle switch. Table-driven tests first pin down the plain functions for number format,
 * scaling, angles, ticks and layout. Widget tests then go through setters, properties, simulated
 * input and signals. The last group renders widgets at twice the pixel density and samples pixels
 * where the same layout functions place the needle or the column, so an error in those functions
 * should be looked for in the earlier tests first. Tests share no widgets, and some also hand
 * pictures to Shot.
 */
#include "uGaugeGeometry.h"
#include "uLedWidget.h"
#include "uMeter120.h"
#include "uShot.h"
#include "uThermometer.h"
#include "uToggleSwitch.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// w painted at the given device pixel ratio.
QImage Render(QWidget *w, qreal dpr)
{
    // The image is larger by the ratio, while the painter goes on working in the widget's own
    // coordinates: 260 x 200 at ratio 2 gives 520 x 400 pixels.
    QImage img(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // A new QImage holds undefined data, so it has to be filled before anything is painted on it.
    img.fill(Qt::transparent);
    w->render(&img);
    return img;
}

// Darkest grey level within radius pixels of p (p in device-independent
// coordinates).
int DarkestNear(const QImage &img, const QPointF &p, int radius)
{
    const qreal dpr = img.devicePixelRatio();
    // At ratio 2 the point (50, 40) becomes pixel (100, 80).
    const int cx = int(std::lround(p.x() * dpr));
    const int cy = int(std::lround(p.y() * dpr));
    int darkest = 255;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (img.valid(x, y))
                darkest = std::min(darkest, qGray(img.pixel(x, y)));
    return darkest;
}

// Stands for a reading that is not a number; the rows using it expect the gauge to fall back to
// zero or to the low end.
const double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row. The
// column names there must match the QFETCH names and types exactly, or the test aborts at run
// time.
class TstGauges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatValue_data();
    void formatValue();
    void digitalToValue_data();
    void digitalToValue();
    void meterAngle_data();
    void meterAngle();
    void meterPoint();
    void scaleTicks_data();
    void scaleTicks();
    void thermometerFill_data();
    void thermometerFill();
    void meterLayoutFits_data();
    void meterLayoutFits();
    void thermometerLayoutFits();

    void gaugeSettersClampAndSignalOnce_data();
    void gaugeSettersClampAndSignalOnce();
    void ledAndSwitchSignalOnce();
    void ledStatusBit_data();
    void ledStatusBit();
    void switchPressDoesNotFlip();
    void autoToggleSwitchFlips();
    void greyedSwitchIgnoresMouseAndKeys();
    void greyingRestoresOffColour();
    void meterGreyedColours();
    void thermometerGreyedColours();
    void meterNeedleAtAngleOnHiDpi();
    void thermometerColumnOnHiDpi();
    void sizesFollowFont();
};

// The rows fix the picture syntax: 0 is a digit that is always shown, # one that is shown only
// when needed. So 1.5 with "0.##" gives "1.5", 2 gives "2" without the point, and 7 with "000"
// gives "007".
void TstGauges::formatValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("expected");
    // 4.0000008 is what digitalToValue expects for a raw 4000 on a scale starting at 0.000001; the
    // small excess must vanish in the text.
    QTest::newRow("current 4000") << 4.0000008 << "##0.000"
                                  << "4.000";
    QTest::newRow("temperature 12550") << 25.5 << "##0.00"
                                       << "25.50";
    QTest::newRow("meter low end label") << 0.000001 << "##0"
                                         << "0";
    QTest::newRow("meter low end value") << 0.000001 << "##0.000"
                                         << "0.000";
    QTest::newRow("negative") << -100.0 << "##0.00"
                              << "-100.00";
    // Rounding to two places leaves zero, and the sign has to go with it, or the gauge would show
    // "-0.00".
    QTest::newRow("negative rounds to zero, no sign") << -0.001 << "##0.00"
                                                      << "0.00";
    QTest::newRow("full scale") << 20.0 << "##0.000"
                                << "20.000";
    QTest::newRow("rounds") << 3.14159 << "##0.00"
                            << "3.14";
    QTest::newRow("optional decimals kept") << 1.25 << "0.0#"
                                            << "1.25";
    QTest::newRow("optional decimals dropped") << 1.5 << "0.##"
                                               << "1.5";
    QTest::newRow("all optional dropped, no point") << 2.0 << "0.##"
                                                    << "2";
    QTest::newRow("no integer digit required") << 0.5 << "#.00"
                                               << ".50";
    QTest::newRow("leading zeros") << 7.0 << "000"
                                   << "007";
    QTest::newRow("not finite") << NaN << "##0.00"
                                << "0.00";
}

void TstGauges::formatValue()
{
    QFETCH(double, value);
    QFETCH(QString, picture);
    QFETCH(QString, expected);
    QCOMPARE(FormatGaugeValue(value, picture), expected);
}

// A linear mapping from dmin..dmax to smin..smax. For 12550 of 30000 on -100..200 the share is
// 0.41833, times 300 is 125.5, minus 100 gives 25.5.
void TstGauges::digitalToValue_data()
{
    QTest::addColumn<double>("digital");
    QTest::addColumn<double>("dmin");
    QTest::addColumn<double>("dmax");
    QTest::addColumn<double>("smin");
    QTest::addColumn<double>("smax");
    QTest::addColumn<double>("expected");
    QTest::newRow("temp 12550") << 12550.0 << 0.0 << 30000.0 << -100.0 << 200.0 << 25.5;
    QTest::newRow("temp 10000 is zero") << 10000.0 << 0.0 << 30000.0 << -100.0 << 200.0 << 0.0;
    QTest::newRow("temp 0") << 0.0 << 0.0 << 30000.0 << -100.0 << 200.0 << -100.0;
    QTest::newRow("temp 30000") << 30000.0 << 0.0 << 30000.0 << -100.0 << 200.0 << 200.0;
    // A raw value above the range stops at its end, 30000, and so reads 200 instead of 555.35.
    QTest::newRow("temp ffff clamps") << 65535.0 << 0.0 << 30000.0 << -100.0 << 200.0 << 200.0;
    // 4000 of 20000 is 0.2; 0.2 * 19.999999 + 0.000001 = 4.0000008, so the tiny low end is part of
    // the expected result.
    QTest::newRow("current 4000") << 4000.0 << 0.0 << 20000.0 << 0.000001 << 20.0 << 4.0000008;
    QTest::newRow("voltage 0 is low end") << 0.0 << 0.0 << 10000.0 << 0.000001 << 10.0 << 0.000001;
    QTest::newRow("voltage 10000") << 10000.0 << 0.0 << 10000.0 << 0.000001 << 10.0 << 10.0;
    // The range may run downwards: (25 - 100) / (0 - 100) = 0.75.
    QTest::newRow("reversed digital range") << 25.0 << 100.0 << 0.0 << 0.0 << 1.0 << 0.75;
    // With dmin equal to dmax there is nothing to divide by, and the low end of the scale is the
    // answer.
    QTest::newRow("empty digital range") << 5.0 << 3.0 << 3.0 << -1.0 << 1.0 << -1.0;
}

void TstGauges::digitalToValue()
{
    QFETCH(double, digital);
    QFETCH(double, dmin);
    QFETCH(double, dmax);
    QFETCH(double, smin);
    QFETCH(double, smax);
    QFETCH(double, expected);
    // An absolute tolerance, because one row expects 0, where a relative comparison is of no use.
    // At 1e-9 it is still fine enough to notice the 0.000001 low end of the meters.
    QVERIFY2(std::fabs(DigitalToValue(digital, dmin, dmax, smin, smax) - expected) < 1e-9,
             qPrintable(QString::number(DigitalToValue(digital, dmin, dmax, smin, smax), 'g', 12)));
}

// Angles are in degrees, counted anticlockwise from the right, so the needle moves from 150 at the
// minimum down to 30 at the maximum: 150 - 120 * share. For 125 on -100..200 the share is 0.75 and
// the angle 60.
void TstGauges::meterAngle_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("angle");
    QTest::newRow("min lower left") << 0.0 << 0.0 << 10.0 << 150.0;
    QTest::newRow("max lower right") << 10.0 << 0.0 << 10.0 << 30.0;
    QTest::newRow("middle straight up") << 5.0 << 0.0 << 10.0 << 90.0;
    QTest::newRow("quarter") << 5.0 << 0.0 << 20.0 << 120.0;
    QTest::newRow("below clamps") << -3.0 << 0.0 << 10.0 << 150.0;
    QTest::newRow("above clamps") << 99.0 << 0.0 << 10.0 << 30.0;
    QTest::newRow("negative range") << 125.0 << -100.0 << 200.0 << 60.0;
    // Without a usable share, for NaN or an empty range, the needle rests at the minimum.
    QTest::newRow("NaN at min") << NaN << 0.0 << 10.0 << 150.0;
    QTest::newRow("empty range at min") << 1.0 << 1.0 << 1.0 << 150.0;
}

void TstGauges::meterAngle()
{
    QFETCH(double, value);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, angle);
    QCOMPARE(MeterAngle(value, min, max), angle);
}

void TstGauges::meterPoint()
{
    const QPointF pivot(100, 80);
    const auto near = [](QPointF a, QPointF b) { return QLineF(a, b).length() < 1e-9; };
    QVERIFY(near(MeterPoint(pivot, 10, 90), QPointF(100, 70))); // up is smaller y
    QVERIFY(near(MeterPoint(pivot, 10, 0), QPointF(110, 80)));
    QVERIFY(near(MeterPoint(pivot, 10, 180), QPointF(90, 80)));
    // cos 150 is minus half the root of 3 and sin 150 is 0.5, so a length of 20 leads about 17.32
    // to the left and 10 up.
    QVERIFY(near(MeterPoint(pivot, 20, 150), QPointF(100 - 20 * std::sqrt(3.0) / 2, 70)));
}

// The tick count is major * minor + 1, the 1 for the closing tick: 6 * 5 + 1 = 31 for the
// thermometer. Labels stand at the major ticks only, one more than there are major steps.
void TstGauges::scaleTicks_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("tickCount");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("thermometer") << -100.0 << 200.0 << 6 << 5 << 31
                                 << QStringList{"-100", "-50", "0", "50", "100", "150", "200"};
    QTest::newRow("voltage meter")
        << 0.000001 << 10.0 << 5 << 4 << 21 << QStringList{"0", "2", "4", "6", "8", "10"};
    QTest::newRow("current meter")
        << 0.000001 << 20.0 << 5 << 4 << 21 << QStringList{"0", "4", "8", "12", "16", "20"};
    // Step counts below one are taken as one each, which leaves the two end ticks: 1 * 1 + 1 = 2.
    QTest::newRow("steps below one") << 0.0 << 1.0 << 0 << -2 << 2 << QStringList{"0", "1"};
}

void TstGauges::scaleTicks()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, tickCount);
    QFETCH(QStringList, labels);
    const auto ticks = ScaleTicks(min, max, major, minor, QStringLiteral("##0"));
    QCOMPARE(ticks.size(), tickCount);
    QStringList got;
    for (const TScaleTick &t : ticks) {
        // A label and the major flag must go together, in both directions.
        QCOMPARE(t.Major, !t.Label.isEmpty());
        if (t.Major)
            got << t.Label;
    }
    QCOMPARE(got, labels);
    // Fractions run from 0 at the low end to 1 at the high end, and the last tick carries max
    // itself.
    QCOMPARE(ticks.first().Fraction, 0.0);
    QCOMPARE(ticks.last().Fraction, 1.0);
    QCOMPARE(ticks.last().Value, max);
}

void TstGauges::thermometerFill_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("top");
    QTest::newRow("min at bottom") << -100.0 << 400.0;
    QTest::newRow("max at top") << 200.0 << 100.0;
    QTest::newRow("zero") << 0.0 << 300.0;
    QTest::newRow("below clamps") << -500.0 << 400.0;
    QTest::newRow("above clamps") << 900.0 << 100.0;
}

void TstGauges::thermometerFill()
{
    QFETCH(double, value);
    QFETCH(double, top);
    // The scale lies between y 100 at the top and y 400 at the bottom, one unit of y per degree.
    // Zero is 100 above the minimum, hence 400 - 100 = 300.
    QCOMPARE(ThermometerFillTop(value, -100, 200, 100, 400), top);
}

// Sizes of very different shape and one doubled line height, since either width or height may be
// what limits the dial.
void TstGauges::meterLayoutFits_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("lineHeight");
    QTest::newRow("typical") << QSizeF(240, 190) << 17.0;
    QTest::newRow("wide") << QSizeF(600, 180) << 17.0;
    QTest::newRow("tall") << QSizeF(180, 500) << 17.0;
    QTest::newRow("large font") << QSizeF(400, 320) << 34.0;
}

void TstGauges::meterLayoutFits()
{
    QFETCH(QSizeF, size);
    QFETCH(double, lineHeight);
    const TMeterLayout l = MeterLayout(QRectF(QPointF(0, 0), size), lineHeight);
    // The needle swings between 30 and 150 degrees, so its tip gets no further sideways than
    // radius * cos 30. The box tested below is that far to each side and a full radius upwards,
    // for the needle standing at 90.
    const double reach = l.Radius * std::sqrt(3.0) / 2;
    QVERIFY(l.Radius > lineHeight * 2);
    QVERIFY(
        l.Face.contains(QRectF(l.Pivot.x() - reach, l.Pivot.y() - l.Radius, 2 * reach, l.Radius)));
    // The parts are stacked without touching: title above the pivot, hub below it, then the
    // readout. The labels lie on a smaller circle than the inner ends of the major ticks.
    QVERIFY(l.Pivot.y() + l.HubRadius < l.ReadoutRect.top());
    QVERIFY(l.Face.contains(l.ReadoutRect));
    QVERIFY(l.LabelRadius > 0 && l.LabelRadius < l.Radius - l.MajorTick);
    QVERIFY(l.TitleRect.bottom() < l.Pivot.y());
}

void TstGauges::thermometerLayoutFits()
{
    // The last two arguments are the line height and the width of the widest label; the final
    // check uses that same 30 to see that the labels still fit on the face to the right of the
    // ticks.
    const TThermometerLayout l = ThermometerLayout(QRectF(0, 0, 140, 320), 17, 30);
    QVERIFY(l.ScaleTop < l.ScaleBottom);
    QVERIFY(l.TitleRect.bottom() < l.ScaleTop);
    // The tube reaches above the scale and the bulb hangs below it, so a full or an empty scale
    // still has glass beyond its end.
    QVERIFY(l.Tube.top() < l.ScaleTop);
    QVERIFY(l.BulbCentre.y() - l.BulbRadius > l.ScaleBottom);
    QVERIFY(l.BulbCentre.y() + l.BulbRadius < l.ReadoutRect.top());
    QVERIFY(l.Face.contains(l.ReadoutRect));
    QVERIFY(l.TickX + l.MajorTick + 30 <= l.Face.right());
}

void TstGauges::gaugeSettersClampAndSignalOnce_data()
{
    QTest::addColumn<bool>("thermometer");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("expected");
    QTest::newRow("meter inside") << false << 7.5 << 7.5;
    QTest::newRow("meter above clamps") << false << 12.0 << 10.0;
    QTest::newRow("meter below clamps") << false << -1.0 << 0.0;
    QTest::newRow("thermometer inside") << true << -20.0 << -20.0;
    QTest::newRow("thermometer above clamps") << true << 500.0 << 200.0;
    QTest::newRow("thermometer below clamps") << true << -300.0 << -100.0;
}

void TstGauges::gaugeSettersClampAndSignalOnce()
{
    QFETCH(bool, thermometer);
    QFETCH(double, set);
    QFETCH(double, expected);
    TMeter120 meter;
    meter.setRange(0, 10);
    // Both gauges start at 3, a value no row sets or expects, so the first change in every row has
    // to give a signal. The spy comes later and does not count this one.
    meter.setValue(3);
    TThermometer thermo;
    thermo.setRange(-100, 200);
    thermo.setValue(3);
    QWidget *w = thermometer ? static_cast<QWidget *>(&thermo) : &meter;
    // The string form of the signal is needed because w is a plain QWidget pointer, and QWidget
    // has no valueChanged to take the address of.
    QSignalSpy spy(w, SIGNAL(valueChanged(double)));

    // Going through the property system also checks that value is declared as a property:
    // setProperty returns false for one that is not.
    QVERIFY(w->setProperty("value", set));
    QCOMPARE(w->property("value").toDouble(), expected);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), expected);
    // The same value again, or one clamping to it, changes nothing.
    w->setProperty("value", expected);
    // For the clamping rows this passes the raw value again: 12 becomes 10, which is already
    // there, so no second signal may follow.
    w->setProperty("value", set);
    QCOMPARE(spy.size(), 1);
}

void TstGauges::ledAndSwitchSignalOnce()
{
    TLedWidget led;
    QSignalSpy ledSpy(&led, &TLedWidget::activeChanged);
    led.setActive(true);
    led.setActive(true);
    led.setActive(false);
    // Three calls but two changes, since the repeated true does not count.
    QCOMPARE(ledSpy.size(), 2);

    TToggleSwitch sw;
    QSignalSpy swSpy(&sw, &TToggleSwitch::checkedChanged);
    sw.setChecked(true);
    sw.setChecked(true);
    QCOMPARE(swSpy.size(), 1);
    QVERIFY(sw.setProperty("checked", false));
    QCOMPARE(swSpy.size(), 2);
}

// The status bit is a position counted from the lowest bit: 0xF7 is 1111 0111, so bit 3 is off
// while all the others are on.
void TstGauges::ledStatusBit_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("lit");
    QTest::newRow("bit0 of 01") << 0 << 0x01 << true;
    QTest::newRow("bit0 of FE") << 0 << 0xFE << false;
    QTest::newRow("bit7 of 80") << 7 << 0x80 << true;
    QTest::newRow("bit3 of F7") << 3 << 0xF7 << false;
    QTest::newRow("bit3 of 08") << 3 << 0x08 << true;
}

void TstGauges::ledStatusBit()
{
    QFETCH(int, bit);
    QFETCH(int, value);
    QFETCH(bool, lit);
    TLedWidget led;
    led.setStatusBit(bit);
    // Starts from the opposite state, so that a setStatusFrom that did nothing could not pass.
    led.setActive(!lit);
    led.setStatusFrom(quint8(value));
    QCOMPARE(led.isActive(), lit);
    TToggleSwitch sw;
    sw.setStatusBit(bit);
    sw.setChecked(!lit);
    sw.setStatusFrom(quint8(value));
    QCOMPARE(sw.isChecked(), lit);
}

// Without auto toggle the switch only reports that it was pressed, by the left button or the space
// bar, and keeps its state. Code that wants it to change has to call setChecked or feed it a
// status.
void TstGauges::switchPressDoesNotFlip()
{
    TToggleSwitch sw;
    sw.resize(sw.sizeHint());
    QSignalSpy pressed(&sw, &TToggleSwitch::pressed);
    QSignalSpy changed(&sw, &TToggleSwitch::checkedChanged);
    QTest::mousePress(&sw, Qt::LeftButton);
    QTest::mouseRelease(&sw, Qt::LeftButton);
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(changed.size(), 0);
    QVERIFY(!sw.isChecked());
    QTest::mousePress(&sw, Qt::RightButton);
    QCOMPARE(pressed.size(), 1);
    QTest::keyClick(&sw, Qt::Key_Space);
    QCOMPARE(pressed.size(), 2);
    QVERIFY(!sw.isChecked());
}

void TstGauges::autoToggleSwitchFlips()
{
    TToggleSwitch sw;
    sw.setAutoToggle(true);
    sw.setOrientation(Qt::Horizontal);
    sw.resize(sw.sizeHint());
    // Starts as true, so the check fails too if pressed never arrives.
    bool stateAtPress = true;
    connect(&sw, &TToggleSwitch::pressed, &sw, [&] { stateAtPress = sw.isChecked(); });
    // switched belongs to the user's flips and carries the new state, whereas checkedChanged also
    // follows changes made in code.
    QSignalSpy switched(&sw, &TToggleSwitch::switched);
    QTest::mouseClick(&sw, Qt::LeftButton);
    QVERIFY(!stateAtPress); // press comes before the flip
    QVERIFY(sw.isChecked());
    QCOMPARE(switched.size(), 1);
    QCOMPARE(switched.at(0).at(0).toBool(), true);
    QTest::mouseClick(&sw, Qt::LeftButton);
    QVERIFY(!sw.isChecked());
    QCOMPARE(switched.at(1).at(0).toBool(), false);
    // Setting it from code is no user action.
    sw.setChecked(true);
    QCOMPARE(switched.size(), 2);
}

void TstGauges::greyedSwitchIgnoresMouseAndKeys()
{
    TToggleSwitch sw;
    sw.setAutoToggle(true);
    sw.resize(sw.sizeHint());
    // Greying a switch also disables the widget, which is why neither the click nor the key gets
    // through, even with auto toggle on.
    sw.setGreyed(true);
    QVERIFY(!sw.isEnabled());
    QSignalSpy pressed(&sw, &TToggleSwitch::pressed);
    QTest::mouseClick(&sw, Qt::LeftButton);
    QTest::keyClick(&sw, Qt::Key_Space);
    QCOMPARE(pressed.size(), 0);
    QVERIFY(!sw.isChecked());
    // Still shows the state it is given.
    sw.setChecked(true);
    QVERIFY(sw.isChecked());
}

void TstGauges::greyingRestoresOffColour()
{
    const QColor scroll = QPalette().color(QPalette::Midlight);
    TLedWidget led;
    led.setOffColour(Qt::darkBlue);
    QSignalSpy spy(&led, &TLedWidget::greyedChanged);
    led.setGreyed(true);
    // The repeated call must neither signal again nor take the grey colour for the one to restore:
    // the dark blue set above has to come back afterwards.
    led.setGreyed(true);
    QCOMPARE(spy.size(), 1);
    QVERIFY(!led.isEnabled());
    QCOMPARE(led.offColour(), scroll);
    QCOMPARE(led.captionColour(), QColor(160, 160, 164));
    led.setGreyed(false);
    QVERIFY(led.isEnabled());
    QCOMPARE(led.offColour(), QColor(Qt::darkBlue));

    // Unlike the LED above, this switch was given no colours, so here the defaults are what must
    // return after greying.
    TToggleSwitch sw;
    QCOMPARE(sw.offColour(), QColor(128, 128, 128));
    QCOMPARE(sw.onColour(), QColor(0, 255, 0));
    sw.setGreyed(true);
    QCOMPARE(sw.offColour(), scroll);
    QCOMPARE(sw.faceColour(), scroll);
    QCOMPARE(sw.highlightColour(), scroll);
    QCOMPARE(sw.bevelColour(), scroll);
    QCOMPARE(sw.textColour(), QColor(160, 160, 164));
    sw.setGreyed(false);
    QCOMPARE(sw.offColour(), QColor(128, 128, 128));
}

void TstGauges::meterGreyedColours()
{
    TMeter120 m;
    // Compared with the meter's own palette, because title and scale text follow the theme while
    // scale, pointer and hub have fixed colours.
    const QPalette pal = m.palette();
    QCOMPARE(m.titleColour(), pal.color(QPalette::WindowText));
    QCOMPARE(m.scaleColour(), QColor(Qt::black));
    QCOMPARE(m.scaleTextColour(), pal.color(QPalette::WindowText));
    QCOMPARE(m.pointerPenColour(), QColor(Qt::black));
    QCOMPARE(m.pointerBrushColour(), QColor(Qt::white));
    QCOMPARE(m.centreColour(), QColor(Qt::black));
    m.setGreyed(true);
    const QColor scroll = pal.color(QPalette::Midlight);
    QCOMPARE(m.titleColour(), QColor(235, 236, 239));
    QCOMPARE(m.scaleColour(), scroll);
    QCOMPARE(m.scaleTextColour(), scroll);
    QCOMPARE(m.pointerPenColour(), QColor(160, 160, 164));
    QCOMPARE(m.pointerBrushColour(), scroll);
    QCOMPARE(m.centreColour(), QColor(160, 160, 164));
    // Greyed meters stay enabled and keep taking values.
    QVERIFY(m.isEnabled());
    m.setRange(0, 10);
    m.setValue(4);
    QCOMPARE(m.value(), 4.0);
}

void TstGauges::thermometerGreyedColours()
{
    TThermometer t;
    const QColor scroll = t.palette().color(QPalette::Midlight);
    t.setGreyed(true);
    QCOMPARE(t.titleColour(), QColor(235, 236, 239));
    QCOMPARE(t.scaleColour(), scroll);
    QCOMPARE(t.scaleTextColour(), scroll);
    QCOMPARE(t.columnColour(), scroll);
    QCOMPARE(t.barTextColour(), QColor(160, 160, 164));
    QVERIFY(t.isEnabled());
    t.setGreyed(false);
    // Greying replaces the column colour that is shown, and ungreying goes back to the configured
    // bar colour.
    QCOMPARE(t.columnColour(), t.barColour());
}

void TstGauges::meterNeedleAtAngleOnHiDpi()
{
    TMeter120 m;
    m.setTitle(QStringLiteral("电流（mA）"));
    m.setUnit(QStringLiteral("mA"));
    m.setRange(0.000001, 20);
    m.setDigitalRange(0, 20000);
    m.resize(260, 200);
    // The layout is worked out again from the widget's rectangle and font height, so the sample
    // points follow the pivot and radius. It has to be done after resize.
    const TMeterLayout l = MeterLayout(QRectF(m.rect()), QFontMetricsF(m.font()).height());
    // Points on the needle's path, inside the scale labels.
    const QPointF atMax = MeterPoint(l.Pivot, l.Radius * 0.45, 30);
    const QPointF atMin = MeterPoint(l.Pivot, l.Radius * 0.45, 150);

    m.setDigital(20000);
    QImage img = Render(&m, 2);
    QCOMPARE(img.size(), m.size() * 2);
    // Radius 6 in an image of ratio 2 is a tolerance of 3 widget units around the point.
    QVERIFY(DarkestNear(img, atMax, 6) < 80);
    QVERIFY(DarkestNear(img, atMin, 6) > 150);
    QVERIFY(DarkestNear(img, l.Pivot, 1) < 80); // black hub

    // The extra picture is saved only when the variable is set, so an ordinary run writes nothing
    // here.
    if (!qEnvironmentVariableIsEmpty("QELIO_SHOTS"))
        img.save(qEnvironmentVariable("QELIO_SHOTS") + QStringLiteral("/meter-dpr2.png"));

    m.setDigital(0);
    img = Render(&m, 2);
    QVERIFY(DarkestNear(img, atMin, 6) < 80);
    QVERIFY(DarkestNear(img, atMax, 6) > 150);
    Shot(&m, QStringLiteral("meter-active"));

    m.setDigital(4000);
    m.setGreyed(true);
    img = Render(&m, 2);
    const int hub = DarkestNear(img, l.Pivot, 1);
    // The greyed hub colour (160, 160, 164) has a grey level of about 160. The limits allow for
    // some blending yet rule out both the black hub and a light background.
    QVERIFY2(hub > 110 && hub < 200, qPrintable(QString::number(hub))); // medium grey
    Shot(&m, QStringLiteral("meter-greyed"));
}

void TstGauges::thermometerColumnOnHiDpi()
{
    TThermometer t;
    t.setTitle(QStringLiteral("温度(℃)"));
    t.setUnit(QStringLiteral("℃"));
    t.setRange(-100, 200);
    t.setDigitalRange(0, 30000);
    t.setSteps(6, 5);
    t.resize(150, 330);
    t.setDigital(12550);
    QCOMPARE(t.valueText(), QStringLiteral("25.50"));

    QFont lf = t.font();
    // The label width is measured with a font of 0.9 times the size and the widest label, "-100".
    // This has to agree with what the widget measures itself, or the layout computed here would
    // differ from the painted one.
    lf.setPointSizeF(lf.pointSizeF() * 0.9);
    const double labelW = QFontMetricsF(lf).horizontalAdvance(QStringLiteral("-100"));
    const TThermometerLayout l =
        ThermometerLayout(QRectF(t.rect()), QFontMetricsF(t.font()).height(), labelW);
    const double top = ThermometerFillTop(25.5, -100, 200, l.ScaleTop, l.ScaleBottom);
    const QImage img = Render(&t, 2);
    // Reads the pixel on the tube's centre line, at the x of the bulb; both coordinates are
    // doubled by hand for the ratio of 2.
    const auto redAt = [&](double y) {
        const QColor c = img.pixelColor(int(l.BulbCentre.x() * 2), int(y * 2));
        return c.red() > 150 && c.green() < 100;
    };
    // Four widget units either side of the computed top leave room for a soft edge: just below it
    // must be red, just above it must not.
    QVERIFY(redAt(top + 4));
    QVERIFY(!redAt(top - 4));
    QVERIFY(redAt(l.BulbCentre.y()));
    Shot(&t, QStringLiteral("thermometer-active"));
    t.setGreyed(true);
    Shot(&t, QStringLiteral("thermometer-greyed"));
}

void TstGauges::sizesFollowFont()
{
    TMeter120 m;
    TThermometer t;
    TLedWidget led;
    led.setCaption(QStringLiteral("DI-1"));
    TToggleSwitch sw;
    sw.setCaption(QStringLiteral("DO-1"));
    const QList<QWidget *> widgets{&m, &t, &led, &sw};
    // Filled in the order of widgets, since the loop further down compares the two lists by index.
    QList<QSize> before;
    for (QWidget *w : widgets)
        before << w->sizeHint();
    QFont big = m.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    for (int i = 0; i < widgets.size(); ++i) {
        widgets[i]->setFont(big);
        const QSize after = widgets[i]->sizeHint();
        // Both width and height must grow, for all four widgets; a fixed size in any of them would
        // cut off its text with a larger font. The class name tells which one failed.
        QVERIFY2(after.width() > before[i].width() && after.height() > before[i].height(),
                 widgets[i]->metaObject()->className());
    }
    Shot(&led, QStringLiteral("led-off"));
}

QTEST_MAIN(TstGauges)
#include "tst_gauges.moc"
