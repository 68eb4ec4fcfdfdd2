/*
 * Supplies toolbar icons that are painted as shapes on demand rather than loaded as images.
 * ToolbarIcon() wraps an engine for one glyph in a QIcon; Qt then calls paint() or pixmap(), and
 * both end in Draw(), which works in fixed grid coordinates. Draw() sets its colours through two
 * small helpers, so the disabled look is decided in one place for all glyphs.
 */
#include "uToolbarIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor cInk(0x37, 0x47, 0x4f);
const QColor cAccent(0x1e, 0x88, 0xe5);
const QColor cGo(0x2e, 0x9d, 0x3c);
const QColor cStop(0xd3, 0x2f, 0x2f);
// Replaces every other colour when the icon is disabled, so glyphs have to stay recognisable by
// shape alone.
const QColor cGrey(0xa0, 0xa0, 0xa0);

class TToolbarIconEngine : public QIconEngine
{
public:
    explicit TToolbarIconEngine(TToolbarGlyph glyph) : FGlyph(glyph) {}

    void paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Drawn on a 32 by 32 grid, scaled to the rectangle.
        const qreal side = qMin(rect.width(), rect.height());
        // Centres the square in the rectangle: 48 by 32 gives a side of 32 and moves the drawing 8
        // to the right. The translation must come before the scale, or the offset would be scaled
        // too.
        p->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        // Pen widths scale along with the shapes: at a side of 64 a 2.2 pen is drawn 4.4 wide.
        p->scale(side / 32.0, side / 32.0);
        // Only the disabled mode changes the picture; active, selected and the on and off states
        // look like the normal one.
        const bool off = mode == QIcon::Disabled;
        Draw(*p, off);
        p->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined content, so it is cleared before the shapes are painted over
        // it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon asks for a copy when a shared icon has to be detached; the glyph is all the state
    // there is to carry over.
    QIconEngine *clone() const override { return new TToolbarIconEngine(FGlyph); }

private:
    void Draw(QPainter &p, bool off) const
    {
        // Outline only: the brush is cleared, or closed shapes would be filled with the colour
        // left by an earlier fill().
        auto pen = [&p, off](const QColor &c, qreal w) {
            QPen pen(off ? cGrey : c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
        };
        // Area only, without an outline. pen() and fill() each undo the other, so a glyph calls
        // one of them before every change of style.
        auto fill = [&p, off](const QColor &c) {
            p.setPen(Qt::NoPen);
            p.setBrush(off ? cGrey : c);
        };
        switch (FGlyph) {
        case TToolbarGlyph::Select: // a controller box with its terminal rows
            pen(cInk, 2.2);
            p.drawRoundedRect(QRectF(4, 6, 24, 20), 2.5, 2.5);
            fill(cAccent);
            // The squares start at 7, 12.5, 18 and 23.5, so the last one ends at 27, just inside
            // the box edge at 28.
            for (int i = 0; i < 4; ++i) {
                p.drawRect(QRectF(7 + i * 5.5, 9, 3.5, 3.5));
                p.drawRect(QRectF(7 + i * 5.5, 19.5, 3.5, 3.5));
            }
            break;
        case TToolbarGlyph::Network: // three linked hosts
            pen(cInk, 2.2);
            p.drawLine(QPointF(16, 8), QPointF(16, 16));
            p.drawLine(QPointF(6, 16), QPointF(26, 16));
            p.drawLine(QPointF(6, 16), QPointF(6, 22));
            p.drawLine(QPointF(26, 16), QPointF(26, 22));
            // The hosts are painted after the lines and cover their ends.
            fill(cAccent);
            p.drawRoundedRect(QRectF(10, 2, 12, 8), 1.5, 1.5);
            p.drawRoundedRect(QRectF(1, 22, 10, 8), 1.5, 1.5);
            p.drawRoundedRect(QRectF(21, 22, 10, 8), 1.5, 1.5);
            break;
        case TToolbarGlyph::Serial: { // a nine-pin connector
            pen(cInk, 2.2);
            QPainterPath d;
            d.moveTo(2, 8);
            d.lineTo(30, 8);
            d.lineTo(26, 24);
            d.lineTo(6, 24);
            d.closeSubpath();
            p.drawPath(d);
            fill(cAccent);
            // Five pins above and four below, the lower row shifted by about half the spacing of
            // 4.25 so that its pins sit between the upper ones.
            for (int i = 0; i < 5; ++i)
                p.drawEllipse(QPointF(7.5 + i * 4.25, 13), 1.6, 1.6);
            for (int i = 0; i < 4; ++i)
                p.drawEllipse(QPointF(9.6 + i * 4.25, 19), 1.6, 1.6);
            break;
        }
        case TToolbarGlyph::PortOpen:
        case TToolbarGlyph::PortClose: { // a plug, with go or stop beside it
            pen(cInk, 2.2);
            p.drawRoundedRect(QRectF(3, 9, 14, 14), 2, 2);
            p.drawLine(QPointF(17, 13), QPointF(22, 13));
            p.drawLine(QPointF(17, 19), QPointF(22, 19));
            p.drawLine(QPointF(3, 16), QPointF(0.5, 16));
            // The two differ in shape as well as colour, a triangle against a block, so they can
            // be told apart when both are grey.
            if (FGlyph == TToolbarGlyph::PortOpen) {
                fill(cGo);
                QPainterPath t;
                t.moveTo(22, 7);
                t.lineTo(31.5, 16);
                t.lineTo(22, 25);
                t.closeSubpath();
                p.drawPath(t);
            } else {
                fill(cStop);
                p.drawRoundedRect(QRectF(22, 8, 9.5, 16), 1.5, 1.5);
            }
            break;
        }
        case TToolbarGlyph::Read: { // a register table with an arrow out of it
            pen(cInk, 2.2);
            p.drawRect(QRectF(3, 3, 18, 26));
            for (int y = 9; y <= 23; y += 7)
                p.drawLine(QPointF(7, y), QPointF(17, y));
            // The arrow starts at 18, inside the table, and crosses its right edge at 21, so it
            // seems to come out of the middle row.
            pen(cAccent, 3);
            p.drawLine(QPointF(18, 16), QPointF(29, 16));
            p.drawLine(QPointF(24, 11), QPointF(29, 16));
            p.drawLine(QPointF(24, 21), QPointF(29, 16));
            break;
        }
        case TToolbarGlyph::Firmware: { // a chip with an arrow up
            pen(cInk, 2.2);
            p.drawRect(QRectF(7, 11, 18, 18));
            for (int i = 0; i < 3; ++i) {
                p.drawLine(QPointF(3, 15 + i * 5), QPointF(7, 15 + i * 5));
                p.drawLine(QPointF(25, 15 + i * 5), QPointF(29, 15 + i * 5));
            }
            // Painted last, so the shaft covers the chip's top edge at 11 and the tip stands clear
            // above it.
            fill(cAccent);
            QPainterPath a;
            a.moveTo(16, 1);
            a.lineTo(23, 9);
            a.lineTo(19, 9);
            a.lineTo(19, 24);
            a.lineTo(13, 24);
            a.lineTo(13, 9);
            a.lineTo(9, 9);
            a.closeSubpath();
            p.drawPath(a);
            break;
        }
        case TToolbarGlyph::Cloud: {
            fill(cAccent);
            QPainterPath c;
            c.addEllipse(QRectF(3, 13, 12, 12));
            c.addEllipse(QRectF(9, 6, 15, 15));
            c.addEllipse(QRectF(18, 12, 12, 12));
            c.addRoundedRect(QRectF(8, 17, 16, 8), 2, 2);
            // The path's default fill rule leaves areas covered twice empty; simplified() merges
            // the overlapping parts into one outline, so the cloud has no holes.
            p.drawPath(c.simplified());
            break;
        }
        case TToolbarGlyph::Inventory: // a list with bullets
            // Rows are 7 apart and each line runs at the middle of its 5-high bullet, 2.5 below
            // the bullet's top.
            for (int i = 0; i < 4; ++i) {
                fill(cAccent);
                p.drawRect(QRectF(3, 4 + i * 7, 5, 5));
                pen(cInk, 2.6);
                p.drawLine(QPointF(11, 6.5 + i * 7), QPointF(29, 6.5 + i * 7));
            }
            break;
        case TToolbarGlyph::Language: // a globe
            pen(cAccent, 2.2);
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.drawEllipse(QRectF(10, 3, 12, 26));
            p.drawLine(QPointF(3, 16), QPointF(29, 16));
            // At 6.5 from the centre a circle of radius 13 is about 22.5 wide, so these lines of
            // 21 end just inside the rim.
            p.drawLine(QPointF(5.5, 9.5), QPointF(26.5, 9.5));
            p.drawLine(QPointF(5.5, 22.5), QPointF(26.5, 22.5));
            break;
        }
    }

    TToolbarGlyph FGlyph;
};

} // namespace

QIcon ToolbarIcon(TToolbarGlyph glyph)
{
    // QIcon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new TToolbarIconEngine(glyph));
}
