/*
 * Draws the samples of a trend buffer as stacked lanes over a shared time axis, lets the user zoom
 * and pan, and exports the visible range. The view is a span plus an end: while FFollow is set the
 * end is the newest sample, otherwise it is the frozen FEndMs. FFit additionally lets the span
 * grow with the data until a zoom, pan or explicit view clears it. Painting, mouse mapping and CSV
 * export all take their range from viewEnd() and FSpanMs, so they agree on what is shown.
 */
#include "uTrendChart.h"

#include "uCsvRecorder.h"
#include "uTrendBuffer.h"

#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The left margin holds the value labels and the turned unit text that paintLane() draws outside
// the lane.
constexpr int cLeftMargin = 64;
constexpr int cRightMargin = 12;
constexpr int cTopMargin = 6;
constexpr int cLaneGap = 10;
constexpr qint64 cMaxSpanMs = 8LL * 24 * 3600 * 1000;

// 1, 2 or 5 times a power of ten, at least step.
double NiceStep(double step)
{
    // Written as a negated comparison so that NaN is caught as well as zero and negative steps,
    // before the logarithm.
    if (!(step > 0))
        return 1;
    // The power of ten at or below step, which leaves a factor from 1 to 10 to round up. For 3.8
    // that is 1 and the result is 5; for 0.07 it is 0.01 and the result is 0.1.
    const double p = std::pow(10.0, std::floor(std::log10(step)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= step)
            return m * p;
    return 10 * p;
}

qint64 NiceTimeStep(qint64 step)
{
    static const qint64 steps[] = {1000,    2000,    5000,     10000,    15000,    30000,
                                   60000,   120000,  300000,   600000,   900000,   1800000,
                                   3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    for (qint64 s : steps)
        if (s >= step)
            return s;
    // Beyond a day the step is rounded up to whole days: 100000000 ms becomes two days, 172800000.
    return 86400000 * ((step + 86399999) / 86400000);
}

// Collects connected points and draws each run as one polyline.
class TPolyline
{
public:
    // The buffer is reused from run to run, since clear() keeps its capacity. Nothing is drawn on
    // destruction, so the caller has to end with flush().
    explicit TPolyline(QPainter &p) : FPainter(p) { FPoints.reserve(4096); }
    void moveTo(const QPointF &pt)
    {
        flush();
        FPoints.push_back(pt);
    }
    void moveTo(double x, double y) { moveTo(QPointF(x, y)); }
    void lineTo(const QPointF &pt) { FPoints.push_back(pt); }
    void lineTo(double x, double y) { FPoints.push_back(QPointF(x, y)); }
    void flush()
    {
        // A sample with gaps on both sides has no line to belong to and is drawn as a dot, or it
        // would vanish.
        if (FPoints.size() == 1)
            FPainter.drawPoint(FPoints.front());
        else if (FPoints.size() > 1)
            FPainter.drawPolyline(FPoints.data(), int(FPoints.size()));
        FPoints.clear();
    }

private:
    QPainter &FPainter;
    std::vector<QPointF> FPoints;
};

} // namespace

TTrendChart::TTrendChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TrendChart"));
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that each paint covers the whole widget. paintChart() keeps that promise by
    // filling the area before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void TTrendChart::setSource(const TTrendBuffer *buffer, const TTrendLayout *layout)
{
    // Only the pointers are kept and every paint reads through them, so both objects must stay
    // alive until another call replaces them.
    FBuffer = buffer;
    FLayout = layout;
    update();
}

void TTrendChart::sampleAppended()
{
    // The span is fitted even while the widget is hidden, so it is right when the chart is shown
    // again. A frozen view needs neither step, as new samples do not move it.
    if (FFollow && FFit)
        fitToData();
    if (FFollow && isVisible())
        update();
}

void TTrendChart::fitToData()
{
    // One sample has no duration, so the present span is kept until there are two.
    if (FBuffer && FBuffer->size() > 1)
        FSpanMs = FBuffer->lastTime() - FBuffer->firstTime();
    clampSpan();
}

void TTrendChart::layoutChanged()
{
    update();
}

qint64 TTrendChart::newestTime() const
{
    if (FBuffer && !FBuffer->isEmpty())
        return FBuffer->lastTime();
    // With no samples the axis still needs an end, and the clock gives it one.
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 TTrendChart::viewEnd() const
{
    return FFollow ? newestTime() : FEndMs;
}

qint64 TTrendChart::viewStart() const
{
    return viewEnd() - FSpanMs;
}

void TTrendChart::setPaused(bool paused)
{
    if (paused == !FFollow)
        return;
    // The end is frozen while FFollow is still set, so the picture stands still at the moment of
    // pausing instead of jumping to an old FEndMs.
    if (paused)
        FEndMs = newestTime();
    FFollow = !paused;
    update();
    Q_EMIT pausedChanged(paused);
    Q_EMIT viewChanged();
}

void TTrendChart::clampSpan()
{
    FSpanMs = std::clamp(FSpanMs, cMinSpanMs, cMaxSpanMs);
}

void TTrendChart::setView(qint64 startMs, qint64 endMs)
{
    if (endMs < startMs)
        std::swap(startMs, endMs);
    FFit = false;
    FSpanMs = endMs - startMs;
    clampSpan();
    // The start is kept and the end recomputed, because the clamp may have changed the span: a
    // request for ten days shows the first eight.
    FEndMs = startMs + FSpanMs;
    // A view that reaches the newest sample counts as live and moves on with new data. Its end is
    // then taken from the newest sample, not from FEndMs.
    const bool follow = FEndMs >= newestTime();
    if (follow != FFollow) {
        FFollow = follow;
        Q_EMIT pausedChanged(!FFollow);
    }
    update();
    Q_EMIT viewChanged();
}

void TTrendChart::zoom(double factor, qint64 anchorMs)
{
    if (!(factor > 0))
        return;
    // The old end and span are taken before the change, since the anchor's place is worked out
    // from them below.
    const qint64 end = viewEnd();
    const qint64 oldSpan = FSpanMs;
    FFit = false;
    FSpanMs = qint64(std::llround(double(FSpanMs) * factor));
    clampSpan();
    if (FFollow) {
        // Live: the right edge stays at the newest sample.
        update();
        Q_EMIT viewChanged();
        return;
    }
    // Keep anchor at the same fraction of the width.
    const double frac = oldSpan > 0 ? double(end - anchorMs) / double(oldSpan) : 0.5;
    FEndMs = anchorMs + qint64(std::llround(frac * double(FSpanMs)));
    update();
    Q_EMIT viewChanged();
}

void TTrendChart::pan(qint64 deltaMs)
{
    // Read before FFollow is cleared, because viewEnd() would otherwise return the old frozen end.
    const qint64 end = viewEnd() + deltaMs;
    FFit = false;
    if (FFollow) {
        FFollow = false;
        Q_EMIT pausedChanged(true);
    }
    FEndMs = end;
    update();
    Q_EMIT viewChanged();
}

void TTrendChart::showAll()
{
    FFit = true;
    fitToData();
    if (!FFollow) {
        FFollow = true;
        Q_EMIT pausedChanged(false);
    }
    update();
    Q_EMIT viewChanged();
}

QColor TTrendChart::SeriesColour(int series)
{
    static const QColor colours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                     QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                     QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b)};
    // Colours repeat from the seventh series on. The index must not be negative.
    return colours[series % 6];
}

QRect TTrendChart::plotRect(const QRect &area) const
{
    // Room for one line of time labels below the lanes; it follows the font, unlike the fixed side
    // margins.
    const int axis = fontMetrics().height() + 8;
    return area.adjusted(cLeftMargin, cTopMargin, -cRightMargin, -axis);
}

qint64 TTrendChart::timeAtX(int x) const
{
    const QRect r = plotRect();
    if (r.width() <= 0)
        return viewStart();
    return viewStart() + qint64(double(x - r.left()) * double(FSpanMs) / double(r.width()));
}

std::vector<TTrendChart::TLane> TTrendChart::lanes() const
{
    std::vector<TLane> out;
    if (!FLayout || !FBuffer)
        return out;
    // A series index stands for both a channel of the layout and a column of the buffer, so only
    // those present in both are used.
    const int n = std::min<int>(int(FLayout->channels.size()), FBuffer->seriesCount());
    for (int s = 0; s < n; ++s) {
        const QString &unit = FLayout->channels[size_t(s)].unit;
        // Channels with the same unit share a lane and thus a value scale. Lanes appear in the
        // order in which their units first occur, so V, A, V gives two lanes, the first with
        // series 0 and 2.
        auto it =
            std::find_if(out.begin(), out.end(), [&](const TLane &l) { return l.unit == unit; });
        if (it == out.end())
            out.push_back({unit, {s}});
        else
            it->series.push_back(s);
    }
    return out;
}

void TTrendChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintChart(p, rect());
}

QImage TTrendChart::renderImage(QSize size) const
{
    // An unusable size falls back to the widget's own, which is also how the PNG export gets what
    // is on screen.
    if (!size.isValid() || size.isEmpty())
        size = this->size();
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    paintChart(p, QRect(QPoint(0, 0), size));
    return img;
}

void TTrendChart::paintChart(QPainter &p, const QRect &area) const
{
    p.fillRect(area, palette().color(QPalette::Base));
    const QRect plot = plotRect(area);
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const qint64 t1 = viewEnd();
    const qint64 t0 = t1 - FSpanMs;
    const std::vector<TLane> ls = lanes();
    p.setPen(palette().color(QPalette::Text));
    if (ls.empty()) {
        p.drawText(plot, Qt::AlignCenter, FEmptyText);
        paintTimeAxis(p, plot, t0, t1);
        return;
    }
    const int laneCount = int(ls.size());
    // The gaps lie only between lanes: a plot 320 high with three lanes leaves 300, so each is 100
    // high and they start at 0, 110 and 220.
    const int laneHeight = (plot.height() - cLaneGap * (laneCount - 1)) / laneCount;
    for (int i = 0; i < laneCount; ++i) {
        const QRect r(plot.left(), plot.top() + i * (laneHeight + cLaneGap), plot.width(),
                      laneHeight);
        paintLane(p, ls[size_t(i)], r, t0, t1);
    }
    paintTimeAxis(p, plot, t0, t1);
}

void TTrendChart::paintLane(QPainter &p, const TLane &lane, const QRect &r, qint64 t0,
                            qint64 t1) const
{
    const QColor text = palette().color(QPalette::Text);
    QColor grid = palette().color(QPalette::Mid);
    grid.setAlpha(90);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));

    // One sample either side of the view, so lines run to the edges.
    const int first = std::max(0, FBuffer->lowerBound(t0) - 1);
    // first is included and last is not, as in the loops below; the limits keep the extra
    // neighbours inside the buffer.
    const int last = std::min(FBuffer->size(), FBuffer->upperBound(t1) + 1);

    double lo = 0, hi = 0;
    bool any = false;
    for (int s : lane.series) {
        double a, b;
        // A series for which range() finds nothing is left out, so it cannot pull the scale
        // towards unset values.
        if (FBuffer->range(s, first, last, a, b)) {
            lo = any ? std::min(lo, a) : a;
            hi = any ? std::max(hi, b) : b;
            any = true;
        }
    }
    if (!any) {
        lo = 0;
        hi = 1;
    }
    if (hi - lo < 1e-9) {
        // A flat line has no height to scale by and would lead to a division by zero. At a
        // constant 230 the padding is 11.5, giving 218.5 to 241.5; at zero it is 0.5.
        const double pad = std::max(std::abs(hi) * 0.05, 0.5);
        lo -= pad;
        hi += pad;
    }
    const int ticks = std::max(2, r.height() / (fontMetrics().height() * 2));
    const double step = NiceStep((hi - lo) / ticks);
    // The limits move outwards to whole steps, so the lowest and highest grid lines carry round
    // values. With a step of 5, 218.5 to 241.5 becomes 215 to 245.
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    // A few pixels inside the frame, so a line at the lowest or highest
    // value is not hidden under it.
    const QRect inner = r.adjusted(0, 4, 0, -4);
    const double yScale = double(inner.height() - 1) / (hi - lo);
    auto yOf = [&](double v) { return inner.bottom() - (v - lo) * yScale; };

    // Value axis.
    const int decimals = std::max(0, -int(std::floor(std::log10(step))));
    // Half a step of tolerance keeps the top line when repeated addition lands slightly above hi.
    for (double v = lo; v <= hi + step / 2; v += step) {
        const int y = int(std::lround(yOf(v)));
        p.setPen(QPen(grid, 1, Qt::DotLine));
        p.drawLine(r.left() + 1, y, r.right() - 1, y);
        p.setPen(text);
        p.drawText(QRect(0, y - 10, r.left() - 6, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', decimals));
    }
    p.save();
    // Moves the origin to the middle of the lane's left side and turns it, so the unit reads
    // upwards and its rectangle is as long as the lane is high.
    p.translate(10, r.center().y());
    p.rotate(-90);
    p.drawText(QRect(-r.height() / 2, -10, r.height(), 20), Qt::AlignCenter, lane.unit);
    p.restore();

    // Series.
    p.save();
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    // At least 1 ms, so an empty range cannot divide by zero.
    const double xScale = double(r.width()) / double(std::max<qint64>(1, t1 - t0));
    const int width = r.width();
    for (int s : lane.series) {
        // A cosmetic one-pixel pen: wider pens go through the stroker,
        // which costs tens of times more on a day of samples.
        QPen pen(SeriesColour(s), 0);
        pen.setCosmetic(true);
        p.setPen(pen);
        TPolyline path(p);
        bool open = false;
        // Up to two samples per pixel are drawn one by one; above that the column form bounds the
        // work. A day of one-second samples on 800 pixels has 108 per column, of which at most
        // four points are drawn.
        if (last - first <= width * 2) {
            // Few samples: a line through each.
            for (int i = first; i < last; ++i) {
                const double v = FBuffer->value(s, i);
                if (!std::isfinite(v)) {
                    open = false;
                    continue;
                }
                const QPointF pt(r.left() + double(FBuffer->time(i) - t0) * xScale, yOf(v));
                if (open)
                    path.lineTo(pt);
                else
                    path.moveTo(pt);
                open = true;
            }
        } else {
            // Many: per pixel column the first, lowest, highest and last
            // sample, joined to the next column.
            int i = first;
            for (int x = 0; x < width && i < last; ++x) {
                const qint64 colEnd = t0 + qint64(double(x + 1) / xScale);
                double vFirst = 0, vLast = 0, vLo = 0, vHi = 0;
                bool seen = false;
                for (; i < last && FBuffer->time(i) < colEnd; ++i) {
                    const double v = FBuffer->value(s, i);
                    if (!std::isfinite(v)) {
                        if (seen) {
                            // Gap inside the column: finish what we have.
                            break;
                        }
                        // A gap before the column's first value: the next value must start a new
                        // line.
                        open = false;
                        continue;
                    }
                    if (!seen) {
                        vFirst = vLo = vHi = v;
                        seen = true;
                    } else {
                        vLo = std::min(vLo, v);
                        vHi = std::max(vHi, v);
                    }
                    vLast = v;
                }
                if (!seen)
                    continue;
                const double px = r.left() + x + 0.5;
                if (open)
                    path.lineTo(px, yOf(vFirst));
                else
                    path.moveTo(px, yOf(vFirst));
                // Lowest and highest share one x, so they form a vertical stroke and short peaks
                // stay visible. Ending at the last value makes the join to the next column start
                // at the right height.
                if (vHi > vLo) {
                    path.lineTo(px, yOf(vLo));
                    path.lineTo(px, yOf(vHi));
                }
                path.lineTo(px, yOf(vLast));
                open = true;
                // A gap that broke the column ends the line there.
                if (i < last && FBuffer->time(i) < colEnd && !std::isfinite(FBuffer->value(s, i)))
                    open = false;
            }
        }
        // Draws the final run, which no later moveTo() would push out.
        path.flush();
    }
    p.restore();

    // Legend: name and newest shown value of each series.
    QFontMetrics fm = fontMetrics();
    int x = r.left() + 8;
    for (int s : lane.series) {
        const TTrendChannel &c = FLayout->channels[size_t(s)];
        QString label = FLegendName ? FLegendName(c) : c.name;
        // Looks backwards past gaps for a finite value. If there is none, the label stays a bare
        // name.
        for (int i = last - 1; i >= first; --i) {
            const double v = FBuffer->value(s, i);
            if (std::isfinite(v)) {
                label += QStringLiteral(": ") + QString::number(v, 'f', c.decimals) +
                         QLatin1Char(' ') + c.unit;
                break;
            }
        }
        // The extra 22 are 18 for the colour mark on the left and 4 of padding on the right.
        const QRect box(x, r.top() + 4, fm.horizontalAdvance(label) + 22, fm.height() + 2);
        QColor bg = palette().color(QPalette::Base);
        bg.setAlpha(200);
        p.fillRect(box, bg);
        p.fillRect(QRect(box.left() + 3, box.center().y() - 2, 12, 4), SeriesColour(s));
        p.setPen(text);
        p.drawText(box.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        x = box.right() + 10;
    }
}

void TTrendChart::paintTimeAxis(QPainter &p, const QRect &plot, qint64 t0, qint64 t1) const
{
    const QFontMetrics fm = fontMetrics();
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00")) + 24;
    const int maxLabels = std::max(1, plot.width() / labelWidth);
    // As many labels as fit without crowding decide the step. One hour with room for ten gives 6
    // minutes, rounded up to 10.
    const qint64 step = NiceTimeStep((t1 - t0) / maxLabels);
    // Ticks on local-time boundaries.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc()) * 1000;
    // Shifted to local time, rounded down to a step, moved on by one and shifted back: a view
    // starting at 10:07 with 10-minute steps gets its first tick at 10:10. Without the shift, day
    // ticks would fall on UTC midnight.
    qint64 t = ((t0 + offset) / step + 1) * step - offset;
    const bool showDate = t1 - t0 > 24LL * 3600 * 1000;
    const QString fmt = step < 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    p.setPen(palette().color(QPalette::Text));
    const double xScale = double(plot.width()) / double(std::max<qint64>(1, t1 - t0));
    for (; t <= t1; t += step) {
        const int x = plot.left() + int(std::lround(double(t - t0) * xScale));
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(t);
        const QString label =
            showDate ? dt.toString(QStringLiteral("MM-dd ")) + dt.toString(fmt) : dt.toString(fmt);
        p.drawText(QRect(x - labelWidth / 2, plot.bottom() + 4, labelWidth, fm.height() + 2),
                   Qt::AlignCenter, label);
    }
}

QByteArray TTrendChart::shownCsv() const
{
    QByteArray out = "time";
    if (!FBuffer || !FLayout)
        return out + '\n';
    const int n = std::min<int>(int(FLayout->channels.size()), FBuffer->seriesCount());
    for (int s = 0; s < n; ++s) {
        const TTrendChannel &c = FLayout->channels[size_t(s)];
        out += ',' + (c.name + QStringLiteral(" (") + c.unit + QLatin1Char(')')).toUtf8();
    }
    out += '\n';
    const qint64 t1 = viewEnd();
    // Unlike the painting code this adds no neighbour on either side, so the rows are those within
    // the view.
    const int first = FBuffer->lowerBound(t1 - FSpanMs);
    const int last = FBuffer->upperBound(t1);
    for (int i = first; i < last; ++i) {
        out += TCsvRecorder::IsoTime(QDateTime::fromMSecsSinceEpoch(FBuffer->time(i))).toLatin1();
        for (int s = 0; s < n; ++s) {
            out += ',';
            const double v = FBuffer->value(s, i);
            // A missing value leaves its cell empty but keeps the comma, so later columns stay in
            // place.
            if (std::isfinite(v))
                out += QByteArray::number(v, 'f', FLayout->channels[size_t(s)].decimals);
        }
        out += '\n';
    }
    return out;
}

bool TTrendChart::exportCsv(const QString &path, QString *error) const
{
    QFile f(path);
    const QByteArray data = shownCsv();
    // The checks run in this order and stop at the first failure. flush() is among them because
    // write() may only have filled the buffer, and a full disk would show up no earlier than this.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() ||
        !f.flush()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool TTrendChart::exportPng(const QString &path, QString *error) const
{
    const QImage img = renderImage();
    if (!img.save(path, "PNG")) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

void TTrendChart::wheelEvent(QWheelEvent *e)
{
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) {
        e->ignore();
        return;
    }
    // One notch is 120 units. Each notch up shortens the span to 0.8 of itself, so two give 0.64,
    // and each notch down lengthens it to 1.25.
    zoom(std::pow(0.8, steps), timeAtX(int(e->position().x())));
    e->accept();
}

void TTrendChart::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    FDragging = true;
    FDragX = int(e->position().x());
    // The end at the moment of the press is kept, and every move is measured from it, so rounding
    // does not add up during a long drag.
    FDragEnd = viewEnd();
    setCursor(Qt::ClosedHandCursor);
}

void TTrendChart::mouseMoveEvent(QMouseEvent *e)
{
    if (!FDragging)
        return;
    const QRect r = plotRect();
    if (r.width() <= 0)
        return;
    // Pulling to the right shows earlier times: with a one-hour span on 800 pixels, 80 pixels to
    // the right move the end back by 6 minutes.
    const qint64 delta =
        qint64(double(FDragX - int(e->position().x())) * double(FSpanMs) / double(r.width()));
    // A plain click or a purely vertical move must not stop a live chart. Once paused, zero still
    // counts, as it brings the view back to where the drag began.
    if (delta == 0 && FFollow)
        return;
    if (FFollow) {
        FFollow = false;
        Q_EMIT pausedChanged(true);
    }
    FEndMs = FDragEnd + delta;
    update();
    Q_EMIT viewChanged();
}

void TTrendChart::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        FDragging = false;
        unsetCursor();
    }
}

void TTrendChart::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Plus:
    // Plus shares its key with the equals sign on many layouts, so zooming in works without Shift.
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Left:
        pan(-FSpanMs / 4);
        break;
    case Qt::Key_Right:
        pan(FSpanMs / 4);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    case Qt::Key_Space:
        setPaused(!isPaused());
        break;
    default:
        QWidget::keyPressEvent(e);
        // Keys not handled here skip the accept() below, so QWidget's handling of them stands.
        return;
    }
    e->accept();
}
