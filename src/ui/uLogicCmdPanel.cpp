/*
 * Lays out a table of logic command rows and carries their contents to and from the engine. Each
 * row is known by two numbers: its tag, which its signals carry, and its start address,
 * cFirstAddress + 4 * tag, which keys FRows and the write queue. Wire() must come before any
 * traffic, and BuildLogicCmdRows() before there is a row to fill. Edits go from the boxes through
 * EncodeLogicCmd to QueueWrite; data read comes back through the decoder callback to ShowLogicCmd,
 * which fills the row at that address.
 */
#include "uLogicCmdPanel.h"

#include "uAddedResStrings.h"
#include "uAppValues.h"
#include "uFrameLogicCmd.h"
#include "uLanguageRes.h"
#include "uLogicCodec.h"
#include "uModbusEngine.h"
#include "uRichEditCtrl.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

namespace {

// A column caption that does not fit its column on one line is broken
// onto two, at the blank or the opening bracket nearest its middle.
void SetHeaderText(QLabel *l, const QString &caption)
{
    const QFontMetrics fm(l->font());
    QString text = caption;
    if (fm.horizontalAdvance(caption) > l->width()) {
        int best = -1;
        for (int i = 1; i < caption.size(); ++i) {
            const QChar c = caption.at(i);
            if (c != QLatin1Char(' ') && c != QLatin1Char('('))
                continue;
            // The strict comparison keeps the earlier of two equally near breaks. In "Threshold
            // (V)", 13 characters with the middle at 6, the blank at 9 beats the bracket at 10,
            // giving "Threshold" above "(V)". A caption with neither character stays on one line.
            if (best < 0 || std::abs(i - caption.size() / 2) < std::abs(best - caption.size() / 2))
                best = i;
        }
        if (best > 0)
            text = caption.left(best).trimmed() + QLatin1Char('\n') + caption.mid(best).trimmed();
    }
    l->setText(text);
}

QLabel *HeaderLabel(QWidget *parent, const char *name, const QString &caption, int width)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // The width has to be fixed before the text is set, because SetHeaderText measures the caption
    // against it.
    l->setFixedWidth(width);
    SetHeaderText(l, caption);
    return l;
}

// Positions 0 and 1 of the condition list need neither an action nor a threshold, so those boxes
// stay disabled for them. No choice (-1) does not count as one of these.
bool IsFollow(int position)
{
    return position == 0 || position == 1;
}

bool IsAnalogType(int t)
{
    return t == 13 || t == 14;
}

// An index outside the list becomes -1, which empties the box: a decoded 7 in a list of four shows
// no choice instead of a stale one.
void SetIndex(QComboBox *box, int index)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

} // namespace

TLogicCmdPanel::TLogicCmdPanel(QWidget *parent) : QWidget(parent)
{
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(2, 2, 2, 2);
    FLayout->setSpacing(0);

    // The header takes its height, spacing and column widths from the constants of TFrameLogicCmd,
    // so a width changed there moves the captions too.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setFixedHeight(TFrameLogicCmd::cRowHeight);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(TFrameLogicCmd::cSpacing);
    using F = TFrameLogicCmd;
    // These captions stand only until Retranslate() replaces them with catalogue text.
    cxLabelNo = HeaderLabel(header, "cxLabelNo", QStringLiteral("启用"), F::cWidthEnable);
    cxLabelCondition =
        HeaderLabel(header, "cxLabelCondition", QStringLiteral("条件"), F::cWidthCondition);
    cxLabelInput =
        HeaderLabel(header, "cxLabelInput", QStringLiteral("输入寄存器"), F::cWidthInput);
    cxLabelOutput =
        HeaderLabel(header, "cxLabelOutput", QStringLiteral("输出寄存器"), F::cWidthOutput);
    cxLabelOutputAction =
        HeaderLabel(header, "cxLabelOutputAction", QStringLiteral("输出动作"), F::cWidthAction);
    cxLabelThreshold =
        HeaderLabel(header, "cxLabelThreshold", QStringLiteral("阈值(V/mA/℃)"), F::cWidthThreshold);
    cxLabelReserved =
        HeaderLabel(header, "cxLabelReserved", QStringLiteral("预留"), F::cWidthReserved);
    for (QWidget *w :
         std::initializer_list<QWidget *>{cxLabelNo, cxLabelCondition, cxLabelInput, cxLabelOutput,
                                          cxLabelOutputAction, cxLabelThreshold, cxLabelReserved})
        h->addWidget(w);
    h->addStretch(1);
    // On a line of its own: beside the captions it would push the row's
    // buttons out of the box.
    auto *query = new QHBoxLayout;
    query->setContentsMargins(0, 0, 0, 2);
    cxButton2 = new QPushButton(QStringLiteral("查询逻辑指令"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    query->addWidget(cxButton2);
    query->addStretch(1);
    FLayout->addLayout(query);
    FLayout->addWidget(header);
    // This stretch must stay the last item of the layout: BuildLogicCmdRows inserts each row just
    // before it.
    FLayout->addStretch(1);

    connect(cxButton2, &QPushButton::clicked, this, &TLogicCmdPanel::QueryLogicCmds);
}

TLogicCmdPanel::TLogicCmdPanel(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog,
                               QWidget *parent)
    : TLogicCmdPanel(parent)
{
    Wire(engine, values, mainLog);
}

TLogicCmdPanel::~TLogicCmdPanel()
{
    // The decoder holds a pointer to this panel, so it is taken off before the panel goes. The
    // engine must therefore outlive the panel.
    if (FEngine)
        FEngine->setLogicDecoder(nullptr);
}

void TLogicCmdPanel::Wire(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog,
                          TRichEditCtrl *serialLog)
{
    // When the panel moves to another engine, the old one must not keep calling into it.
    if (FEngine && FEngine != &engine)
        FEngine->setLogicDecoder(nullptr);
    FEngine = &engine;
    FValues = &values;
    FLogCtrl = mainLog;
    FSerialLog = serialLog;
    // Rows are looked up when data arrives, so they may be built or rebuilt after this call.
    engine.setLogicDecoder([this](quint16 a, quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint16 w1,
                                  quint16 w2) { ShowLogicCmd(a, b0, b1, b2, b3, w1, w2); });
}

// A position means something only together with the type: position 2 is item 2 for types 13 and
// 14, but item 4 for types 11 and 12. Other types have no conditions.
QStringList TLogicCmdPanel::ConditionNames(int selectType)
{
    if (IsAnalogType(selectType))
        return {GetResStr(resFrameConditionItems0), GetResStr(resFrameConditionItems1),
                GetResStr(resFrameConditionItems2), GetResStr(resFrameConditionItems3),
                GetResStr(resFrameConditionItems4)};
    if (selectType == 11 || selectType == 12)
        return {GetResStr(resFrameConditionItems0), GetResStr(resFrameConditionItems1),
                GetResStr(resFrameConditionItems4)};
    return {};
}

QStringList TLogicCmdPanel::ActionNames()
{
    return {GetResStr(resFrameOutputaction1), GetResStr(resFrameOutputaction2),
            GetResStr(resFrameOutputaction3)};
}

void TLogicCmdPanel::BuildLogicCmdRows()
{
    // The rows are deleted at once, not later, so this must not be run from a signal of one of
    // them.
    qDeleteAll(FRows);
    FRows.clear();
    // Each row keeps the type it is built with; after SelectType changes the rows have to be built
    // again to follow it.
    const int type = FValues ? FValues->SelectType : 0;
    for (int n = 0; n < cRowCount; ++n) {
        auto *row = new TFrameLogicCmd(this);
        row->setObjectName(QStringLiteral("C%1").arg(n));
        row->setSelectType(type);
        row->setTag(n);
        row->cxCheckBoxEnable->setChecked(false);
        connect(row, &TFrameLogicCmd::enableClicked, this, &TLogicCmdPanel::LogicCmdEnableClick);
        // The mouse release comes before the click, so ClearLogicCmd sees the check box in its old
        // state and LogicCmdEnableClick sees it in the new one.
        connect(row, &TFrameLogicCmd::enableMouseReleased, this, &TLogicCmdPanel::ClearLogicCmd);
        connect(row, &TFrameLogicCmd::setClicked, this, &TLogicCmdPanel::WriteLogicCmd);
        row->cxButtonLogic->setText(GetResStr(resCptButtonLogicSet));
        row->setActionItems(ActionNames());
        if (IsAnalogType(type)) {
            row->setConditionItems(ConditionNames(type));
        } else if (type == 11 || type == 12) {
            row->setConditionItems(ConditionNames(type));
            row->addOutputItems({"DO-5", "DO-6", "DO-7", "DO-8"});
        }
        for (QComboBox *box : row->findChildren<QComboBox *>())
            box->installEventFilter(this);
        // Below the rows already there, above the closing stretch.
        FLayout->insertWidget(FLayout->count() - 1, row);
        // A command is eight bytes, four 16-bit registers, hence the step of 4: row 2 starts at
        // cFirstAddress + 8.
        FRows.insert(quint16(cFirstAddress + 4 * n), row);
    }
}

void TLogicCmdPanel::Retranslate()
{
    SetHeaderText(cxLabelNo, GetResStr(resCptlabelNo));
    SetHeaderText(cxLabelCondition, GetResStr(resCptlabelCondition));
    SetHeaderText(cxLabelInput, GetResStr(resCptlabelInput));
    SetHeaderText(cxLabelOutput, GetResStr(resCptOutput));
    SetHeaderText(cxLabelOutputAction, GetResStr(resCptOutputaction));
    SetHeaderText(cxLabelThreshold, GetResStr(resCptThreshold));
    SetHeaderText(cxLabelReserved, GetResStr(resCptReserved));
    cxButton2->setText(GetResStr(resCptcxButtonQueryLogic));
    for (TFrameLogicCmd *row : std::as_const(FRows)) {
        row->cxButtonLogic->setText(GetResStr(resCptButtonLogicSet));
        row->retitleActionItems(ActionNames());
        // The names follow the row's own type, since SelectType may have changed after the row was
        // built.
        row->retitleConditionItems(ConditionNames(row->selectType()));
    }
}

void TLogicCmdPanel::EnableTicked(TFrameLogicCmd *row)
{
    const int p = row->cxComboBoxCondition->currentIndex();
    row->cxComboBoxCondition->setEnabled(true);
    row->cxComboBoxInput->setEnabled(true);
    row->cxComboBoxOutput->setEnabled(true);
    row->cxComboBoxOutputAction->setEnabled(!IsFollow(p));
    // Only types 13 and 14 use a threshold; for other types its box is left as it was.
    if (IsAnalogType(row->selectType()))
        row->cxTextEditThreshold->setEnabled(!IsFollow(p));
}

void TLogicCmdPanel::LogicCmdEnableClick(int tag)
{
    TFrameLogicCmd *row = RowOf(tag);
    if (!row)
        return;
    if (row->cxCheckBoxEnable->isChecked()) {
        EnableTicked(row);
        return;
    }
    row->cxComboBoxCondition->setEnabled(false);
    row->cxComboBoxInput->setEnabled(false);
    row->cxComboBoxOutput->setEnabled(false);
    row->cxComboBoxOutputAction->setEnabled(false);
    row->cxTextEditThreshold->setEnabled(false);
}

// Runs on the mouse release, so a box still ticked here is about to be unticked. In that case the
// row is locked and a default TLogicBytes is queued over its command. If CheckBeforeSend refuses,
// nothing is queued.
void TLogicCmdPanel::ClearLogicCmd(int tag)
{
    TFrameLogicCmd *row = RowOf(tag);
    if (!row || !FEngine || !FValues)
        return;
    if (!row->cxCheckBoxEnable->isChecked()) {
        EnableTicked(row); // the click is about to tick it
        return;
    }
    if (!FEngine->CheckBeforeSend())
        return;
    row->cxComboBoxCondition->setEnabled(false);
    row->cxComboBoxInput->setEnabled(false);
    row->cxComboBoxOutput->setEnabled(false);
    row->cxComboBoxOutputAction->setEnabled(false);
    row->cxTextEditThreshold->setEnabled(false);
    const quint16 key = quint16(cFirstAddress + 4 * tag);
    FEngine->QueueWrite(key, LogicWriteBody(quint8(FValues->Device.DevId()), key, TLogicBytes{}));
}

void TLogicCmdPanel::WriteLogicCmd(int tag)
{
    TFrameLogicCmd *row = RowOf(tag);
    // An unticked row is never written from here; its command is replaced only through
    // ClearLogicCmd.
    if (!row || !FEngine || !FValues || !row->cxCheckBoxEnable->isChecked())
        return;
    if (!FEngine->CheckBeforeSend())
        return;

    TLogicCmdChoice c;
    c.SelectType = row->selectType();
    c.Condition = row->cxComboBoxCondition->currentIndex();
    c.Input = row->cxComboBoxInput->currentIndex();
    // The name is looked up in the current language; an analog list filled
    // before a language switch still names its inputs by position.
    c.AnalogInput =
        AnalogInputIndex(row->cxComboBoxInput->currentText(), TFrameLogicCmd::AnalogNames());
    // A name missing from the current language's list gives a negative index; the position is used
    // instead, but only while the box holds the analog list.
    if (c.AnalogInput < 0 && row->inputList() == TFrameLogicCmd::ilAnalog)
        c.AnalogInput = c.Input;
    c.Threshold = row->cxTextEditThreshold->text();
    c.Output = row->cxComboBoxOutput->currentIndex();
    c.Action = row->cxComboBoxOutputAction->currentIndex();
    // Tells the encoder whether the action box was open to the user; EnableTicked closes it for
    // condition positions 0 and 1.
    c.ActionEnabled = row->cxComboBoxOutputAction->isEnabled();
    c.Reserved = row->cxTextEditReserved->text();

    // Only lrOk goes on to the queue; every other status reports its problem and leaves the
    // device's command as it is.
    const TLogicEncodeResult r = EncodeLogicCmd(c);
    switch (r.Status) {
    case TLogicEncodeResult::lrOutOfRange:
        Warn(FLogCtrl, r.Warning);
        return;
    case TLogicEncodeResult::lrNoAction:
        // This warning goes to the serial log if Wire was given one, otherwise to the main log.
        Warn(FSerialLog ? FSerialLog : FLogCtrl, r.Warning);
        return;
    case TLogicEncodeResult::lrConvertError:
        Q_EMIT FEngine->unhandledError(r.Error);
        return;
    case TLogicEncodeResult::lrOk:
        break;
    }
    const quint16 key = quint16(cFirstAddress + 4 * tag);
    FEngine->QueueWrite(key, LogicWriteBody(quint8(FValues->Device.DevId()), key, r.Bytes));
}

// Only starts the read. The rows change later, when the engine calls the decoder set in Wire.
void TLogicCmdPanel::QueryLogicCmds()
{
    if (FEngine)
        FEngine->ReadFirstCondition();
}

void TLogicCmdPanel::ShowLogicCmd(quint16 startAddr, quint8 b0, quint8 b1, quint8 b2, quint8 b3,
                                  quint16 w1, quint16 w2)
{
    // The address must be exactly a row's first register; for any other, value() gives null and
    // the data is dropped.
    TFrameLogicCmd *row = FRows.value(startAddr);
    if (!row)
        return;
    // The words are split high byte first, so 0x1234 becomes 0x12, 0x34, giving the same
    // eight-byte form that WriteLogicCmd sends.
    const TLogicBytes d{
        b0, b1, b2, b3, quint8(w1 >> 8), quint8(w1 & 0xFF), quint8(w2 >> 8), quint8(w2 & 0xFF)};
    const TLogicCmdView v = DecodeLogicCmd(row->selectType(), d);

    SetIndex(row->cxComboBoxOutput, v.Output);
    SetIndex(row->cxComboBoxOutputAction, v.Action);
    row->cxCheckBoxEnable->setChecked(true);
    // Without this flag the condition and input boxes keep what they showed before; the threshold
    // below works the same way.
    if (v.SetCondition) {
        // Refills the input list before the input is chosen from it.
        SetIndex(row->cxComboBoxCondition, v.Condition);
        SetIndex(row->cxComboBoxInput, v.Input);
    }
    if (v.SetThreshold)
        row->cxTextEditThreshold->setText(v.Threshold);
    // Unticking comes after the boxes are filled, so a command that is not active still shows its
    // decoded output and action.
    if (!v.Ticked)
        row->cxCheckBoxEnable->setChecked(false);
    row->cxTextEditReserved->setText(v.Reserved);
}

// Either log may be null, and then the warning is dropped.
void TLogicCmdPanel::Warn(TRichEditCtrl *log, const QString &text)
{
    if (log)
        log->AddWarn(text);
}

bool TLogicCmdPanel::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel over a list box that has no focus scrolls the rows instead of
    // changing the box's choice.
    if (event->type() == QEvent::Wheel) {
        auto *box = qobject_cast<QComboBox *>(watched);
        if (box && !box->hasFocus()) {
            for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
                if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
                    // The event goes to the viewport of the nearest scroll area around the panel,
                    // as that is where a scroll area takes its wheel events.
                    QCoreApplication::sendEvent(area->viewport(), event);
                    break;
                }
            }
            // The event is swallowed even when no scroll area was found, so an unfocused box never
            // changes by wheel. A focused box gets the event as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

#include "moc_uLogicCmdPanel.cpp"
