/*
 * Lays out one row of controls and reports user actions as signals carrying the row's tag.
 * Choosing a condition drives the row: the input choice is cleared, then the select type and the
 * condition's index decide which input list is loaded and whether action and threshold can be
 * edited. The select type must be set before the condition is chosen, since setting it refreshes
 * nothing by itself.
 */
#include "uFrameLogicCmd.h"

#include "uLanguageRes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

QComboBox *MakeBox(QWidget *parent, const char *name, int width)
{
    auto *b = new QComboBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setEditable(false);
    b->setFixedWidth(width);
    // Boxes and edits start disabled. The row later switches only the action box and the
    // threshold, so the others have to be enabled from outside through the public members.
    b->setEnabled(false);
    return b;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(width);
    e->setEnabled(false);
    return e;
}

} // namespace

TFrameLogicCmd::TFrameLogicCmd(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(cRowHeight);

    cxCheckBoxEnable = new QCheckBox(this);
    cxCheckBoxEnable->setObjectName(QStringLiteral("cxCheckBoxEnable"));
    cxCheckBoxEnable->setFixedWidth(cWidthEnable);
    cxCheckBoxEnable->installEventFilter(this);

    cxComboBoxCondition = MakeBox(this, "cxComboBoxCondition", cWidthCondition);
    cxComboBoxCondition->addItem(QString());
    cxComboBoxInput = MakeBox(this, "cxComboBoxInput", cWidthInput);
    cxComboBoxOutput = MakeBox(this, "cxComboBoxOutput", cWidthOutput);
    cxComboBoxOutput->addItems({"DO-1", "DO-2", "DO-3", "DO-4"});
    cxComboBoxOutputAction = MakeBox(this, "cxComboBoxOutputAction", cWidthAction);
    // Adding items to an empty box selects the first one, so boxes filled above are set back to no
    // choice.
    cxComboBoxOutputAction->setCurrentIndex(-1);
    cxComboBoxOutput->setCurrentIndex(-1);
    cxComboBoxCondition->setCurrentIndex(-1);

    cxTextEditThreshold = MakeEdit(this, "cxTextEditThreshold", cWidthThreshold);
    cxTextEditReserved = MakeEdit(this, "cxTextEditReserved", cWidthReserved);

    cxButtonLogic = new QPushButton(QStringLiteral("设置"), this);
    cxButtonLogic->setObjectName(QStringLiteral("cxButtonLogic"));
    cxButtonLogic->setFixedWidth(cWidthButton);

    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(cSpacing);
    for (QWidget *w : std::initializer_list<QWidget *>{
             cxCheckBoxEnable, cxComboBoxCondition, cxComboBoxInput, cxComboBoxOutput,
             cxComboBoxOutputAction, cxTextEditThreshold, cxTextEditReserved, cxButtonLogic})
        h->addWidget(w);
    h->addStretch(1);

    connect(cxCheckBoxEnable, &QCheckBox::toggled, this, [this] { Q_EMIT enableClicked(FTag); });
    connect(cxButtonLogic, &QPushButton::clicked, this, [this] { Q_EMIT setClicked(FTag); });
    // Connected last, so that clearing the choice above does not run the handler during
    // construction.
    connect(cxComboBoxCondition, &QComboBox::currentIndexChanged, this,
            &TFrameLogicCmd::cxComboBoxConditionPropertiesChange);
}

void TFrameLogicCmd::setTag(int tag)
{
    FTag = tag;
    // The signals read FTag when they are sent, so a new tag takes effect at once; the properties
    // only mirror it on the two controls.
    cxCheckBoxEnable->setProperty("tag", tag);
    cxButtonLogic->setProperty("tag", tag);
}

bool TFrameLogicCmd::eventFilter(QObject *watched, QEvent *event)
{
    // The release reaches us before the box flips its tick.
    if (watched == cxCheckBoxEnable && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Only a release that will flip the tick: the box's own click area.
        QStyleOptionButton opt;
        // The style works out the click area from the option's size and text, so both are filled
        // in before asking for it.
        opt.initFrom(cxCheckBoxEnable);
        opt.text = cxCheckBoxEnable->text();
        const QRect hit = cxCheckBoxEnable->style()->subElementRect(QStyle::SE_CheckBoxClickRect,
                                                                    &opt, cxCheckBoxEnable);
        // isDown holds only if the press began on the box and the pointer is still over it. The
        // event is passed on afterwards, so a click sends enableMouseReleased first and
        // enableClicked once the tick has flipped.
        if (me->button() == Qt::LeftButton && cxCheckBoxEnable->isDown() &&
            hit.contains(me->position().toPoint()))
            Q_EMIT enableMouseReleased(FTag);
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameLogicCmd::setConditionItems(const QStringList &items)
{
    // Without the blocker, clearing and refilling would run the condition handler. The input list
    // and the enabled states therefore stay as they were until a condition is chosen again.
    const QSignalBlocker block(cxComboBoxCondition);
    cxComboBoxCondition->clear();
    cxComboBoxCondition->addItems(items);
    cxComboBoxCondition->setCurrentIndex(-1);
}

void TFrameLogicCmd::retitleConditionItems(const QStringList &items)
{
    // The shorter of the two lists sets the limit: three texts on five items rename the first
    // three. The index does not move, so the condition handler does not run.
    for (int i = 0; i < items.size() && i < cxComboBoxCondition->count(); ++i)
        cxComboBoxCondition->setItemText(i, items.at(i));
}

void TFrameLogicCmd::setActionItems(const QStringList &items)
{
    cxComboBoxOutputAction->clear();
    cxComboBoxOutputAction->addItems(items);
    cxComboBoxOutputAction->setCurrentIndex(-1);
}

void TFrameLogicCmd::retitleActionItems(const QStringList &items)
{
    for (int i = 0; i < items.size() && i < cxComboBoxOutputAction->count(); ++i)
        cxComboBoxOutputAction->setItemText(i, items.at(i));
}

void TFrameLogicCmd::addOutputItems(const QStringList &items)
{
    const int chosen = cxComboBoxOutput->currentIndex();
    cxComboBoxOutput->addItems(items);
    // The earlier choice is put back, -1 included, so extending the list never picks an output by
    // itself.
    cxComboBoxOutput->setCurrentIndex(chosen);
}

QStringList TFrameLogicCmd::ButtonNames(int count)
{
    // Holds pointers to the keys, not texts, so that each call looks the names up again and
    // follows a change of language.
    static const TResString *const keys[] = {
        &resFrameInptButton1, &resFrameInptButton2, &resFrameInptButton3, &resFrameInptButton4,
        &resFrameInptButton5, &resFrameInptButton6, &resFrameInptButton7, &resFrameInptButton8};
    QStringList out;
    // A count above eight is cut to the size of the key table.
    for (int i = 0; i < count && i < 8; ++i)
        out << GetResStr(*keys[i]);
    return out;
}

QStringList TFrameLogicCmd::AnalogNames()
{
    return {GetResStr(resFrameInputItems0), GetResStr(resFrameInputItems1),
            GetResStr(resFrameInputItems2), GetResStr(resFrameInputItems3),
            GetResStr(resFrameInputItems4)};
}

QStringList TFrameLogicCmd::DINames(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("DI-%1").arg(i);
    return out;
}

void TFrameLogicCmd::setInputItems(TInputList kind, const QStringList &items)
{
    cxComboBoxInput->clear();
    cxComboBoxInput->addItems(items);
    cxComboBoxInput->setCurrentIndex(-1);
    // Must name what was just loaded, because inputList() is how callers learn the meaning of the
    // chosen index.
    FInputList = kind;
}

void TFrameLogicCmd::cxComboBoxConditionPropertiesChange()
{
    // No input chosen until the user picks one from the new list.
    cxComboBoxInput->setCurrentIndex(-1);
    const int p = cxComboBoxCondition->currentIndex();
    // With no condition chosen, the old input list and the enabled states are left alone; only the
    // input choice is gone.
    if (p < 0)
        return;
    // The same index means different things per type. Index 2 loads eight buttons and closes the
    // threshold for type 11, but loads the analog names and opens it for type 13. For a type
    // outside both groups nothing beyond the input choice changes.
    const bool digital = FSelectType == 11 || FSelectType == 12;
    const bool analog = FSelectType == 13 || FSelectType == 14;
    if (digital) {
        if (p == 0 || p == 1) {
            setInputItems(ilDI, DINames(8));
            cxComboBoxOutputAction->setEnabled(false);
            cxTextEditThreshold->setEnabled(false);
        } else if (p == 2) {
            setInputItems(ilButtons, ButtonNames(8));
            cxComboBoxOutputAction->setEnabled(true);
            cxTextEditThreshold->setEnabled(false);
        }
    } else if (analog) {
        if (p == 0 || p == 1) {
            setInputItems(ilDI, DINames(4));
            cxComboBoxOutputAction->setEnabled(false);
            cxTextEditThreshold->setEnabled(false);
        } else if (p == 2 || p == 3) {
            setInputItems(ilAnalog, AnalogNames());
            cxComboBoxOutputAction->setEnabled(true);
            cxTextEditThreshold->setEnabled(true);
        } else if (p == 4) {
            setInputItems(ilButtons, ButtonNames(4));
            cxComboBoxOutputAction->setEnabled(true);
            cxTextEditThreshold->setEnabled(false);
        }
    }
}

#include "moc_uFrameLogicCmd.cpp"
