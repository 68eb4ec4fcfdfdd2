/*
 * Shows a controller's inputs, outputs and analog values and reports what the user presses. The
 * constructor builds every control once; ApplyModelLayout then greys, hides or uncovers parts for
 * the chosen type, and the setters spread register values over the controls. A press on an output
 * is passed on as toggleSwitchPressed with the output's number, while the state shown is set from
 * outside through setOutputBits or setOutputState. Greying and enabling are separate:
 * setOutputEnabled leaves a greyed output alone, and setOutputBits skips a disabled one. Numbers
 * in the interface start at 1, the arrays behind it at 0.
 */
#include "uIoPage.h"

#include "uLedWidget.h"
#include "uMeter120.h"
#include "uThermometer.h"
#include "uToggleSwitch.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Meters read register values: millivolts and microamperes. Their lower end
// is a hair above zero, as the controller's own tool draws them.
constexpr double MeterLow = 0.000001;

// Maps register values 0..digitalMax onto MeterLow..shownMax. With 10000 and 10 a register value
// of 5000 shows as 5.000, with 20000 and 20 a value of 12000 shows as 12.000.
void SetupMeter(TMeter120 *m, const QString &title, const QString &unit, double digitalMax,
                double shownMax)
{
    m->setTitle(title);
    m->setUnit(unit);
    m->setRange(MeterLow, shownMax);
    m->setDigitalRange(0, digitalMax);
    m->setValueFormat(QStringLiteral("##0.000"));
    m->setScaleFormat(QStringLiteral("##0"));
    // Five labelled intervals, each cut into four: labels every 2 on the 10 V scale and every 4 on
    // the 20 mA scale.
    m->setSteps(5, 4);
    m->setDigital(0);
}

// Temperatures travel as (degrees + 100) * 100.
void SetupThermometer(TThermometer *t)
{
    t->setTitle(QStringLiteral("温度(℃)"));
    t->setUnit(QStringLiteral("℃"));
    t->setRange(-100, 200);
    // 0 stands for -100 degrees and 30000 for 200, so one step is 0.01 degree: 12550 shows as
    // 125.50 - 100 = 25.50.
    t->setDigitalRange(0, 30000);
    t->setValueFormat(QStringLiteral("##0.00"));
    t->setScaleFormat(QStringLiteral("##0"));
    t->setSteps(6, 5);
    // (0 + 100) * 100: the thermometer starts at 0 degrees, whereas a register value of 0 would
    // start it at -100.
    t->setDigital(10000);
}

} // namespace

TIoPage::TIoPage(QWidget *parent) : QWidget(parent)
{
    // A click on an output (which takes no focus) focuses the page, so keys
    // typed next go nowhere rather than to the control focused before.
    setFocusPolicy(Qt::ClickFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FGroup = new QGroupBox(QStringLiteral("模块信息"), this);
    FGroup->setObjectName(QStringLiteral("GroupBoxModule"));
    outer->addWidget(FGroup);

    auto *v = new QVBoxLayout(FGroup);
    // Returns nothing: the bar is found again by its object name in the next step, so it must be
    // built first and the two names must agree.
    buildInfoBar(FGroup);
    v->addWidget(findChild<QFrame *>(QStringLiteral("RzToolbar1")));

    // Outputs 1..8.
    QFrame *p3 = newPanel("RzPanel3", FGroup);
    auto *h3 = new QHBoxLayout(p3);
    // All sixteen outputs are made in one loop, though this panel takes only the first eight. They
    // have no parent yet; the panel whose layout they join becomes their parent, which for 9..16
    // happens further down.
    for (int n = 1; n <= 16; ++n) {
        auto *s = new TToggleSwitch;
        s->setObjectName(QStringLiteral("AbToggleSwitch%1").arg(n));
        s->setCaption(QStringLiteral("DO-%1").arg(n));
        s->setTag(n);
        // The bit within one byte, not within the 16-bit word: outputs 1 and 9 both use bit 0.
        // setOutputBits hands each half its own byte.
        s->setStatusBit((n - 1) % 8);
        // Tab reaches an output, a click does not focus it: the focus stays
        // on the page, so a key pressed after a click cannot switch it again.
        s->setFocusPolicy(Qt::TabFocus);
        connect(s, &TToggleSwitch::pressed, this, [this, n] { Q_EMIT toggleSwitchPressed(n); });
        FSwitches[n - 1] = s;
    }
    for (int n = 1; n <= 8; ++n)
        h3->addWidget(FSwitches[n - 1]);
    v->addWidget(p3);

    // Inputs, with outputs 9..16 in the same place drawn over them.
    auto *row2 = new QWidget(FGroup);
    auto *g2 = new QGridLayout(row2);
    g2->setContentsMargins(0, 0, 0, 0);
    QFrame *p1 = newPanel("RzPanel1", row2);
    auto *h1 = new QHBoxLayout(p1);
    for (int n = 1; n <= 8; ++n) {
        auto *l = new TLedWidget(p1);
        l->setObjectName(QStringLiteral("AbLED%1").arg(n));
        l->setCaption(QStringLiteral("DI-%1").arg(n));
        // Input n follows bit n - 1 of the byte given to setInputBits.
        l->setStatusBit(n - 1);
        FLeds[n - 1] = l;
        h1->addWidget(l);
    }
    QFrame *p5 = newPanel("RzPanel5", row2);
    // The panel shares a grid cell with the inputs, so it needs a filled background; without one
    // the lamps would show through between the switches.
    p5->setAutoFillBackground(true);
    auto *h5 = new QHBoxLayout(p5);
    for (int n = 9; n <= 16; ++n)
        h5->addWidget(FSwitches[n - 1]);
    g2->addWidget(p1, 0, 0);
    g2->addWidget(p5, 0, 0);
    p5->raise();
    // Only ApplyModelLayout brings it up, for types 15 and 16.
    p5->hide();
    v->addWidget(row2);

    // Analog inputs and temperatures.
    auto *lower = new QHBoxLayout;
    QFrame *p4 = newPanel("RzPanel4", FGroup);
    auto *g4 = new QGridLayout(p4);
    FMeterV1 = new TMeter120(p4);
    FMeterV2 = new TMeter120(p4);
    FMeterE1 = new TMeter120(p4);
    FMeterE2 = new TMeter120(p4);
    // The numbers in these names are the ones Meter(n) answers to: 1 and 4 for voltage, 5 and 8
    // for current. They do not run in sequence, so the two places must be changed together.
    FMeterV1->setObjectName(QStringLiteral("Ab120Meter1"));
    FMeterV2->setObjectName(QStringLiteral("Ab120Meter4"));
    FMeterE1->setObjectName(QStringLiteral("Ab120Meter5"));
    FMeterE2->setObjectName(QStringLiteral("Ab120Meter8"));
    SetupMeter(FMeterV1, QStringLiteral("电压（V）"), QStringLiteral("V"), 10000, 10);
    SetupMeter(FMeterV2, QStringLiteral("电压（V）"), QStringLiteral("V"), 10000, 10);
    SetupMeter(FMeterE1, QStringLiteral("电流（mA）"), QStringLiteral("mA"), 20000, 20);
    SetupMeter(FMeterE2, QStringLiteral("电流（mA）"), QStringLiteral("mA"), 20000, 20);
    g4->addWidget(FMeterV1, 0, 0);
    g4->addWidget(FMeterV2, 0, 1);
    g4->addWidget(FMeterE1, 1, 0);
    g4->addWidget(FMeterE2, 1, 1);
    QFrame *p2 = newPanel("RzPanel2", FGroup);
    auto *h2 = new QHBoxLayout(p2);
    FThermo1 = new TThermometer(p2);
    FThermo2 = new TThermometer(p2);
    // The numbers run against the members: FThermo1 is number 4 and FThermo2 number 3, and
    // Thermometer(n) follows the same pairing.
    FThermo1->setObjectName(QStringLiteral("AbThermometer4"));
    FThermo2->setObjectName(QStringLiteral("AbThermometer3"));
    SetupThermometer(FThermo1);
    SetupThermometer(FThermo2);
    h2->addWidget(FThermo1);
    h2->addWidget(FThermo2);
    // The thermometers get enough width for their titles at full size.
    lower->addWidget(p4, 5);
    lower->addWidget(p2, 3);
    v->addLayout(lower, 1);
    // Takes the room of the lower panels while they are hidden.
    FFill = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    v->addItem(FFill);

    // Indexed by the number in the panel's object name, so ApplyModelLayout can write FPanels[4]
    // for RzPanel4; slot 0 is not filled.
    FPanels[1] = p1;
    FPanels[2] = p2;
    FPanels[3] = p3;
    FPanels[4] = p4;
    FPanels[5] = p5;
}

void TIoPage::setStale(bool stale)
{
    // Without a change nothing is done, so repeated calls do not build new effects each time.
    if (stale == FStale)
        return;
    FStale = stale;
    // Faded, not disabled: the switches still take a press.
    for (QFrame *panel : FPanels) {
        // Slot 0 holds no panel.
        if (!panel)
            continue;
        if (stale) {
            auto *fade = new QGraphicsOpacityEffect(panel);
            fade->setOpacity(0.35);
            // The panel takes ownership of the effect; setting nullptr later removes and deletes
            // it.
            panel->setGraphicsEffect(fade);
        } else {
            panel->setGraphicsEffect(nullptr);
        }
    }
}

QFrame *TIoPage::newPanel(const char *name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

void TIoPage::buildInfoBar(QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("RzToolbar1"));
    bar->setFrameShape(QFrame::StyledPanel);
    // Two rows, so that the captions and the values after them show in full
    // in every language: names and versions above, cloud ID, type and the
    // refresh switch below.
    auto *rows = new QVBoxLayout(bar);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(2);
    auto *top = new QHBoxLayout;
    auto *below = new QHBoxLayout;
    top->setSpacing(18);
    below->setSpacing(18);
    rows->addLayout(top);
    // Has to stay the second item of the bar's layout: addRefreshTool finds this row by itemAt(1).
    rows->addLayout(below);
    // Left to right as the controller's information reads.
    const struct
    {
        // Index into FLabels and number in the object name cxLabelN. The table is in display
        // order, so N does not rise from entry to entry.
        int N;
        const char *Text;
        QHBoxLayout *Row;
    } labels[] = {{3, "设备名称: ", top},
                  {1, "MCU软件版本 :", top},
                  {6, "MCU硬件版本 :", top},
                  {5, "Qel云ID :", below},
                  {4, "设备型号: ", below}};
    for (const auto &l : labels) {
        auto *lab = new QLabel(QString::fromUtf8(l.Text), bar);
        lab->setObjectName(QStringLiteral("cxLabel%1").arg(l.N));
        lab->setTextFormat(Qt::PlainText); // device text is never markup
        FLabels[l.N] = lab;
        l.Row->addWidget(lab);
    }
    // The stretches keep the captions at the left; the refresh switch, added after the second one,
    // ends up at the right edge.
    top->addStretch(1);
    below->addStretch(1);
    FRefresh = new TToggleSwitch(bar);
    FRefresh->setObjectName(QStringLiteral("dxToggleSwitch1"));
    FRefresh->setOrientation(Qt::Horizontal);
    // This switch changes its state on a press by itself. The outputs are not set up this way;
    // they only report the press.
    FRefresh->setAutoToggle(true);
    FRefresh->setCaption(QStringLiteral("自动刷新"));
    FRefresh->setStateOnText(QStringLiteral("开"));
    FRefresh->setStateOffText(QStringLiteral("关"));
    FRefresh->setOnColour(palette().color(QPalette::Highlight));
    FRefresh->setOffColour(palette().color(QPalette::Mid));
    connect(FRefresh, &TToggleSwitch::switched, this, &TIoPage::autoRefreshChanged);
    below->addWidget(FRefresh);
}

// Puts a further control into the lower row, directly left of the refresh switch. The bar becomes
// its parent and so owns it.
void TIoPage::addRefreshTool(QWidget *tool)
{
    auto *row = qobject_cast<QBoxLayout *>(FRefresh->parentWidget()->layout()->itemAt(1)->layout());
    if (!row)
        return;
    tool->setParent(FRefresh->parentWidget());
    row->insertWidget(row->indexOf(FRefresh), tool);
}

// n counts from 1; outside 1..8 the result is null, which inputState turns into "off".
TLedWidget *TIoPage::Led(int n) const
{
    return n >= 1 && n <= 8 ? FLeds[n - 1] : nullptr;
}

TToggleSwitch *TIoPage::ToggleSwitch(int n) const
{
    return n >= 1 && n <= 16 ? FSwitches[n - 1] : nullptr;
}

// Takes the numbers of the object names, not 1..4; any other number gives null.
TMeter120 *TIoPage::Meter(int n) const
{
    switch (n) {
    case 1:
        return FMeterV1;
    case 4:
        return FMeterV2;
    case 5:
        return FMeterE1;
    case 8:
        return FMeterE2;
    default:
        return nullptr;
    }
}

TThermometer *TIoPage::Thermometer(int n) const
{
    return n == 4 ? FThermo1 : n == 3 ? FThermo2 : nullptr;
}

TToggleSwitch *TIoPage::RefreshSwitch() const
{
    return FRefresh;
}

QLabel *TIoPage::InfoLabel(int n) const
{
    return n >= 0 && n < 7 ? FLabels[n] : nullptr;
}

QFrame *TIoPage::Panel(int n) const
{
    return n >= 1 && n <= 5 ? FPanels[n] : nullptr;
}

QList<TMeter120 *> TIoPage::Meters() const
{
    return {FMeterV1, FMeterV2, FMeterE1, FMeterE2};
}

QList<TThermometer *> TIoPage::Thermometers() const
{
    return {FThermo1, FThermo2};
}

void TIoPage::GreyLeds(const QList<TLedWidget *> &leds)
{
    for (TLedWidget *l : leds)
        l->setGreyed(true);
}

void TIoPage::GreyToggles(const QList<TToggleSwitch *> &switches)
{
    for (TToggleSwitch *s : switches)
        s->setGreyed(true);
}

void TIoPage::StyleMeters(const QList<TMeter120 *> &meters, bool active)
{
    for (TMeter120 *m : meters)
        m->setGreyed(!active);
}

void TIoPage::GreyThermometers(const QList<TThermometer *> &thermometers)
{
    for (TThermometer *t : thermometers)
        t->setGreyed(true);
}

// Each flag keeps its meter active when true and greys it when false. All four are bool, with the
// currents first here and the voltages first in ApplyModelLayout, so a call with the order mixed
// up still compiles.
void TIoPage::StyleMetersBySensor(bool isEletric1, bool isEletric2, bool isVoltage1,
                                  bool isVoltage2)
{
    StyleMeters({FMeterE1}, isEletric1);
    StyleMeters({FMeterE2}, isEletric2);
    StyleMeters({FMeterV1}, isVoltage1);
    StyleMeters({FMeterV2}, isVoltage2);
}

// Takes back all greying, so that each layout starts from the same state. Without it a change from
// type 13 to type 11 would leave outputs and inputs 5..8 greyed.
void TIoPage::resetStyling()
{
    for (TLedWidget *l : FLeds)
        l->setGreyed(false);
    for (TToggleSwitch *s : FSwitches)
        s->setGreyed(false);
    StyleMeters(Meters(), true);
    for (TThermometer *t : Thermometers())
        t->setGreyed(false);
}

void TIoPage::ApplyModelLayout(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                               bool isEletric2)
{
    // Greying and panel visibility go back to a common start first; the cases below state only how
    // their type differs from it.
    resetStyling();
    FPanels[4]->setVisible(true);
    FPanels[2]->setVisible(true);
    FPanels[5]->setVisible(false);
    // Applies to every type: no case below makes the second thermometer active again.
    GreyThermometers({FThermo2});

    switch (selectType) {
    case 11:
    case 12:
        // Types 11 and 12 keep all digital points but have every meter and thermometer greyed.
        StyleMeters(Meters(), false);
        GreyThermometers({FThermo1});
        break;
    case 13:
    case 14:
        // Indexes 4..7 are outputs and inputs 5..8, leaving 1..4 active. The sensor flags matter
        // only for types 13 and 14, where the first thermometer also stays active.
        GreyToggles({FSwitches[4], FSwitches[5], FSwitches[6], FSwitches[7]});
        GreyLeds({FLeds[4], FLeds[5], FLeds[6], FLeds[7]});
        StyleMetersBySensor(isEletric1, isEletric2, isVoltage1, isVoltage2);
        break;
    case 15:
    case 16:
        StyleMeters(Meters(), false);
        GreyThermometers({FThermo1});
        // Types 15 and 16 show sixteen outputs: the analog panels disappear and panel 5 covers the
        // input lamps.
        FPanels[4]->setVisible(false);
        FPanels[2]->setVisible(false);
        FPanels[5]->setVisible(true);
        FPanels[5]->raise();
        break;
    default:
        break;
    }
    // isHidden asks whether the panel itself was hidden. isVisible would also be false while the
    // page is not on screen, and the filler would then expand by mistake.
    const bool lowerHidden = FPanels[4]->isHidden() && FPanels[2]->isHidden();
    FFill->changeSize(0, 0, QSizePolicy::Minimum,
                      lowerHidden ? QSizePolicy::Expanding : QSizePolicy::Minimum);
    // A spacer's new size counts only once the layout is invalidated; until then the old
    // arrangement would stay.
    FGroup->layout()->invalidate();
}

bool TIoPage::outputState(int n) const
{
    // A number outside 1..16 gives null and so reads as off.
    const TToggleSwitch *s = ToggleSwitch(n);
    return s && s->isChecked();
}

bool TIoPage::inputState(int n) const
{
    const TLedWidget *l = Led(n);
    return l && l->isActive();
}

bool TIoPage::autoRefresh() const
{
    return FRefresh->isChecked();
}

void TIoPage::setInputBits(quint8 bits)
{
    // Every lamp gets the same byte and picks its own bit: 0x05 lights DI-1 and DI-3.
    for (TLedWidget *l : FLeds)
        l->setStatusFrom(bits);
}

// Shows the first count outputs from a register word, output 1 in bit 0; switches beyond count
// keep what they show.
void TIoPage::setOutputBits(quint16 bits, int count)
{
    // More than sixteen would run past the end of FSwitches; zero or less leaves the loop without
    // a pass.
    count = std::min(count, 16);
    for (int k = 1; k <= count; ++k) {
        TToggleSwitch *s = FSwitches[k - 1];
        // A disabled output keeps the state it shows, whatever the word says, until it is enabled
        // again.
        if (!s->isEnabled())
            continue;
        // Outputs 1..8 read the low byte and 9..16 the high byte, each with its bit 0..7. 0x0102
        // switches on output 2 (low byte 0x02) and output 9 (high byte 0x01).
        s->setStatusFrom(quint8(k <= 8 ? bits & 0xFF : bits >> 8));
    }
}

// Sets one output directly, even a disabled one, which setOutputBits would skip; a number out of
// range does nothing.
void TIoPage::setOutputState(int n, bool on)
{
    if (TToggleSwitch *s = ToggleSwitch(n))
        s->setChecked(on);
}

void TIoPage::setOutputEnabled(int n, bool enabled)
{
    TToggleSwitch *s = ToggleSwitch(n);
    // Greyed outputs are left as they are, so enabling cannot undo what the model's layout has
    // set.
    if (!s || s->isGreyed())
        return;
    // A focused widget that is disabled hands the focus on to the next
    // output, where the next Space would switch that one: the page holds
    // the focus meanwhile and gives it back.
    if (!enabled && window()->focusWidget() == s) {
        // Remembered so that only this output gets the focus back. Parking has to come before
        // setEnabled(false), which would already move the focus on.
        FFocusParkedFrom = s;
        setFocus(Qt::OtherFocusReason);
    }
    s->setEnabled(enabled);
    if (enabled && FFocusParkedFrom == s) {
        FFocusParkedFrom = nullptr;
        // The focus goes back only if the page still holds it; if the user has moved to another
        // control meanwhile, it stays there.
        if (window()->focusWidget() == this)
            s->setFocus(Qt::OtherFocusReason);
    }
}

void TIoPage::setTemperatureRaw(quint16 temperature1, quint16 temperature2)
{
    FThermo1->setDigital(temperature1);
    FThermo2->setDigital(temperature2);
}

void TIoPage::setCurrentRaw(quint16 current1, quint16 current2)
{
    FMeterE1->setDigital(current1);
    FMeterE2->setDigital(current2);
}

void TIoPage::setVoltageRaw(quint16 voltage1, quint16 voltage2)
{
    FMeterV1->setDigital(voltage1);
    FMeterV2->setDigital(voltage2);
}

void TIoPage::setAnalogRaw(int startAddr, quint16 first, quint16 second)
{
    switch (startAddr) {
    case 80:
        setTemperatureRaw(first, second);
        break;
    case 96:
        setCurrentRaw(first, second);
        break;
    case 88:
        setVoltageRaw(first, second);
        break;
    default:
        break;
    }
}

void TIoPage::setAutoRefresh(bool on)
{
    FRefresh->setChecked(on);
}
