/*
 * Shows a log store as a scrollable, selectable text view whose layout rests on one line height
 * per style. Appended lines go into the store, mark the layout dirty and start a short timer; its
 * refresh, or a paint or geometry query that comes sooner, brings font metrics, chunk tops,
 * content width and scroll ranges up to date. Vertical scroll values are pixels, mapped to lines
 * through the chunk tops. Mouse input turns points into positions that move the selection's cursor
 * end against its anchor. Positions count columns of the stored text, while drawing and measuring
 * use the text with control characters escaped.
 */
#include "uLogView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QIODevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMargin = 3;
// Appends are laid out and painted at most once per frame.
constexpr int kRefreshMs = 16;
constexpr int kAutoScrollMs = 40;

// Control characters (a CR or LF inside device text) are shown as escapes
// (\r, \n, \x1B as two or four characters) that every font draws; columns stay those of the
// stored text and are mapped to the shown one where they are drawn.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Codes without a case of their own give four characters, two of them hex digits, so 0x7F is shown
// as \x7F. displayColumn and the width estimate in appendWorded rely on these lengths.
QString escapeOf(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
        return QStringLiteral("\\r");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        return QStringLiteral("\\x") +
               QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    }
}

QString displayText(const QString &s)
{
    if (std::none_of(s.cbegin(), s.cend(), isControl))
        return s;
    QString out;
    out.reserve(s.size() + 8);
    for (const QChar c : s)
        out += isControl(c) ? escapeOf(c) : QString(c);
    return out;
}

// Where a column of the stored text begins in the shown text.
int displayColumn(const QString &stored, int column)
{
    // Each control character before the column adds the length of its escape less one. In "a", CR,
    // "b", column 2 gives 2 + 1 = 3, the place of b in the shown text.
    column = std::clamp(column, 0, int(stored.size()));
    int shown = column;
    for (int i = 0; i < column; ++i)
        if (isControl(stored.at(i)))
            shown += int(escapeOf(stored.at(i)).size()) - 1;
    return shown;
}

QColor colourFor(TLogColour c, const QPalette &pal)
{
    switch (c) {
    case TLogColour::Blue:
        return QColor(0, 0, 255);
    case TLogColour::Green:
        return QColor(0, 128, 0);
    case TLogColour::Red:
        return QColor(255, 0, 0);
    case TLogColour::WindowText:
        break;
    }
    return pal.color(QPalette::Text);
}

// Pixel positions are 64-bit, while scroll bars and QRect take int; a value out of range is pinned
// to the limit instead of wrapping.
int clampToInt(qint64 v)
{
    return int(
        std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TLogView::TLogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Qt then does not clear the viewport before a paint, so paintEvent must fill the whole
    // exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    FRefreshTimer.setSingleShot(true);
    FRefreshTimer.setInterval(kRefreshMs);
    connect(&FRefreshTimer, &QTimer::timeout, this, &TLogView::refresh);

    // Scrolling outside ensureLayout turns following on at the very bottom and off elsewhere.
    // Changes made by ensureLayout are left out, since a shrinking range can move the value
    // without the user having scrolled.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!FInternalScroll)
            FFollow = value >= verticalScrollBar()->maximum();
    });

    FCopyAction = new QAction(tr("&Copy"), this);
    FCopyAction->setShortcut(QKeySequence::Copy);
    connect(FCopyAction, &QAction::triggered, this, &TLogView::copy);
    FSelectAllAction = new QAction(tr("Select &All"), this);
    FSelectAllAction->setShortcut(QKeySequence::SelectAll);
    connect(FSelectAllAction, &QAction::triggered, this, &TLogView::selectAll);
    updateActions();
}

TLogView::~TLogView() = default;

// --- sink side ---------------------------------------------------------------

void TLogView::beginUpdate()
{
    ++FUpdateDepth;
}

// Only the outermost end starts the refresh, and only if something changed. An end without a begin
// leaves the depth at 0 rather than driving it negative, which would hold back later refreshes.
void TLogView::endUpdate()
{
    if (FUpdateDepth > 0)
        --FUpdateDepth;
    if (FUpdateDepth == 0 && FDirty)
        scheduleRefresh();
}

void TLogView::appendLine(const TLogLine &line)
{
    if (!FWording) {
        appendWorded(line);
        return;
    }
    TLogLine worded = line;
    worded.text = FWording(line.text);
    appendWorded(worded);
}

void TLogView::appendWorded(const TLogLine &line)
{
    const qint64 index = FStore.lineCount();
    FStore.append(line);

    // Wide characters count double; exact widths are measured for the
    // winner only.
    qint64 weight = 0;
    // An estimate that avoids measuring each line: "ab" and a line feed at size 10 weigh (1 + 1 +
    // 2) * 10 * 10 = 400, or 440 in bold. On a tie the earlier line stays.
    for (QChar c : line.text)
        weight += c.unicode() >= 0x1100 ? 2 : isControl(c) ? int(escapeOf(c).size()) : 1;
    weight = weight * std::max<int>(1, line.pointSize) * (line.bold ? 11 : 10);
    if (weight > FWidestWeight) {
        FWidestWeight = weight;
        FWidestLine = index;
    }

    FDirty = true;
    if (FUpdateDepth == 0)
        scheduleRefresh();
}

bool TLogView::removeLastLines(qint64 count)
{
    if (!FStore.removeLast(count))
        return false;
    const qint64 n = FStore.lineCount();
    if (FWidestLine >= n) {
        FWidestLine = -1;
        FWidestWeight = -1;
        FWidestMeasured = -2;
    }
    const bool hadSelection = hasSelection();
    // A selection with either end on a removed line is dropped whole, because that end would point
    // past the store.
    if (FAnchor.line >= n || FCursor.line >= n) {
        FAnchor = FCursor = TPos();
        if (hadSelection)
            publishSelection();
    }
    FDirty = true;
    if (FUpdateDepth == 0)
        scheduleRefresh();
    return true;
}

qint64 TLogView::lineCount() const
{
    return FStore.lineCount();
}

void TLogView::clear()
{
    // Asked before the store is emptied, because hasSelection is false for an empty store and
    // listeners would miss the change.
    const bool hadSelection = hasSelection();
    FStore.clear();
    FChunkTop.clear();
    FTopsValid = 0;
    FWidestLine = -1;
    FWidestWeight = -1;
    FWidestMeasured = -2;
    FContentWidth = 0;
    FAnchor = FCursor = TPos();
    FFollow = true;
    FDirty = true;
    if (hadSelection)
        publishSelection();
    if (FUpdateDepth == 0)
        scheduleRefresh();
}

void TLogView::scrollToEnd()
{
    // Only a request: ensureLayout carries it out once the view is following and no drag is under
    // way, so a reader who scrolled up is not pulled down.
    FEndRequested = true;
    FDirty = true;
    if (FUpdateDepth == 0)
        scheduleRefresh();
}

QStringList TLogView::lineTexts() const
{
    QStringList out;
    out.reserve(FStore.lineCount());
    FStore.forEachLine(0, FStore.lineCount(), [&out](qint64, const QString &text) {
        out.append(text);
        return true;
    });
    return out;
}

QString TLogView::lineText(qint64 index) const
{
    return FStore.lineText(index);
}

TLogLine TLogView::line(qint64 index) const
{
    return FStore.line(index);
}

QString TLogView::toPlainText() const
{
    QString out;
    FStore.forEachLine(0, FStore.lineCount(), [&out](qint64 i, const QString &text) {
        if (i)
            out += QLatin1Char('\n');
        out += text;
        return true;
    });
    return out;
}

// Buffers about 1 MiB per device write. Unlike toPlainText it puts lineEnd after the last line
// too. A short or failed write returns false and ends the walk through the lines.
bool TLogView::writePlainText(QIODevice &device, const QByteArray &lineEnd) const
{
    QByteArray buf;
    bool ok = true;
    FStore.forEachLine(0, FStore.lineCount(), [&](qint64, const QString &text) {
        buf += text.toUtf8();
        buf += lineEnd;
        if (buf.size() >= (1 << 20)) {
            ok = device.write(buf) == buf.size();
            buf.clear();
        }
        return ok;
    });
    if (ok && !buf.isEmpty())
        ok = device.write(buf) == buf.size();
    return ok;
}

// --- layout ------------------------------------------------------------------

void TLogView::scheduleRefresh()
{
    // A running timer is left alone; restarting it on each append would let a steady stream put
    // the refresh off for as long as it lasts.
    if (!FRefreshTimer.isActive())
        FRefreshTimer.start();
}

void TLogView::refresh()
{
    ensureLayout();
    viewport()->update();
}

void TLogView::invalidateMetrics()
{
    FMetricsValid = false;
    FDirty = true;
    scheduleRefresh();
}

void TLogView::ensureMetrics()
{
    if (!FMetricsValid) {
        FMetrics.clear();
        FTopsValid = 0;
        // -2 is neither a line index nor the -1 for no widest line, so ensureLayout measures again
        // even though the widest line is the same.
        FWidestMeasured = -2;
        FMetricsValid = true;
    }
    // Styles are only ever added and keep their index, even when the store is cleared, so
    // FMetrics[s] belongs to style s and just the new ones need measuring.
    for (int s = int(FMetrics.size()); s < FStore.styleCount(); ++s) {
        const TLogStore::TStyle &st = FStore.style(s);
        TStyleMetrics m;
        m.font = font();
        m.font.setPointSize(std::max<int>(1, st.pointSize));
        m.font.setBold(st.bold);
        const QFontMetrics fm(m.font);
        m.height = std::max(1, fm.lineSpacing());
        m.ascent = fm.ascent();
        FMetrics.push_back(m);
    }
}

// Multiplies the per-style counts by the heights instead of visiting up to 4096 lines: 4000 lines
// of 16 pixels and 96 of 20 give 65920.
qint64 TLogView::chunkHeight(int chunk) const
{
    qint64 h = 0;
    for (const auto &sc : FStore.chunkStyleCounts(chunk))
        h += qint64(sc.second) * FMetrics[sc.first].height;
    return h;
}

// Needed before any geometry is read: lines may have been appended since the last refresh, and
// until ensureLayout has run their styles may lack metrics and their chunks a top.
void TLogView::layoutIfDirty()
{
    if (FDirty || !FMetricsValid)
        ensureLayout();
}

// Works in order of dependency: metrics, then chunk tops, then the widest line, then the scroll
// ranges. Unless the font changed, the cost grows with the new chunks, not with the lines stored.
void TLogView::ensureLayout()
{
    ensureMetrics();
    const int chunks = FStore.chunkCount();
    // FTopsValid counts the entries at the front of FChunkTop that are right. The last chunk's own
    // height is not stored, as it still changes.
    if (int(FChunkTop.size()) < chunks)
        FChunkTop.resize(size_t(chunks));
    if (FTopsValid == 0 && chunks > 0) {
        FChunkTop[0] = 0;
        FTopsValid = 1;
    }
    // Chunks before the last are full and final, so their tops stay valid.
    while (FTopsValid < chunks) {
        FChunkTop[size_t(FTopsValid)] =
            FChunkTop[size_t(FTopsValid - 1)] + chunkHeight(FTopsValid - 1);
        ++FTopsValid;
    }

    if (FWidestMeasured != FWidestLine) {
        FContentWidth = 0;
        if (FWidestLine >= 0) {
            const QFontMetricsF fm(FMetrics[FStore.styleIndex(FWidestLine)].font);
            FContentWidth =
                int(std::ceil(fm.horizontalAdvance(displayText(FStore.lineText(FWidestLine)))));
        }
        FWidestMeasured = FWidestLine;
    }

    const int vh = viewport()->height();
    const int vw = viewport()->width();
    const qint64 total = totalHeight();
    FInternalScroll = true;
    QScrollBar *vb = verticalScrollBar();
    // The range is in pixels: 1000 lines of 16 in a viewport of 600 scroll from 0 to 15400.
    vb->setRange(0, clampToInt(std::max<qint64>(0, total - vh)));
    vb->setPageStep(std::max(1, vh));
    vb->setSingleStep(FMetrics.empty() ? 16 : FMetrics.back().height);
    // A request that cannot be met yet stays set. The end of a drag, or scrolling back to the
    // bottom, lets a later layout carry it out.
    if (FEndRequested && FFollow && !FSelecting) {
        vb->setValue(vb->maximum());
        FEndRequested = false;
    }
    QScrollBar *hb = horizontalScrollBar();
    // Text 900 wide in a viewport of 800 scrolls by 900 + 6 - 800 = 106, a margin on both sides
    // included.
    hb->setRange(0, std::max(0, FContentWidth + 2 * kMargin - vw));
    hb->setPageStep(std::max(1, vw));
    hb->setSingleStep(20);
    FInternalScroll = false;
    FDirty = false;
}

qint64 TLogView::totalHeight()
{
    const int chunks = FStore.chunkCount();
    if (chunks == 0)
        return 0;
    return FChunkTop[size_t(chunks - 1)] + chunkHeight(chunks - 1);
}

int TLogView::lineHeight(qint64 index) const
{
    return FMetrics[FStore.styleIndex(index)].height;
}

qint64 TLogView::lineTop(qint64 index)
{
    const int c = int(index >> TLogStore::ChunkShift);
    const int j = int(index & (TLogStore::ChunkLines - 1));
    const quint8 *styles = FStore.chunkStyles(c);
    qint64 y = FChunkTop[size_t(c)];
    for (int k = 0; k < j; ++k)
        y += FMetrics[styles[k]].height;
    return y;
}

qint64 TLogView::lineAtY(qint64 y)
{
    const int chunks = FStore.chunkCount();
    if (chunks == 0)
        return 0;
    const auto it = std::upper_bound(FChunkTop.begin(), FChunkTop.begin() + chunks, y);
    const int c = std::max(0, int(it - FChunkTop.begin()) - 1);
    const quint8 *styles = FStore.chunkStyles(c);
    const int n = FStore.chunkLineCount(c);
    qint64 top = FChunkTop[size_t(c)];
    for (int k = 0; k < n; ++k) {
        top += FMetrics[styles[k]].height;
        if (y < top)
            return (qint64(c) << TLogStore::ChunkShift) + k;
    }
    return (qint64(c) << TLogStore::ChunkShift) + n - 1;
}

qreal TLogView::columnX(const QString &stored, const QFont &font, int column) const
{
    if (column <= 0)
        return 0;
    return QFontMetricsF(font).horizontalAdvance(
        displayText(stored).left(displayColumn(stored, column)));
}

// The result is a stored column from 0 to the text length, whichever boundary is nearer to x. x is
// measured from the start of the text, not from the viewport edge.
int TLogView::columnAtX(qint64 index, qreal x) const
{
    const QString text = FStore.lineText(index);
    const QFont &font = FMetrics[FStore.styleIndex(index)].font;
    if (x <= 0 || text.isEmpty())
        return 0;
    const QString shown = displayText(text);
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(shown) <= x)
        return int(text.size());
    // Columns of the stored text; an escape is one column.
    auto xOf = [&](int column) { return fm.horizontalAdvance(shown.left(displayColumn(text, column))); };
    // xOf(lo) <= x < xOf(hi) holds throughout: column 0 starts left of x, and a line no wider than
    // x has already returned.
    int lo = 0, hi = int(text.size());
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (xOf(mid) <= x)
            lo = mid;
        else
            hi = mid;
    }
    const qreal a = xOf(lo);
    const qreal b = xOf(hi);
    int col = (x - a < b - x) ? lo : hi;
    // A column between the halves of a surrogate pair is moved behind the pair, so a click cannot
    // split the character.
    if (col > 0 && col < text.size() && text.at(col).isLowSurrogate())
        ++col;
    return col;
}

QString TLogView::cutLineAt(const QPoint &viewportPoint)
{
    layoutIfDirty();
    const qint64 n = FStore.lineCount();
    const qint64 y = qint64(viewportPoint.y()) + verticalScrollBar()->value();
    if (n == 0 || y < 0 || y >= totalHeight())
        return QString();
    const qint64 i = lineAtY(y);
    const QString shown = displayText(FStore.lineText(i));
    const QFontMetricsF fm(FMetrics[FStore.styleIndex(i)].font);
    // Scrolled right by 4, left is 3 - 4 = -1 and the line counts as cut; up to 3 only the margin
    // is hidden.
    const qreal left = kMargin - horizontalScrollBar()->value();
    const qreal right = left + fm.horizontalAdvance(shown);
    if (left >= 0 && right <= viewport()->width())
        return QString();
    return shown;
}

qint64 TLogView::firstVisibleLine()
{
    layoutIfDirty();
    return lineAtY(verticalScrollBar()->value());
}

QRect TLogView::lineRect(qint64 index)
{
    layoutIfDirty();
    if (index < 0 || index >= FStore.lineCount())
        return QRect();
    const qint64 top = lineTop(index) - verticalScrollBar()->value();
    return QRect(0, clampToInt(top), viewport()->width(), lineHeight(index));
}

TLogView::TPos TLogView::positionAt(const QPoint &p)
{
    layoutIfDirty();
    const qint64 n = FStore.lineCount();
    if (n == 0)
        return TPos();
    const qint64 y = qint64(p.y()) + verticalScrollBar()->value();
    if (y < 0)
        return TPos();
    // Below the last line means its end, so dragging past the bottom selects to the end of the
    // log.
    if (y >= totalHeight())
        return TPos{n - 1, int(FStore.lineText(n - 1).size())};
    const qint64 i = lineAtY(y);
    const qreal x = p.x() - (kMargin - horizontalScrollBar()->value());
    return TPos{i, columnAtX(i, x)};
}

// --- painting ----------------------------------------------------------------

void TLogView::paintEvent(QPaintEvent *e)
{
    // Comes first because it can change the scroll values read below.
    layoutIfDirty();
    QPainter p(viewport());
    const QPalette &pal = palette();
    p.fillRect(e->rect(), pal.color(QPalette::Base));
    const qint64 n = FStore.lineCount();
    if (n == 0)
        return;

    const int vh = viewport()->height();
    const qint64 y0 = verticalScrollBar()->value();
    const qreal x0 = kMargin - horizontalScrollBar()->value();
    const bool sel = hasSelection();
    const TPos s0 = selectionStart(), s1 = selectionEnd();
    const QRect clip = e->rect();

    qint64 i = lineAtY(y0);
    qint64 top = lineTop(i) - y0;
    for (; i < n && top < vh; ++i) {
        const TStyleMetrics &m = FMetrics[FStore.styleIndex(i)];
        // Lines outside the exposed rectangle are still stepped over to keep top right, but their
        // text is not fetched or drawn.
        if (top + m.height > clip.top() && top <= clip.bottom()) {
            const QString stored = FStore.lineText(i);
            const QString text = displayText(stored);
            const TLogStore::TStyle &st = FStore.style(FStore.styleIndex(i));
            const QPointF base(x0, qreal(top + m.ascent));
            p.setFont(m.font);
            p.setPen(colourFor(st.colour, pal));
            p.drawText(base, text);
            if (sel && i >= s0.line && i <= s1.line) {
                const int c0 = i == s0.line ? std::min<int>(s0.column, int(stored.size())) : 0;
                const int c1 = i == s1.line ? std::min<int>(s1.column, int(stored.size()))
                                            : int(stored.size());
                qreal xa = x0 + columnX(stored, m.font, c0);
                qreal xb = x0 + columnX(stored, m.font, c1);
                // A selection that runs on to the next line covers the line end.
                if (i < s1.line)
                    xb += QFontMetricsF(m.font).horizontalAdvance(QLatin1Char(' '));
                if (xb > xa) {
                    const QRectF hl(xa, qreal(top), xb - xa, qreal(m.height));
                    // The whole line is drawn again from the same base, clipped to the selection.
                    // Drawing just the selected part could shift glyphs through kerning or
                    // ligatures.
                    p.save();
                    p.setClipRect(hl, Qt::IntersectClip);
                    p.fillRect(hl, pal.color(QPalette::Highlight));
                    p.setPen(pal.color(QPalette::HighlightedText));
                    p.drawText(base, text);
                    p.restore();
                }
            }
        }
        top += m.height;
    }
}

void TLogView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Set before the layout so that a view that follows the end is still at the end in its new
    // size.
    if (FFollow)
        FEndRequested = true;
    ensureLayout();
}

void TLogView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        invalidateMetrics();
    else if (e->type() == QEvent::PaletteChange)
        viewport()->update();
}

void TLogView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// --- selection ---------------------------------------------------------------

bool TLogView::hasSelection() const
{
    return FStore.lineCount() > 0 &&
           (FAnchor.line != FCursor.line || FAnchor.column != FCursor.column);
}

// The anchor stays where the selection began and may lie after the cursor; this and selectionEnd
// put the two in document order, line first and then column.
TLogView::TPos TLogView::selectionStart() const
{
    const bool anchorFirst = FAnchor.line < FCursor.line ||
                             (FAnchor.line == FCursor.line && FAnchor.column <= FCursor.column);
    return anchorFirst ? FAnchor : FCursor;
}

TLogView::TPos TLogView::selectionEnd() const
{
    const bool anchorFirst = FAnchor.line < FCursor.line ||
                             (FAnchor.line == FCursor.line && FAnchor.column <= FCursor.column);
    return anchorFirst ? FCursor : FAnchor;
}

QString TLogView::selectedText() const
{
    if (!hasSelection())
        return QString();
    // From column 1 of "abc" to column 2 of "def" on the next line gives "bc", a line feed and
    // "de".
    const TPos a = selectionStart(), b = selectionEnd();
    QString out;
    FStore.forEachLine(a.line, b.line + 1, [&](qint64 i, const QString &text) {
        const int len = int(text.size());
        const int from = i == a.line ? std::clamp(a.column, 0, len) : 0;
        const int to = i == b.line ? std::clamp(b.column, 0, len) : len;
        if (i != a.line)
            out += QLatin1Char('\n');
        if (to > from)
            out += QStringView(text).mid(from, to - from);
        return true;
    });
    return out;
}

void TLogView::setSelection(qint64 anchorLine, int anchorColumn, qint64 line, int column)
{
    const qint64 n = FStore.lineCount();
    if (n == 0) {
        clearSelection();
        return;
    }
    auto clampPos = [&](qint64 l, int c) {
        l = std::clamp<qint64>(l, 0, n - 1);
        return TPos{l, std::clamp(c, 0, int(FStore.lineText(l).size()))};
    };
    FAnchor = clampPos(anchorLine, anchorColumn);
    FCursor = clampPos(line, column);
    publishSelection();
}

void TLogView::clearSelection()
{
    if (!hasSelection()) {
        FAnchor = FCursor;
        return;
    }
    FAnchor = FCursor;
    publishSelection();
}

void TLogView::selectAll()
{
    const qint64 n = FStore.lineCount();
    if (n == 0)
        return;
    FAnchor = TPos{0, 0};
    FCursor = TPos{n - 1, int(FStore.lineText(n - 1).size())};
    publishSelection();
}

void TLogView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TLogView::setCursorPos(const TPos &pos)
{
    // Mouse moves within one column end here, so selectionChanged is not emitted for each of them.
    if (pos.line == FCursor.line && pos.column == FCursor.column)
        return;
    FCursor = pos;
    publishSelection();
}

void TLogView::publishSelection()
{
    updateActions();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TLogView::updateActions()
{
    FCopyAction->setEnabled(hasSelection());
    FSelectAllAction->setEnabled(FStore.lineCount() > 0);
}

// Unlike scrollToEnd this turns following back on and lays out at once, not on the timer.
void TLogView::scrollToBottom()
{
    FFollow = true;
    FEndRequested = true;
    ensureLayout();
    viewport()->update();
}

// --- input -------------------------------------------------------------------

void TLogView::dragTo(const QPoint &viewportPoint)
{
    FLastDragPoint = viewportPoint;
    setCursorPos(positionAt(viewportPoint));
}

void TLogView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pt = e->position().toPoint();
    const TPos p = positionAt(pt);
    if (e->modifiers() & Qt::ShiftModifier) {
        setCursorPos(p);
    } else {
        const bool had = hasSelection();
        FAnchor = FCursor = p;
        if (had)
            publishSelection();
    }
    // From here until the release ensureLayout does not jump to the end, so new lines cannot
    // scroll the text away under the drag.
    FSelecting = true;
    FLastDragPoint = pt;
    e->accept();
}

void TLogView::mouseMoveEvent(QMouseEvent *e)
{
    if (!FSelecting || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint pt = e->position().toPoint();
    dragTo(pt);
    if (pt.y() < 0 || pt.y() >= viewport()->height()) {
        // Restarting a running timer on each move would delay its ticks for as long as the mouse
        // keeps moving.
        if (!FAutoScroll.isActive())
            FAutoScroll.start(kAutoScrollMs, this);
    } else {
        FAutoScroll.stop();
    }
    e->accept();
}

void TLogView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !FSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    dragTo(e->position().toPoint());
    FSelecting = false;
    FAutoScroll.stop();
    QClipboard *cb = QGuiApplication::clipboard();
    if (hasSelection() && cb->supportsSelection())
        cb->setText(selectedText(), QClipboard::Selection);
    // An end request that came in during the drag was held back; a refresh now carries it out if
    // the view still follows.
    if (FEndRequested)
        scheduleRefresh();
    e->accept();
}

void TLogView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // Ending the drag here lets the coming release pass by without dragTo, which would shrink the
    // line selection to the mouse position.
    FSelecting = false;
    FAutoScroll.stop();
    const TPos p = positionAt(e->position().toPoint());
    if (FStore.lineCount() > 0) {
        FAnchor = TPos{p.line, 0};
        FCursor = TPos{p.line, int(FStore.lineText(p.line).size())};
        publishSelection();
    }
    e->accept();
}

void TLogView::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != FAutoScroll.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    const int y = FLastDragPoint.y();
    const int h = viewport()->height();
    // Speed grows with the distance: in a viewport of 400, y = 410 scrolls 11 pixels down per tick
    // and y = -20 scrolls 20 up. At y = 400 it is still 1, so the edge does not stall.
    const int dy = y < 0 ? y : (y >= h ? y - h + 1 : 0);
    if (dy == 0) {
        FAutoScroll.stop();
        return;
    }
    QScrollBar *vb = verticalScrollBar();
    vb->setValue(vb->value() + dy);
    // The mouse has not moved, but the text under it has, so the position must be looked up again.
    dragTo(FLastDragPoint);
}

bool TLogView::viewportEvent(QEvent *e)
{
    // A line cut off at the edge shows whole in a tool tip, wrapped.
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        const QString whole = cutLineAt(he->pos());
        if (whole.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // Escaped into rich text so that device text is never markup.
            QToolTip::showText(he->globalPos(),
                               QStringLiteral("<p style='white-space:pre-wrap'>") +
                                   whole.toHtmlEscaped() + QStringLiteral("</p>"),
                               viewport(), lineRect(positionAt(he->pos()).line));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

bool TLogView::event(QEvent *e)
{
    // Take Copy and Select All before any window-wide shortcut does.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (ke->matches(QKeySequence::Copy) || ke->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt deliver the key as a normal press, which
            // keyPressEvent then handles.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TLogView::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Copy)) {
        copy();
    } else if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->matches(QKeySequence::MoveToEndOfDocument)) {
        scrollToBottom();
    } else if (e->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
    } else {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

void TLogView::contextMenuEvent(QContextMenuEvent *e)
{
    // Appending lines does not update the actions, so Select All may still be disabled from when
    // the log was empty.
    updateActions();
    QMenu menu(this);
    menu.addAction(FCopyAction);
    menu.addAction(FSelectAllAction);
    menu.exec(e->globalPos());
}

#include "moc_uLogView.cpp"
