#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

class TDataBind;

// One row of the parameter grid: a category row or a multi-editor row of one
// to four editors. Every editor holds its value as text.
struct TGridRow
{
    QString name;     // control name, e.g. "cxMultiEditorRowWanIP"
    QString category; // name of the category row it stands under; empty for a category
    bool isCategory = false;
    QStringList captions;          // one per editor (one for a category)
    QVector<int> maxLength;        // per editor, 0 = no limit
    QVector<QStringList> pickList; // per editor: drop-down items, empty = free text
    QStringList values;            // per editor
    bool isNull = true;            // no value read or typed yet
    bool visible = true;
    TDataBind *bind = nullptr; // row template, owned by the register map's FBindQueue
};

// The parameter grid as a model: rows in display order, their visibility for
// the controller type, and their editor values. Widgets show it; the engine
// writes decoded values into it.
class TParamGrid : public QObject
{
    Q_OBJECT
public:
    explicit TParamGrid(QObject *parent = nullptr);
    ~TParamGrid() override;

    const std::vector<std::unique_ptr<TGridRow>> &rows() const { return FRows; }
    TGridRow *row(const QString &name) const; // nullptr when there is none

    void setValues(const QString &name, const QStringList &values);
    void setValue(const QString &name, int editor, const QString &value);
    void setCaption(const QString &name, int editor, const QString &caption);
    void setVisible(const QString &name, bool visible);
    bool isVisible(const QString &name) const;

    // The per-type row-hiding steps of the window layout.
    void HideApnRows();
    void HideWifiWanRows();
    void ShowAnalogRows(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                        bool isEletric2);
    // Everything the layout does to the grid for a type, in its order.
    void ApplyModelRows(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                        bool isEletric2);

    // Visible rows that carry a template, in display order.
    QList<TGridRow *> visibleBoundRows() const;

Q_SIGNALS:
    void valuesChanged(const QString &name);
    void captionChanged(const QString &name);
    void visibilityChanged(const QString &name, bool visible);

private:
    std::vector<std::unique_ptr<TGridRow>> FRows;
};
