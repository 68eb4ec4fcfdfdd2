#include "uReportParamPanel.h"

#include "uAddedResStrings.h"
#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uModbusEngine.h"
#include "uReportCodec.h"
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

namespace {

struct TControlDef
{
    const char *Name;
    const char *Caption; // radio caption; nullptr for an edit field
};

struct TGroupDef
{
    const char *Group;
    const char *Label;
    const char *Caption;
    std::initializer_list<TControlDef> Controls;
};

// Top to bottom; of each voltage/current pair the voltage group comes first.
const TGroupDef cGroups[] = {
    {"cxgrpbxDOReportEnable",
     "cxLabelDOEnable",
     "DO主动上报使能",
     {{"rbDOon", "开"}, {"rbDOoff", "关"}}},
    {"cxgrpbxDIReportEnable",
     "cxLabelDIEnable",
     "DI主动上报使能",
     {{"rbDIon", "开"}, {"rbDIoff", "关"}}},
    {"cxgrpbxTempReportEnable",
     "cxLabelTemEnable",
     "温度主动上报使能",
     {{"rbTemon", "开"}, {"rbTemoff", "关"}}},
    {"cxgrpbxTempReportType",
     "cxLabelTemReportType",
     "温度上报类型",
     {{"rbChangeReport", "变化量上报"}, {"rbRangeReport", "范围上报"}}},
    {"cxgrpbxTempValue",
     "cxLabelTemChangeValue",
     "温度变化值",
     {{"cxtxtdtTemChangeValue", nullptr}}},
    {"cxgrpbxTempReportControl",
     "cxlblTemReportControl",
     "温度上报触发条件",
     {{"rbInRange", "范围内上报"}, {"rbOutRange", "范围外上报"}, {"rbOntime", "定时上报"}}},
    {"cxgrpbxTempLowest", "cxlblLowestTemp", "最低温度值", {{"cxtxtdtLowestTemp", nullptr}}},
    {"cxgrpbxTempHighest", "cxlblHighestTemp", "最高温度值", {{"cxtxtdtHighestTemp", nullptr}}},
    {"cxgrpbxAIReportEnableV",
     "cxLabelAIEnableV",
     "电压主动上报使能",
     {{"rbAI1onV", "开"}, {"rbAI1offV", "关"}}},
    {"cxgrpbxAIReportEnable",
     "cxLabelAIEnable",
     "电流主动上报使能",
     {{"rbAI1on", "开"}, {"rbAI1off", "关"}}},
    {"cxgrpbxAI1ReportTypeV",
     "cxlblAI1ReportTypeV",
     "电压1上报类型",
     {{"rbAI1ChangeReportV", "变化量上报"}, {"rbAI1RangeReportV", "范围上报"}}},
    {"cxgrpbxAI1ReportType",
     "cxlblAI1ReportType",
     "电流1上报类型",
     {{"rbAI1ChangeReport", "变化量上报"}, {"rbAI1RangeReport", "范围上报"}}},
    {"cxgrpbxAI1ChangeValueV",
     "cxlblAI1ChangeValueV",
     "电压1变化值",
     {{"cxtxtdtAI1ChangeValueV", nullptr}}},
    {"cxgrpbxAI1ChangeValue",
     "cxlblAI1ChangeValue",
     "电流1变化值",
     {{"cxtxtdtAI1ChangeValue", nullptr}}},
    {"cxgrpbxAI1ReportControlV",
     "cxlblAI1ReportControlV",
     "电压1上报触发条件",
     {{"rbInRangeAI1V", "范围内上报"},
      {"rbOutRangeAI1V", "范围外上报"},
      {"cxRadioButton3", "定时上报"}}},
    {"cxgrpbxAI1ReportControl",
     "cxlblAI1ReportControl",
     "电流1上报触发条件",
     {{"rbInRangeAI1", "范围内上报"},
      {"rbOutRangeAI1", "范围外上报"},
      {"rbontimeAI1", "定时上报"}}},
    {"cxgrpbxAI1LowestV", "cxlblLowestAI1V", "电压1最低值", {{"cxtxtdtLowestAI1V", nullptr}}},
    {"cxgrpbxAI1Lowest", "cxlblLowestAI1", "电流1最低值", {{"cxtxtdtLowestAI1", nullptr}}},
    {"cxgrpbxAI1HighestV", "cxlblHighestAI1V", "电压1最高值", {{"cxtxtdtHighestAI1V", nullptr}}},
    {"cxgrpbxAI1Highest", "cxlblHighestAI1", "电流1最高值", {{"cxtxtdtHighestAI1", nullptr}}},
    {"cxgrpbxAI2ReportTypeV",
     "cxlblAI2ReportTypeV",
     "电压2上报类型",
     {{"rbAI2ChangeReportV", "变化量上报"}, {"rbAI2RangeReportV", "范围上报"}}},
    {"cxgrpbxAI2ReportType",
     "cxlblAI2ReportType",
     "电流2上报类型",
     {{"rbAI2ChangeReport", "变化量上报"}, {"rbAI2RangeReport", "范围上报"}}},
    {"cxgrpbxAI2ChangeValueV",
     "cxlblAI2ChangeValueV",
     "电压2变化值",
     {{"cxtxtdtAI2ChangeValueV", nullptr}}},
    {"cxgrpbxAI2ChangeValue",
     "cxlblAI2ChangeValue",
     "电流2变化值",
     {{"cxtxtdtAI2ChangeValue", nullptr}}},
    {"cxgrpbxAI2ReportControlV",
     "cxlblAI2ReportControlV",
     "电压2上报触发条件",
     {{"rbInRangeAI2V", "范围内上报"},
      {"rbOutRangeAI2V", "范围外上报"},
      {"cxRadioButton4", "定时上报"}}},
    {"cxgrpbxAI2ReportControl",
     "cxlblAI2ReportControl",
     "电流2上报触发条件",
     {{"rbInRangeAI2", "范围内上报"},
      {"rbOutRangeAI2", "范围外上报"},
      {"rbOntimeAI2", "定时上报"}}},
    {"cxgrpbxAI2LowestV", "cxlblLowestAI2V", "电压2最低值", {{"cxtxtdtLowestAI2V", nullptr}}},
    {"cxgrpbxAI2Lowest", "cxlblLowestAI2", "电流2最低值", {{"cxtxtdtLowestAI2", nullptr}}},
    {"cxgrpbxAI2HighestV", "cxlblHighestAI2V", "电压2最高值", {{"cxtxtdtHighestAI2V", nullptr}}},
    {"cxgrpbxAI2Highest", "cxlblHighestAI2", "电流2最高值", {{"cxtxtdtHighestAI2", nullptr}}},
};

// Voltage group, current group.
const char *const cAnalogPairs[][2] = {
    {"cxgrpbxAIReportEnableV", "cxgrpbxAIReportEnable"},
    {"cxgrpbxAI1ReportTypeV", "cxgrpbxAI1ReportType"},
    {"cxgrpbxAI1ChangeValueV", "cxgrpbxAI1ChangeValue"},
    {"cxgrpbxAI1ReportControlV", "cxgrpbxAI1ReportControl"},
    {"cxgrpbxAI1LowestV", "cxgrpbxAI1Lowest"},
    {"cxgrpbxAI1HighestV", "cxgrpbxAI1Highest"},
    {"cxgrpbxAI2ReportTypeV", "cxgrpbxAI2ReportType"},
    {"cxgrpbxAI2ChangeValueV", "cxgrpbxAI2ChangeValue"},
    {"cxgrpbxAI2ReportControlV", "cxgrpbxAI2ReportControl"},
    {"cxgrpbxAI2LowestV", "cxgrpbxAI2Lowest"},
    {"cxgrpbxAI2HighestV", "cxgrpbxAI2Highest"},
};

const char *const cTempGroups[] = {"cxgrpbxTempReportEnable", "cxgrpbxTempReportType",
                                   "cxgrpbxTempValue",        "cxgrpbxTempReportControl",
                                   "cxgrpbxTempLowest",       "cxgrpbxTempHighest"};

struct TCaptionKey
{
    const char *Control;
    const TResString *Key;
};

const TCaptionKey cCaptionKeys[] = {
    {"cxLabelDOEnable", &rescxLblDoreport},
    {"cxLabelDIEnable", &rescxLblDireport},
    {"cxLabelTemEnable", &rescxLblTempreport},
    {"rbDOon", &resrbOn},
    {"rbDIon", &resrbOn},
    {"rbTemon", &resrbOn},
    {"rbAI1on", &resrbOn},
    {"rbAI1onV", &resrbOn},
    {"rbDOoff", &resrbOff},
    {"rbDIoff", &resrbOff},
    {"rbTemoff", &resrbOff},
    {"rbAI1off", &resrbOff},
    {"rbAI1offV", &resrbOff},
    {"cxLabelTemReportType", &rescxlblTempReportType},
    {"rbChangeReport", &resrbChangeReport},
    {"rbRangeReport", &resrbRangeReport},
    {"cxLabelTemChangeValue", &rescxlblTempChange},
    {"rbAI1ChangeReport", &resrbChangeReport},
    {"rbAI1ChangeReportV", &resrbChangeReport},
    {"rbAI1RangeReport", &resrbRangeReport},
    {"rbAI1RangeReportV", &resrbRangeReport},
    {"rbAI2ChangeReport", &resrbChangeReport},
    {"rbAI2ChangeReportV", &resrbChangeReport},
    {"rbAI2RangeReport", &resrbRangeReport},
    {"rbAI2RangeReportV", &resrbRangeReport},
    {"cxlblTemReportControl", &rescxlblTempcontrol},
    {"rbInRange", &resrbInRangeReport},
    {"rbOutRange", &resrbOutRangeReport},
    {"rbInRangeAI1", &resrbInRangeReport},
    {"rbOutRangeAI1", &resrbOutRangeReport},
    {"rbInRangeAI1V", &resrbInRangeReport},
    {"rbOutRangeAI1V", &resrbOutRangeReport},
    {"rbInRangeAI2", &resrbInRangeReport},
    {"rbOutRangeAI2", &resrbOutRangeReport},
    {"rbInRangeAI2V", &resrbInRangeReport},
    {"rbOutRangeAI2V", &resrbOutRangeReport},
    {"rbOntime", &resrbTimingReport},
    {"cxRadioButton3", &resrbTimingReport},
    {"rbontimeAI1", &resrbTimingReport},
    {"cxRadioButton4", &resrbTimingReport},
    {"rbOntimeAI2", &resrbTimingReport},
    {"cxlblLowestTemp", &rescxlblLowestTemp},
    {"cxlblHighestTemp", &rescxlblHighestTemp},
    {"cxLabelAIEnable", &rescxLblAI1report},
    {"cxlblAI1ReportType", &rescxlblAIE1ReportType},
    {"cxlblAI2ReportType", &rescxlblAIE2ReportType},
    {"cxlblAI1ChangeValue", &rescxlblE1Change},
    {"cxlblAI2ChangeValue", &rescxlblE2Change},
    {"cxlblAI1ReportControl", &rescxlblE1control},
    {"cxlblAI2ReportControl", &rescxlblE2control},
    {"cxlblLowestAI1", &rescxlblLowestE1},
    {"cxlblHighestAI1", &rescxlblHightestE1},
    {"cxlblLowestAI2", &rescxlblLowestE2},
    {"cxlblHighestAI2", &rescxlblHightestE2},
    {"cxLabelAIEnableV", &rescxLblAI2report},
    {"cxlblAI1ReportTypeV", &rescxlblAIV1ReportType},
    {"cxlblAI2ReportTypeV", &rescxlblAIV2ReportType},
    {"cxlblAI1ChangeValueV", &rescxlblV1Change},
    {"cxlblAI2ChangeValueV", &rescxlblV2Change},
    {"cxlblAI1ReportControlV", &rescxlblV1control},
    {"cxlblAI2ReportControlV", &rescxlblV2control},
    {"cxlblLowestAI1V", &rescxlblLowestV1},
    {"cxlblHighestAI1V", &rescxlblHightestV1},
    {"cxlblLowestAI2V", &rescxlblLowestV2},
    {"cxlblHighestAI2V", &rescxlblHightestV2},
};

// Ticks or unticks one radio of an exclusive group; unticking the ticked
// one leaves the group with none.
// Places a group's controls (after its caption) in as many rows as the
// width needs, so that no caption runs out of sight sideways.
void FlowControls(QGroupBox *box, int width)
{
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid || grid->count() < 2)
        return;
    QWidget *label = grid->itemAt(0)->widget();
    QList<QWidget *> controls;
    for (int i = 1; i < grid->count(); ++i)
        if (QWidget *w = grid->itemAt(i)->widget())
            controls << w;
    const QMargins m = grid->contentsMargins();
    const int frame = box->width() - box->contentsRect().width();
    const int room = width - frame - m.left() - m.right();
    const int gap = grid->horizontalSpacing();
    QList<QPair<int, int>> at;
    int row = 1, col = 0, x = 0, cols = 0;
    for (const QWidget *w : controls) {
        const int need = w->sizeHint().width();
        if (col > 0 && x + gap + need > room) {
            ++row;
            col = 0;
            x = 0;
        }
        x += (col > 0 ? gap : 0) + need;
        at << qMakePair(row, col++);
        cols = std::max(cols, col);
    }
    bool same = true;
    for (int i = 0; i < controls.size() && same; ++i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(controls.at(i)), &r, &c, &rs, &cs);
        same = r == at.at(i).first && c == at.at(i).second;
    }
    if (same)
        return;
    const int oldCols = grid->columnCount();
    for (QWidget *w : controls)
        grid->removeWidget(w);
    grid->removeWidget(label);
    grid->addWidget(label, 0, 0, 1, cols + 1);
    for (int i = 0; i < controls.size(); ++i)
        grid->addWidget(controls.at(i), at.at(i).first, at.at(i).second);
    for (int c = 0; c < std::max(oldCols, cols + 1); ++c)
        grid->setColumnStretch(c, c == cols ? 1 : 0);
}

void SetChecked(QRadioButton *rb, bool on)
{
    if (!rb || rb->isChecked() == on)
        return;
    if (on) {
        rb->setChecked(true);
        return;
    }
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

TReportParamPanel::~TReportParamPanel()
{
    if (FEngine)
        FEngine->setReportDecoder(nullptr);
}

void TReportParamPanel::Wire(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog)
{
    if (FEngine && FEngine != &engine)
        FEngine->setReportDecoder(nullptr);
    FEngine = &engine;
    FValues = &values;
    FLogCtrl = mainLog;
    engine.setReportDecoder(
        [this](quint16 address, const QByteArray &data) { ShowReportParams(address, data); });
}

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
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(2, 2, 2, 2);
    FLayout->setSpacing(2);
    installEventFilter(this);
    for (const TGroupDef &g : cGroups) {
        auto *box = new QGroupBox(this);
        box->setObjectName(QLatin1String(g.Group));
        box->installEventFilter(this);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 2, 6, 2);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(0);
        auto *label = new QLabel(QString::fromUtf8(g.Caption), box);
        label->setObjectName(QLatin1String(g.Label));
        grid->addWidget(label, 0, 0, 1, int(g.Controls.size()) + 1);
        FLabels.insert(label->objectName(), label);
        int col = 0;
        for (const TControlDef &c : g.Controls) {
            const QString name = QLatin1String(c.Name);
            if (c.Caption) {
                auto *rb = new QRadioButton(QString::fromUtf8(c.Caption), box);
                rb->setObjectName(name);
                FRadios.insert(name, rb);
                grid->addWidget(rb, 1, col++);
            } else {
                auto *e = new QLineEdit(box);
                e->setObjectName(name);
                FEdits.insert(name, e);
                grid->addWidget(e, 1, col++);
            }
        }
        grid->setColumnStretch(col, 1);
        FGroups.insert(box->objectName(), box);
        FLayout->addWidget(box);
    }
    FLayout->addStretch(1);
}

void TReportParamPanel::Retranslate()
{
    for (const TCaptionKey &c : cCaptionKeys) {
        const QString name = QLatin1String(c.Control);
        if (QLabel *l = FLabels.value(name))
            l->setText(GetResStr(*c.Key));
        else if (QRadioButton *rb = FRadios.value(name))
            rb->setText(GetResStr(*c.Key));
    }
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

void TReportParamPanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Reflow();
}

// --- writes --------------------------------------------------------------------

void TReportParamPanel::ConversionError(const QString &message)
{
    if (FEngine)
        Q_EMIT FEngine->unhandledError(message);
}

void TReportParamPanel::WriteReportReg(quint16 address, qint64 value)
{
    if (!FEngine || !FValues || !FEngine->CheckBeforeSend())
        return;
    FEngine->QueueWrite(address, ReportRegBody(quint8(FValues->DevId), address, value));
}

void TReportParamPanel::WriteReportRange(quint16 address, qint64 trigger, qint64 highest,
                                         qint64 lowest)
{
    if (!FEngine || !FValues || !FEngine->CheckBeforeSend())
        return;
    FEngine->QueueWrite(address,
                        ReportRangeBody(quint8(FValues->DevId), address, trigger, highest, lowest));
}

bool TReportParamPanel::FieldValue(QLineEdit *edit, double scale, double offset, bool emptyIsZero,
                                   qint64 &value)
{
    QString error;
    if (ReportFieldValue(edit->text(), scale, offset, emptyIsZero, value, error))
        return true;
    ConversionError(error);
    return false;
}

void TReportParamPanel::WriteTempRange()
{
    qint64 lowest = 0;
    qint64 highest = 0;
    if (!FieldValue(E("cxtxtdtLowestTemp"), cTempScale, cTempOffset, true, lowest) ||
        !FieldValue(E("cxtxtdtHighestTemp"), cTempScale, cTempOffset, true, highest))
        return;
    WriteReportRange(239, RangeTrigger(R("rbInRange")->isChecked()), highest, lowest);
}

void TReportParamPanel::WriteAI1Range()
{
    const bool cur = Current();
    qint64 lowest = 0;
    qint64 highest = 0;
    if (!FieldValue(E(cur ? "cxtxtdtLowestAI1" : "cxtxtdtLowestAI1V"), cAnalogScale, 0, true,
                    lowest) ||
        !FieldValue(E(cur ? "cxtxtdtHighestAI1" : "cxtxtdtHighestAI1V"), cAnalogScale, 0, true,
                    highest))
        return;
    const bool inRange = R(cur ? "rbInRangeAI1" : "rbInRangeAI1V")->isChecked();
    WriteReportRange(242, RangeTrigger(inRange), highest, lowest);
}

void TReportParamPanel::WriteAI2Range()
{
    const bool cur = Current();
    qint64 lowest = 0;
    qint64 highest = 0;
    if (!FieldValue(E(cur ? "cxtxtdtLowestAI2" : "cxtxtdtLowestAI2V"), cAnalogScale, 0, true,
                    lowest) ||
        !FieldValue(E(cur ? "cxtxtdtHighestAI2" : "cxtxtdtHighestAI2V"), cAnalogScale, 0, true,
                    highest))
        return;
    const bool inRange = R(cur ? "rbInRangeAI2" : "rbInRangeAI2V")->isChecked();
    WriteReportRange(245, RangeTrigger(inRange), highest, lowest);
}

void TReportParamPanel::AnalogOnPressed()
{
    if (!FValues)
        return;
    quint16 v = 0;
    if (AnalogReportOnValue(FValues->IsEletric1, FValues->IsEletric2, FValues->IsVoltage1,
                            FValues->IsVoltage2, v))
        WriteReportReg(238, v);
}

void TReportParamPanel::SetupWrites()
{
    auto press = [this](const char *name, std::function<void()> write) {
        FMouseWrites.insert(R(name), {false, std::move(write)});
    };
    auto release = [this](const char *name, std::function<void()> write) {
        FMouseWrites.insert(R(name), {true, std::move(write)});
    };
    auto reg = [this](quint16 a, qint64 v) { return [this, a, v] { WriteReportReg(a, v); }; };

    press("rbDOon", reg(235, cReportOn));
    press("rbDOoff", reg(235, 0));
    press("rbDIon", reg(236, cReportOn));
    press("rbDIoff", reg(236, 0));
    press("rbTemon", reg(237, cReportOn));
    press("rbTemoff", reg(237, 0));
    press("rbAI1on", [this] { AnalogOnPressed(); });
    press("rbAI1onV", [this] { AnalogOnPressed(); });
    press("rbAI1off", reg(238, 0));
    press("rbAI1offV", reg(238, 0));
    press("rbChangeReport", reg(248, cReportOnChange));
    press("rbRangeReport", reg(248, cReportByRange));
    release("rbAI1ChangeReport", reg(249, cReportOnChange));
    release("rbAI1ChangeReportV", reg(249, cReportOnChange));
    release("rbAI1RangeReport", reg(249, cReportByRange));
    release("rbAI1RangeReportV", reg(249, cReportByRange));
    press("rbAI2ChangeReport", reg(250, cReportOnChange));
    press("rbAI2ChangeReportV", reg(250, cReportOnChange));
    press("rbAI2RangeReport", reg(250, cReportByRange));
    press("rbAI2RangeReportV", reg(250, cReportByRange));
    for (const char *n : {"rbInRange", "rbOutRange"})
        release(n, [this] { WriteTempRange(); });
    for (const char *n : {"rbInRangeAI1", "rbOutRangeAI1", "rbInRangeAI1V", "rbOutRangeAI1V"})
        release(n, [this] { WriteAI1Range(); });
    for (const char *n : {"rbInRangeAI2", "rbOutRangeAI2", "rbInRangeAI2V", "rbOutRangeAI2V"})
        release(n, [this] { WriteAI2Range(); });
    for (auto it = FMouseWrites.cbegin(); it != FMouseWrites.cend(); ++it)
        it.key()->installEventFilter(this);
}

void TReportParamPanel::SetupFields()
{
    for (const char *n : {"cxtxtdtTemChangeValue", "cxtxtdtLowestTemp", "cxtxtdtHighestTemp",
                          "cxtxtdtAI1ChangeValue", "cxtxtdtAI1ChangeValueV",
                          "cxtxtdtAI2ChangeValue", "cxtxtdtAI2ChangeValueV"}) {
        QLineEdit *e = E(n);
        FFiltered << e;
        // Only typed keys reach these fields: no input method, no drops.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->setDragEnabled(false);
        e->setAcceptDrops(false);
    }
    for (const char *n : {"cxtxtdtTemChangeValue", "cxtxtdtLowestTemp", "cxtxtdtHighestTemp"})
        FCommitFields << E(n);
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
        const bool ok = (u >= '0' && u <= '9') || u == '.' || u == 8 || u == 22 || u == 24;
        if (!ok)
            return true;
    }
    return false;
}

void TReportParamPanel::SetFieldText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    FCommitted.insert(edit, text);
}

void TReportParamPanel::ChangeValueWrite(QLineEdit *edit)
{
    qint64 v = 0;
    const QString name = edit->objectName();
    if (name == QLatin1String("cxtxtdtTemChangeValue")) {
        if (FieldValue(edit, cTempScale, 0, false, v))
            WriteReportReg(251, v);
        return;
    }
    // The amount of the variant in use, whichever field Enter was pressed in.
    const bool ai1 = name.startsWith(QLatin1String("cxtxtdtAI1"));
    const char *field = ai1 ? (Current() ? "cxtxtdtAI1ChangeValue" : "cxtxtdtAI1ChangeValueV")
                            : (Current() ? "cxtxtdtAI2ChangeValue" : "cxtxtdtAI2ChangeValueV");
    if (FieldValue(E(field), cAnalogScale, 0, false, v))
        WriteReportReg(ai1 ? 252 : 253, v);
}

void TReportParamPanel::FieldKeyReleased(QLineEdit *edit, const QKeyEvent *e)
{
    if (e->isAutoRepeat())
        return;
    const QString name = edit->objectName();
    const bool enter = IsEnter(e->key());
    if (name.contains(QLatin1String("ChangeValue"))) {
        // Checked on every release; sent on Enter.
        if (edit->text().isEmpty())
            return;
        const double scale =
            name == QLatin1String("cxtxtdtTemChangeValue") ? cTempScale : cAnalogScale;
        qint64 v = 0;
        if (!FieldValue(edit, scale, 0, false, v) || !enter)
            return;
        FCommitted.insert(edit, edit->text());
        ChangeValueWrite(edit);
        return;
    }
    if (!enter)
        return;
    FCommitted.insert(edit, edit->text());
    if (name.endsWith(QLatin1String("Temp")))
        WriteTempRange();
    else if (name.contains(QLatin1String("AI1")))
        WriteAI1Range();
    else
        WriteAI2Range();
}

void TReportParamPanel::FieldCommitted(QLineEdit *edit)
{
    if (!FCommitFields.contains(edit) || FCommitted.value(edit) == edit->text())
        return;
    FCommitted.insert(edit, edit->text());
    if (edit->objectName() == QLatin1String("cxtxtdtTemChangeValue"))
        ChangeValueWrite(edit);
    else
        WriteTempRange();
}

bool TReportParamPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && FCommitted.contains(edit)) {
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
            static_cast<QObject *>(watched)->event(event);
            if (guard)
                mw->Write();
            return true;
        }
    }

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
    SetEnabled({E("cxtxtdtLowestTemp"), E("cxtxtdtHighestTemp"), R("rbInRange"), R("rbOutRange"),
                R("rbOntime")},
               !change);
    E("cxtxtdtTemChangeValue")->setEnabled(change && !R("rbTemoff")->isChecked());
}

void TReportParamPanel::EnableAI1Report(bool change, bool current)
{
    if (current) {
        E("cxtxtdtAI1ChangeValue")->setEnabled(change && !R("rbAI1off")->isChecked());
        SetEnabled({R("rbInRangeAI1"), R("rbOutRangeAI1"), R("rbontimeAI1"), E("cxtxtdtLowestAI1"),
                    E("cxtxtdtHighestAI1")},
                   !change);
    } else if (Voltage1()) {
        // The voltage variant's timed radio is left as it is.
        E("cxtxtdtAI1ChangeValueV")->setEnabled(change && !R("rbAI1offV")->isChecked());
        SetEnabled({R("rbInRangeAI1V"), R("rbOutRangeAI1V"), E("cxtxtdtLowestAI1V"),
                    E("cxtxtdtHighestAI1V")},
                   !change);
    }
}

void TReportParamPanel::EnableAI2Report(bool change, bool current)
{
    // One analog switch serves both inputs.
    if (current) {
        E("cxtxtdtAI2ChangeValue")->setEnabled(change && !R("rbAI1off")->isChecked());
        SetEnabled({R("rbInRangeAI2"), R("rbOutRangeAI2"), R("rbOntimeAI2"), E("cxtxtdtLowestAI2"),
                    E("cxtxtdtHighestAI2")},
                   !change);
    } else if (Voltage1()) {
        E("cxtxtdtAI2ChangeValueV")->setEnabled(change && !R("rbAI1offV")->isChecked());
        SetEnabled({R("rbInRangeAI2V"), R("rbOutRangeAI2V"), E("cxtxtdtLowestAI2V"),
                    E("cxtxtdtHighestAI2V")},
                   !change);
    }
}

void TReportParamPanel::TempTypeRadiosEnable()
{
    const bool on = R("rbTemon")->isChecked();
    SetEnabled({R("rbChangeReport"), R("rbRangeReport")}, on);
}

void TReportParamPanel::AnalogTypeRadiosEnable()
{
    if (Current()) {
        SetEnabled({R("rbAI1ChangeReport"), R("rbAI1RangeReport"), R("rbAI2ChangeReport"),
                    R("rbAI2RangeReport")},
                   R("rbAI1on")->isChecked());
    } else if (Voltage1()) {
        SetEnabled({R("rbAI1ChangeReportV"), R("rbAI1RangeReportV"), R("rbAI2ChangeReportV"),
                    R("rbAI2RangeReportV")},
                   R("rbAI1onV")->isChecked());
    }
}

void TReportParamPanel::ConnectClicks()
{
    // Click handlers run when a radio becomes ticked, by the user or by an
    // answer; they only enable and disable.
    auto onTick = [this](const char *name, std::function<void()> f) {
        connect(R(name), &QRadioButton::toggled, this, [f = std::move(f)](bool on) {
            if (on)
                f();
        });
    };
    onTick("rbTemon", [this] { TempTypeRadiosEnable(); });
    onTick("rbTemoff", [this] {
        TempTypeRadiosEnable();
        EnableTempReport(R("rbTemoff")->isChecked());
    });
    for (const char *n : {"rbChangeReport", "rbRangeReport"})
        onTick(n, [this] { EnableTempReport(R("rbChangeReport")->isChecked()); });
    for (const char *n : {"rbAI1on", "rbAI1onV"})
        onTick(n, [this] { AnalogTypeRadiosEnable(); });
    for (const char *n : {"rbAI1off", "rbAI1offV"}) {
        onTick(n, [this] {
            AnalogTypeRadiosEnable();
            const bool off = R(Current() ? "rbAI1off" : "rbAI1offV")->isChecked();
            EnableAI1Report(off, Current());
            EnableAI2Report(off, Current());
        });
    }
    for (const char *n : {"rbAI1ChangeReport", "rbAI1RangeReport"})
        onTick(n, [this] { EnableAI1Report(R("rbAI1ChangeReport")->isChecked(), Current()); });
    for (const char *n : {"rbAI1ChangeReportV", "rbAI1RangeReportV"})
        onTick(n, [this] { EnableAI1Report(R("rbAI1ChangeReportV")->isChecked(), Current()); });
    for (const char *n : {"rbAI2ChangeReport", "rbAI2RangeReport"})
        onTick(n, [this] { EnableAI2Report(R("rbAI2ChangeReport")->isChecked(), Current()); });
    for (const char *n : {"rbAI2ChangeReportV", "rbAI2RangeReportV"})
        onTick(n, [this] { EnableAI2Report(R("rbAI2ChangeReportV")->isChecked(), Current()); });
}

void TReportParamPanel::AlignEnabling()
{
    TempTypeRadiosEnable();
    if (R("rbTemoff")->isChecked()) {
        EnableTempReport(true);
        SetEnabled({R("rbChangeReport"), R("rbRangeReport")}, false);
    } else {
        EnableTempReport(R("rbChangeReport")->isChecked());
    }

    const bool cur = Current();
    const QList<QWidget *> types =
        cur ? QList<QWidget *>{R("rbAI1ChangeReport"), R("rbAI1RangeReport"),
                               R("rbAI2ChangeReport"), R("rbAI2RangeReport")}
            : QList<QWidget *>{R("rbAI1ChangeReportV"), R("rbAI1RangeReportV"),
                               R("rbAI2ChangeReportV"), R("rbAI2RangeReportV")};
    SetEnabled(types, true);
    if (R(cur ? "rbAI1off" : "rbAI1offV")->isChecked()) {
        EnableAI1Report(true, cur);
        EnableAI2Report(true, cur);
        SetEnabled(types, false);
    } else {
        EnableAI1Report(R(cur ? "rbAI1ChangeReport" : "rbAI1ChangeReportV")->isChecked(), cur);
        EnableAI2Report(R(cur ? "rbAI2ChangeReport" : "rbAI2ChangeReportV")->isChecked(), cur);
    }
}

// --- answers -------------------------------------------------------------------

void TReportParamPanel::ShowReportParams(quint16 address, const QByteArray &data)
{
    const TReportShow s = DecodeReportAnswer(address, data);
    const bool cur = Current();
    const bool volt = Voltage1();
    auto onOff = [&](const char *on, const char *off) { SetChecked(R(s.On ? on : off), true); };
    auto range = [&](const char *inV, const char *in, const char *outV, const char *out,
                     const char *timed, const char *lowV, const char *low, const char *highV,
                     const char *high) {
        switch (s.Value) {
        case cTriggerNone:
            SetChecked(R(inV), false);
            SetChecked(R(in), false);
            break;
        case cTriggerInRange:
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
        SetFieldText(E(cur ? low : lowV), s.Lowest);
        SetFieldText(E(cur ? high : highV), s.Highest);
    };
    auto type = [&](const char *changeV, const char *change, const char *rangeV,
                    const char *range) {
        if (s.Value == cReportOnChange) {
            SetChecked(R(changeV), volt);
            SetChecked(R(change), cur);
        } else if (s.Value == cReportByRange) {
            SetChecked(R(rangeV), volt);
            SetChecked(R(range), cur);
        }
    };

    if (s.Kind != TReportShow::rsNone) {
        switch (address) {
        case 235:
            onOff("rbDOon", "rbDOoff");
            break;
        case 236:
            onOff("rbDIon", "rbDIoff");
            break;
        case 237:
            onOff("rbTemon", "rbTemoff");
            break;
        case 238:
            SetChecked(R(s.On ? "rbAI1onV" : "rbAI1offV"), volt);
            SetChecked(R(s.On ? "rbAI1on" : "rbAI1off"), cur);
            break;
        case 239:
            if (s.Value == cTriggerNone) {
                SetChecked(R("rbInRange"), false);
                SetChecked(R("rbOutRange"), false);
            } else if (s.Value == cTriggerInRange) {
                SetChecked(R("rbInRange"), true);
            } else if (s.Value == cTriggerOutRange) {
                SetChecked(R("rbOutRange"), true);
            } else if (s.Value == cTriggerTimed) {
                SetChecked(R("rbOntime"), true);
            }
            SetFieldText(E("cxtxtdtLowestTemp"), s.Lowest);
            SetFieldText(E("cxtxtdtHighestTemp"), s.Highest);
            break;
        case 242:
            range("rbInRangeAI1V", "rbInRangeAI1", "rbOutRangeAI1V", "rbOutRangeAI1", "rbontimeAI1",
                  "cxtxtdtLowestAI1V", "cxtxtdtLowestAI1", "cxtxtdtHighestAI1V",
                  "cxtxtdtHighestAI1");
            break;
        case 245:
            range("rbInRangeAI2V", "rbInRangeAI2", "rbOutRangeAI2V", "rbOutRangeAI2", "rbOntimeAI2",
                  "cxtxtdtLowestAI2V", "cxtxtdtLowestAI2", "cxtxtdtHighestAI2V",
                  "cxtxtdtHighestAI2");
            break;
        case 248:
            if (s.Value == cReportOnChange)
                SetChecked(R("rbChangeReport"), true);
            else if (s.Value == cReportByRange)
                SetChecked(R("rbRangeReport"), true);
            break;
        case 249:
            type("rbAI1ChangeReportV", "rbAI1ChangeReport", "rbAI1RangeReportV",
                 "rbAI1RangeReport");
            break;
        case 250:
            type("rbAI2ChangeReportV", "rbAI2ChangeReport", "rbAI2RangeReportV",
                 "rbAI2RangeReport");
            break;
        case 251:
            SetFieldText(E("cxtxtdtTemChangeValue"), s.Change);
            break;
        case 252:
            SetFieldText(E(cur ? "cxtxtdtAI1ChangeValue" : "cxtxtdtAI1ChangeValueV"), s.Change);
            break;
        case 253:
            SetFieldText(E(cur ? "cxtxtdtAI2ChangeValue" : "cxtxtdtAI2ChangeValueV"), s.Change);
            break;
        default:
            break;
        }
    }
    AlignEnabling();
}

// --- layout --------------------------------------------------------------------

void TReportParamPanel::ApplyModelLayout(int selectType, bool isVoltage1, bool isVoltage2,
                                         bool isEletric1, bool isEletric2)
{
    Q_UNUSED(isVoltage2);
    Q_UNUSED(isEletric2);
    for (QGroupBox *g : std::as_const(FGroups))
        g->setVisible(true);
    if (selectType < 11 || selectType > 16)
        return;
    // The analog 2 groups follow the input 1 flags too.
    for (const auto &pair : cAnalogPairs) {
        Group(QLatin1String(pair[0]))->setVisible(isVoltage1);
        Group(QLatin1String(pair[1]))->setVisible(isEletric1);
    }
    if (selectType == 13 || selectType == 14)
        return;
    if (selectType == 15 || selectType == 16)
        Group(QStringLiteral("cxgrpbxDIReportEnable"))->setVisible(false);
    for (const char *g : cTempGroups)
        Group(QLatin1String(g))->setVisible(false);
    for (const auto &pair : cAnalogPairs)
        Group(QLatin1String(pair[1]))->setVisible(false);
}

#include "moc_uReportParamPanel.cpp"
