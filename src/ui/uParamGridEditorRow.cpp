#include "uParamGridEditorRow.h"

#include "uParamGrid.h"
#include "uParamGridColours.h"
#include "uParamGridComboBox.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

namespace {

// QLineEdit's own default limit.
constexpr int kNoLimit = 32767;

} // namespace

TParamGridEditorRow::TParamGridEditorRow(const TGridRow &row, QWidget *parent)
    : QWidget(parent), FCaptions(row.captions), FMaxLength(row.maxLength), FPickList(row.pickList)
{
    setObjectName(row.name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);

    const int n = qMax(1, int(row.values.size()));
    while (FCaptions.size() < n)
        FCaptions.append(QString());
    FMaxLength.resize(n);
    FPickList.resize(n);
    for (int k = 0; k < n; ++k) {
        QWidget *w;
        if (!FPickList.at(k).isEmpty()) {
            auto *cb = new TParamGridComboBox(this);
            cb->addItems(FPickList.at(k));
            cb->setCurrentIndex(-1);
            connect(cb, &QComboBox::activated, this,
                    [this, k, cb](int i) { Q_EMIT committed(k, cb->itemText(i)); });
            w = cb;
        } else {
            auto *le = new QLineEdit(this);
            le->setFrame(false);
            le->setMaxLength(FMaxLength.at(k) > 0 ? FMaxLength.at(k) : kNoLimit);
            le->setTextMargins(padding() - 3, 0, 0, 0);
            connect(le, &QLineEdit::editingFinished, this, [this, k, le] {
                // Leaving an untouched editor is no entry.
                if (!le->isModified())
                    return;
                le->setModified(false);
                Q_EMIT committed(k, le->text());
            });
            w = le;
        }
        w->setObjectName(QStringLiteral("%1_%2").arg(row.name).arg(k));
        w->installEventFilter(this);
        FEditors.append(w);
        FShown.append(QString());
    }
    showValues(row.values, row.isNull);
}

QWidget *TParamGridEditorRow::editor(int index) const
{
    return index >= 0 && index < FEditors.size() ? FEditors.at(index) : nullptr;
}

QString TParamGridEditorRow::caption(int index) const
{
    return index >= 0 && index < FCaptions.size() ? FCaptions.at(index) : QString();
}

void TParamGridEditorRow::setCaptions(const QStringList &captions)
{
    QStringList c = captions.mid(0, FEditors.size());
    while (c.size() < FEditors.size())
        c.append(QString());
    if (c == FCaptions)
        return;
    FCaptions = c;
    layoutEditors();
    update();
}

void TParamGridEditorRow::showValues(const QStringList &values, bool isNull)
{
    for (int k = 0; k < FEditors.size(); ++k)
        showValue(k, isNull ? QString() : values.value(k));
}

void TParamGridEditorRow::showValue(int index, const QString &value)
{
    FShown[index] = value;
    QWidget *w = FEditors.at(index);
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        if (le->text() == value)
            return;
        // A value read from the controller may be longer than what may be
        // typed; show it whole rather than cut it.
        const int limit = FMaxLength.at(index) > 0 ? FMaxLength.at(index) : kNoLimit;
        le->setMaxLength(qMax(limit, int(value.size())));
        le->setText(value);
        le->setCursorPosition(0);
        layoutEditors(); // a longer text may need a wider editor
    } else if (auto *cb = qobject_cast<QComboBox *>(w)) {
        const QStringList &items = FPickList.at(index);
        QSignalBlocker block(cb);
        // A value outside the list (a rate or parity the list lacks) is shown
        // as an extra item for as long as it is the value.
        while (cb->count() > items.size())
            cb->removeItem(cb->count() - 1);
        if (value.isEmpty()) {
            cb->setCurrentIndex(-1);
            return;
        }
        int i = items.indexOf(value);
        if (i < 0) {
            cb->addItem(value);
            i = cb->count() - 1;
        }
        cb->setCurrentIndex(i);
        layoutEditors(); // an extra item may be wider than the list
    }
}

int TParamGridEditorRow::padding() const
{
    return fontMetrics().height() / 3 + 2;
}

int TParamGridEditorRow::indent() const
{
    return fontMetrics().height() + 8;
}

void TParamGridEditorRow::setCaptionWidth(int width)
{
    width = qMax(indent() + 2 * padding(), width);
    if (width == FCaptionWidth)
        return;
    FCaptionWidth = width;
    layoutEditors();
    update();
}

void TParamGridEditorRow::setLineHeight(int height)
{
    if (height == FLineHeight)
        return;
    FLineHeight = height;
    layoutEditors();
    update();
}

int TParamGridEditorRow::captionWidthHint() const
{
    return indent() + fontMetrics().horizontalAdvance(FCaptions.value(0)) + 2 * padding();
}

QRect TParamGridEditorRow::captionRect(int index) const
{
    if (index == 0)
        return QRect(0, 0, FCaptionWidth, firstLineHeight() - 1);
    return index > 0 && index < FCaptionRects.size() ? FCaptionRects.at(index) : QRect();
}

QRect TParamGridEditorRow::editorRect(int index) const
{
    return index >= 0 && index < FEditorRects.size() ? FEditorRects.at(index) : QRect();
}

// What a list needs to show its widest item, the extra item included. (The
// combo box's own hint is fixed at its first show.)
int TParamGridEditorRow::comboWidthHint(const QComboBox *cb)
{
    const QFontMetrics fm = cb->fontMetrics();
    int text = 0;
    for (int i = 0; i < cb->count(); ++i)
        text = qMax(text, fm.horizontalAdvance(cb->itemText(i)));
    QStyleOptionComboBox opt;
    opt.initFrom(cb);
    opt.frame = cb->hasFrame();
    opt.editable = false;
    return cb->style()
        ->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text, fm.height()), cb)
        .width();
}

// A list: its widest item. A line edit: five digits, or its text up to a
// sensible length (a longer one scrolls).
int TParamGridEditorRow::editorWidthHint(int index) const
{
    const QWidget *w = FEditors.at(index);
    if (const auto *cb = qobject_cast<const QComboBox *>(w))
        return comboWidthHint(cb);
    const QFontMetrics fm = fontMetrics();
    const int digit = fm.horizontalAdvance(QLatin1Char('0'));
    int text = 0;
    if (const auto *le = qobject_cast<const QLineEdit *>(w))
        text = fm.horizontalAdvance(le->text()) + le->textMargins().left() +
               le->textMargins().right() + 6;
    return qBound(digit * 5, text, digit * 24);
}

int TParamGridEditorRow::valueWidthHint() const
{
    return editorWidthHint(0);
}

int TParamGridEditorRow::captionCellWidthHint(int index) const
{
    return fontMetrics().horizontalAdvance(FCaptions.at(index)) + 2 * padding();
}

int TParamGridEditorRow::oneLineWidthHint() const
{
    int w = editorWidthHint(0);
    for (int k = 1; k < FEditors.size(); ++k)
        w += 1 + captionCellWidthHint(k) + 1 + editorWidthHint(k);
    return w;
}

// Cells left to right, one pixel of grid line between them: editor 0 in the
// value column, then caption k and editor k for every further editor, kept
// together. A pair that does not fit on the line starts the next one, which
// reaches from the caption column's indent to the right edge. Captions get
// what their text needs and editors share what is left on their line; only
// a pair that does not fit a whole line gives way, its caption first (down
// to a few letters), then its editor.
TParamGridEditorRow::TPlan TParamGridEditorRow::plan(int width) const
{
    const int n = FEditors.size();
    const int lineH = FLineHeight > 0 ? FLineHeight : sizeHint().height();
    const QFontMetrics fm = fontMetrics();
    const int capFloor = fm.horizontalAdvance(QStringLiteral("00…")) + 2 * padding();

    QVector<int> capNeed(n, 0), edNeed(n, 0);
    for (int k = 0; k < n; ++k) {
        if (k > 0)
            capNeed[k] = captionCellWidthHint(k);
        edNeed[k] = editorWidthHint(k);
    }

    // Lines of editor indices, and where each line starts.
    QVector<QVector<int>> lines{{0}};
    QVector<int> lineLeft{FCaptionWidth + 1};
    int used = edNeed[0];
    for (int k = 1; k < n; ++k) {
        const int pair = capNeed[k] + 1 + edNeed[k];
        if (used + 1 + pair > width - lineLeft.last()) {
            lines.append(QVector<int>());
            lineLeft.append(indent() + 1);
            used = -1;
        }
        lines.last().append(k);
        used += 1 + pair;
    }

    TPlan p;
    p.lines = int(lines.size());
    p.captions = QVector<QRect>(n);
    p.editors = QVector<QRect>(n);
    for (int l = 0; l < lines.size(); ++l) {
        const QVector<int> &ks = lines.at(l);
        const int room = qMax(0, width - lineLeft.at(l));
        int need = -1;
        for (const int k : ks)
            need += 1 + (k > 0 ? capNeed[k] + 1 : 0) + edNeed[k];
        QVector<int> capW(n, 0), edW(n, 0);
        for (const int k : ks) {
            capW[k] = capNeed[k];
            edW[k] = edNeed[k];
        }
        if (need <= room) {
            const int extra = (room - need) / int(ks.size());
            for (const int k : ks)
                edW[k] += extra;
        } else {
            // One pair alone, wider than the line.
            const int k = ks.first();
            int over = need - room;
            if (k > 0) {
                const int give = qMin(over, qMax(0, capNeed[k] - capFloor));
                capW[k] -= give;
                over -= give;
            }
            edW[k] = qMax(0, edW[k] - over);
        }
        const int y = l * lineH;
        int x = lineLeft.at(l);
        for (int i = 0; i < ks.size(); ++i) {
            const int k = ks.at(i);
            if (i > 0)
                x += 1;
            if (k > 0) {
                p.captions[k] = QRect(x, y, capW[k], lineH - 1);
                x += capW[k] + 1;
            }
            // The last editor of a line takes what rounding left over.
            const int w = i == ks.size() - 1 ? qMax(0, width - x) : edW[k];
            p.editors[k] = QRect(x, y, w, lineH - 1);
            x += w;
        }
    }
    return p;
}

int TParamGridEditorRow::lineCountForWidth(int width) const
{
    return plan(width).lines;
}

void TParamGridEditorRow::layoutEditors()
{
    const TPlan p = plan(width());
    FCaptionRects = p.captions;
    FEditorRects = p.editors;
    for (int k = 0; k < FEditors.size(); ++k)
        FEditors.at(k)->setGeometry(FEditorRects.at(k));
    FLines = p.lines;
    if (FLineHeight > 0 && height() != FLines * FLineHeight)
        setFixedHeight(FLines * FLineHeight);
}

QSize TParamGridEditorRow::sizeHint() const
{
    int h = fontMetrics().height() + 9;
    for (QWidget *w : FEditors) {
        if (qobject_cast<QComboBox *>(w))
            h = qMax(h, w->sizeHint().height() + 1);
    }
    const int editors = FEditors.size() * fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12;
    return {FCaptionWidth + 1 + editors, h};
}

QSize TParamGridEditorRow::minimumSizeHint() const
{
    return {FCaptionWidth + 1 + int(FEditors.size()) * 24, sizeHint().height()};
}

bool TParamGridEditorRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (int k = 0; k < FCaptions.size(); ++k) {
            const QRect r = captionRect(k);
            if (r.contains(help->pos()) && !FCaptions.at(k).isEmpty()) {
                QToolTip::showText(help->globalPos(), FCaptions.at(k), this, r);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::FontChange) {
        for (QWidget *w : FEditors) {
            if (auto *le = qobject_cast<QLineEdit *>(w))
                le->setTextMargins(padding() - 3, 0, 0, 0);
        }
        updateGeometry();
        layoutEditors();
    }
    return QWidget::event(event);
}

bool TParamGridEditorRow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update(); // the focused editor's caption is highlighted
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            if (auto *le = qobject_cast<QLineEdit *>(watched)) {
                const int k = FEditors.indexOf(le);
                le->setText(FShown.value(k));
                le->setCursorPosition(0);
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TParamGridEditorRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), ParamGridColours::GridLine(pal));
    const int pad = padding();
    for (int k = 0; k < FCaptions.size(); ++k) {
        QRect r = captionRect(k);
        if (r.isEmpty())
            continue;
        if (k == 0) {
            // The strip under the category's arrow, so the rows read as its children.
            const QRect strip(r.left(), r.top(), indent(), height());
            p.fillRect(strip, ParamGridColours::CategoryBackground(pal));
            r.setLeft(strip.right() + 2);
        }
        const bool focused = FEditors.at(k)->hasFocus();
        p.fillRect(r, focused ? pal.color(QPalette::Highlight)
                              : ParamGridColours::CaptionBackground(pal));
        p.setPen(pal.color(focused ? QPalette::HighlightedText : QPalette::WindowText));
        const QRect text = r.adjusted(pad, 0, -pad / 2, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(FCaptions.at(k), Qt::ElideRight, text.width()));
    }
    for (int k = 0; k < FEditors.size(); ++k)
        p.fillRect(editorRect(k), pal.color(QPalette::Base));
    // The border of the caption column, which can be dragged.
    p.fillRect(QRect(FCaptionWidth, 0, 1, firstLineHeight()), ParamGridColours::ColumnBorder(pal));
}

void TParamGridEditorRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutEditors();
}

int TParamGridEditorRow::firstLineHeight() const
{
    return FLines > 1 && FLineHeight > 0 ? FLineHeight : height();
}

bool TParamGridEditorRow::nearColumnBorder(const QPoint &pos) const
{
    return pos.y() < firstLineHeight() && qAbs(pos.x() - FCaptionWidth) <= 3;
}

void TParamGridEditorRow::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && nearColumnBorder(pos)) {
        FDragging = true;
        return;
    }
    // A click on a caption goes to its editor, as in any property grid.
    for (int k = 0; k < FEditors.size(); ++k) {
        if (captionRect(k).contains(pos)) {
            FEditors.at(k)->setFocus(Qt::MouseFocusReason);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void TParamGridEditorRow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (FDragging) {
        Q_EMIT captionWidthDragged(pos.x());
        return;
    }
    if (nearColumnBorder(pos))
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void TParamGridEditorRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (FDragging && event->button() == Qt::LeftButton) {
        FDragging = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
