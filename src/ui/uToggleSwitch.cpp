/*
 * Paints a two-position slide switch and turns left clicks and the Space key into presses. Both
 * inputs end in press(), while setChecked() is the one place where the state changes, so every
 * route shares its repaint and its signal. trackSize() derives the track from the font;
 * sizeHint(), trackRect() and paintEvent() build on it and use the same gaps, so a change to one
 * gap has to be made in all of them.
 */
#include "uToggleSwitch.h"

#include "uGaugeColours.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TToggleSwitch::TToggleSwitch(QWidget *parent)
    : TStatusBitWidget(parent), FOnText(QStringLiteral("on")), FOffText(QStringLiteral("off"))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void TToggleSwitch::setChecked(bool on)
{
    // Setting the present state again ends here without a signal, so a slot on checkedChanged()
    // that writes the same value back causes no loop.
    if (on == FChecked)
        return;
    FChecked = on;
    update();
    Q_EMIT checkedChanged(on);
}

void TToggleSwitch::greyedSwitched(bool greyed)
{
    setCursor(greyed ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TToggleSwitch::setOrientation(Qt::Orientation o)
{
    FOrientation = o;
    // A vertical switch may be given spare width, in which trackRect() centres the track. A
    // horizontal one keeps to its hint, since its parts are laid out from the left edge.
    setSizePolicy(o == Qt::Vertical ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void TToggleSwitch::setOnText(const QString &text)
{
    FOnText = text;
    // The track is sized from its texts, so the layout has to ask for the size hint again;
    // update() alone would repaint at the old size.
    updateGeometry();
    update();
}

void TToggleSwitch::setOffText(const QString &text)
{
    FOffText = text;
    updateGeometry();
    update();
}

void TToggleSwitch::setStateOnText(const QString &text)
{
    FStateOnText = text;
    updateGeometry();
    update();
}

void TToggleSwitch::setStateOffText(const QString &text)
{
    FStateOffText = text;
    updateGeometry();
    update();
}

QColor TToggleSwitch::faceColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::Button);
}

QColor TToggleSwitch::highlightColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::Light);
}

QColor TToggleSwitch::bevelColour() const
{
    return isGreyed() ? GaugeColours::ScrollBar(palette()) : palette().color(QPalette::Dark);
}

QColor TToggleSwitch::textColour() const
{
    if (isGreyed())
        return GaugeColours::MedGray();
    // Dark text on a light track, light text on a dark one.
    const QColor track = FChecked ? onColour() : offColour();
    // Weighted brightness from 0 to 1, with green counting most. A pure green track gives 0.587,
    // above the limit, and gets dark text; a pure red one gives 0.299 and gets light text.
    const double luma = 0.299 * track.redF() + 0.587 * track.greenF() + 0.114 * track.blueF();
    return luma > 0.55 ? QColor(20, 20, 20) : QColor(250, 250, 250);
}

QSizeF TToggleSwitch::trackSize() const
{
    const QFontMetricsF fm(font());
    // Both texts are measured, not just the one showing, so the switch keeps its size when it
    // flips.
    const double text = std::max(fm.horizontalAdvance(FOnText), fm.horizontalAdvance(FOffText));
    if (FOrientation == Qt::Vertical) {
        // With a font height of 16 and a text 20 wide this is the larger of 32.8 and 30.4, so the
        // track becomes 32.8 wide and about 68.9 high. The second value keeps short texts from
        // making a sliver.
        const double w = std::max(text + fm.height() * 0.8, fm.height() * 1.9);
        return {w, w * 2.1};
    }
    const double h = fm.height() * 1.4;
    // The text counts twice because thumb and text each take one half. Font height 16 and text 20
    // give a height of 22.4 and a width of 59.2, the larger of 59.2 and 53.76.
    return {std::max(text * 2 + fm.height() * 1.2, h * 2.4), h};
}

QSize TToggleSwitch::sizeHint() const
{
    const QFontMetricsF fm(font());
    const QSizeF t = trackSize();
    if (FOrientation == Qt::Vertical) {
        const double capH = caption().isEmpty() ? 0 : fm.height() + 4;
        const double w = std::max(t.width(), fm.horizontalAdvance(caption())) + 8;
        return QSizeF(w, t.height() + capH + 6).toSize();
    }
    double w = t.width() + 4;
    if (!caption().isEmpty())
        w += fm.horizontalAdvance(caption()) + fm.height() * 0.6;
    // The wider state text reserves the room, so a flip never needs a new layout. When both are
    // empty no gap is added either.
    const double state =
        std::max(fm.horizontalAdvance(FStateOnText), fm.horizontalAdvance(FStateOffText));
    if (state > 0)
        w += state + fm.height() * 0.5;
    return QSizeF(w + 2, t.height() + 4).toSize();
}

QSize TToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

QRectF TToggleSwitch::trackRect() const
{
    const QFontMetricsF fm(font());
    const QSizeF t = trackSize();
    if (FOrientation == Qt::Vertical)
        return {(width() - t.width()) / 2.0, 3.0, t.width(), t.height()};
    // The same caption width and gap as in sizeHint(); the caption is later drawn in the space
    // left of this x.
    double x = 2;
    if (!caption().isEmpty())
        x += fm.horizontalAdvance(caption()) + fm.height() * 0.6;
    return {x, (height() - t.height()) / 2.0, t.width(), t.height()};
}

void TToggleSwitch::press()
{
    Q_EMIT pressed();
    if (FAutoToggle) {
        // The state is already new when switched() goes out, and checkedChanged() has been emitted
        // before it.
        setChecked(!FChecked);
        Q_EMIT switched(FChecked);
    }
}

void TToggleSwitch::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    press();
}

void TToggleSwitch::keyPressEvent(QKeyEvent *e)
{
    // Auto-repeat is left out, so holding Space down counts as one press.
    if (isEnabled() && e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        e->accept();
        press();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    const QFontMetricsF fm(font());
    // Half a pixel inwards puts the one-pixel outline on pixel centres, when the track starts on a
    // whole pixel, and keeps it inside the track.
    const QRectF track = trackRect().adjusted(0.5, 0.5, -0.5, -0.5);
    const bool vertical = FOrientation == Qt::Vertical;
    const double radius = (vertical ? track.width() : track.height()) * 0.28;

    // Track: the state colour, recessed.
    const QColor fill = FChecked ? onColour() : offColour();
    QLinearGradient tg(track.topLeft(), vertical ? track.topRight() : track.bottomLeft());
    tg.setColorAt(0, fill.darker(118));
    tg.setColorAt(0.5, fill);
    tg.setColorAt(1, fill.darker(108));
    p.setPen(QPen(bevelColour(), 1.0));
    p.setBrush(tg);
    p.drawRoundedRect(track, radius, radius);

    // Thumb: up (or right) when on; the track text shows in the free half.
    const double inset = 2.5;
    QRectF thumb, textArea;
    if (vertical) {
        const double h = track.height() / 2 - inset;
        // The thumb fills one half less the inset. On a track from 0 to 60 it covers 2.5 to 30
        // when on and 30 to 57.5 when off, and the text takes the opposite half.
        thumb = QRectF(track.left() + inset, FChecked ? track.top() + inset : track.center().y(),
                       track.width() - 2 * inset, h);
        textArea = FChecked ? QRectF(track.left(), track.center().y(), track.width(), h)
                            : QRectF(track.left(), track.top() + inset, track.width(), h);
    } else {
        const double w = track.width() / 2 - inset;
        thumb = QRectF(FChecked ? track.center().x() : track.left() + inset, track.top() + inset, w,
                       track.height() - 2 * inset);
        textArea = FChecked ? QRectF(track.left() + inset, track.top(), w, track.height())
                            : QRectF(track.center().x(), track.top(), w, track.height());
    }
    p.setPen(textColour());
    p.drawText(textArea, Qt::AlignCenter, FChecked ? FOnText : FOffText);

    QLinearGradient fg(thumb.topLeft(), thumb.bottomLeft());
    fg.setColorAt(0, highlightColour());
    fg.setColorAt(1, faceColour());
    p.setPen(QPen(bevelColour(), 1.0));
    p.setBrush(fg);
    p.drawRoundedRect(thumb, radius * 0.8, radius * 0.8);
    // Grip lines across the thumb.
    p.setPen(QPen(isGreyed() ? GaugeColours::MedGray() : palette().color(QPalette::Mid), 1.0));
    const QPointF c = thumb.center();
    for (int i = -1; i <= 1; ++i) {
        const double o = i * fm.height() * 0.18;
        if (vertical)
            p.drawLine(QPointF(thumb.left() + thumb.width() * 0.3, c.y() + o),
                       QPointF(thumb.right() - thumb.width() * 0.3, c.y() + o));
        else
            p.drawLine(QPointF(c.x() + o, thumb.top() + thumb.height() * 0.3),
                       QPointF(c.x() + o, thumb.bottom() - thumb.height() * 0.3));
    }

    if (hasFocus()) {
        QColor hl = palette().color(QPalette::Highlight);
        hl.setAlpha(160);
        p.setPen(QPen(hl, 1.5));
        p.setBrush(Qt::NoBrush);
        // The ring lies two pixels outside the track, in the margin that trackRect() leaves around
        // it.
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }

    p.setPen(captionColour());
    const QString cap = caption();
    if (vertical) {
        if (!cap.isEmpty())
            p.drawText(QRectF(0, track.bottom() + 4, width(), fm.height()), Qt::AlignHCenter, cap);
    } else {
        if (!cap.isEmpty())
            p.drawText(QRectF(2, 0, track.left() - 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       cap);
        // Only a horizontal switch shows a state text; the gap before it is the half font height
        // counted in sizeHint().
        const QString state = FChecked ? FStateOnText : FStateOffText;
        if (!state.isEmpty())
            p.drawText(QRectF(track.right() + fm.height() * 0.5, 0, width(), height()),
                       Qt::AlignVCenter | Qt::AlignLeft, state);
    }
}
