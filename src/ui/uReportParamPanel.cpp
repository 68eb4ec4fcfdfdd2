/*
 * Builds the active-report panel from the layout table, shows the controller's answers in it and
 * queues register writes from user input. Writes start from mouse events on radios, from Enter,
 * and from leaving a temperature field; ticks and texts set by an answer do not pass through those
 * paths, so showing a value sends nothing back. Answers arrive through a decoder that Wire
 * registers with the engine and the destructor removes. Ticking a radio only enables or disables
 * other controls. The current or voltage flag of input 1 picks which variant of the analog
 * controls is used.
 */
#include "uReportParamPanel.h"

#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uModbusEngine.h"
#include "uReportCodec.h"
#include "uReportControls.h"
#include "uRichEditCtrl.h"

#include <QAbstractScrollArea>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace reportctl;
using S = TReportSetting;

namespace {

// Places a group's controls (after its caption) in as many rows as the
// width needs, so that no caption runs out of sight sideways.
void FlowControls(QGroupBox *box, int width)
{
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    // A caption alone has nothing to flow.
    if (!grid || grid->count() < 2)
        return;
    // Item 0 has to be the caption. The rebuild below adds it back before the controls, so the
    // next call finds it there again.
    QWidget *label = grid->itemAt(0)->widget();
    QList<QWidget *> controls;
    for (int i = 1; i < grid->count(); ++i)
        if (QWidget *w = grid->itemAt(i)->widget())
            controls << w;
    const QMargins m = grid->contentsMargins();
    // What the box's frame and title take from its width, measured on the box as it stands.
    const int frame = box->width() - box->contentsRect().width();
    const int room = width - frame - m.left() - m.right();
    const int gap = grid->horizontalSpacing();
    QList<QPair<int, int>> at;
    int row = 1, col = 0, x = 0, cols = 0;
    for (const QWidget *w : controls) {
        const int need = w->sizeHint().width();
        // Wraps before the control that would not fit. With room 200, gap 6 and widths 90, 80, 70,
        // the second ends at 176 and the third would end at 252, so it opens a new row. The first
        // control of a row is placed even if it is too wide, which keeps rows from staying empty.
        if (col > 0 && x + gap + need > room) {
            ++row;
            col = 0;
            x = 0;
        }
        x += (col > 0 ? gap : 0) + need;
        at << qMakePair(row, col++);
        cols = std::max(cols, col);
    }
    // Compares the wanted cells with the present ones. Reflow runs on every resize, and rebuilding
    // an unchanged grid would invalidate the layout for nothing.
    bool same = true;
    for (int i = 0; i < controls.size() && same; ++i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(controls.at(i)), &r, &c, &rs, &cs);
        same = r == at.at(i).first && c == at.at(i).second;
    }
    if (same)
        return;
    const int oldCols = grid->columnCount();
    // Removing from the grid leaves the widgets as children of the box, so they survive until they
    // are added again.
    for (QWidget *w : controls)
        grid->removeWidget(w);
    grid->removeWidget(label);
    grid->addWidget(label, 0, 0, 1, cols + 1);
    for (int i = 0; i < controls.size(); ++i)
        grid->addWidget(controls.at(i), at.at(i).first, at.at(i).second);
    // The column after the last control takes the slack and keeps controls to the left. Old
    // columns are reset too: going from three columns to one moves the stretch from column 3 to
    // column 1, and a stretch left on 3 would share the space.
    for (int c = 0; c < std::max(oldCols, cols + 1); ++c)
        grid->setColumnStretch(c, c == cols ? 1 : 0);
}

// Ticks or unticks one radio of an exclusive group; unticking the ticked
// one leaves the group with none.
void SetChecked(QRadioButton *rb, bool on)
{
    // A missing radio is accepted, and an unchanged state returns before the exclusivity is
    // touched.
    if (!rb || rb->isChecked() == on)
        return;
    if (on) {
        rb->setChecked(true);
        return;
    }
    // Qt refuses to untick the ticked button of an auto-exclusive group, so exclusivity is lifted
    // for the moment of the change.
    rb->setAutoExclusive(false);
    rb->setChecked(false);
    rb->setAutoExclusive(true);
}

void SetEnabled(const QList<QWidget *> &widgets, bool on)
{
    for (QWidget *w : widgets) {
        if (w)
            w->setEnabled(on);
    }
}

bool IsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// Build comes first because the other three look up widgets it creates. A panel made this way has
// no engine yet: it can be shown, but its writes return without sending.
TReportParamPanel::TReportParamPanel(QWidget *parent) : QWidget(parent)
{
    Build();
    ConnectClicks();
    SetupWrites();
    SetupFields();
}

TReportParamPanel::TReportParamPanel(TModbusEngine &engine, TAppValues &values,
                                     TRichEditCtrl *mainLog, QWidget *parent)
    : TReportParamPanel(parent)
{
    Wire(engine, values, mainLog);
}

// The registered decoder captures this; leaving it in place would let the engine call into a
// destroyed panel.
TReportParamPanel::~TReportParamPanel()
{
    if (FEngine)
        FEngine->setReportDecoder(nullptr);
}

void TReportParamPanel::Wire(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog)
{
    // When moving to another engine, the old one must stop delivering answers here.
    if (FEngine && FEngine != &engine)
        FEngine->setReportDecoder(nullptr);
    FEngine = &engine;
    FValues = &values;
    FLogCtrl = mainLog;
    engine.setReportDecoder(
        [this](quint16 address, const QByteArray &data) { ShowReportParams(address, data); });
}

// False until Wire has run. Most places that choose a variant test this flag alone, so anything
// but current falls to the voltage controls.
bool TReportParamPanel::Current() const
{
    return FValues && FValues->IsEletric1;
}

bool TReportParamPanel::Voltage1() const
{
    return FValues && FValues->IsVoltage1;
}

void TReportParamPanel::Build()
{
    // A wrong layout table is a programming error: stop at once rather than
    // run with a control missing.
    const QStringList problems = ReportTableProblems(Groups(), GroupCount());
    if (!problems.isEmpty())
        qFatal("Report panel table: %s", qPrintable(problems.join(QStringLiteral("; "))));
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(2, 2, 2, 2);
    FLayout->setSpacing(2);
    // The panel filters its own events as well, so a click on its bare background reaches the same
    // code as a click on a group box.
    installEventFilter(this);
    for (int i = 0; i < GroupCount(); ++i) {
        const TGroupDef &g = Groups()[i];
        auto *box = new QGroupBox(this);
        box->setObjectName(QLatin1String(g.Group));
        box->installEventFilter(this);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 2, 6, 2);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(0);
        auto *label = new QLabel(QString::fromUtf8(g.Caption), box);
        label->setObjectName(QLatin1String(g.Label));
        const int controls = g.Field != NoField ? 1 : int(g.Radios.size());
        grid->addWidget(label, 0, 0, 1, controls + 1);
        FGroupLabels << label;
        int col = 0;
        for (const TRadio r : g.Radios) {
            auto *rb = new QRadioButton(QString::fromUtf8(reportctl::Radio(r).Caption), box);
            rb->setObjectName(QLatin1String(reportctl::Radio(r).Name));
            // Kept twice: by enum for direct access in the code, and by object name in the hash.
            FRadio[r] = rb;
            FRadios.insert(rb->objectName(), rb);
            grid->addWidget(rb, 1, col++);
        }
        if (g.Field != NoField) {
            auto *e = new QLineEdit(box);
            e->setObjectName(QLatin1String(Field(g.Field).Name));
            FEdit[g.Field] = e;
            FEdits.insert(e->objectName(), e);
            grid->addWidget(e, 1, col++);
        }
        // After the loops col is the first free column; stretching it packs the controls to the
        // left.
        grid->setColumnStretch(col, 1);
        // Appended once per table row, like the labels, so index i here is group i. Retranslate
        // and ApplyModelLayout depend on that.
        FGroupBoxes << box;
        FGroups.insert(box->objectName(), box);
        FLayout->addWidget(box);
    }
    FLayout->addStretch(1);
}

// New texts change the controls' widths, so the rows are flowed again at the end.
void TReportParamPanel::Retranslate()
{
    for (int i = 0; i < GroupCount(); ++i)
        FGroupLabels.at(i)->setText(GetResStr(*Groups()[i].Key));
    for (int r = 0; r < RadioCount; ++r)
        FRadio[r]->setText(GetResStr(*reportctl::Radio(TRadio(r)).Key));
    Reflow();
}

void TReportParamPanel::Reflow()
{
    // In a scroll box the room is the box's, not what the rows ask for.
    const QWidget *room =
        parentWidget() && qobject_cast<QAbstractScrollArea *>(parentWidget()->parentWidget())
            ? parentWidget()
            : this;
    const QMargins m = FLayout->contentsMargins();
    const int width = room->width() - m.left() - m.right();
    for (QGroupBox *box : std::as_const(FGroups))
        FlowControls(box, width);
}

// FlowControls leaves a grid alone when its cells would not change, so a relayout it causes
// settles instead of repeating.
void TReportParamPanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Reflow();
}

// --- writes --------------------------------------------------------------------

void TReportParamPanel::ConversionError(const QString &message)
{
    // Conversion errors are raised through the engine's own signal; before Wire there is nobody to
    // tell and the message is dropped.
    if (FEngine)
        Q_EMIT FEngine->unhandledError(message);
}

// All single-register writes end here. An unwired panel or a refusal from CheckBeforeSend drops
// the write without queueing it.
void TReportParamPanel::WriteReportReg(quint16 address, qint64 value)
{
    if (!FEngine || !FValues || !FEngine->CheckBeforeSend())
        return;
    FEngine->QueueWrite(address, ReportRegBody(quint8(FValues->Device.DevId()), address, value));
}

void TReportParamPanel::WriteReportRange(quint16 address, qint64 trigger, qint64 highest,
                                         qint64 lowest)
{
    if (!FEngine || !FValues || !FEngine->CheckBeforeSend())
        return;
    FEngine->QueueWrite(address, ReportRangeBody(quint8(FValues->Device.DevId()), address, trigger,
                                                 highest, lowest));
}

// Converts a field's text to the register value with the scale and offset of its setting. On false
// the error has already been reported, so callers simply return.
bool TReportParamPanel::FieldValue(TField field, bool emptyIsZero, qint64 &value)
{
    const TReportSettingDef &s = ReportSetting(Field(field).Setting);
    QString error;
    if (ReportFieldValue(E(field)->text(), s.Scale, s.Offset, emptyIsZero, value, error))
        return true;
    ConversionError(error);
    return false;
}

void TReportParamPanel::WriteTempRange()
{
    qint64 lowest = 0;
    qint64 highest = 0;
    // An empty limit counts as zero. The lowest limit is converted first and a failure stops
    // there, so one bad entry gives one message and nothing is sent.
    if (!FieldValue(cxtxtdtLowestTemp, true, lowest) ||
        !FieldValue(cxtxtdtHighestTemp, true, highest))
        return;
    // Trigger and both limits travel in one write, which is why changing any one of them sends all
    // three.
    WriteReportRange(ReportSetting(S::TempRange).Address, RangeTrigger(R(rbInRange)->isChecked()),
                     highest, lowest);
}

// Reads limits and trigger from the variant in use; the hidden variant's fields may hold old text.
void TReportParamPanel::WriteAI1Range()
{
    const bool cur = Current();
    qint64 lowest = 0;
    qint64 highest = 0;
    if (!FieldValue(cur ? cxtxtdtLowestAI1 : cxtxtdtLowestAI1V, true, lowest) ||
        !FieldValue(cur ? cxtxtdtHighestAI1 : cxtxtdtHighestAI1V, true, highest))
        return;
    const bool inRange = R(cur ? rbInRangeAI1 : rbInRangeAI1V)->isChecked();
    WriteReportRange(ReportSetting(S::Analog1Range).Address, RangeTrigger(inRange), highest,
                     lowest);
}

// Follows the input 1 flag although it writes input 2, in line with how the layout shows the input
// 2 groups.
void TReportParamPanel::WriteAI2Range()
{
    const bool cur = Current();
    qint64 lowest = 0;
    qint64 highest = 0;
    if (!FieldValue(cur ? cxtxtdtLowestAI2 : cxtxtdtLowestAI2V, true, lowest) ||
        !FieldValue(cur ? cxtxtdtHighestAI2 : cxtxtdtHighestAI2V, true, highest))
        return;
    const bool inRange = R(cur ? rbInRangeAI2 : rbInRangeAI2V)->isChecked();
    WriteReportRange(ReportSetting(S::Analog2Range).Address, RangeTrigger(inRange), highest,
                     lowest);
}

// One register switches all analog reporting, so the value for "on" is worked out from the flags
// of both inputs; when none can be worked out, nothing is written.
void TReportParamPanel::AnalogOnPressed()
{
    if (!FValues)
        return;
    quint16 v = 0;
    if (AnalogReportOnValue(FValues->IsEletric1, FValues->IsEletric2, FValues->IsVoltage1,
                            FValues->IsVoltage2, v))
        WriteReportReg(ReportSetting(S::AnalogEnable).Address, v);
}

// Ties radios to writes by mouse event rather than by the toggled signal, so a tick set from an
// answer is not written back to the controller. The flag stored with a write tells whether it runs
// on release (true) or on press.
void TReportParamPanel::SetupWrites()
{
    auto press = [this](TRadio name, std::function<void()> write) {
        FMouseWrites.insert(R(name), {false, std::move(write)});
    };
    auto release = [this](TRadio name, std::function<void()> write) {
        FMouseWrites.insert(R(name), {true, std::move(write)});
    };
    // Resolves the address now and captures it with the value, leaving a write that needs no
    // lookup later.
    auto reg = [this](TReportSetting s, qint64 v) {
        return [this, a = ReportSetting(s).Address, v] { WriteReportReg(a, v); };
    };

    press(rbDOon, reg(S::DoEnable, cReportOn));
    press(rbDOoff, reg(S::DoEnable, 0));
    press(rbDIon, reg(S::DiEnable, cReportOn));
    press(rbDIoff, reg(S::DiEnable, 0));
    press(rbTemon, reg(S::TempEnable, cReportOn));
    press(rbTemoff, reg(S::TempEnable, 0));
    press(rbAI1on, [this] { AnalogOnPressed(); });
    press(rbAI1onV, [this] { AnalogOnPressed(); });
    press(rbAI1off, reg(S::AnalogEnable, 0));
    press(rbAI1offV, reg(S::AnalogEnable, 0));
    press(rbChangeReport, reg(S::TempType, cReportOnChange));
    press(rbRangeReport, reg(S::TempType, cReportByRange));
    release(rbAI1ChangeReport, reg(S::Analog1Type, cReportOnChange));
    release(rbAI1ChangeReportV, reg(S::Analog1Type, cReportOnChange));
    release(rbAI1RangeReport, reg(S::Analog1Type, cReportByRange));
    release(rbAI1RangeReportV, reg(S::Analog1Type, cReportByRange));
    press(rbAI2ChangeReport, reg(S::Analog2Type, cReportOnChange));
    press(rbAI2ChangeReportV, reg(S::Analog2Type, cReportOnChange));
    press(rbAI2RangeReport, reg(S::Analog2Type, cReportByRange));
    press(rbAI2RangeReportV, reg(S::Analog2Type, cReportByRange));
    // These must wait for the release: the write reads the in-range radio, which has its new state
    // only after the click is handled.
    for (const TRadio n : {rbInRange, rbOutRange})
        release(n, [this] { WriteTempRange(); });
    for (const TRadio n : {rbInRangeAI1, rbOutRangeAI1, rbInRangeAI1V, rbOutRangeAI1V})
        release(n, [this] { WriteAI1Range(); });
    for (const TRadio n : {rbInRangeAI2, rbOutRangeAI2, rbInRangeAI2V, rbOutRangeAI2V})
        release(n, [this] { WriteAI2Range(); });
    // Filters go on just the radios that have a write. The timed radios have none, so clicking one
    // sends nothing.
    for (auto it = FMouseWrites.cbegin(); it != FMouseWrites.cend(); ++it)
        it.key()->installEventFilter(this);
}

void TReportParamPanel::SetupFields()
{
    for (const TField n :
         {cxtxtdtTemChangeValue, cxtxtdtLowestTemp, cxtxtdtHighestTemp, cxtxtdtAI1ChangeValue,
          cxtxtdtAI1ChangeValueV, cxtxtdtAI2ChangeValue, cxtxtdtAI2ChangeValueV}) {
        QLineEdit *e = E(n);
        FFiltered << e;
        // Only typed keys reach these fields: no input method, no drops.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->setDragEnabled(false);
        e->setAcceptDrops(false);
    }
    // These three also write when the focus leaves them; the remaining fields write on Enter
    // alone.
    for (const TField n : {cxtxtdtTemChangeValue, cxtxtdtLowestTemp, cxtxtdtHighestTemp})
        FCommitFields << E(n);
    // Every field gets an entry for its last accepted text. eventFilter also uses this map to
    // recognise the panel's edits.
    for (QLineEdit *e : std::as_const(FEdits)) {
        FCommitted.insert(e, e->text());
        e->installEventFilter(this);
    }
}

// --- keys and fields -----------------------------------------------------------

bool TReportParamPanel::KeyRefused(const QKeyEvent *e)
{
    // The character the key types, as the field would receive it; keys that
    // type nothing (arrows, Delete, Tab) are not filtered.
    const int key = e->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete)
        return false;
    QString chars;
    // Ctrl with a letter becomes its control character: Ctrl+V gives 22 and Ctrl+X gives 24, which
    // pass below, while Ctrl+C gives 3 and is refused.
    if ((e->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        chars = QChar(key - Qt::Key_A + 1);
    else if (key == Qt::Key_Backspace)
        chars = QChar(8);
    else if (IsEnter(key))
        chars = QChar(13);
    else if (key == Qt::Key_Escape)
        chars = QChar(27);
    else
        chars = e->text();
    for (const QChar c : std::as_const(chars)) {
        const ushort u = c.unicode();
        // Digits, the point, Backspace, paste and cut. Enter becomes 13 and is refused as a press;
        // its release still starts the write in FieldKeyReleased.
        const bool ok = (u >= '0' && u <= '9') || u == '.' || u == 8 || u == 22 || u == 24;
        if (!ok)
            return true;
    }
    return false;
}

void TReportParamPanel::SetFieldText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    // Text from an answer counts as already committed; otherwise leaving the field would write the
    // controller's own value back.
    FCommitted.insert(edit, text);
}

void TReportParamPanel::ChangeValueWrite(TField field)
{
    // The amount of the variant in use, whichever field Enter was pressed in.
    const bool cur = Current();
    const TReportSetting s = Field(field).Setting;
    // Both variants share one setting, so the setting finds the input and the flag finds the
    // field.
    if (s == S::Analog1Change)
        field = cur ? cxtxtdtAI1ChangeValue : cxtxtdtAI1ChangeValueV;
    else if (s == S::Analog2Change)
        field = cur ? cxtxtdtAI2ChangeValue : cxtxtdtAI2ChangeValueV;
    qint64 v = 0;
    // Unlike the limits, an empty amount is not taken as zero.
    if (FieldValue(field, false, v))
        WriteReportReg(ReportSetting(s).Address, v);
}

// The position in the array is the enum value; an edit that is not in it gives NoField.
TField TReportParamPanel::FieldOf(const QLineEdit *edit) const
{
    const auto at = std::find(FEdit.cbegin(), FEdit.cend(), edit);
    return at == FEdit.cend() ? NoField : TField(at - FEdit.cbegin());
}

void TReportParamPanel::FieldKeyReleased(QLineEdit *edit, const QKeyEvent *e)
{
    const TField field = FieldOf(edit);
    // Holding a key repeats its release events; skipping them makes a held Enter write once.
    if (e->isAutoRepeat() || field == NoField)
        return;
    const TReportSetting s = Field(field).Setting;
    const bool enter = IsEnter(e->key());
    if (ReportSetting(s).Kind == TReportShow::rsChange) {
        // Checked on every release; sent on Enter.
        if (edit->text().isEmpty())
            return;
        qint64 v = 0;
        if (!FieldValue(field, false, v) || !enter)
            return;
        // Remembered before the write, so the focus loss that follows Enter finds nothing new and
        // does not send again.
        FCommitted.insert(edit, edit->text());
        ChangeValueWrite(field);
        return;
    }
    if (!enter)
        return;
    FCommitted.insert(edit, edit->text());
    // A field that is not a change amount belongs to one of three ranges, so the last branch is
    // input 2.
    if (s == S::TempRange)
        WriteTempRange();
    else if (s == S::Analog1Range)
        WriteAI1Range();
    else
        WriteAI2Range();
}

// Writes a temperature field on focus loss if its text differs from the remembered one. After an
// answer of 25, typing 26 and leaving writes once; entering and leaving again writes nothing.
void TReportParamPanel::FieldCommitted(QLineEdit *edit)
{
    if (!FCommitFields.contains(edit) || FCommitted.value(edit) == edit->text())
        return;
    // Stored even if the conversion then fails, so the same bad text is not reported at each focus
    // loss.
    FCommitted.insert(edit, edit->text());
    if (edit == E(cxtxtdtTemChangeValue))
        ChangeValueWrite(cxtxtdtTemChangeValue);
    else
        WriteTempRange();
}

bool TReportParamPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && FCommitted.contains(edit)) {
        // Returning true swallows the key press before the field sees it. Fields outside FFiltered
        // take any key, and their text is checked when it is converted.
        if (t == QEvent::KeyPress && FFiltered.contains(edit) &&
            KeyRefused(static_cast<QKeyEvent *>(event)))
            return true;
        if (t == QEvent::KeyRelease)
            FieldKeyReleased(edit, static_cast<QKeyEvent *>(event));
        else if (t == QEvent::FocusOut)
            FieldCommitted(edit);
        return QWidget::eventFilter(watched, event);
    }

    const auto mw = FMouseWrites.constFind(watched);
    if (mw != FMouseWrites.constEnd()) {
        // The second press of a fast double click arrives as a double-click event; without it that
        // press would write nothing.
        const bool press = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
        const bool release = t == QEvent::MouseButtonRelease;
        const bool left =
            (press || release) && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        if (press && left && !mw->OnRelease) {
            // Written before the radio ticks, even when it is ticked already.
            mw->Write();
        } else if (release && left && mw->OnRelease) {
            // Let the radio tick first: the write reads the trigger from it.
            const QPointer<QObject> guard(watched);
            // Delivers the release by hand so the tick changes before the write. Returning true
            // afterwards keeps Qt from delivering it a second time.
            static_cast<QObject *>(watched)->event(event);
            // Handling the release runs connected code, which could delete the radio; then the
            // write is skipped.
            if (guard)
                mw->Write();
            return true;
        }
    }

    // A click on empty space moves the focus to the scroll area, which makes an edited temperature
    // field lose focus and commit.
    if (t == QEvent::MouseButtonPress && (watched == this || qobject_cast<QGroupBox *>(watched)))
        ReportParamsClick();
    return QWidget::eventFilter(watched, event);
}

void TReportParamPanel::ReportParamsClick()
{
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            area->setFocus();
            return;
        }
    }
}

// --- enabling ------------------------------------------------------------------

void TReportParamPanel::EnableTempReport(bool change)
{
    // Change amount and range controls are alternatives: one side is enabled while the other is
    // disabled.
    SetEnabled(
        {E(cxtxtdtLowestTemp), E(cxtxtdtHighestTemp), R(rbInRange), R(rbOutRange), R(rbOntime)},
        !change);
    // Passing true while reporting is off disables everything: the range controls because of
    // change, and the amount because the off radio is ticked. The off handlers rely on this.
    E(cxtxtdtTemChangeValue)->setEnabled(change && !R(rbTemoff)->isChecked());
}

// Touches just the variant in use; with neither flag set, nothing changes.
void TReportParamPanel::EnableAI1Report(bool change, bool current)
{
    if (current) {
        E(cxtxtdtAI1ChangeValue)->setEnabled(change && !R(rbAI1off)->isChecked());
        SetEnabled({R(rbInRangeAI1), R(rbOutRangeAI1), R(rbontimeAI1), E(cxtxtdtLowestAI1),
                    E(cxtxtdtHighestAI1)},
                   !change);
    } else if (Voltage1()) {
        // The voltage variant's timed radio is left as it is.
        E(cxtxtdtAI1ChangeValueV)->setEnabled(change && !R(rbAI1offV)->isChecked());
        SetEnabled(
            {R(rbInRangeAI1V), R(rbOutRangeAI1V), E(cxtxtdtLowestAI1V), E(cxtxtdtHighestAI1V)},
            !change);
    }
}

void TReportParamPanel::EnableAI2Report(bool change, bool current)
{
    // One analog switch serves both inputs.
    if (current) {
        E(cxtxtdtAI2ChangeValue)->setEnabled(change && !R(rbAI1off)->isChecked());
        SetEnabled({R(rbInRangeAI2), R(rbOutRangeAI2), R(rbOntimeAI2), E(cxtxtdtLowestAI2),
                    E(cxtxtdtHighestAI2)},
                   !change);
    } else if (Voltage1()) {
        E(cxtxtdtAI2ChangeValueV)->setEnabled(change && !R(rbAI1offV)->isChecked());
        SetEnabled(
            {R(rbInRangeAI2V), R(rbOutRangeAI2V), E(cxtxtdtLowestAI2V), E(cxtxtdtHighestAI2V)},
            !change);
    }
}

void TReportParamPanel::TempTypeRadiosEnable()
{
    const bool on = R(rbTemon)->isChecked();
    SetEnabled({R(rbChangeReport), R(rbRangeReport)}, on);
}

// The single analog switch governs the type radios of both inputs.
void TReportParamPanel::AnalogTypeRadiosEnable()
{
    if (Current()) {
        SetEnabled(
            {R(rbAI1ChangeReport), R(rbAI1RangeReport), R(rbAI2ChangeReport), R(rbAI2RangeReport)},
            R(rbAI1on)->isChecked());
    } else if (Voltage1()) {
        SetEnabled({R(rbAI1ChangeReportV), R(rbAI1RangeReportV), R(rbAI2ChangeReportV),
                    R(rbAI2RangeReportV)},
                   R(rbAI1onV)->isChecked());
    }
}

void TReportParamPanel::ConnectClicks()
{
    // Click handlers run when a radio becomes ticked, by the user or by an
    // answer; they only enable and disable.
    auto onTick = [this](TRadio name, std::function<void()> f) {
        // toggled also fires when a radio is unticked; acting on ticks alone runs one handler per
        // switch between two radios.
        connect(R(name), &QRadioButton::toggled, this, [f = std::move(f)](bool on) {
            if (on)
                f();
        });
    };
    onTick(rbTemon, [this] { TempTypeRadiosEnable(); });
    onTick(rbTemoff, [this] {
        TempTypeRadiosEnable();
        EnableTempReport(R(rbTemoff)->isChecked());
    });
    for (const TRadio n : {rbChangeReport, rbRangeReport})
        onTick(n, [this] { EnableTempReport(R(rbChangeReport)->isChecked()); });
    for (const TRadio n : {rbAI1on, rbAI1onV})
        onTick(n, [this] { AnalogTypeRadiosEnable(); });
    for (const TRadio n : {rbAI1off, rbAI1offV}) {
        onTick(n, [this] {
            AnalogTypeRadiosEnable();
            // Reads the off radio of the variant in use, so when the other variant's radio is
            // ticked the real state still decides.
            const bool off = R(Current() ? rbAI1off : rbAI1offV)->isChecked();
            EnableAI1Report(off, Current());
            EnableAI2Report(off, Current());
        });
    }
    for (const TRadio n : {rbAI1ChangeReport, rbAI1RangeReport})
        onTick(n, [this] { EnableAI1Report(R(rbAI1ChangeReport)->isChecked(), Current()); });
    for (const TRadio n : {rbAI1ChangeReportV, rbAI1RangeReportV})
        onTick(n, [this] { EnableAI1Report(R(rbAI1ChangeReportV)->isChecked(), Current()); });
    for (const TRadio n : {rbAI2ChangeReport, rbAI2RangeReport})
        onTick(n, [this] { EnableAI2Report(R(rbAI2ChangeReport)->isChecked(), Current()); });
    for (const TRadio n : {rbAI2ChangeReportV, rbAI2RangeReportV})
        onTick(n, [this] { EnableAI2Report(R(rbAI2ChangeReportV)->isChecked(), Current()); });
}

// Recomputes all enabling from the present ticks. It is needed after each answer because setting a
// radio to the state it already has emits no signal, so the click handlers may not have run.
void TReportParamPanel::AlignEnabling()
{
    TempTypeRadiosEnable();
    if (R(rbTemoff)->isChecked()) {
        EnableTempReport(true);
        SetEnabled({R(rbChangeReport), R(rbRangeReport)}, false);
    } else {
        EnableTempReport(R(rbChangeReport)->isChecked());
    }

    const bool cur = Current();
    const QList<QWidget *> types =
        cur ? QList<QWidget *>{R(rbAI1ChangeReport), R(rbAI1RangeReport), R(rbAI2ChangeReport),
                               R(rbAI2RangeReport)}
            : QList<QWidget *>{R(rbAI1ChangeReportV), R(rbAI1RangeReportV), R(rbAI2ChangeReportV),
                               R(rbAI2RangeReportV)};
    // Enabled first and disabled again below if reporting is off; with neither on nor off ticked
    // yet, the type radios stay usable.
    SetEnabled(types, true);
    if (R(cur ? rbAI1off : rbAI1offV)->isChecked()) {
        EnableAI1Report(true, cur);
        EnableAI2Report(true, cur);
        SetEnabled(types, false);
    } else {
        // With reporting not off, the ticked type decides which side is open; if no type is
        // ticked, the range side is.
        EnableAI1Report(R(cur ? rbAI1ChangeReport : rbAI1ChangeReportV)->isChecked(), cur);
        EnableAI2Report(R(cur ? rbAI2ChangeReport : rbAI2ChangeReportV)->isChecked(), cur);
    }
}

// --- answers -------------------------------------------------------------------

void TReportParamPanel::ShowReportParams(quint16 address, const QByteArray &data)
{
    const TReportShow s = DecodeReportAnswer(address, data);
    const bool cur = Current();
    const bool volt = Voltage1();
    auto onOff = [&](TRadio on, TRadio off) { SetChecked(R(s.On ? on : off), true); };
    auto range = [&](TRadio inV, TRadio in, TRadio outV, TRadio out, TRadio timed, TField lowV,
                     TField low, TField highV, TField high) {
        switch (s.Value) {
        case cTriggerNone:
            SetChecked(R(inV), false);
            SetChecked(R(in), false);
            break;
        case cTriggerInRange:
            // The flags serve as the wanted state: with current measured, the current radio is
            // ticked and the voltage one is cleared by the same pair of calls.
            SetChecked(R(inV), volt);
            SetChecked(R(in), cur);
            break;
        case cTriggerOutRange:
            SetChecked(R(outV), volt);
            SetChecked(R(out), cur);
            break;
        case cTriggerTimed:
            SetChecked(R(timed), true);
            break;
        default:
            break;
        }
        // Limits go to the variant in use and leave the other variant's fields alone.
        SetFieldText(E(cur ? low : lowV), s.Lowest);
        SetFieldText(E(cur ? high : highV), s.Highest);
    };
    auto type = [&](TRadio changeV, TRadio change, TRadio rangeV, TRadio range) {
        // A value that is neither type leaves the radios as they are.
        if (s.Value == cReportOnChange) {
            SetChecked(R(changeV), volt);
            SetChecked(R(change), cur);
        } else if (s.Value == cReportByRange) {
            SetChecked(R(rangeV), volt);
            SetChecked(R(range), cur);
        }
    };

    const TReportSettingDef *setting = ReportSettingAt(address);
    // An address without a setting, or an answer that decoded to nothing, changes no value.
    if (setting && s.Kind != TReportShow::rsNone) {
        switch (setting->Setting) {
        case S::DoEnable:
            onOff(rbDOon, rbDOoff);
            break;
        case S::DiEnable:
            onOff(rbDIon, rbDIoff);
            break;
        case S::TempEnable:
            onOff(rbTemon, rbTemoff);
            break;
        case S::AnalogEnable:
            SetChecked(R(s.On ? rbAI1onV : rbAI1offV), volt);
            SetChecked(R(s.On ? rbAI1on : rbAI1off), cur);
            break;
        case S::TempRange:
            if (s.Value == cTriggerNone) {
                SetChecked(R(rbInRange), false);
                SetChecked(R(rbOutRange), false);
            } else if (s.Value == cTriggerInRange) {
                SetChecked(R(rbInRange), true);
            } else if (s.Value == cTriggerOutRange) {
                SetChecked(R(rbOutRange), true);
            } else if (s.Value == cTriggerTimed) {
                SetChecked(R(rbOntime), true);
            }
            SetFieldText(E(cxtxtdtLowestTemp), s.Lowest);
            SetFieldText(E(cxtxtdtHighestTemp), s.Highest);
            break;
        case S::Analog1Range:
            range(rbInRangeAI1V, rbInRangeAI1, rbOutRangeAI1V, rbOutRangeAI1, rbontimeAI1,
                  cxtxtdtLowestAI1V, cxtxtdtLowestAI1, cxtxtdtHighestAI1V, cxtxtdtHighestAI1);
            break;
        case S::Analog2Range:
            range(rbInRangeAI2V, rbInRangeAI2, rbOutRangeAI2V, rbOutRangeAI2, rbOntimeAI2,
                  cxtxtdtLowestAI2V, cxtxtdtLowestAI2, cxtxtdtHighestAI2V, cxtxtdtHighestAI2);
            break;
        case S::TempType:
            if (s.Value == cReportOnChange)
                SetChecked(R(rbChangeReport), true);
            else if (s.Value == cReportByRange)
                SetChecked(R(rbRangeReport), true);
            break;
        case S::Analog1Type:
            type(rbAI1ChangeReportV, rbAI1ChangeReport, rbAI1RangeReportV, rbAI1RangeReport);
            break;
        case S::Analog2Type:
            type(rbAI2ChangeReportV, rbAI2ChangeReport, rbAI2RangeReportV, rbAI2RangeReport);
            break;
        case S::TempChange:
            SetFieldText(E(cxtxtdtTemChangeValue), s.Change);
            break;
        case S::Analog1Change:
            SetFieldText(E(cur ? cxtxtdtAI1ChangeValue : cxtxtdtAI1ChangeValueV), s.Change);
            break;
        case S::Analog2Change:
            SetFieldText(E(cur ? cxtxtdtAI2ChangeValue : cxtxtdtAI2ChangeValueV), s.Change);
            break;
        }
    }
    // Runs for unrecognised answers too, where it merely confirms the enabling already in place.
    AlignEnabling();
}

// --- layout --------------------------------------------------------------------

void TReportParamPanel::ApplyModelLayout(int selectType, bool isVoltage1, bool isVoltage2,
                                         bool isEletric1, bool isEletric2)
{
    Q_UNUSED(isVoltage2);
    Q_UNUSED(isEletric2);
    // A type code outside 11 to 16 hides nothing, since each case below starts from !known.
    const bool known = selectType >= 11 && selectType <= 16;
    const bool withTemp = selectType == 13 || selectType == 14;
    for (int i = 0; i < GroupCount(); ++i) {
        bool shown = true;
        // The analog 2 groups follow the input 1 flags too.
        switch (Groups()[i].Shown) {
        case ForAll:
            break;
        case ForDi:
            shown = !known || (selectType != 15 && selectType != 16);
            break;
        case ForTemp:
            shown = !known || withTemp;
            break;
        case ForVoltage:
            shown = !known || isVoltage1;
            break;
        // Needs both conditions: type 12 hides the current groups even when input 1 measures
        // current, while type 13 shows them.
        case ForCurrent:
            shown = !known || (isEletric1 && withTemp);
            break;
        }
        // Hides the whole box with its controls; their texts and ticks remain and reappear with
        // it.
        FGroupBoxes.at(i)->setVisible(shown);
    }
}

#include "moc_uReportParamPanel.cpp"
