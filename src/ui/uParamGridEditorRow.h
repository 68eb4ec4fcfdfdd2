#pragma once

#include <QStringList>
#include <QVector>
#include <QWidget>

class QComboBox;
struct TGridRow;

// A multi-editor row of the parameter grid: one to four editors side by side.
// The first caption sits in the grid's caption column; every further editor
// is preceded by its own caption cell. Editors are line edits for free text
// and fixed drop-down lists where the row offers a pick list.
//
// Each editor keeps at least the width that shows its value whole. When the
// value column is too narrow for all of them, the row grows by whole lines:
// the editors that do not fit continue on the next line, from under the
// caption column to the right edge, each with its caption beside it.
class TParamGridEditorRow : public QWidget
{
    Q_OBJECT

public:
    explicit TParamGridEditorRow(const TGridRow &row, QWidget *parent = nullptr);

    QString rowName() const { return objectName(); }
    int editorCount() const { return FEditors.size(); }
    QWidget *editor(int index) const;
    QString caption(int index) const;
    void setCaptions(const QStringList &captions);

    // Shows the model's values; nothing is reported back. A null row shows
    // empty editors.
    void showValues(const QStringList &values, bool isNull);

    // Width of the shared caption column, and what the first caption needs.
    int captionWidth() const { return FCaptionWidth; }
    void setCaptionWidth(int width);
    int captionWidthHint() const;
    // What the value column needs at least: the first editor whole (the
    // others may continue on further lines).
    int valueWidthHint() const;
    // What the value column needs to show the whole row on one line.
    int oneLineWidthHint() const;
    // Height of one line of the grid; the row is a whole number of lines.
    int lineHeight() const { return FLineHeight; }
    void setLineHeight(int height);
    int lineCount() const { return FLines; }
    // Lines the row takes at a width.
    int lineCountForWidth(int width) const;
    QRect captionRect(int index) const;
    QRect editorRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user finished an entry in editor `index` (Enter or leaving a
    // changed line edit, or an item picked from a list).
    void committed(int index, const QString &text);
    // The caption column's border is being dragged to x.
    void captionWidthDragged(int x);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Where each caption cell (from 1) and editor goes at a width.
    struct TPlan
    {
        QVector<QRect> captions; // [0] unused: the first caption is the column
        QVector<QRect> editors;
        int lines = 1;
    };

    static int comboWidthHint(const QComboBox *cb);
    int editorWidthHint(int index) const;
    int captionCellWidthHint(int index) const;
    int padding() const;
    int indent() const;
    int firstLineHeight() const;
    bool nearColumnBorder(const QPoint &pos) const;
    TPlan plan(int width) const;
    void layoutEditors();
    void showValue(int index, const QString &value);

    QStringList FCaptions;
    QVector<int> FMaxLength;
    QVector<QStringList> FPickList;
    QVector<QWidget *> FEditors;
    QVector<QRect> FCaptionRects; // [0] unused: the first caption is the column
    QVector<QRect> FEditorRects;
    QStringList FShown; // what the model last gave, for Escape
    int FCaptionWidth = 160;
    int FLineHeight = 0; // 0 = the row's own hint
    int FLines = 1;
    bool FDragging = false;
};
