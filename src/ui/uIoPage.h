#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QSpacerItem;
class TLedWidget;
class TMeter120;
class TThermometer;
class TToggleSwitch;

// The I/O control page: device information, the output switches, the input
// lamps, the analog meters and the thermometers of one controller. It shows
// what it is given and reports what the user does; it knows nothing of how
// values travel.
class TIoPage : public QWidget
{
    Q_OBJECT

public:
    explicit TIoPage(QWidget *parent = nullptr);

    // Controls by their number in the name: Led(1) is AbLED1 ...
    TLedWidget *Led(int n) const;               // 1..8
    TToggleSwitch *ToggleSwitch(int n) const;   // 1..16
    TMeter120 *Meter(int n) const;              // 1, 4 (voltage), 5, 8 (current)
    TThermometer *Thermometer(int n) const;     // 4 (temperature 1), 3 (temperature 2)
    TToggleSwitch *RefreshSwitch() const;       // dxToggleSwitch1
    QLabel *InfoLabel(int n) const;             // cxLabel1, 3, 4, 5, 6
    QFrame *Panel(int n) const;                 // RzPanel1..5
    QList<TMeter120 *> Meters() const;          // 1, 4, 5, 8
    QList<TThermometer *> Thermometers() const; // 4, 3

    // Styling, each applied to every control in the list.
    static void GreyLeds(const QList<TLedWidget *> &leds);
    static void GreyToggles(const QList<TToggleSwitch *> &switches);
    static void StyleMeters(const QList<TMeter120 *> &meters, bool active);
    static void GreyThermometers(const QList<TThermometer *> &thermometers);
    // Current meters active by the current flags, voltage meters by the
    // voltage flags.
    void StyleMetersBySensor(bool isEletric1, bool isEletric2, bool isVoltage1, bool isVoltage2);

    // The page's part of the per-type layout (types 11..16). Other codes get
    // only the common part: lower panels shown, outputs 9..16 hidden,
    // temperature 2 greyed. Starts from the unstyled page, so it may be
    // applied again.
    void ApplyModelLayout(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                          bool isEletric2);

    // Places a control just before the auto-refresh switch (tools that work
    // on what auto refresh reads).
    void addRefreshTool(QWidget *tool);

    bool outputState(int n) const;
    bool inputState(int n) const;
    bool autoRefresh() const;
    // Values no longer current (no fresh answer for a while) are drawn faded.
    bool isStale() const { return FStale; }

public Q_SLOTS:
    // Input lamps AbLED1..8 from bits 0..7.
    void setInputBits(quint8 bits);
    // Output switches 1..count: 1..8 from bits 0..7 of the low byte, 9..16
    // from bits 0..7 of the high byte. A disabled switch (greyed, or being
    // pressed) is left as it is.
    void setOutputBits(quint16 bits, int count = 16);
    // One output switch, e.g. after a write was confirmed.
    void setOutputState(int n, bool on);
    // Output n takes presses or not (not while its write is under way); a
    // greyed one stays disabled. The focus stays with it either way.
    void setOutputEnabled(int n, bool enabled);
    // Register values as read; each gauge scales its own.
    void setTemperatureRaw(quint16 temperature1, quint16 temperature2);
    void setCurrentRaw(quint16 current1, quint16 current2);
    void setVoltageRaw(quint16 voltage1, quint16 voltage2);
    // The same by the start address of the block read: 80 temperatures,
    // 96 currents, 88 voltages; others are ignored.
    void setAnalogRaw(int startAddr, quint16 first, quint16 second);
    // Sets the auto-refresh switch without emitting autoRefreshChanged.
    void setAutoRefresh(bool on);
    void setStale(bool stale);

Q_SIGNALS:
    // The user pressed output switch n (1..16); the switch has not changed.
    void toggleSwitchPressed(int n);
    // The user turned the auto-refresh switch on or off.
    void autoRefreshChanged(bool on);

private:
    void buildInfoBar(QWidget *parent);
    QFrame *newPanel(const char *name, QWidget *parent);
    void resetStyling();

    QGroupBox *FGroup = nullptr;
    bool FStale = false;
    QFrame *FPanels[6] = {};
    TLedWidget *FLeds[8] = {};
    TToggleSwitch *FSwitches[16] = {};
    TToggleSwitch *FFocusParkedFrom = nullptr; // output whose focus the page holds
    TMeter120 *FMeterV1 = nullptr;
    TMeter120 *FMeterV2 = nullptr;
    TMeter120 *FMeterE1 = nullptr;
    TMeter120 *FMeterE2 = nullptr;
    TThermometer *FThermo1 = nullptr; // AbThermometer4
    TThermometer *FThermo2 = nullptr; // AbThermometer3
    TToggleSwitch *FRefresh = nullptr;
    QLabel *FLabels[7] = {};
    QSpacerItem *FFill = nullptr;
};
