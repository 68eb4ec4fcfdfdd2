#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// One condition-command row: enable box, condition, input, output, action,
// threshold, reserved value and its "设置" button. The row refills its input
// list when the condition changes; everything that sends is done by the
// panel that owns the row.
class TFrameLogicCmd : public QWidget
{
    Q_OBJECT
public:
    // What the input list holds.
    enum TInputList { ilDesign, ilDI, ilButtons, ilAnalog };

    static constexpr int cRowHeight = 34;
    // Column widths, shared with the header bar.
    static constexpr int cWidthEnable = 46;
    static constexpr int cWidthCondition = 160;
    static constexpr int cWidthInput = 90;
    static constexpr int cWidthOutput = 70;
    static constexpr int cWidthAction = 70;
    static constexpr int cWidthThreshold = 90;
    static constexpr int cWidthReserved = 60;
    static constexpr int cWidthButton = 56;
    static constexpr int cSpacing = 4;

    explicit TFrameLogicCmd(QWidget *parent = nullptr);

    int tag() const { return FTag; }
    void setTag(int tag);

    // The controller type whose lists and rules the row follows.
    void setSelectType(int selectType) { FSelectType = selectType; }
    int selectType() const { return FSelectType; }

    TInputList inputList() const { return FInputList; }

    // Replaces the condition list (no item chosen afterwards).
    void setConditionItems(const QStringList &items);
    // New texts for the items already there; the chosen item stays.
    void retitleConditionItems(const QStringList &items);
    void setActionItems(const QStringList &items);
    void retitleActionItems(const QStringList &items);
    void addOutputItems(const QStringList &items);

    // The names of the lists the condition handler fills, in the current
    // language.
    static QStringList ButtonNames(int count);
    static QStringList AnalogNames();
    static QStringList DINames(int count);

    QCheckBox *cxCheckBoxEnable;
    QComboBox *cxComboBoxCondition;
    QComboBox *cxComboBoxInput;
    QComboBox *cxComboBoxOutput;
    QComboBox *cxComboBoxOutputAction;
    QLineEdit *cxTextEditThreshold;
    QLineEdit *cxTextEditReserved;
    QPushButton *cxButtonLogic;

Q_SIGNALS:
    // Left mouse button released over the enable box, before its tick
    // changes (the keyboard never sends this).
    void enableMouseReleased(int tag);
    // The tick changed, by any means.
    void enableClicked(int tag);
    void setClicked(int tag);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cxComboBoxConditionPropertiesChange();
    void setInputItems(TInputList kind, const QStringList &items);

    int FTag = 0;
    int FSelectType = 0;
    TInputList FInputList = ilDesign;
};
