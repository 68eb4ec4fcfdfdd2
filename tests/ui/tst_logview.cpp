/*
 * Exercises the log store and the log view end to end: text and style round trips, sealed chunks,
 * pixel geometry, selection, the clipboard, tool tips and export. Helpers build short
 * serial-traffic lines, append them in pairs through the sink interface and measure grabbed
 * images, so that drawing is checked by pixels and not by internal state. The storage tests need
 * no window, while those that read pixels or send mouse and key events first show one and wait for
 * exposure. Every test builds its own store or view, but the clipboard and the tool tip are shared
 * by the whole process and are cleared before use.
 */
#include "uLogGrams.h"
#include "uLogStore.h"
#include "uLogView.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <memory>

// Needed for TLogLine to travel through QVariant as a test data column. It has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(TLogLine)

namespace {

// The defaults give a plain 12 point line in the window's text colour, so a test spells out only
// what it cares about. The size is narrowed to 8 bits, so pt must stay within 0 to 255.
TLogLine mk(const QString &text, TLogColour colour = TLogColour::WindowText, int pt = 12,
            bool bold = false)
{
    TLogLine l;
    l.text = text;
    l.colour = colour;
    l.pointSize = quint8(pt);
    l.bold = bold;
    return l;
}

// The counter becomes seconds and milliseconds: head(61234) gives 61 % 60 = 01 and 234, so the
// stamp ends in 09:15:01:234. Stamps repeat after 60000 lines, so they don't identify a line in a
// very long log.
TLogLine head(int i)
{
    return mk(QStringLiteral(">[Tx ->][/dev/pts/3][09:15:%1:%2]")
                  .arg(i / 1000 % 60, 2, 10, QLatin1Char('0'))
                  .arg(i % 1000, 3, 10, QLatin1Char('0')),
              TLogColour::WindowText, 8);
}

// Only the fourth byte varies, as two lower case hex digits modulo 256: message(300) holds 2c. The
// trailing space belongs to the text and has to survive storing and copying.
TLogLine message(int i)
{
    return mk(QStringLiteral("01 03 00 %1 00 0A C5 CD ").arg(i % 256, 2, 16, QLatin1Char('0')),
              TLogColour::Blue, 12);
}

void appendPair(TLogSink &sink, int i)
{
    sink.beginUpdate();
    sink.appendLine(head(i));
    sink.appendLine(message(i));
    sink.endUpdate();
    sink.scrollToEnd();
}

// The caller owns the view, which has no parent. A window that isn't exposed in time only gives a
// warning, so the test goes on and fails at its own checks.
std::unique_ptr<TLogView> shownView(int w = 420, int h = 200)
{
    auto v = std::make_unique<TLogView>();
    v->resize(w, h);
    v->show();
    if (!QTest::qWaitForWindowExposed(v.get()))
        qWarning("window not exposed");
    return v;
}

// Horizontal extent of non-background pixels in a band of the image.
int inkWidth(const QImage &img, const QRect &band)
{
    // The background is sampled 30 pixels from the right edge at half the band's height, so text
    // must not reach that far. The scan below stops 20 pixels short of the edge.
    const QRgb bg = img.pixel(img.width() - 30, band.center().y());
    int left = -1, right = -1;
    for (int y = std::max(0, band.top()); y <= std::min(img.height() - 1, band.bottom()); ++y)
        for (int x = 0; x < img.width() - 20; ++x)
            if (img.pixel(x, y) != bg) {
                if (left < 0 || x < left)
                    left = x;
                right = std::max(right, x);
            }
    // Both ends are inclusive: ink from x = 4 to x = 11 is 8 wide. A band without ink gives 0,
    // which callers can tell from any drawn text.
    return left < 0 ? 0 : right - left + 1;
}

// The three channel differences are summed and must stay below 60, which leaves room for smoothed
// glyph edges. Against pure blue, (20, 20, 240) differs by 55 and matches, while (30, 30, 255)
// differs by 60 and doesn't.
bool hasPixelNear(const QImage &img, const QRect &band, const QColor &c)
{
    for (int y = std::max(0, band.top()); y <= std::min(img.height() - 1, band.bottom()); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                    std::abs(p.blue() - c.blue()) <
                60)
                return true;
        }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Helpers therefore must not be added as private slots, or they would be
// run as tests too.
class TstLogView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTextAndStyle_data();
    void keepsTextAndStyle();
    void keepsLinesAcrossChunks();
    void keepsStylesBeyondTheStyleTable();
    void outOfRangeLinesAreEmpty();
    void takesBackOnlyOpenLines();
    void plainTextIsNotInterpreted();
    void rendersLineColours_data();
    void rendersLineColours();
    void headLinesAreSmallerThanMessages();
    void mapsPixelsToLinesWithMixedSizes();
    void clearEmptiesTheLog();
    void followsTheLastLine();
    void staysPutWhenUserScrolledUp();
    void selectionGivesExactText_data();
    void selectionGivesExactText();
    void mouseDragSelectsAcrossLines();
    void controlCharsShowAsEscapes();
    void cutLinesShowWholeOnHover();
    void keysAndMenuActionsCopy();
    void exportsAllLines();
    void grabsWithManyLines();
};

void TstLogView::keepsTextAndStyle_data()
{
    QTest::addColumn<TLogLine>("in");
    QTest::newRow("head 8pt window text") << head(47);
    QTest::newRow("tx blue 12pt") << message(3);
    QTest::newRow("rx error red bold") << mk("01 83 02 C0 F1 ", TLogColour::Red, 12, true);
    QTest::newRow("success green bold") << mk("OK", TLogColour::Green, 12, true);
    QTest::newRow("empty message") << mk(QString(), TLogColour::WindowText, 12, true);
    QTest::newRow("chinese") << mk(QStringLiteral("数据超时 "), TLogColour::Red, 12, true);
    // Carriage return, line feed, tab and delete have to stay inside one stored line and must not
    // split it.
    QTest::newRow("control chars") << mk(QStringLiteral("A\r\nB\t\x7f"), TLogColour::Green);
    QTest::newRow("markup") << mk(QStringLiteral("<b>x</b> &amp; %s %1"));
    QTest::newRow("24pt") << mk(QStringLiteral("big"), TLogColour::Blue, 24);
    // The emoji takes two UTF-16 units, so an encoding step that handled units one by one would
    // damage it.
    QTest::newRow("emoji surrogates") << mk(QStringLiteral("t \U0001F600 e"));
}

// The line under test sits between two neighbours with other texts, sizes and colours, so an
// attribute or offset that leaks from one line to the next shows up. Nothing here needs the view
// on screen.
void TstLogView::keepsTextAndStyle()
{
    QFETCH(TLogLine, in);
    TLogView v;
    v.appendLine(mk("before", TLogColour::Red, 9, true));
    v.appendLine(in);
    v.appendLine(mk("after", TLogColour::Green, 10));
    QCOMPARE(v.lineCount(), 3);
    const TLogLine out = v.line(1);
    QCOMPARE(out.text, in.text);
    QCOMPARE(v.lineText(1), in.text);
    // Compared as int so that a mismatch is printed as two numbers.
    QCOMPARE(int(out.colour), int(in.colour));
    QCOMPARE(out.pointSize, in.pointSize);
    QCOMPARE(out.bold, in.bold);
    QCOMPARE(v.lineText(0), QStringLiteral("before"));
    QCOMPARE(v.lineText(2), QStringLiteral("after"));
}

// Full chunks are packed; every line must come back from them intact, in
// order, with its own attributes, whether read singly or in a run.
void TstLogView::keepsLinesAcrossChunks()
{
    TLogStore s;
    // Twelve full chunks and a tail of 17 lines, so both packed and still open storage are read
    // back.
    const int n = 12 * TLogStore::ChunkLines + 17;
    // Every seventh line holds Chinese text, where the UTF-8 byte count differs from the character
    // count. An offset kept in the wrong unit would shift the lines after it.
    auto textOf = [](int i) {
        return i % 7 == 0 ? QStringLiteral("行 %1 读取参数").arg(i)
                          : QStringLiteral("line %1 01 03 14 00").arg(i);
    };
    // Colour, size and weight repeat with periods 4, 2 and 3, so the combined style repeats every
    // 12 lines. Reading a neighbour's style by mistake therefore gives a visible difference.
    auto colourOf = [](int i) { return TLogColour(i % 4); };
    for (int i = 0; i < n; ++i)
        s.append(mk(textOf(i), colourOf(i), i % 2 ? 12 : 8, i % 3 == 0));
    QCOMPARE(s.lineCount(), qint64(n));

    // Log text packs well; full chunks must not stay at full size. Each
    // also keeps its find filter.
    qint64 utf8 = 0;
    for (int i = 0; i < n; ++i)
        utf8 += textOf(i).toUtf8().size();
    // cBits counts bits for each chunk, hence the division by 8. This share is allowed on top of
    // the packed text, since it doesn't shrink with the text.
    const qint64 filters = qint64(s.chunkCount()) * loggrams::cBits / 8;
    QVERIFY2(s.bytesUsed() < utf8 / 3 + filters, qPrintable(QString::number(s.bytesUsed())));

    // The picks lie on both sides of chunk boundaries and at the two ends of the log. The closing
    // 5 steps back to an early line after the last one has been read, so reading must not depend
    // on moving forward.
    for (int i : {0, 1, TLogStore::ChunkLines - 1, TLogStore::ChunkLines, 2 * TLogStore::ChunkLines,
                  3 * TLogStore::ChunkLines - 1, n - 1, 5}) {
        const TLogLine l = s.line(i);
        QCOMPARE(l.text, textOf(i));
        QCOMPARE(int(l.colour), int(colourOf(i)));
        QCOMPARE(int(l.pointSize), i % 2 ? 12 : 8);
        QCOMPARE(l.bold, i % 3 == 0);
    }

    // Serves both as the next index due and as the number of calls, so a skipped, repeated or
    // reordered line is noticed.
    qint64 expected = 0;
    bool allMatch = true;
    // The result is gathered in a flag because QCOMPARE returns from the function it stands in,
    // which here would be the callback. Returning true asks for the next line.
    s.forEachLine(0, n, [&](qint64 i, const QString &t) {
        allMatch = allMatch && i == expected && t == textOf(int(i));
        ++expected;
        return true;
    });
    QVERIFY(allMatch);
    QCOMPARE(expected, qint64(n));

    // A run that starts and ends inside chunks, stopped early by the callback.
    QList<qint64> seen;
    // The line for which the callback returns false has already been delivered, so stopping when
    // the list reaches five leaves exactly five indexes, two before the chunk boundary and three
    // after it.
    s.forEachLine(TLogStore::ChunkLines - 2, n, [&](qint64 i, const QString &) {
        seen << i;
        return seen.size() < 5;
    });
    QCOMPARE(seen, (QList<qint64>{TLogStore::ChunkLines - 2, TLogStore::ChunkLines - 1,
                                  TLogStore::ChunkLines, TLogStore::ChunkLines + 1,
                                  TLogStore::ChunkLines + 2}));
}

// More distinct (colour, size, bold) combinations than a style byte holds:
// colour and weight stay right, the size falls back to the nearest one.
void TstLogView::keepsStylesBeyondTheStyleTable()
{
    TLogStore s;
    for (int pt = 1; pt <= 40; ++pt)
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < 2; ++b)
                s.append(mk(QString::number(pt), TLogColour(c), pt, b));
    // The table fills up and stops growing; later lines have to share entries that are already
    // there.
    QCOMPARE(s.styleCount(), TLogStore::MaxStyles);
    for (qint64 i = 0; i < s.lineCount(); ++i) {
        const TLogLine l = s.line(i);
        QCOMPARE(int(l.colour), int((i / 2) % 4));
        QCOMPARE(l.bold, i % 2 == 1);
        QCOMPARE(l.text, QString::number(i / 8 + 1));
        // Styles are registered in order of first use, so the lines below this limit got an entry
        // of their own and keep their exact size.
        if (i < TLogStore::MaxStyles)
            QCOMPARE(int(l.pointSize), int(i / 8 + 1));
    }
    // The last line asked for 40 points. The nearest size registered with its colour and weight is
    // the largest one that fitted, and with eight styles for each size that is MaxStyles / 8.
    QCOMPARE(int(s.line(s.lineCount() - 1).pointSize), TLogStore::MaxStyles / 8);
}

// Both sides of the valid range are probed, and index 0 of an empty log is already outside it. An
// out of range read gives a default line and not the style of the bold red one that is stored.
void TstLogView::outOfRangeLinesAreEmpty()
{
    TLogView v;
    QCOMPARE(v.lineText(0), QString());
    v.appendLine(mk("one", TLogColour::Red, 12, true));
    QCOMPARE(v.lineText(-1), QString());
    QCOMPARE(v.lineText(1), QString());
    const TLogLine l = v.line(5);
    QVERIFY(l.text.isEmpty());
    QCOMPARE(int(l.colour), int(TLogColour::WindowText));
}

// Device text is shown as it stands: "<b>x</b>" is eight characters on the
// screen, not a bold x.
void TstLogView::takesBackOnlyOpenLines()
{
    // One chunk is filled and sealed and one more line stays open, so exactly one line can be
    // taken back.
    TLogStore s;
    TLogLine l;
    for (int i = 0; i < TLogStore::ChunkLines + 1; ++i) {
        l.text = QString::number(i);
        s.append(l);
    }
    // The last line of the first chunk is sealed with it.
    QVERIFY(!s.removeLast(2));
    // A refused removal changes nothing: it doesn't take back the one open line and then give up
    // on the second.
    QCOMPARE(s.lineCount(), qint64(TLogStore::ChunkLines + 1));
    QVERIFY(s.removeLast(1));
    QCOMPARE(s.lineCount(), qint64(TLogStore::ChunkLines));
    // The count runs from ChunkLines up by two and down by one here, then up by one for the
    // closing line, which gives the ChunkLines + 2 checked at the end. Appending after a removal
    // must reuse the freed place cleanly.
    l.text = QStringLiteral("again");
    s.append(l);
    s.append(l);
    QVERIFY(s.removeLast(1));
    QCOMPARE(s.lineText(s.lineCount() - 1), QStringLiteral("again"));
    // The sealed line next to the removed ones is read again to show that it wasn't touched.
    QCOMPARE(s.lineText(TLogStore::ChunkLines - 1), QString::number(TLogStore::ChunkLines - 1));
    l.text = QStringLiteral("last");
    s.append(l);
    QCOMPARE(s.lineText(s.lineCount() - 1), QStringLiteral("last"));
    QCOMPARE(s.lineCount(), qint64(TLogStore::ChunkLines + 2));
}

// Interpreted markup would draw one letter and an interpreted entity one sign, so width tells the
// cases apart: eight characters must be over four times as wide as the single x, and four
// characters over twice. The factors are half the character counts because glyph widths differ.
void TstLogView::plainTextIsNotInterpreted()
{
    auto v = shownView(500, 120);
    v->appendLine(mk(QStringLiteral("<b>x</b>")));
    v->appendLine(mk(QStringLiteral("x")));
    v->appendLine(mk(QStringLiteral("&lt;")));
    QCOMPARE(v->lineText(0), QStringLiteral("<b>x</b>"));
    QCOMPARE(v->lineText(2), QStringLiteral("&lt;"));
    // The viewport is grabbed, not the whole widget, because lineRect() gives viewport
    // coordinates.
    const QImage img = v->viewport()->grab().toImage();
    const int markup = inkWidth(img, v->lineRect(0));
    const int plainX = inkWidth(img, v->lineRect(1));
    const int entity = inkWidth(img, v->lineRect(2));
    QVERIFY(plainX > 0);
    QVERIFY2(markup > 4 * plainX, qPrintable(QStringLiteral("%1 vs %2").arg(markup).arg(plainX)));
    QVERIFY2(entity > 2 * plainX, qPrintable(QStringLiteral("%1 vs %2").arg(entity).arg(plainX)));
    v->selectAll();
    QCOMPARE(v->selectedText(), QStringLiteral("<b>x</b>\nx\n&lt;"));
}

void TstLogView::rendersLineColours_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("blue") << int(TLogColour::Blue) << QColor(0, 0, 255);
    QTest::newRow("green") << int(TLogColour::Green) << QColor(0, 128, 0);
    QTest::newRow("red") << int(TLogColour::Red) << QColor(255, 0, 0);
    // An invalid colour stands for the palette's text colour, which can be looked up only once the
    // view exists.
    QTest::newRow("window text") << int(TLogColour::WindowText) << QColor();
}

void TstLogView::rendersLineColours()
{
    QFETCH(int, colour);
    QFETCH(QColor, expected);
    auto v = shownView(400, 120);
    if (!expected.isValid())
        expected = v->palette().color(QPalette::Text);
    v->appendLine(mk("MMMM HHHH", TLogColour(colour), 12, true));
    // The second line has the same text in another colour. Without it, a view that painted
    // everything in the expected colour would pass.
    v->appendLine(mk("MMMM HHHH",
                     colour == int(TLogColour::Red) ? TLogColour::Blue : TLogColour::Red, 12,
                     true));
    const QImage img = v->viewport()->grab().toImage();
    QVERIFY(hasPixelNear(img, v->lineRect(0), expected));
    QVERIFY(!hasPixelNear(img, v->lineRect(1), expected));
}

void TstLogView::headLinesAreSmallerThanMessages()
{
    auto v = shownView();
    appendPair(*v, 1);
    const QRect h = v->lineRect(0);
    const QRect m = v->lineRect(1);
    QVERIFY2(h.height() < m.height(),
             qPrintable(QStringLiteral("%1 vs %2").arg(h.height()).arg(m.height())));
    // QRect's bottom is the last row inside the rectangle, so lines that touch without a gap or
    // overlap differ by one.
    QCOMPARE(m.top(), h.bottom() + 1);
}

// Line index <-> pixel must agree everywhere, also across chunk boundaries
// and with lines of three sizes mixed.
void TstLogView::mapsPixelsToLinesWithMixedSizes()
{
    // Even lines are 8 point heads, odd ones 12 point messages, and each multiple of 997 is a 24
    // point line, so positions can't be had by multiplying an index by one height.
    auto v = shownView(400, 300);
    const int n = 5 * TLogStore::ChunkLines + 123;
    for (int i = 0; i < n; ++i)
        v->appendLine(i % 997 == 0 ? mk("big", TLogColour::Red, 24, true)
                                   : (i % 2 ? message(i) : head(i)));
    qint64 sumHeights = 0;
    for (int i = 0; i < n; ++i)
        sumHeights += v->lineRect(i).height();

    // The scroll bar counts pixels: its maximum plus one viewport height is the height of the
    // whole log.
    QCOMPARE(qint64(v->verticalScrollBar()->maximum() + v->viewport()->height()), sumHeights);
    for (int i : {0, 1, 996, 997, 998, TLogStore::ChunkLines - 1, TLogStore::ChunkLines,
                  3 * TLogStore::ChunkLines + 5, n - 2, n - 1}) {
        if (i > 0)
            QCOMPARE(v->lineRect(i).top(), v->lineRect(i - 1).bottom() + 1);
        // lineRect() is relative to the viewport, so the scroll value is added to get the place in
        // the log: top 50 at value 1000 means scrolling to 1050. The cap matters for the last
        // lines, which can't be brought to the top.
        v->verticalScrollBar()->setValue(
            int(std::min<qint64>(v->lineRect(i).top() + v->verticalScrollBar()->value(),
                                 v->verticalScrollBar()->maximum())));
        // The rectangle is read again because scrolling moved it. Both its first and its last
        // pixel row must map back to the same line.
        const QRect r = v->lineRect(i);
        QCOMPARE(v->positionAt(QPoint(1, r.top())).line, qint64(i));
        QCOMPARE(v->positionAt(QPoint(1, r.bottom())).line, qint64(i));
        if (r.top() == 0)
            QCOMPARE(v->firstVisibleLine(), qint64(i));
    }
}

void TstLogView::clearEmptiesTheLog()
{
    auto v = shownView();
    for (int i = 0; i < 300; ++i)
        appendPair(*v, i);
    // A selection is made first because clearing must drop it along with the lines it refers to.
    v->selectAll();
    QVERIFY(v->hasSelection());
    v->clear();
    QCOMPARE(v->lineCount(), qint64(0));
    QCOMPARE(v->lineText(0), QString());
    QVERIFY(!v->hasSelection());
    QCOMPARE(v->selectedText(), QString());
    QCOMPARE(v->toPlainText(), QString());
    // Waits because the scroll range may be brought up to date after clear() returns. Painting
    // with no lines at all is tried next.
    QTRY_COMPARE(v->verticalScrollBar()->maximum(), 0);
    QVERIFY(!v->viewport()->grab().isNull());

    v->appendLine(mk("again", TLogColour::Green, 12, true));
    QCOMPARE(v->lineCount(), qint64(1));
    QCOMPARE(v->lineText(0), QStringLiteral("again"));
    QCOMPARE(v->line(0).bold, true);
}

void TstLogView::followsTheLastLine()
{
    auto v = shownView(300, 150);
    TLogSink &sink = *v;
    for (int i = 0; i < 500; ++i)
        appendPair(sink, i);
    QCOMPARE(sink.lineCount(), qint64(1000));
    QScrollBar *vb = v->verticalScrollBar();
    QTRY_VERIFY(vb->maximum() > 0 && vb->value() == vb->maximum());
    const QRect last = v->lineRect(999);
    QCOMPARE(last.bottom(), v->viewport()->height() - 1);
    QVERIFY(v->isFollowingEnd());

    // More lines: still at the end.
    for (int i = 500; i < 600; ++i)
        appendPair(sink, i);
    QTRY_COMPARE(v->lineRect(1199).bottom(), v->viewport()->height() - 1);
}

// Once the user scrolls up the view stays where it is while lines stream in;
// back at the bottom (by scrolling or Ctrl+End) it follows again.
void TstLogView::staysPutWhenUserScrolledUp()
{
    auto v = shownView(300, 150);
    for (int i = 0; i < 500; ++i)
        appendPair(*v, i);
    QScrollBar *vb = v->verticalScrollBar();
    QTRY_VERIFY(vb->maximum() > 0 && vb->value() == vb->maximum());

    vb->setValue(vb->maximum() / 2);
    QVERIFY(!v->isFollowingEnd());
    const qint64 first = v->firstVisibleLine();
    // Kept so that the pixel position can be checked later. The value must stay at half of the old
    // maximum, not move to half of the new one.
    const int oldMax = vb->maximum();
    for (int i = 500; i < 700; ++i)
        appendPair(*v, i);
    QTRY_VERIFY(vb->maximum() > oldMax);
    // Gives a delayed scroll the time to happen, so that the comparison below doesn't pass merely
    // by being early.
    QTest::qWait(50);
    QCOMPARE(v->firstVisibleLine(), first);
    QCOMPARE(vb->value(), oldMax / 2);

    vb->setValue(vb->maximum());
    QVERIFY(v->isFollowingEnd());
    for (int i = 700; i < 720; ++i)
        appendPair(*v, i);
    // 720 pairs were appended in all, so the last line is 2 * 719 + 1 = 1439.
    QTRY_COMPARE(v->lineRect(1439).bottom(), v->viewport()->height() - 1);

    vb->setValue(0);
    v->setFocus();
    QTest::keyClick(v.get(), Qt::Key_End, Qt::ControlModifier);
    QVERIFY(v->isFollowingEnd());
    QCOMPARE(vb->value(), vb->maximum());
}

void TstLogView::selectionGivesExactText_data()
{
    // The first two columns are where the selection starts and the next two where it ends, in the
    // order setSelection() takes them. Columns count UTF-16 units, and the end column itself is
    // left out.
    QTest::addColumn<qint64>("aLine");
    QTest::addColumn<int>("aCol");
    QTest::addColumn<qint64>("cLine");
    QTest::addColumn<int>("cCol");
    QTest::addColumn<QString>("expected");
    // Fixture lines: "alpha", "数据超时 ", "<b>x</b>", "", "A\r\nB"
    QTest::newRow("inside one line") << qint64(0) << 1 << qint64(0) << 4 << "lph";
    QTest::newRow("chinese part") << qint64(1) << 2 << qint64(1) << 5 << QStringLiteral("超时 ");
    QTest::newRow("across lines") << qint64(0) << 3 << qint64(2) << 3
                                  << QStringLiteral("ha\n数据超时 \n<b>");
    // The same two points swapped must give the same text, so the order of the ends doesn't matter
    // to the reader of the selection.
    QTest::newRow("backwards") << qint64(2) << 3 << qint64(0) << 3
                               << QStringLiteral("ha\n数据超时 \n<b>");
    QTest::newRow("over empty line")
        << qint64(2) << 5 << qint64(4) << 1 << QStringLiteral("/b>\n\nA");
    QTest::newRow("control chars kept")
        << qint64(4) << 0 << qint64(4) << 4 << QStringLiteral("A\r\nB");
    // Column 99 is cut to the end of "alpha", so nothing of that word is taken, only the line
    // break after it and the whole second line.
    QTest::newRow("columns clamped")
        << qint64(0) << 99 << qint64(1) << 99 << QStringLiteral("\n数据超时 ");
    QTest::newRow("lines clamped") << qint64(-5) << 0 << qint64(99) << 99
                                   << QStringLiteral("alpha\n数据超时 \n<b>x</b>\n\nA\r\nB");
    QTest::newRow("empty") << qint64(1) << 2 << qint64(1) << 2 << QString();
}

void TstLogView::selectionGivesExactText()
{
    QFETCH(qint64, aLine);
    QFETCH(int, aCol);
    QFETCH(qint64, cLine);
    QFETCH(int, cCol);
    QFETCH(QString, expected);
    TLogView v;
    for (const QString &t : {QStringLiteral("alpha"), QStringLiteral("数据超时 "),
                             QStringLiteral("<b>x</b>"), QString(), QStringLiteral("A\r\nB")})
        v.appendLine(mk(t));
    v.setSelection(aLine, aCol, cLine, cCol);
    QCOMPARE(v.selectedText(), expected);
    // A selection whose two ends meet counts as none, and the copy action follows the same rule.
    QCOMPARE(v.hasSelection(), !expected.isEmpty());
    QCOMPARE(v.copyAction()->isEnabled(), !expected.isEmpty());
    if (!expected.isEmpty()) {
        // Emptied first so that text left by an earlier row can't satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        v.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }
}

// A search reply ends in CR LF: drawn as the text "\r\n" would be, which
// every font has, while selecting and copying still give the bytes.
void TstLogView::controlCharsShowAsEscapes()
{
    const QString reply = QStringLiteral("+OK=NET-IO,192.168.1.7,AA:BB:CC:DD:EE:FF\r\n");
    QString escaped = reply;
    escaped.replace(QStringLiteral("\r"), QStringLiteral("\\r"))
        .replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    // Two views of equal size draw the control bytes and their spelled out form, and the images
    // must agree pixel for pixel. This avoids any assumption about the font.
    auto shown = shownView(600, 60);
    auto literal = shownView(600, 60);
    shown->appendLine(mk(reply));
    literal->appendLine(mk(escaped));
    QTRY_VERIFY(shown->lineRect(0).height() > 0 && literal->lineRect(0).height() > 0);
    const QRect band = shown->lineRect(0);
    const QImage a = shown->viewport()->grab(band).toImage();
    const QImage b = literal->viewport()->grab(band).toImage();
    QCOMPARE(a, b);

    // A drag over the whole line gives the stored text, control bytes included.
    QWidget *vp = shown->viewport();
    const int y = band.center().y();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(0, y));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(vp->width() - 2, y));
    QCOMPARE(shown->selectedText(), reply);
    // The last escape is one column: a point on its second half ends after it.
    const int end = inkWidth(a, QRect(0, 0, a.width(), a.height()));
    QCOMPARE(shown->positionAt(QPoint(end, y)).column, int(reply.size()));
    // Another control byte shows as its code.
    shown->appendLine(mk(QStringLiteral("A\x1b")));
    // Two upper case hex digits are expected after the x.
    literal->appendLine(mk(QStringLiteral("A\\x1B")));
    QTRY_VERIFY(shown->lineRect(1).height() > 0);
    QCOMPARE(shown->viewport()->grab(shown->lineRect(1)).toImage(),
             literal->viewport()->grab(shown->lineRect(1)).toImage());
}

// A line too long for the pane shows whole in a tool tip on hover, as plain
// text; a line that fits shows none.
void TstLogView::cutLinesShowWholeOnHover()
{
    auto v = shownView(300, 120);
    const QString longLine =
        QStringLiteral("Serial port /dev/ttyUSB0 lost (the device was removed), closed <b>x</b>");
    v->appendLine(mk(QStringLiteral("short")));
    v->appendLine(mk(longLine));
    QTRY_VERIFY(v->lineRect(1).height() > 0);
    QWidget *vp = v->viewport();
    // The old tip is hidden and waited for first, since hiding may be delayed and a leftover tip
    // would look like a new one. The help event is sent straight to the viewport, so no real
    // pointer has to rest there.
    auto hover = [&](int line) {
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at(20, v->lineRect(line).center().y());
        QHelpEvent help(QEvent::ToolTip, at, vp->mapToGlobal(at));
        QCoreApplication::sendEvent(vp, &help);
    };
    QCOMPARE(v->cutLineAt(QPoint(20, v->lineRect(0).center().y())), QString());
    hover(0);
    QVERIFY(!QToolTip::isVisible());
    hover(1);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tip's text is escaped so that the tool tip, which can show rich text, displays the tags
    // as characters. cutLineAt() below gives the raw line.
    QVERIFY(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    QVERIFY(QToolTip::text().contains(QStringLiteral("the device was removed), closed")));
    // Scrolled to its end, the line's start is out of sight: still shown.
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    QCOMPARE(v->cutLineAt(QPoint(20, v->lineRect(1).center().y())), longLine);
    QToolTip::hideText();
}

void TstLogView::mouseDragSelectsAcrossLines()
{
    auto v = shownView(500, 200);
    const QStringList lines{">[Rx <-][/dev/pts/3][09:15:02:051]", "01 03 14 00 01 00 02 ",
                            ">[Hint][09:15:02:060]", "读取参数"};
    for (int i = 0; i < lines.size(); ++i)
        v->appendLine(mk(lines[i], TLogColour::Green, i % 2 ? 12 : 8, i == 3));
    QWidget *vp = v->viewport();

    // From the left edge of line 0 to past the end of line 2.
    const QPoint from(0, v->lineRect(0).center().y());
    const QPoint to(vp->width() - 2, v->lineRect(2).center().y());
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(vp, v->lineRect(1).center());
    QTest::mouseMove(vp, to);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(v->selectedText(), lines.mid(0, 3).join(QLatin1Char('\n')));

    // A drag that ends inside a line stops at a character boundary in it.
    const QPoint mid(v->lineRect(1).width() / 2, v->lineRect(1).center().y());
    // No move event is sent this time: the release alone has to set the end of the selection.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(40, mid.y()));
    const QString part = v->selectedText();
    QVERIFY(part.startsWith(lines[0] + QLatin1Char('\n')));
    // The bounds are strict on both sides: at least one character of the second line and not all
    // of it. The exact count depends on the font.
    QVERIFY(part.size() > lines[0].size() + 1 &&
            part.size() < lines[0].size() + 1 + lines[1].size());
    QVERIFY(lines[1].startsWith(part.mid(lines[0].size() + 1)));

    // Below the last line selects to the very end.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, v->lineRect(2).topLeft());
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, vp->height() - 2));
    QCOMPARE(v->selectedText(), lines.mid(2).join(QLatin1Char('\n')));

    // A plain click clears the selection; a double click takes a whole line.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, v->lineRect(1).center());
    QVERIFY(!v->hasSelection());
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, v->lineRect(3).center());
    QCOMPARE(v->selectedText(), lines[3]);
}

void TstLogView::keysAndMenuActionsCopy()
{
    auto v = shownView();
    for (int i = 0; i < 3; ++i)
        appendPair(*v, i);
    QVERIFY(!v->copyAction()->isEnabled());
    v->setFocus();

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(v.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(v->selectedText(), v->toPlainText());
    QTest::keyClick(v.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), v->toPlainText());
    // Three pairs are six lines with five breaks between them; no break follows the last line.
    QCOMPARE(v->toPlainText().count(QLatin1Char('\n')), 5);

    v->setSelection(1, 0, 1, 5);
    QVERIFY(v->copyAction()->isEnabled());
    v->copyAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("01 03"));
    v->clearSelection();
    QVERIFY(!v->copyAction()->isEnabled());
    v->selectAllAction()->trigger();
    QCOMPARE(v->selectedText(), v->toPlainText());
}

void TstLogView::exportsAllLines()
{
    TLogView v;
    // Four texts are repeated in turn. The check of the last line relies on twice the chunk size
    // being a multiple of four.
    const QStringList texts{"a", QStringLiteral("数据"), QString(), "<i>"};
    for (int i = 0; i < 2 * TLogStore::ChunkLines; ++i)
        v.appendLine(mk(texts[i % texts.size()]));
    const QStringList all = v.lineTexts();
    QCOMPARE(all.size(), 2 * TLogStore::ChunkLines);
    QCOMPARE(all.mid(0, 4), texts);
    QCOMPARE(all.last(), texts.last());

    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QVERIFY(v.writePlainText(buf, "\r\n"));
    // Writing to a device ends every line, the last one included, with the given line end, whereas
    // toPlainText() only puts breaks between lines.
    QCOMPARE(buf.data(), (all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    QCOMPARE(v.toPlainText(), all.join(QLatin1Char('\n')));
}

void TstLogView::grabsWithManyLines()
{
    auto v = shownView(600, 400);
    for (int i = 0; i < 200000; ++i)
        appendPair(*v, i);
    QCOMPARE(v->lineCount(), qint64(400000));
    const QImage end = v->viewport()->grab().toImage();
    QVERIFY(!end.isNull());
    QCOMPARE(v->verticalScrollBar()->value(), v->verticalScrollBar()->maximum());
    QCOMPARE(v->lineText(399999), message(199999).text);
    QVERIFY(hasPixelNear(end, v->lineRect(399999), QColor(0, 0, 255)));

    v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2);
    const qint64 first = v->firstVisibleLine();
    QVERIFY(first > 150000 && first < 250000);
    const QImage middle = v->viewport()->grab().toImage();
    QVERIFY(!middle.isNull());
    // After scrolling, the picture has to change; a view that kept its old contents would
    // otherwise pass.
    QVERIFY(middle != end);
}

QTEST_MAIN(TstLogView)
#include "tst_logview.moc"
