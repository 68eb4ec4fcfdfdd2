#include "uThermometer.h"

#include "uGaugeColours.h"
#include "uGaugeGeometry.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

TThermometer::TThermometer(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void TThermometer::setValue(double v)
{
    v = GaugeClamp(v, FMin, FMax);
    if (v == FValue)
        return;
    FValue = v;
    update();
    Q_EMIT valueChanged(v);
}

void TThermometer::setDigital(int raw)
{
    setValue(DigitalToValue(raw, FDigitalMin, FDigitalMax, FMin, FMax));
}

void TThermometer::setRange(double min, double max)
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
    updateGeometry();
    update();
}

void TThermometer::setDigitalRange(double min, double max)
{
    FDigitalMin = min;
    FDigitalMax = max;
}

void TThermometer::setSteps(int major, int minor)
{
    FMajorSteps = std::max(1, major);
    FMinorSteps = std::max(1, minor);
    update();
}

void TThermometer::setGreyed(bool greyed)
{
    if (greyed == FGreyed)
        return;
    FGreyed = greyed;
    update();
    Q_EMIT greyedChanged(greyed);
}

void TThermometer::setTitle(const QString &text)
{
    FTitle = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TThermometer::setUnit(const QString &text)
{
    FUnit = text;
    update();
}

void TThermometer::setValueFormat(const QString &picture)
{
    FValueFormat = picture;
    update();
}

void TThermometer::setScaleFormat(const QString &picture)
{
    FScaleFormat = picture;
    updateGeometry();
    update();
}

void TThermometer::setBarColour(const QColor &c)
{
    FBarColour = c;
    update();
}

QString TThermometer::valueText() const
{
    return FormatGaugeValue(FValue, FValueFormat);
}

QString TThermometer::displayText() const
{
    return FUnit.isEmpty() ? valueText() : valueText() + QLatin1Char(' ') + FUnit;
}

QColor TThermometer::titleColour() const
{
    return FGreyed ? GaugeColours::LightGrey() : palette().color(QPalette::WindowText);
}

QColor TThermometer::scaleColour() const
{
    return FGreyed ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::WindowText);
}

QColor TThermometer::scaleTextColour() const
{
    return scaleColour();
}

QColor TThermometer::columnColour() const
{
    return FGreyed ? GaugeColours::ScrollBar(palette()) : FBarColour;
}

QColor TThermometer::barTextColour() const
{
    return FGreyed ? GaugeColours::MedGray() : palette().color(QPalette::WindowText);
}

double TThermometer::labelWidth() const
{
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 0.9 : 8);
    const QFontMetricsF fm(f);
    double w = 0;
    for (const TScaleTick &t : ScaleTicks(FMin, FMax, FMajorSteps, 1, FScaleFormat))
        w = std::max(w, fm.horizontalAdvance(t.Label));
    return w;
}

QSize TThermometer::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int w = std::max({fm.height() * 8, fm.horizontalAdvance(FTitle) + fm.height() * 2,
                            fm.horizontalAdvance(displayText()) + fm.height() * 3});
    return {w, fm.height() * 18};
}

QSize TThermometer::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.height() * 6, fm.height() * 12};
}

void TThermometer::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(e);
}

void TThermometer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(font());
    const TThermometerLayout l = ThermometerLayout(QRectF(rect()), fm.height(), labelWidth());
    const QPalette &pal = palette();

    QLinearGradient bg(l.Bezel.topLeft(), l.Bezel.bottomLeft());
    bg.setColorAt(0, pal.color(QPalette::Light));
    bg.setColorAt(1, pal.color(QPalette::Mid));
    p.setPen(QPen(pal.color(QPalette::Dark), 1.0));
    p.setBrush(bg);
    const double br = fm.height() * 0.5;
    p.drawRoundedRect(l.Bezel, br, br);
    const QColor base = pal.color(QPalette::Base);
    QLinearGradient fg(l.Face.topLeft(), l.Face.bottomLeft());
    fg.setColorAt(0, base);
    fg.setColorAt(1, base.darker(104));
    p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
    p.setBrush(fg);
    p.drawRoundedRect(l.Face, br * 0.6, br * 0.6);

    p.setFont(font());
    p.setPen(titleColour());
    p.drawText(l.TitleRect, Qt::AlignCenter, FTitle);

    // Glass: tube and bulb as one outline.
    const double tubeR = l.Tube.width() / 2;
    QPainterPath glass;
    glass.addRoundedRect(l.Tube, tubeR, tubeR);
    glass.addEllipse(l.BulbCentre, l.BulbRadius, l.BulbRadius);
    glass = glass.simplified();
    QLinearGradient gg(l.Tube.topLeft(), l.Tube.topRight());
    gg.setColorAt(0, pal.color(QPalette::Window).darker(108));
    gg.setColorAt(0.4, base);
    gg.setColorAt(1, pal.color(QPalette::Window).darker(112));
    p.setPen(QPen(pal.color(QPalette::Dark), 1.2));
    p.setBrush(gg);
    p.drawPath(glass);

    // Column: from the bulb up to the value, with a rounded bulb.
    const QColor col = columnColour();
    const double inner = tubeR * 0.55;
    const double top = ThermometerFillTop(FValue, FMin, FMax, l.ScaleTop, l.ScaleBottom);
    QPainterPath column;
    column.addRect(QRectF(l.BulbCentre.x() - inner, top, 2 * inner, l.BulbCentre.y() - top));
    column.addEllipse(l.BulbCentre, l.BulbRadius * 0.78, l.BulbRadius * 0.78);
    column = column.simplified();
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
    p.drawRoundedRect(QRectF(l.Tube.left() + tubeR * 0.3, l.Tube.top() + tubeR, tubeR * 0.35,
                             l.Tube.height() - 2 * tubeR - l.BulbRadius),
                      tubeR * 0.17, tubeR * 0.17);
    p.drawEllipse(l.BulbCentre - QPointF(l.BulbRadius * 0.35, l.BulbRadius * 0.35),
                  l.BulbRadius * 0.22, l.BulbRadius * 0.16);

    // Scale to the right of the tube.
    QFont labelFont = font();
    labelFont.setPointSizeF(labelFont.pointSizeF() > 0 ? labelFont.pointSizeF() * 0.9 : 8);
    p.setFont(labelFont);
    const QFontMetricsF lfm(labelFont);
    p.setPen(QPen(scaleColour(), 1.0));
    p.drawLine(QPointF(l.TickX, l.ScaleTop), QPointF(l.TickX, l.ScaleBottom));
    for (const TScaleTick &t : ScaleTicks(FMin, FMax, FMajorSteps, FMinorSteps, FScaleFormat)) {
        const double y = ThermometerFillTop(t.Value, FMin, FMax, l.ScaleTop, l.ScaleBottom);
        const double len = t.Major ? l.MajorTick : l.MinorTick;
        p.setPen(QPen(scaleColour(), t.Major ? 1.4 : 1.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(l.TickX, y), QPointF(l.TickX + len, y));
        if (t.Major) {
            p.setPen(scaleTextColour());
            p.drawText(QRectF(l.TickX + l.MajorTick + fm.height() * 0.25, y - lfm.height() / 2,
                              l.Face.right() - l.TickX, lfm.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, t.Label);
        }
    }

    // Readout.
    p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
    QLinearGradient rg(l.ReadoutRect.topLeft(), l.ReadoutRect.bottomLeft());
    rg.setColorAt(0, pal.color(QPalette::Window).darker(106));
    rg.setColorAt(1, pal.color(QPalette::Window));
    p.setBrush(rg);
    p.drawRoundedRect(l.ReadoutRect, 3, 3);
    QFont readFont = font();
    readFont.setBold(true);
    p.setFont(readFont);
    p.setPen(barTextColour());
    p.drawText(l.ReadoutRect, Qt::AlignCenter, displayText());
}
