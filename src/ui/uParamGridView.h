#pragma once

#include <QHash>
#include <QScrollArea>
#include <QString>

class TParamGrid;
class TParamGridCategoryRow;
class TParamGridEditorRow;

// The parameter page's property grid over a TParamGrid: category bands and
// multi-editor rows in the model's order, two columns (caption | value).
// It follows the model's values, captions and visibility, and reports what
// the user enters; it writes nothing to a controller itself.
class TParamGridView : public QScrollArea
{
    Q_OBJECT

public:
    explicit TParamGridView(TParamGrid &grid, QWidget *parent = nullptr);

    TParamGrid &grid() const { return FGrid; }

    // A row's widget by the row's name (category or multi-editor row), and
    // editor `index` (from 0) of a multi-editor row, named "<row>_<index>".
    QWidget *rowWidget(const QString &rowName) const;
    QWidget *editor(const QString &rowName, int index) const;

    bool isCategoryExpanded(const QString &categoryName) const;
    void setCategoryExpanded(const QString &categoryName, bool expanded);

    // Width of the caption column; set by the user by dragging its border,
    // otherwise fitted to the visible captions.
    int captionWidth() const { return FCaptionWidth; }
    void setCaptionWidth(int width);

Q_SIGNALS:
    // The user committed a changed value to editor `editor` of row `rowName`;
    // the model already holds it. An emptied editor gives the empty text,
    // never a null one.
    void editValueChanged(const QString &rowName, int editor, const QString &value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onValuesChanged(const QString &name);
    void onCaptionChanged(const QString &name);
    void onVisibilityChanged(const QString &name);
    void onCommitted(const QString &name, int index, const QString &text);
    void applyRowVisibility(const QString &name);
    void fitRows();
    void applyCaptionWidth();

    TParamGrid &FGrid;
    QWidget *FContent = nullptr;
    QHash<QString, TParamGridEditorRow *> FEditorRows;
    QHash<QString, TParamGridCategoryRow *> FCategoryRows;
    int FCaptionWidth = 0;
    int FUserCaptionWidth = 0; // 0 = fitted
};
