/*
 * Holds the caption, colours, greyed state and bit number that two-state widgets share. A status
 * byte comes in through setStatusFrom, which picks out one bit and hands it to the subclass
 * through showStatus.
 */
#include "uStatusBitWidget.h"

#include "uGaugeColours.h"

#include <QEvent>
#include <algorithm>

TStatusBitWidget::TStatusBitWidget(QWidget *parent)
    : QWidget(parent), FOnColour(GaugeColours::Lime()), FOffColour(GaugeColours::Gray())
{}

void TStatusBitWidget::setStatusFrom(quint8 value)
{
    // With bit 2, the value 20 (binary 10100) shifts to 5, whose lowest bit is 1: on. With bit 0
    // the same value is off.
    showStatus((value >> FStatusBit) & 1);
}

void TStatusBitWidget::setStatusBit(int bit)
{
    // Kept within the byte, so 9 becomes 7. The state shown changes only with the next
    // setStatusFrom.
    FStatusBit = std::clamp(bit, 0, 7);
}

void TStatusBitWidget::setGreyed(bool greyed)
{
    // More than a shortcut: greying twice would save the faded colour as the normal one, and it
    // could not be restored.
    if (greyed == FGreyed)
        return;
    FGreyed = greyed;
    setEnabled(!greyed);
    if (greyed) {
        FNormalOffColour = FOffColour;
        FOffColour = GaugeColours::ScrollBar(palette());
    } else {
        FOffColour = FNormalOffColour;
    }
    greyedSwitched(greyed);
    update();
    Q_EMIT greyedChanged(greyed);
}

void TStatusBitWidget::setCaption(const QString &text)
{
    if (text == FCaption)
        return;
    FCaption = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TStatusBitWidget::setOnColour(const QColor &c)
{
    FOnColour = c;
    update();
}

void TStatusBitWidget::setOffColour(const QColor &c)
{
    FOffColour = c;
    update();
}

QColor TStatusBitWidget::captionColour() const
{
    return FGreyed ? GaugeColours::MedGray() : palette().color(QPalette::WindowText);
}

void TStatusBitWidget::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(e);
}
