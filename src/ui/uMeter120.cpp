/*
 * Paints an analogue panel meter: case, scale, title, readout, needle and hub, in that order, so
 * later parts lie over earlier ones. Each paint takes its geometry from MeterLayout and turns
 * values into directions with MeterAngle, so scale and needle share one mapping. Range, value,
 * tick steps and the greyed state come from the base gauge; the colour methods choose between a
 * greyed and a normal look.
 */
#include "uMeter120.h"

#include "uGaugeColours.h"
#include "uGaugeGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

TMeter120::TMeter120(QWidget *parent) : TScaleGauge(4, QStringLiteral("##0.000"), parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor TMeter120::scaleColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : GaugeColours::Black();
}

// The numbers follow the palette's text colour, while the arc and ticks stay black unless greyed.
QColor TMeter120::scaleTextColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::WindowText);
}

QColor TMeter120::pointerPenColour() const
{
    return isGreyed() ? GaugeColours::MedGray() : GaugeColours::Black();
}

QColor TMeter120::pointerBrushColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : GaugeColours::White();
}

QColor TMeter120::centreColour() const
{
    return isGreyed() ? GaugeColours::MedGray() : GaugeColours::Black();
}

// Sizes are counted in text lines so that the meter grows with its font: a line height of 16 gives
// 224 by 176 here and 160 by 128 as the minimum.
QSize TMeter120::sizeHint() const
{
    const int lh = fontMetrics().height();
    return {lh * 14, lh * 11};
}

QSize TMeter120::minimumSizeHint() const
{
    const int lh = fontMetrics().height();
    return {lh * 10, lh * 8};
}

void TMeter120::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(font());
    const TMeterLayout l = MeterLayout(QRectF(rect()), fm.height());

    paintCase(p, l.Bezel, l.Face);

    // Scale arc and ticks.
    const double lo = minimum();
    const double hi = maximum();
    const double a0 = MeterAngle(lo, lo, hi);
    const QRectF arcRect(l.Pivot.x() - l.Radius, l.Pivot.y() - l.Radius, 2 * l.Radius,
                         2 * l.Radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(scaleColour(), 1.4, Qt::SolidLine, Qt::FlatCap));
    // drawArc counts in sixteenths of a degree, anticlockwise when positive. The arc starts at the
    // angle of the minimum and the negative span runs clockwise; a sweep of 120 degrees is a span
    // of -1920.
    p.drawArc(arcRect, int(std::lround(a0 * 16)), int(std::lround(-MeterSweepDegrees * 16)));

    const QFont labelFont = scaleLabelFont();
    p.setFont(labelFont);
    const QFontMetricsF lfm(labelFont);
    const auto ticks = ScaleTicks(lo, hi, majorSteps(), minorSteps(), scaleFormat());
    for (const TScaleTick &t : ticks) {
        const double a = MeterAngle(t.Value, lo, hi);
        const double len = t.Major ? l.MajorTick : l.MinorTick;
        p.setPen(QPen(scaleColour(), t.Major ? 1.6 : 1.0, Qt::SolidLine, Qt::FlatCap));
        // Ticks start on the arc and point inwards to the pivot.
        p.drawLine(MeterPoint(l.Pivot, l.Radius, a), MeterPoint(l.Pivot, l.Radius - len, a));
        if (t.Major) {
            const QPointF c = MeterPoint(l.Pivot, l.LabelRadius, a);
            const double w = lfm.horizontalAdvance(t.Label) + 4;
            p.setPen(scaleTextColour());
            p.drawText(QRectF(c.x() - w / 2, c.y() - lfm.height() / 2, w, lfm.height()),
                       Qt::AlignCenter, t.Label);
        }
    }

    // Title, under the needle.
    paintTitle(p, l.TitleRect.adjusted(fm.height() * 0.2, 0, -fm.height() * 0.2, 0));

    // Readout window.
    paintReadout(p, l.ReadoutRect,
                 isGreyed() ? GaugeColours::MedGray() : palette().color(QPalette::WindowText));

    // Needle: a slim tapered pointer with a short tail, then the hub.
    const double a = MeterAngle(value(), lo, hi);
    const double len = l.Radius * 0.97;
    const double tail = l.HubRadius * 1.5;
    // The half width follows the radius but does not fall below 1.2: a radius of 100 gives 2.8,
    // one of 40 gives 1.2.
    const double half = std::max(1.2, l.Radius * 0.028);
    p.save();
    p.translate(l.Pivot);
    // The angles run anticlockwise, whereas a positive QPainter rotation turns clockwise, hence
    // the minus sign.
    p.rotate(-a); // x axis along the needle
    QPainterPath needle;
    needle.moveTo(-tail, -half * 0.7);
    needle.lineTo(0, -half);
    needle.lineTo(len, -0.4);
    needle.lineTo(len, 0.4);
    needle.lineTo(0, half);
    needle.lineTo(-tail, half * 0.7);
    needle.closeSubpath();
    // Soft shadow, then the pointer.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 35));
    p.drawPath(needle.translated(1.2, 1.6));
    p.setPen(QPen(pointerPenColour(), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(pointerBrushColour());
    p.drawPath(needle);
    // The hub is placed in widget coordinates, so the needle's shift and rotation must be undone
    // first.
    p.restore();

    p.setPen(QPen(centreColour(), 1.0));
    // The gradient's centre sits up and left of the pivot, which puts the highlight there. The hub
    // covers the needle's joint, and the tail, 1.5 hub radii long, still shows beyond it.
    QRadialGradient hub(l.Pivot - QPointF(l.HubRadius * 0.3, l.HubRadius * 0.3), l.HubRadius * 1.2);
    hub.setColorAt(0, isGreyed() ? centreColour().lighter(125) : QColor(110, 110, 110));
    hub.setColorAt(0.5, centreColour());
    hub.setColorAt(1, centreColour());
    p.setBrush(hub);
    p.drawEllipse(l.Pivot, l.HubRadius, l.HubRadius);
}
