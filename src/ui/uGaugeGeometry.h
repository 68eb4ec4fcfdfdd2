#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

// Pure geometry and number formatting behind the gauge widgets: no painting,
// no widgets, so every mapping can be checked by a table.

// Angles are in degrees, Qt's convention: 0 points right, positive turns
// counter-clockwise, screen y grows downwards.
constexpr double MeterSweepDegrees = 120.0;

// v limited to [lo, hi] (either order); NaN gives the lower end.
double GaugeClamp(double v, double lo, double hi);

// The gauges take a register value (the "digital" value) and show it on their
// own range: a linear map from [digitalMin, digitalMax] onto [shownMin,
// shownMax], the register value clamped to its range first.
double DigitalToValue(double digital, double digitalMin, double digitalMax, double shownMin,
                      double shownMax);

// Fraction 0..1 of the scale that value covers, clamped.
double ScaleFraction(double value, double min, double max);

// Needle angle of a 120-degree meter: min at 150 degrees (lower left), max at
// 30 degrees (lower right), the middle straight up.
double MeterAngle(double value, double min, double max, double sweep = MeterSweepDegrees);

// Point at radius and angle (degrees, as above) from the pivot, in screen
// coordinates.
QPointF MeterPoint(const QPointF &pivot, double radius, double angleDegrees);

// A value formatted by a picture of '#', '0' and one '.': each '0' before the
// point is a digit always shown, each '0' after it a decimal always shown,
// each '#' after it a decimal shown only when not a trailing zero.
// "##0.000" gives 4.000, "##0" gives 10. A result of zero has no sign.
QString FormatGaugeValue(double value, const QString &picture);

struct TScaleTick
{
    double Value = 0;    // in shown units
    double Fraction = 0; // 0..1 along the scale
    bool Major = false;
    QString Label; // major ticks only
};

// Ticks from min to max: majorSteps intervals, each cut into minorSteps;
// major ticks carry a label in labelPicture. Steps below 1 count as 1.
QVector<TScaleTick> ScaleTicks(double min, double max, int majorSteps, int minorSteps,
                               const QString &labelPicture);

// Top of the thermometer's column for value, between the scale's bottom
// (scaleBottomY, value min) and top (scaleTopY, value max) in screen y.
double ThermometerFillTop(double value, double min, double max, double scaleTopY,
                          double scaleBottomY);

// Where the parts of a 120-degree meter go inside its widget rectangle, for a
// font of the given line height; everything in device-independent pixels.
struct TMeterLayout
{
    QRectF Bezel;
    QRectF Face;
    QPointF Pivot;
    double Radius = 0; // of the scale arc
    double MajorTick = 0;
    double MinorTick = 0;
    double LabelRadius = 0; // centre of the scale labels
    double HubRadius = 0;
    QRectF TitleRect;
    QRectF ReadoutRect;
};
TMeterLayout MeterLayout(const QRectF &rect, double lineHeight);

struct TThermometerLayout
{
    QRectF Bezel;
    QRectF Face;
    QRectF TitleRect;
    QRectF ReadoutRect;
    QRectF Tube; // the glass above the bulb
    QPointF BulbCentre;
    double BulbRadius = 0;
    double ScaleTop = 0;    // y of the maximum
    double ScaleBottom = 0; // y of the minimum
    double TickX = 0;       // x where the ticks start, right of the tube
    double MajorTick = 0;
    double MinorTick = 0;
};
// labelWidth: the widest scale label in pixels.
TThermometerLayout ThermometerLayout(const QRectF &rect, double lineHeight, double labelWidth);
