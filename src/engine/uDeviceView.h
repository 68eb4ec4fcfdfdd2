#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// One controller found by the serial address scan.
struct TSerialDevice
{
    int DevID = 0;
    QString DevName; // up to the first NUL, at most 20 characters
};

// What the engine shows besides the parameter grid: label texts, input LEDs,
// output switches, gauge raw values, the progress bar, the TCPS port text,
// the serial scan list and a few switch/button states. The window binds its
// widgets to it; nothing here knows Modbus.
class TDeviceView : public QObject
{
    Q_OBJECT
public:
    static constexpr int cLedCount = 8;
    static constexpr int cSwitchCount = 16;
    static constexpr int cMaxDevNameChars = 20;

    explicit TDeviceView(QObject *parent = nullptr);

    // Labels by control name: "cxLabel1" (software version), "cxLabel6"
    // (hardware version), "cxLabel3" (device name), "cxLabelDateTime" (clock),
    // "cxLabel7" (number of listed devices). Unset labels are empty.
    QString label(const QString &name) const { return FLabels.value(name); }
    void setLabel(const QString &name, const QString &text);

    // The chosen controller's own data as read (version "1.2.3", name), kept
    // so the header can be worded again in another language; empty until
    // read and after ClearHeader.
    enum THeaderField { hfSoftwareVersion, hfHardwareVersion, hfDeviceName, hfCount };
    QString headerValue(THeaderField field) const { return FHeader[field]; }
    void setHeaderValue(THeaderField field, const QString &value);
    // Another controller was chosen: what the header showed was the last
    // one's. Values and their labels are emptied (headerCleared).
    void ClearHeader();
    static QString HeaderLabelName(THeaderField field);

    // No fresh answer for two refresh periods while auto refresh is on: the
    // values shown may be out of date.
    bool valuesStale() const { return FValuesStale; }
    void setValuesStale(bool stale);

    // AbLED1..AbLED8 (n from 1); lit when the status bit is set.
    bool ledOn(int n) const;
    void setLedOn(int n, bool on);

    // AbToggleSwitch1..AbToggleSwitch16 (n from 1).
    bool switchOn(int n) const;
    void setSwitchOn(int n, bool on);
    bool switchEnabled(int n) const;
    void setSwitchEnabled(int n, bool enabled);

    // Raw 16-bit register values of the gauges by control name:
    // "AbThermometer3", "AbThermometer4", "Ab120Meter1", "Ab120Meter4",
    // "Ab120Meter5", "Ab120Meter8". -1 until a value arrives.
    int gaugeRaw(const QString &name) const { return FGauges.value(name, -1); }
    void setGaugeRaw(const QString &name, int raw);

    // cxProgressBar1, 0..progressMax().
    bool progressVisible() const { return FProgressVisible; }
    void setProgressVisible(bool visible);
    int progressPosition() const { return FProgressPosition; }
    void setProgressPosition(int position); // kept within 0..progressMax()
    int progressMax() const { return FProgressMax; }

    // dxBarEditTcpSPort.
    QString tcpPortText() const { return FTcpPortText; }
    void setTcpPortText(const QString &text);

    // The serial scan list (cxLookupUartSearch's rows).
    const QList<TSerialDevice> &serialDevices() const { return FSerialDevices; }
    void appendSerialDevice(int devId, const QString &name);
    void clearSerialDevices();
    // A scan starts: the list is emptied and the serial chooser's text
    // cleared (serialChoiceCleared).
    void ClearSerialChoice();

    // dxToggleSwitch1 ("自动刷新").
    bool autoRefreshOn() const { return FAutoRefreshOn; }
    void setAutoRefreshOn(bool on);

    // dxBarButtonUartSearch shows "停止" (ActionUartStop) while a scan runs.
    bool uartSearchRunning() const { return FUartSearchRunning; }
    void setUartSearchRunning(bool running);

    // Serial mode shows either the scan list box (true) or the address edit
    // cxTextEditUart (false).
    bool uartLookupShown() const { return FUartLookupShown; }
    void setUartLookupShown(bool shown);

    // Empties the serial list, sets cxLabel7 to "0" and asks the window to
    // clear both device choosers and the network list (deviceChoicesCleared).
    void ClearDeviceChoices();

Q_SIGNALS:
    void labelChanged(const QString &name, const QString &text);
    void ledChanged(int n, bool on);
    void switchChanged(int n, bool on);
    void switchEnabledChanged(int n, bool enabled);
    void gaugeChanged(const QString &name, int raw);
    void progressVisibleChanged(bool visible);
    void progressPositionChanged(int position);
    void tcpPortTextChanged(const QString &text);
    void serialDevicesChanged();
    void autoRefreshChanged(bool on);
    void uartSearchRunningChanged(bool running);
    void uartLookupShownChanged(bool shown);
    void deviceChoicesCleared();
    void headerCleared();
    void valuesStaleChanged(bool stale);
    void serialChoiceCleared();

private:
    QMap<QString, QString> FLabels;
    QString FHeader[hfCount];
    bool FValuesStale = false;
    bool FLeds[cLedCount] = {};
    bool FSwitches[cSwitchCount] = {};
    bool FSwitchEnabled[cSwitchCount];
    QMap<QString, int> FGauges;
    bool FProgressVisible = false;
    int FProgressPosition = 0;
    int FProgressMax = 100;
    QString FTcpPortText;
    QList<TSerialDevice> FSerialDevices;
    bool FAutoRefreshOn = false;
    bool FUartSearchRunning = false;
    bool FUartLookupShown = false;
};
