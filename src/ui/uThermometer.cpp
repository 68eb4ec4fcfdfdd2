/*
 * Paints a thermometer for the value and scale kept by TScaleGauge. Each paint computes the layout
 * afresh from the widget's size, the font and the widest scale label, then draws from back to
 * front: case, title, glass, column, scale and readout. The column and the ticks get their heights
 * from the same function, ThermometerFillTop, so the top of the column lines up with the scale.
 */
#include "uThermometer.h"

#include "uGaugeColours.h"
#include "uGaugeGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TThermometer::TThermometer(QWidget *parent) : TScaleGauge(5, QStringLiteral("##0.00"), parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void TThermometer::setBarColour(const QColor &c)
{
    FBarColour = c;
    update();
}

QColor TThermometer::scaleColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::WindowText);
}

QColor TThermometer::scaleTextColour() const
{
    return scaleColour();
}

QColor TThermometer::columnColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : FBarColour;
}

QColor TThermometer::barTextColour() const
{
    return isGreyed() ? GaugeColours::MedGray() : palette().color(QPalette::WindowText);
}

// Width of the widest scale label, measured in the font paintEvent draws it in, so the layout can
// leave room for it. One minor step is enough here, because only major ticks are labelled.
double TThermometer::labelWidth() const
{
    const QFontMetricsF fm(scaleLabelFont());
    double w = 0;
    for (const TScaleTick &t : ScaleTicks(minimum(), maximum(), majorSteps(), 1, scaleFormat()))
        w = std::max(w, fm.horizontalAdvance(t.Label));
    return w;
}

QSize TThermometer::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The widest of three needs wins. With a font height of 16, a title of 100 pixels and a
    // readout of 90, these are 128, 132 and 138, so the hint is 138 x 288.
    const int w = std::max({fm.height() * 8, fm.horizontalAdvance(title()) + fm.height() * 2,
                            fm.horizontalAdvance(displayText()) + fm.height() * 3});
    return {w, fm.height() * 18};
}

QSize TThermometer::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Leaves the title out, since paintTitle can shrink or elide it to fit.
    return {fm.height() * 6, fm.height() * 12};
}

void TThermometer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(font());
    const TThermometerLayout l = ThermometerLayout(QRectF(rect()), fm.height(), labelWidth());
    const QPalette &pal = palette();

    paintCase(p, l.Bezel, l.Face);

    paintTitle(p, l.TitleRect.adjusted(fm.height() * 0.2, 0, -fm.height() * 0.2, 0));

    // Glass: tube and bulb as one outline.
    const double tubeR = l.Tube.width() / 2;
    QPainterPath glass;
    glass.addRoundedRect(l.Tube, tubeR, tubeR);
    glass.addEllipse(l.BulbCentre, l.BulbRadius, l.BulbRadius);
    // Merges the overlapping tube and bulb. Without this the outline would show lines where they
    // cross, and the path's odd-even filling would leave the overlap empty.
    glass = glass.simplified();
    // Runs from the left edge of the tube to the right, which shades the glass as if it were
    // round.
    QLinearGradient gg(l.Tube.topLeft(), l.Tube.topRight());
    gg.setColorAt(0, pal.color(QPalette::Window).darker(108));
    gg.setColorAt(0.4, pal.color(QPalette::Base));
    gg.setColorAt(1, pal.color(QPalette::Window).darker(112));
    p.setPen(QPen(pal.color(QPalette::Dark), 1.2));
    p.setBrush(gg);
    p.drawPath(glass);

    // Column: from the bulb up to the value, with a rounded bulb.
    const QColor col = columnColour();
    // Half the width of the column: a tube radius of 10 gives 5.5, leaving 4.5 of glass on each
    // side.
    const double inner = tubeR * 0.55;
    const double lo = minimum();
    const double hi = maximum();
    const double top = ThermometerFillTop(value(), lo, hi, l.ScaleTop, l.ScaleBottom);
    QPainterPath column;
    // The bar reaches down to the centre of the bulb, so it joins the ellipse without a gap at any
    // value.
    column.addRect(QRectF(l.BulbCentre.x() - inner, top, 2 * inner, l.BulbCentre.y() - top));
    column.addEllipse(l.BulbCentre, l.BulbRadius * 0.78, l.BulbRadius * 0.78);
    // Needed for the same reason as with the glass: bar and ellipse overlap, and odd-even filling
    // would leave a hole there.
    column = column.simplified();
    // Spans the bulb and not the tube, so bar and bulb share one continuous shading.
    QLinearGradient cg(QPointF(l.BulbCentre.x() - l.BulbRadius, 0),
                       QPointF(l.BulbCentre.x() + l.BulbRadius, 0));
    cg.setColorAt(0, col.darker(115));
    cg.setColorAt(0.35, col.lighter(125));
    cg.setColorAt(1, col.darker(135));
    p.setPen(Qt::NoPen);
    p.setBrush(cg);
    p.drawPath(column);
    // Glint on the glass.
    p.setBrush(QColor(255, 255, 255, 110));
    // With a tube radius of 10 the streak starts 3 pixels in and is 3.5 wide; corners of 1.7,
    // about half its width, make the ends round. Its height leaves out the rounded tube ends and a
    // bulb radius.
    p.drawRoundedRect(QRectF(l.Tube.left() + tubeR * 0.3, l.Tube.top() + tubeR, tubeR * 0.35,
                             l.Tube.height() - 2 * tubeR - l.BulbRadius),
                      tubeR * 0.17, tubeR * 0.17);
    p.drawEllipse(l.BulbCentre - QPointF(l.BulbRadius * 0.35, l.BulbRadius * 0.35),
                  l.BulbRadius * 0.22, l.BulbRadius * 0.16);

    // Scale to the right of the tube.
    const QFont labelFont = scaleLabelFont();
    p.setFont(labelFont);
    const QFontMetricsF lfm(labelFont);
    p.setPen(QPen(scaleColour(), 1.0));
    p.drawLine(QPointF(l.TickX, l.ScaleTop), QPointF(l.TickX, l.ScaleBottom));
    for (const TScaleTick &t : ScaleTicks(lo, hi, majorSteps(), minorSteps(), scaleFormat())) {
        const double y = ThermometerFillTop(t.Value, lo, hi, l.ScaleTop, l.ScaleBottom);
        const double len = t.Major ? l.MajorTick : l.MinorTick;
        // The flat cap ends a tick exactly at its length; a square one would add half the pen
        // width at both ends.
        p.setPen(QPen(scaleColour(), t.Major ? 1.4 : 1.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(l.TickX, y), QPointF(l.TickX + len, y));
        if (t.Major) {
            p.setPen(scaleTextColour());
            // Centres the label on its tick: at y 100 a label 12 high takes 94 to 106. The labels
            // start beyond the longest tick plus a quarter of the font height, so they line up on
            // the left.
            p.drawText(QRectF(l.TickX + l.MajorTick + fm.height() * 0.25, y - lfm.height() / 2,
                              l.Face.right() - l.TickX, lfm.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, t.Label);
        }
    }

    // Readout.
    paintReadout(p, l.ReadoutRect, barTextColour());
}
