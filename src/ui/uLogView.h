#pragma once

#include "uLogSink.h"
#include "uLogStore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QAction;
class QIODevice;

// The main window's log: a read-only, plain-text view of coloured lines that
// keeps millions of them cheaply. Lines are kept in a TLogStore and only the
// visible ones are painted; appends are batched into one layout and repaint
// per refresh tick, so the cost of an append does not depend on how long the
// log already is.
//
// Following: the view keeps to the last line on scrollToEnd() while the user
// has left it at the bottom. Once the user scrolls up it stays where it is
// until the user scrolls back to the bottom (or presses Ctrl+End).
class TLogView : public QAbstractScrollArea, public TLogSink
{
    Q_OBJECT

public:
    // A place in the text: line index and UTF-16 column in that line.
    struct TPos
    {
        qint64 line = 0;
        int column = 0;
    };

    explicit TLogView(QWidget *parent = nullptr);
    ~TLogView() override;

    // Sink side, used by the log writer.
    void beginUpdate() override;
    void endUpdate() override;
    void appendLine(const TLogLine &line) override;
    bool removeLastLines(qint64 count) override;
    qint64 lineCount() const override;
    void clear() override;
    void scrollToEnd() override;
    QStringList lineTexts() const override;
    bool writeLines(QIODevice &device) const override { return writePlainText(device); }

    // Rewords each message as it comes (the window's language); none by default.
    void setWording(std::function<QString(const QString &)> wording)
    {
        FWording = std::move(wording);
    }

    QString lineText(qint64 index) const;
    TLogLine line(qint64 index) const;
    const TLogStore &store() const { return FStore; }
    // All lines joined by '\n'.
    QString toPlainText() const;
    // All lines as UTF-8, each followed by lineEnd; false on a write error.
    bool writePlainText(QIODevice &device, const QByteArray &lineEnd = "\n") const;

    bool hasSelection() const;
    // Selected text, lines joined by '\n'.
    QString selectedText() const;
    // Columns are clamped to their line.
    void setSelection(qint64 anchorLine, int anchorColumn, qint64 line, int column);
    TPos selectionStart() const;
    TPos selectionEnd() const;

    bool isFollowingEnd() const { return FFollow; }
    // First line shown at the top of the viewport (layout brought up to date).
    qint64 firstVisibleLine();
    // Viewport rectangle of a line, in the current scroll position.
    QRect lineRect(qint64 index);
    // Text position under a viewport point.
    TPos positionAt(const QPoint &viewportPoint);
    // The line under a viewport point as it is shown, when part of it is out
    // of sight (cut at the right edge or scrolled off at the left); else empty.
    QString cutLineAt(const QPoint &viewportPoint);

    QAction *copyAction() const { return FCopyAction; }
    QAction *selectAllAction() const { return FSelectAllAction; }

public Q_SLOTS:
    void copy();
    void selectAll();
    void clearSelection();
    // Jump to the last line and follow it again.
    void scrollToBottom();

Q_SIGNALS:
    void selectionChanged();

protected:
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    struct TStyleMetrics
    {
        QFont font;
        int height = 0;
        int ascent = 0;
    };

    void scheduleRefresh();
    void refresh();
    void ensureLayout();
    void layoutIfDirty();
    void ensureMetrics();
    void invalidateMetrics();
    qint64 chunkHeight(int chunk) const;
    qint64 totalHeight();
    qint64 lineTop(qint64 index);
    qint64 lineAtY(qint64 y);
    int lineHeight(qint64 index) const;
    int columnAtX(qint64 index, qreal x) const;
    qreal columnX(const QString &stored, const QFont &font, int column) const;
    void setCursorPos(const TPos &pos);
    void dragTo(const QPoint &viewportPoint);
    void updateActions();
    void publishSelection();

    void appendWorded(const TLogLine &line);

    TLogStore FStore;
    std::function<QString(const QString &)> FWording;
    std::vector<TStyleMetrics> FMetrics;
    bool FMetricsValid = false;
    // Top pixel of each chunk; valid for the first FTopsValid chunks.
    std::vector<qint64> FChunkTop;
    int FTopsValid = 0;

    int FUpdateDepth = 0;
    bool FDirty = false;
    QTimer FRefreshTimer;

    bool FFollow = true;
    bool FEndRequested = false;
    bool FInternalScroll = false;

    // Widest line by a cheap estimate, measured exactly on layout.
    qint64 FWidestLine = -1;
    qint64 FWidestWeight = -1;
    qint64 FWidestMeasured = -2;
    int FContentWidth = 0;

    TPos FAnchor;
    TPos FCursor;
    bool FSelecting = false;
    QPoint FLastDragPoint;
    QBasicTimer FAutoScroll;

    QAction *FCopyAction = nullptr;
    QAction *FSelectAllAction = nullptr;
};
