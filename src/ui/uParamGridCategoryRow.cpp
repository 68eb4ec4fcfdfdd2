/*
 * Paints one category heading and turns a left click into folding or unfolding. An accepted press
 * brings the matching release here; the release goes through setExpanded, which stores the state,
 * repaints and emits expandedChanged. The widget hides no rows itself: that is left to whoever
 * listens to the signal.
 */
#include "uParamGridCategoryRow.h"

#include "uParamGridColours.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TParamGridCategoryRow::TParamGridCategoryRow(const QString &name, const QString &caption,
                                             QWidget *parent)
    : QWidget(parent), FCaption(caption)
{
    setObjectName(name);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TParamGridCategoryRow::setCaption(const QString &caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    update();
}

void TParamGridCategoryRow::setExpanded(bool expanded)
{
    if (expanded == FExpanded)
        return;
    // Stored before the signal goes out, because the grid view's handler reads isExpanded() while
    // it decides which rows to show.
    FExpanded = expanded;
    update();
    Q_EMIT expandedChanged(expanded);
}

QSize TParamGridCategoryRow::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(FCaption) + fm.height() * 2, fm.height() + 9};
}

void TParamGridCategoryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    // The band painted next is one pixel shorter, so this colour remains as the grid line along
    // the bottom edge.
    p.fillRect(rect(), ParamGridColours::GridLine(pal));
    const QRect band = rect().adjusted(0, 0, 0, -1);
    p.fillRect(band, ParamGridColours::CategoryBackground(pal));

    // Folding arrow centred in the indent strip of the rows beneath.
    const int strip = fontMetrics().height() + 8;
    // A font height of 16 gives a strip of 24 and a = 4, an arrow 8 pixels long; the floor of 3
    // keeps it visible with tiny fonts.
    const int a = qMax(3, strip / 6);
    const QPointF c(strip / 2.0, band.center().y() + 0.5);
    QPainterPath arrow;
    if (FExpanded) {
        arrow.moveTo(c.x() - a, c.y() - a / 2.0);
        arrow.lineTo(c.x() + a, c.y() - a / 2.0);
        arrow.lineTo(c.x(), c.y() + a / 2.0 + 1);
    } else {
        arrow.moveTo(c.x() - a / 2.0, c.y() - a);
        arrow.lineTo(c.x() + a / 2.0 + 1, c.y());
        arrow.lineTo(c.x() - a / 2.0, c.y() + a);
    }
    arrow.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::WindowText));
    p.drawPath(arrow);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Lines up with the first caption of an editor row when the font heights match: for 16 that is
    // 24 + 1 + 7 = 32.
    const QRect text = band.adjusted(strip + 1 + fontMetrics().height() / 3 + 2, 0, -4, 0);
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FCaption, Qt::ElideRight, text.width()));
}

void TParamGridCategoryRow::mousePressEvent(QMouseEvent *event)
{
    // Taken here so that the release, which folds, comes here too.
    event->accept();
}

void TParamGridCategoryRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        setExpanded(!FExpanded);
    event->accept();
}
