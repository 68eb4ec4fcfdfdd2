#pragma once

#include "uTrendSample.h"

#include <QImage>
#include <QWidget>

#include <functional>

#include <vector>

class TTrendBuffer;

// Time chart of the trend buffer's series, painted directly: one lane per
// unit (V, mA, ℃), each with its own value axis fitted to what is shown, and
// a shared time axis. At more samples than pixels each pixel column draws the
// span of its samples, so a day of samples costs one pass over the shown
// range, not one line per sample.
//
// View: a span of time ending at the newest sample while following (live),
// or at a fixed time while paused. Wheel zooms around the pointer, dragging
// pans (and pauses), +/- zoom, Left/Right pan, Home shows everything.
class TTrendChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 cMinSpanMs = 2000;
    static constexpr qint64 cDefaultSpanMs = 10 * 60 * 1000;

    explicit TTrendChart(QWidget *parent = nullptr);

    // The buffer and layout outlive the chart (or are reset to null first).
    void setSource(const TTrendBuffer *buffer, const TTrendLayout *layout);
    // A sample was appended: repaint when it is in view.
    void sampleAppended();
    // The layout changed (series added or gone).
    void layoutChanged();

    // Shown in place of the lanes when there are no analog inputs.
    // The legend's name of a series (the channel's own name unless set);
    // exports keep the channel's name.
    void setLegendName(std::function<QString(const TTrendChannel &)> name)
    {
        FLegendName = std::move(name);
        update();
    }
    void setEmptyText(const QString &text)
    {
        FEmptyText = text;
        update();
    }

    bool isPaused() const { return !FFollow; }
    void setPaused(bool paused);
    // Shown range, ms since the epoch.
    qint64 viewStart() const;
    qint64 viewEnd() const;
    qint64 viewSpan() const { return FSpanMs; }
    // Shows [startMs, endMs] (paused unless it ends at the newest sample).
    void setView(qint64 startMs, qint64 endMs);
    // factor < 1 zooms in; the time at anchorMs stays where it is.
    void zoom(double factor, qint64 anchorMs);
    void zoomIn() { zoom(0.5, viewStart() + FSpanMs / 2); }
    void zoomOut() { zoom(2.0, viewStart() + FSpanMs / 2); }
    // Moves the view by deltaMs (later when positive); pauses.
    void pan(qint64 deltaMs);
    // Shows every sample held and follows again; the span grows with the
    // samples that come until the view is zoomed or moved.
    void showAll();

    // The shown range as CSV: time and one column per series.
    QByteArray shownCsv() const;
    bool exportCsv(const QString &path, QString *error = nullptr) const;
    // The chart as it is shown, at the widget's size (or the given one).
    QImage renderImage(QSize size = QSize()) const;
    bool exportPng(const QString &path, QString *error = nullptr) const;

    // Series colours, by series index.
    static QColor SeriesColour(int series);
    // Time of a widget x (and back), by the current view.
    qint64 timeAtX(int x) const;
    // Plot area of the time axis at the current size.
    QRect plotRect() const { return plotRect(rect()); }

    QSize sizeHint() const override { return {900, 480}; }
    QSize minimumSizeHint() const override { return {320, 200}; }

Q_SIGNALS:
    void pausedChanged(bool paused);
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    struct TLane
    {
        QString unit;
        std::vector<int> series;
    };

    QRect plotRect(const QRect &area) const;
    void paintChart(QPainter &p, const QRect &area) const;
    void paintLane(QPainter &p, const TLane &lane, const QRect &r, qint64 t0, qint64 t1) const;
    void paintTimeAxis(QPainter &p, const QRect &plot, qint64 t0, qint64 t1) const;
    std::vector<TLane> lanes() const;
    qint64 newestTime() const;
    void clampSpan();
    void fitToData();

    const TTrendBuffer *FBuffer = nullptr;
    const TTrendLayout *FLayout = nullptr;
    QString FEmptyText;
    std::function<QString(const TTrendChannel &)> FLegendName;
    bool FFollow = true;
    bool FFit = false; // span follows the samples held
    qint64 FSpanMs = cDefaultSpanMs;
    qint64 FEndMs = 0; // right edge while paused
    bool FDragging = false;
    int FDragX = 0;
    qint64 FDragEnd = 0;
};
