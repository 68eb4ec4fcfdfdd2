/*
 * Paints a lamp from the base class's colours and caption plus one on/off flag. A status change
 * reaches setActive(), which stores the flag and schedules a repaint; paintEvent() then layers
 * bezel, glow, lens, highlight and caption, each drawn over the one before. The sizes follow the
 * font height, so the lamp grows with the text.
 */
#include "uLedWidget.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

TLedWidget::TLedWidget(QWidget *parent) : TStatusBitWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TLedWidget::setActive(bool on)
{
    // An unchanged state neither repaints nor emits, so repeated polling with the same value costs
    // nothing and two linked lamps cannot signal each other endlessly.
    if (on == FActive)
        return;
    FActive = on;
    update();
    Q_EMIT activeChanged(on);
}

QSize TLedWidget::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int lamp = fm.height() * 2;
    // With a font height of 16 the lamp takes 32, so the width is at least 48 and the height is 32
    // + 8 + 16 + 4 = 60.
    const int w = std::max(lamp + fm.height(), fm.horizontalAdvance(caption()) + fm.height());
    return {w, lamp + fm.height() / 2 + fm.height() + 4};
}

QSize TLedWidget::minimumSizeHint() const
{
    return sizeHint();
}

void TLedWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    const double captionH = caption().isEmpty() ? 0 : fm.height() + 2;
    // The smallest limit wins, and 1.7 font heights caps the lamp in a large widget. At 60 high
    // with font height 16, the minimum of 38 and 27.2 gives 27.2.
    const double d =
        std::min<double>({width() - 4.0, height() - captionH - 4.0, fm.height() * 1.7});
    // Too small for a lamp: a zero or negative diameter must not reach the gradients below.
    if (d <= 2)
        return;
    const QPointF c(width() / 2.0, (height() - captionH) / 2.0);
    const double r = d / 2;

    // Bezel ring: a dark metal collar, lit from the top left.
    QLinearGradient ring(c - QPointF(r, r), c + QPointF(r, r));
    const QColor mid = palette().color(QPalette::Mid);
    ring.setColorAt(0, palette().color(QPalette::Light));
    ring.setColorAt(1, mid.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(c, r, r);

    const double lr = r * 0.78;
    const QColor body = FActive ? onColour() : offColour();
    if (FActive) {
        // Soft glow of a lit lamp.
        QRadialGradient glow(c, r * 1.25);
        QColor g = onColour();
        g.setAlpha(isGreyed() ? 40 : 90);
        // The fade starts at 0.55 * 1.25 = 0.69 of r, which the lens (0.78 of r) covers
        // afterwards, so just the outer part shows over the bezel.
        glow.setColorAt(0.55, g);
        g.setAlpha(0);
        glow.setColorAt(1, g);
        p.setBrush(glow);
        p.drawEllipse(c, r * 1.25, r * 1.25);
    }
    QRadialGradient lens(c - QPointF(lr * 0.3, lr * 0.35), lr * 1.3);
    lens.setColorAt(0, body.lighter(FActive ? 170 : 135));
    lens.setColorAt(0.6, body);
    lens.setColorAt(1, body.darker(FActive ? 130 : 150));
    p.setBrush(lens);
    p.setPen(QPen(body.darker(170), std::max(1.0, r * 0.06)));
    p.drawEllipse(c, lr, lr);

    // Specular highlight.
    QRadialGradient glint(c - QPointF(lr * 0.32, lr * 0.42), lr * 0.55);
    glint.setColorAt(0, QColor(255, 255, 255, 200));
    glint.setColorAt(1, QColor(255, 255, 255, 0));
    // Drops the lens outline pen, which would otherwise draw an edge round the highlight.
    p.setPen(Qt::NoPen);
    p.setBrush(glint);
    p.drawEllipse(c - QPointF(lr * 0.32, lr * 0.42), lr * 0.5, lr * 0.38);

    if (!caption().isEmpty()) {
        p.setPen(captionColour());
        p.setFont(font());
        const QRectF cap(0, height() - captionH, width(), captionH);
        p.drawText(cap, Qt::AlignHCenter | Qt::AlignTop, caption());
    }
}
