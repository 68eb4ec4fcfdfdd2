/*
 * Holds the state of a gauge widget, such as its value, range, texts and greyed flag, and offers
 * helpers that paint its parts. Raw readings pass through setDigital into setValue, which limits
 * them to the range, schedules a repaint and emits valueChanged. The helpers leave their pen,
 * brush or font set in the caller's painter, so later drawing must set its own.
 */
#include "uScaleGauge.h"

#include "uGaugeColours.h"
#include "uGaugeGeometry.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

TScaleGauge::TScaleGauge(int minorSteps, const QString &valueFormat, QWidget *parent)
    : QWidget(parent), FMinorSteps(minorSteps), FValueFormat(valueFormat)
{}

void TScaleGauge::setValue(double v)
{
    // Limited before the comparison, so at 100 in a 0..100 range a request for 150 changes nothing
    // and emits no signal.
    v = GaugeClamp(v, FMin, FMax);
    if (v == FValue)
        return;
    FValue = v;
    update();
    Q_EMIT valueChanged(v);
}

void TScaleGauge::setDigital(int raw)
{
    setValue(DigitalToValue(raw, FDigitalMin, FDigitalMax, FMin, FMax));
}

void TScaleGauge::setRange(double min, double max)
{
    if (max < min)
        std::swap(min, max);
    FMin = min;
    FMax = max;
    // A value outside the new range is pulled in and announced: at 80, setRange(50, 0) is swapped
    // to 0..50 and emits 50. Both limits are already stored when the signal goes out.
    const double v = GaugeClamp(FValue, FMin, FMax);
    if (v != FValue) {
        FValue = v;
        Q_EMIT valueChanged(v);
    }
    scaleTextsChanged();
    update();
}

void TScaleGauge::setDigitalRange(double min, double max)
{
    // Takes effect at the next setDigital; the present value is not converted again.
    FDigitalMin = min;
    FDigitalMax = max;
}

void TScaleGauge::setSteps(int major, int minor)
{
    FMajorSteps = std::max(1, major);
    FMinorSteps = std::max(1, minor);
    update();
}

void TScaleGauge::setGreyed(bool greyed)
{
    if (greyed == FGreyed)
        return;
    FGreyed = greyed;
    update();
    Q_EMIT greyedChanged(greyed);
}

void TScaleGauge::setTitle(const QString &text)
{
    FTitle = text;
    setAccessibleName(text);
    scaleTextsChanged();
    update();
}

void TScaleGauge::setUnit(const QString &text)
{
    FUnit = text;
    update();
}

void TScaleGauge::setValueFormat(const QString &picture)
{
    FValueFormat = picture;
    update();
}

void TScaleGauge::setScaleFormat(const QString &picture)
{
    FScaleFormat = picture;
    scaleTextsChanged();
    update();
}

QString TScaleGauge::valueText() const
{
    return FormatGaugeValue(FValue, FValueFormat);
}

QString TScaleGauge::displayText() const
{
    return FUnit.isEmpty() ? valueText() : valueText() + QLatin1Char(' ') + FUnit;
}

QColor TScaleGauge::titleColour() const
{
    return FGreyed ? GaugeColours::LightGrey() : palette().color(QPalette::WindowText);
}

QFont TScaleGauge::titleFont(double width) const
{
    QFont f = font();
    const double need = QFontMetricsF(f).horizontalAdvance(FTitle);
    // An empty title returns here too, which keeps need above zero for the division below.
    if (need <= width || width <= 0)
        return f;
    // pointSizeF() is -1 for a font sized in pixels, so the search then runs on pixelSize().
    const bool points = f.pointSizeF() > 0;
    const double full = points ? f.pointSizeF() : f.pixelSize();
    const double least = full * MinTitleScale;
    // Text width is nearly proportional to the size; step down from the
    // estimate until it fits, as hinting can round widths up.
    double size = std::max(least, full * width / need);
    for (;;) {
        if (points)
            f.setPointSizeF(size);
        else
            f.setPixelSize(std::max(1, int(size)));
        if (size <= least || QFontMetricsF(f).horizontalAdvance(FTitle) <= width)
            return f;
        // At 10 pt, a title 100 wide with room for 80 is tried at 8 pt, then 7.5 and so on down to
        // the floor. Landing exactly on the floor ends the loop, even if the title is still too
        // wide.
        size = std::max(least, size - full * 0.05);
    }
}

void TScaleGauge::paintTitle(QPainter &p, const QRectF &rect) const
{
    const QFont f = titleFont(rect.width());
    p.setFont(f);
    p.setPen(titleColour());
    // Shortens a title that is too wide even at the smallest size.
    const QString text = QFontMetricsF(f).elidedText(FTitle, Qt::ElideRight, rect.width());
    p.drawText(rect, Qt::AlignCenter, text);
}

void TScaleGauge::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(e);
}

void TScaleGauge::paintCase(QPainter &p, const QRectF &bezel, const QRectF &face) const
{
    const QPalette &pal = palette();
    // Bezel: a raised frame, lit from above.
    QLinearGradient bg(bezel.topLeft(), bezel.bottomLeft());
    bg.setColorAt(0, pal.color(QPalette::Light));
    bg.setColorAt(1, pal.color(QPalette::Mid));
    p.setPen(QPen(pal.color(QPalette::Dark), 1.0));
    p.setBrush(bg);
    // Corners follow the font: a height of 16 gives radius 8 for the bezel and 4.8 for the face.
    const double br = QFontMetricsF(font()).height() * 0.5;
    p.drawRoundedRect(bezel, br, br);

    // Face: the base colour with a faint shade towards the bottom.
    const QColor base = pal.color(QPalette::Base);
    QLinearGradient fg(face.topLeft(), face.bottomLeft());
    fg.setColorAt(0, base);
    fg.setColorAt(1, base.darker(104));
    p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
    p.setBrush(fg);
    p.drawRoundedRect(face, br * 0.6, br * 0.6);
}

void TScaleGauge::paintReadout(QPainter &p, const QRectF &rect, const QColor &textColour) const
{
    const QPalette &pal = palette();
    p.setPen(QPen(pal.color(QPalette::Mid), 1.0));
    QLinearGradient rg(rect.topLeft(), rect.bottomLeft());
    rg.setColorAt(0, pal.color(QPalette::Window).darker(106));
    rg.setColorAt(1, pal.color(QPalette::Window));
    p.setBrush(rg);
    p.drawRoundedRect(rect, 3, 3);
    QFont readFont = font();
    readFont.setBold(true);
    p.setFont(readFont);
    p.setPen(textColour);
    p.drawText(rect, Qt::AlignCenter, displayText());
}

QFont TScaleGauge::scaleLabelFont() const
{
    QFont f = font();
    // A font sized in pixels has no point size to scale, so it gets 8 pt; a 10 pt one becomes 9
    // pt.
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 0.9 : 8);
    return f;
}
