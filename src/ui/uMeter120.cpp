#include "uMeter120.h"

#include "uGaugeColours.h"
#include "uGaugeGeometry.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

TMeter120::TMeter120(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TMeter120::setValue(double v)
{
    v = GaugeClamp(v, FMin, FMax);
    if (v == FValue)
        return;
    FValue = v;
    update();
    Q_EMIT valueChanged(v);
}

void TMeter120::setDigital(int raw)
{
    setValue(DigitalToValue(raw, FDigitalMin, FDigitalMax, FMin, FMax));
}

void TMeter120::setRange(double min, double max)
{
    if (max < min)
        std::swap(min, max);
    FMin = min;
    FMax = max;
    const double v = GaugeClamp(FValue, FMin, FMax);
    if (v != FValue) {
        FValue = v;
        Q_EMIT valueChanged(v);
    }
    update();
}

void TMeter120::setDigitalRange(double min, double max)
{
    FDigitalMin = min;
    FDigitalMax = max;
}

void TMeter120::setSteps(int major, int minor)
{
    FMajorSteps = std::max(1, major);
    FMinorSteps = std::max(1, minor);
    update();
}

void TMeter120::setGreyed(bool greyed)
{
    if (greyed == FGreyed)
        return;
    FGreyed = greyed;
    update();
    Q_EMIT greyedChanged(greyed);
}

void TMeter120::setTitle(const QString &text)
{
    FTitle = text;
    setAccessibleName(text);
    update();
}

void TMeter120::setUnit(const QString &text)
{
    FUnit = text;
    update();
}

void TMeter120::setValueFormat(const QString &picture)
{
    FValueFormat = picture;
    update();
}

void TMeter120::setScaleFormat(const QString &picture)
{
    FScaleFormat = picture;
    update();
}

QString TMeter120::valueText() const
{
    return FormatGaugeValue(FValue, FValueFormat);
}

QString TMeter120::displayText() const
{
    return FUnit.isEmpty() ? valueText() : valueText() + QLatin1Char(' ') + FUnit;
}

QColor TMeter120::titleColour() const
{
    return FGreyed ? GaugeColours::LightGrey() : palette().color(QPalette::WindowText);
}

QColor TMeter120::scaleColour() const
{
    return FGreyed ? GaugeColours::ScrollBar(palette()) : GaugeColours::Black();
}

QColor TMeter120::scaleTextColour() const
{
    return FGreyed ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::WindowText);
}

QColor TMeter120::pointerPenColour() const
{
    return FGreyed ? GaugeColours::MedGray() : GaugeColours::Black();
}

QColor TMeter120::pointerBrushColour() const
{
    return FGreyed ? GaugeColours::ScrollBar(palette()) : GaugeColours::White();
}

QColor TMeter120::centreColour() const
{
    return FGreyed ? GaugeColours::MedGray() : GaugeColours::Black();
}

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

void TMeter120::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(e);
}

void TMeter120::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(font());
    const TMeterLayout l = MeterLayout(QRectF(rect()), fm.height());
    const QPalette &pal = palette();

    // Bezel: a raised frame, lit from above.
    QLinearGradient bg(l.Bezel.topLeft(), l.Bezel.bottomLeft());
    bg.setColorAt(0, pal.color(QPalette::Light));
    bg.setColorAt(1, pal.color(QPalette::Mid));
    p.setPen(QPen(pal.color(QPalette::Dark), 1.0));
    p.setBrush(bg);
    const double br = fm.height() * 0.5;
    p.drawRoundedRect(l.Bezel, br, br);

    // Face: the base colour with a faint shade towards the bottom.
    const QColor base = pal.color(QPalette::Base);
    QLinearGradient fg(l.Face.topLeft(), l.Face.bottomLeft());
    fg.setColorAt(0, base);
    fg.setColorAt(1, base.darker(104));
    p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
    p.setBrush(fg);
    p.drawRoundedRect(l.Face, br * 0.6, br * 0.6);

    // Scale arc and ticks.
    const double a0 = MeterAngle(FMin, FMin, FMax);
    const QRectF arcRect(l.Pivot.x() - l.Radius, l.Pivot.y() - l.Radius, 2 * l.Radius,
                         2 * l.Radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(scaleColour(), 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arcRect, int(std::lround(a0 * 16)), int(std::lround(-MeterSweepDegrees * 16)));

    QFont labelFont = font();
    labelFont.setPointSizeF(labelFont.pointSizeF() > 0 ? labelFont.pointSizeF() * 0.9 : 8);
    p.setFont(labelFont);
    const QFontMetricsF lfm(labelFont);
    const auto ticks = ScaleTicks(FMin, FMax, FMajorSteps, FMinorSteps, FScaleFormat);
    for (const TScaleTick &t : ticks) {
        const double a = MeterAngle(t.Value, FMin, FMax);
        const double len = t.Major ? l.MajorTick : l.MinorTick;
        p.setPen(QPen(scaleColour(), t.Major ? 1.6 : 1.0, Qt::SolidLine, Qt::FlatCap));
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
    p.setFont(font());
    p.setPen(titleColour());
    p.drawText(l.TitleRect, Qt::AlignCenter, FTitle);

    // Readout window.
    p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
    QLinearGradient rg(l.ReadoutRect.topLeft(), l.ReadoutRect.bottomLeft());
    rg.setColorAt(0, pal.color(QPalette::Window).darker(106));
    rg.setColorAt(1, pal.color(QPalette::Window));
    p.setBrush(rg);
    p.drawRoundedRect(l.ReadoutRect, 3, 3);
    QFont readFont = font();
    readFont.setBold(true);
    p.setFont(readFont);
    p.setPen(FGreyed ? GaugeColours::MedGray() : pal.color(QPalette::WindowText));
    p.drawText(l.ReadoutRect, Qt::AlignCenter, displayText());

    // Needle: a slim tapered pointer with a short tail, then the hub.
    const double a = MeterAngle(FValue, FMin, FMax);
    const double len = l.Radius * 0.97;
    const double tail = l.HubRadius * 1.5;
    const double half = std::max(1.2, l.Radius * 0.028);
    p.save();
    p.translate(l.Pivot);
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
    p.restore();

    p.setPen(QPen(centreColour(), 1.0));
    QRadialGradient hub(l.Pivot - QPointF(l.HubRadius * 0.3, l.HubRadius * 0.3), l.HubRadius * 1.2);
    hub.setColorAt(0, FGreyed ? centreColour().lighter(125) : QColor(110, 110, 110));
    hub.setColorAt(0.5, centreColour());
    hub.setColorAt(1, centreColour());
    p.setBrush(hub);
    p.drawEllipse(l.Pivot, l.HubRadius, l.HubRadius);
}
