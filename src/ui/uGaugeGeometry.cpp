/*
 * Computes positions and texts for drawing gauges and paints nothing itself. DigitalToValue maps a
 * raw reading to a shown value, and ScaleFraction maps a value to a place from 0 to 1, on which
 * both the meter angle and the thermometer fill rest. The layout functions divide a rectangle into
 * parts sized mostly by lh. No state is kept between calls.
 */
#include "uGaugeGeometry.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

double GaugeClamp(double v, double lo, double hi)
{
    if (lo > hi)
        std::swap(lo, hi);
    // Comparisons with NaN are false, so min and max would let it through; it becomes the lower
    // limit instead.
    if (std::isnan(v))
        return lo;
    return std::min(std::max(v, lo), hi);
}

double DigitalToValue(double digital, double digitalMin, double digitalMax, double shownMin,
                      double shownMax)
{
    // Equal raw limits would divide by zero below.
    if (digitalMax == digitalMin)
        return shownMin;
    const double d = GaugeClamp(digital, digitalMin, digitalMax);
    // With raw 0 to 10 shown as -20 to 80, a reading of 5 gives -20 + 5 * 100 / 10 = 30, and 12 is
    // clamped to 10 and gives 80. Reversed raw limits work too, as the clamp swaps them.
    return shownMin + (d - digitalMin) * (shownMax - shownMin) / (digitalMax - digitalMin);
}

double ScaleFraction(double value, double min, double max)
{
    // Written as a negation so that NaN limits also end here. An empty or reversed scale gives 0.
    if (!(max > min))
        return 0.0;
    return GaugeClamp((value - min) / (max - min), 0.0, 1.0);
}

double MeterAngle(double value, double min, double max, double sweep)
{
    // Angles count counter-clockwise with 90 pointing up. A sweep of 120 puts the minimum at 150,
    // the middle at 90 and the maximum at 30.
    return 90.0 + sweep / 2.0 - ScaleFraction(value, min, max) * sweep;
}

QPointF MeterPoint(const QPointF &pivot, double radius, double angleDegrees)
{
    const double a = qDegreesToRadians(angleDegrees);
    // Screen y grows downwards, so the sine is subtracted: 90 degrees lies above the pivot.
    return {pivot.x() + radius * std::cos(a), pivot.y() - radius * std::sin(a)};
}

QString FormatGaugeValue(double value, const QString &picture)
{
    const int point = picture.indexOf(QLatin1Char('.'));
    const QString intPart = point < 0 ? picture : picture.left(point);
    const QString decPart = point < 0 ? QString() : picture.mid(point + 1);
    // A 0 in the picture is a digit that is kept, a # a decimal that may be dropped. "0.0#" gives
    // at least one and at most two decimals, so 2.5 shows as "2.5" and 2.25 in full.
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minDec = int(decPart.count(QLatin1Char('0')));
    const int maxDec = minDec + int(decPart.count(QLatin1Char('#')));

    if (!std::isfinite(value))
        value = 0.0;
    // Formatted without its sign, which is added last so that padding zeros come after it: -7 with
    // "000" becomes "-007".
    QString text = QString::number(std::fabs(value), 'f', maxDec);
    // Optional decimals are dropped while they are trailing zeros.
    if (maxDec > minDec) {
        int keep = int(text.size());
        int dec = maxDec;
        while (dec > minDec && text.at(keep - 1) == QLatin1Char('0')) {
            --keep;
            --dec;
        }
        if (dec == 0)
            --keep; // the point itself
        text.truncate(keep);
    }
    int intDigits = int(text.indexOf(QLatin1Char('.')));
    if (intDigits < 0)
        intDigits = int(text.size());
    if (intDigits < minInt)
        text.prepend(QString(minInt - intDigits, QLatin1Char('0')));
    // A picture with no 0 before the point drops the leading zero, so 0.5 with "#.##" becomes
    // ".5", while a plain "0" stays.
    if (minInt == 0 && text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);

    // Checks the rounded text, not the value: -0.04 with "0.0" shows as "0.0" without a minus.
    bool zero = true;
    for (QChar c : std::as_const(text))
        if (c.isDigit() && c != QLatin1Char('0'))
            zero = false;
    if (value < 0 && !zero)
        text.prepend(QLatin1Char('-'));
    return text;
}

QVector<TScaleTick> ScaleTicks(double min, double max, int majorSteps, int minorSteps,
                               const QString &labelPicture)
{
    majorSteps = std::max(1, majorSteps);
    minorSteps = std::max(1, minorSteps);
    const int count = majorSteps * minorSteps;
    QVector<TScaleTick> ticks;
    ticks.reserve(count + 1);
    for (int i = 0; i <= count; ++i) {
        TScaleTick t;
        // Taken from the index, not summed up, so the last tick is exactly 1. Five major and two
        // minor steps give 11 ticks, with the even ones major and both ends labelled.
        t.Fraction = double(i) / count;
        t.Value = min + t.Fraction * (max - min);
        t.Major = i % minorSteps == 0;
        if (t.Major)
            t.Label = FormatGaugeValue(t.Value, labelPicture);
        ticks.append(t);
    }
    return ticks;
}

double ThermometerFillTop(double value, double min, double max, double scaleTopY,
                          double scaleBottomY)
{
    return scaleBottomY - ScaleFraction(value, min, max) * (scaleBottomY - scaleTopY);
}

TMeterLayout MeterLayout(const QRectF &rect, double lh)
{
    TMeterLayout l;
    l.Bezel = rect.adjusted(1, 1, -1, -1);
    const double b = std::max(3.0, lh * 0.4);
    l.Face = l.Bezel.adjusted(b, b, -b, -b);

    const double readoutH = lh * 1.45;
    const double readoutW = std::min(l.Face.width() * 0.62, lh * 7.5);
    l.ReadoutRect = QRectF(l.Face.center().x() - readoutW / 2,
                           l.Face.bottom() - lh * 0.45 - readoutH, readoutW, readoutH);

    // The width is fitted to a needle reaching 60 degrees to each side, a sweep of 120; a wider
    // sweep would need another factor.
    const double sin60 = std::sqrt(3.0) / 2.0;
    const double top = l.Face.top() + lh * 0.8;
    const double lowest = l.ReadoutRect.top() - lh * 0.75; // room for the hub
    const double rw = (l.Face.width() - 2 * lh * 1.2) / (2 * sin60);
    const double rh = lowest - top;
    l.Radius = std::max(1.0, std::min(rw, rh));
    const double spare = std::max(0.0, rh - l.Radius);
    // When the width limits the radius, the unused height is halved above and below: 20 spare
    // moves the pivot up by 10.
    l.Pivot = QPointF(l.Face.center().x(), lowest - spare / 2);

    l.MajorTick = l.Radius * 0.11;
    l.MinorTick = l.Radius * 0.06;
    l.LabelRadius = l.Radius - l.MajorTick - lh * 0.75;
    l.HubRadius = std::max(3.0, l.Radius * 0.065);
    l.TitleRect = QRectF(l.Face.left(), l.Pivot.y() - l.Radius * 0.42 - lh / 2, l.Face.width(), lh);
    return l;
}

TThermometerLayout ThermometerLayout(const QRectF &rect, double lh, double labelWidth)
{
    TThermometerLayout l;
    l.Bezel = rect.adjusted(1, 1, -1, -1);
    const double b = std::max(3.0, lh * 0.4);
    l.Face = l.Bezel.adjusted(b, b, -b, -b);

    l.TitleRect = QRectF(l.Face.left(), l.Face.top() + lh * 0.3, l.Face.width(), lh * 1.2);
    const double readoutH = lh * 1.45;
    const double readoutW = std::min(l.Face.width() - lh, lh * 6.5);
    l.ReadoutRect = QRectF(l.Face.center().x() - readoutW / 2,
                           l.Face.bottom() - lh * 0.45 - readoutH, readoutW, readoutH);

    l.BulbRadius = lh * 0.85;
    const double tubeW = l.BulbRadius * 0.95;
    l.MajorTick = lh * 0.6;
    l.MinorTick = lh * 0.35;
    const double gap = lh * 0.25;
    // Tube, ticks and labels together, centred in the face.
    const double group = tubeW + gap + l.MajorTick + gap + labelWidth;
    // This is the tube's centre line, not its left edge, hence the half width added back.
    const double tubeX = l.Face.center().x() - group / 2 + tubeW / 2;
    l.BulbCentre = QPointF(tubeX, l.ReadoutRect.top() - lh * 0.5 - l.BulbRadius);
    l.ScaleTop = l.TitleRect.bottom() + lh * 0.9;
    l.ScaleBottom = l.BulbCentre.y() - l.BulbRadius - lh * 0.5;
    // In a low rectangle the ends could meet or cross; keeping them 1 apart stops the scale from
    // turning upside down.
    if (l.ScaleBottom < l.ScaleTop + 1)
        l.ScaleBottom = l.ScaleTop + 1;
    // Starts a little above the top tick and runs down to the bulb's centre, so tube and bulb join
    // without a gap.
    l.Tube = QRectF(tubeX - tubeW / 2, l.ScaleTop - tubeW * 0.9, tubeW,
                    l.BulbCentre.y() - (l.ScaleTop - tubeW * 0.9));
    l.TickX = tubeX + tubeW / 2 + gap;
    return l;
}
