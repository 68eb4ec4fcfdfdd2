/*
 * Builds a scrollable column of widgets from the grid's rows, one per row and looked up by name,
 * and keeps the two in step. Model changes arrive through the grid's signals and are copied into
 * the matching widget; user entries travel the other way, from a row's committed signal through
 * onCommitted into the grid and out as editValueChanged. Sizing has two stages: fitRows gives the
 * rows a common line height, then applyCaptionWidth splits the viewport's width between captions
 * and values, and changes to values, captions or visibility run that second stage again.
 */
#include "uParamGridView.h"

#include "uParamGrid.h"
#include "uParamGridCategoryRow.h"
#include "uParamGridEditorRow.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

TParamGridView::TParamGridView(TParamGrid &grid, QWidget *parent) : QScrollArea(parent), FGrid(grid)
{
    setObjectName(QStringLiteral("cxVerticalGridParams"));
    setWidgetResizable(true);
    // Rows are fitted to the viewport's width and wrap their editors when it is too narrow, so
    // there is no sideways scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    FContent = new QWidget;
    FContent->setObjectName(QStringLiteral("cxVerticalGridParamsContent"));
    FContent->setBackgroundRole(QPalette::Base);
    FContent->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(FContent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    for (const auto &r : FGrid.rows()) {
        const QString name = r->name;
        if (r->isCategory) {
            auto *cat = new TParamGridCategoryRow(name, r->captions.value(0), FContent);
            // The signal's new state is not needed here, since applyRowVisibility asks the
            // category row itself. The name is captured by value because it has to outlive this
            // loop pass.
            connect(cat, &TParamGridCategoryRow::expandedChanged, this, [this, name] {
                for (const auto &child : FGrid.rows()) {
                    if (child->category == name)
                        applyRowVisibility(child->name);
                }
                fitRows();
            });
            FCategoryRows.insert(name, cat);
            layout->addWidget(cat);
        } else {
            auto *row = new TParamGridEditorRow(*r, FContent);
            connect(
                row, &TParamGridEditorRow::committed, this,
                [this, name](int index, const QString &text) { onCommitted(name, index, text); });
            connect(row, &TParamGridEditorRow::captionWidthDragged, this,
                    [this](int x) { setCaptionWidth(x); });
            FEditorRows.insert(name, row);
            layout->addWidget(row);
        }
        // A category counts as expanded until it is folded, so the result is the same whether or
        // not its widget already exists at this point.
        applyRowVisibility(name);
    }
    // Takes up the spare height, so a short grid stays packed at the top.
    layout->addStretch(1);
    setWidget(FContent);

    connect(&FGrid, &TParamGrid::valuesChanged, this, &TParamGridView::onValuesChanged);
    connect(&FGrid, &TParamGrid::captionChanged, this, &TParamGridView::onCaptionChanged);
    connect(&FGrid, &TParamGrid::visibilityChanged, this,
            [this](const QString &name, bool) { onVisibilityChanged(name); });
    fitRows();
}

QWidget *TParamGridView::rowWidget(const QString &rowName) const
{
    if (TParamGridEditorRow *r = FEditorRows.value(rowName))
        return r;
    return FCategoryRows.value(rowName);
}

QWidget *TParamGridView::editor(const QString &rowName, int index) const
{
    const TParamGridEditorRow *r = FEditorRows.value(rowName);
    return r ? r->editor(index) : nullptr;
}

bool TParamGridView::isCategoryExpanded(const QString &categoryName) const
{
    const TParamGridCategoryRow *c = FCategoryRows.value(categoryName);
    return c && c->isExpanded();
}

void TParamGridView::setCategoryExpanded(const QString &categoryName, bool expanded)
{
    if (TParamGridCategoryRow *c = FCategoryRows.value(categoryName))
        c->setExpanded(expanded);
}

void TParamGridView::setCaptionWidth(int width)
{
    // Zero or less means "no width chosen" to applyCaptionWidth. A drag past the left edge reports
    // a negative x, and without this clamp it would switch the column back to automatic sizing.
    // The wish is stored without an upper limit, so a column squeezed by a narrow window widens
    // again with it.
    FUserCaptionWidth = qMax(1, width);
    applyCaptionWidth();
}

void TParamGridView::onValuesChanged(const QString &name)
{
    const TGridRow *r = FGrid.row(name);
    TParamGridEditorRow *row = FEditorRows.value(name);
    if (r && row) {
        row->showValues(r->values, r->isNull);
        applyCaptionWidth(); // a longer value may need a wider value column
    }
}

void TParamGridView::onCaptionChanged(const QString &name)
{
    const TGridRow *r = FGrid.row(name);
    if (!r)
        return;
    if (TParamGridEditorRow *row = FEditorRows.value(name))
        row->setCaptions(r->captions);
    else if (TParamGridCategoryRow *cat = FCategoryRows.value(name))
        cat->setCaption(r->captions.value(0));
    applyCaptionWidth();
}

void TParamGridView::onVisibilityChanged(const QString &name)
{
    applyRowVisibility(name);
    applyCaptionWidth();
}

void TParamGridView::onCommitted(const QString &name, int index, const QString &text)
{
    const TGridRow *r = FGrid.row(name);
    // An editor row has at least one editor even when the grid row holds no values, so index 0 can
    // lie outside the list.
    if (!r || r->isCategory || index < 0 || index >= r->values.size())
        return;
    // Null stands for "never filled"; what the user leaves empty is empty text.
    const QString value = text.isNull() ? QStringLiteral("") : text;
    // Picking the item that is already set also emits activated; it ends here without a write or a
    // signal.
    if (r->values.at(index) == value)
        return;
    // The grid is written before the signal, so that listeners run after the new value has been
    // handed over.
    FGrid.setValue(name, index, value);
    Q_EMIT editValueChanged(name, index, value);
}

void TParamGridView::applyRowVisibility(const QString &name)
{
    const TGridRow *r = FGrid.row(name);
    if (!r)
        return;
    // An editor row shows only if its own flag is set and its category is unfolded. A row whose
    // category has no widget follows its own flag alone.
    bool visible = r->visible;
    if (!r->isCategory) {
        if (const TParamGridCategoryRow *cat = FCategoryRows.value(r->category))
            visible = visible && cat->isExpanded();
    }
    if (QWidget *w = rowWidget(name))
        w->setVisible(visible);
}

// One line height for every row, so the grid reads as a table; a row whose
// editors wrap takes a whole number of lines.
void TParamGridView::fitRows()
{
    int h = 0;
    for (const TParamGridEditorRow *row : std::as_const(FEditorRows))
        h = qMax(h, row->sizeHint().height());
    for (const TParamGridCategoryRow *cat : std::as_const(FCategoryRows))
        h = qMax(h, cat->sizeHint().height());
    // The row's height becomes its line count times h: with h = 25, a row wrapped onto three lines
    // is 75 high.
    for (TParamGridEditorRow *row : std::as_const(FEditorRows))
        row->setLineHeight(h);
    for (TParamGridCategoryRow *cat : std::as_const(FCategoryRows))
        cat->setFixedHeight(h);
    applyCaptionWidth();
}

void TParamGridView::applyCaptionWidth()
{
    // The viewport excludes the vertical scroll bar, so this is the width the rows really get.
    const int avail = viewport()->width();
    // What the visible rows need: the widest first caption, the value column
    // that keeps every first editor whole, and the one that keeps every row
    // on one line.
    int captions = 0;
    int first = 0;
    int oneLine = 0;
    for (const auto &r : FGrid.rows()) {
        const TParamGridEditorRow *row = FEditorRows.value(r->name);
        // Tests the row's own flag and not whether its category is folded, so folding does not by
        // itself shift the column border.
        if (row && r->visible) {
            captions = qMax(captions, row->captionWidthHint());
            first = qMax(first, row->valueWidthHint());
            oneLine = qMax(oneLine, row->oneLineWidthHint());
        }
    }
    // Leaves one pixel for the border and room for the widest first editor: avail 500 and first
    // 100 give 399. The floor of 40 keeps the limits of the qBound below in order.
    const int most = qMax(40, avail - 1 - first);
    int w;
    // With avail 500 and captions 240, a oneLine of 200 leaves 299 and the captions get their 240.
    // A oneLine of 280 leaves 219, still at least 40 % (200), so they shrink to 219. A oneLine of
    // 340 leaves only 159, so rows may wrap and the captions get the smaller of 240 and 275.
    if (FUserCaptionWidth > 0) {
        w = FUserCaptionWidth;
    } else if (captions <= avail - 1 - oneLine) {
        w = captions;
    } else if (avail - 1 - oneLine >= avail * 40 / 100) {
        // Captions give a little way so that no row has to wrap.
        w = avail - 1 - oneLine;
    } else {
        // Some rows wrap anyway: the captions get up to 55 %.
        w = qMin(captions, avail * 55 / 100);
    }
    // Short captions still get a column of 120 where the first editors allow it; a width the user
    // chose may go down to 40.
    if (FUserCaptionWidth <= 0)
        w = qMax(w, qMin(120, most));
    w = qBound(40, w, most);
    FCaptionWidth = w;
    // Hidden rows are included, so a row shown later already has the right column.
    for (TParamGridEditorRow *row : std::as_const(FEditorRows))
        row->setCaptionWidth(w);
}

void TParamGridView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Scroll areas also get this event when the viewport alone changes size, as when the vertical
    // scroll bar appears.
    applyCaptionWidth();
}

void TParamGridView::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    // Both can change the size hints that the common line height is taken from, so sizing starts
    // again from the first stage.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRows();
}
