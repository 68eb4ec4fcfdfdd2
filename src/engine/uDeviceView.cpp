/*
 * Holds the state on display and announces changes by signals. Setters of a single value,
 * setHeaderValue excepted, return silently when nothing changes; otherwise they store first and
 * emit afterwards, so a slot that reads back sees the new value. The combined clearing methods
 * emit their own signal even if there was nothing to clear. LEDs and switches are numbered from 1
 * while their arrays start at 0.
 */
#include "uDeviceView.h"

TDeviceView::TDeviceView(QObject *parent) : QObject(parent)
{
    // The array has no initializer in the class, so its values would be indeterminate without this
    // loop.
    for (bool &e : FSwitchEnabled)
        e = true;
}

void TDeviceView::setLabel(const QString &name, const QString &text)
{
    auto it = FLabels.find(name);
    // A name not yet stored is announced even with an empty text, although label() reads the same
    // before and after.
    if (it != FLabels.end() && *it == text)
        return;
    FLabels.insert(name, text);
    Q_EMIT labelChanged(name, text);
}

QString TDeviceView::HeaderLabelName(THeaderField field)
{
    switch (field) {
    case hfSoftwareVersion:
        return QStringLiteral("cxLabel1");
    case hfHardwareVersion:
        return QStringLiteral("cxLabel6");
    case hfDeviceName:
        return QStringLiteral("cxLabel3");
    default:
        return QString();
    }
}

void TDeviceView::setHeaderValue(THeaderField field, const QString &value)
{
    // Stores without a signal; the visible wording is set separately through setLabel. A field
    // outside the enum's range is ignored.
    if (field >= 0 && field < hfCount)
        FHeader[field] = value;
}

void TDeviceView::ClearHeader()
{
    for (int f = 0; f < hfCount; ++f) {
        FHeader[f].clear();
        // Removed directly, so no labelChanged is sent for these labels; headerCleared stands for
        // all of them.
        FLabels.remove(HeaderLabelName(THeaderField(f)));
    }
    Q_EMIT headerCleared();
}

void TDeviceView::setValuesStale(bool stale)
{
    if (stale == FValuesStale)
        return;
    FValuesStale = stale;
    Q_EMIT valuesStaleChanged(stale);
}

bool TDeviceView::ledOn(int n) const
{
    // The range test comes first and guards the index: 0 or 9 reads as unlit.
    return n >= 1 && n <= cLedCount && FLeds[n - 1];
}

void TDeviceView::setLedOn(int n, bool on)
{
    // A number out of range is ignored without a signal, like an unchanged state.
    if (n < 1 || n > cLedCount || FLeds[n - 1] == on)
        return;
    FLeds[n - 1] = on;
    Q_EMIT ledChanged(n, on);
}

bool TDeviceView::switchOn(int n) const
{
    return n >= 1 && n <= cSwitchCount && FSwitches[n - 1];
}

void TDeviceView::setSwitchOn(int n, bool on)
{
    if (n < 1 || n > cSwitchCount || FSwitches[n - 1] == on)
        return;
    FSwitches[n - 1] = on;
    Q_EMIT switchChanged(n, on);
}

bool TDeviceView::switchEnabled(int n) const
{
    return n >= 1 && n <= cSwitchCount && FSwitchEnabled[n - 1];
}

void TDeviceView::setSwitchEnabled(int n, bool enabled)
{
    if (n < 1 || n > cSwitchCount || FSwitchEnabled[n - 1] == enabled)
        return;
    FSwitchEnabled[n - 1] = enabled;
    Q_EMIT switchEnabledChanged(n, enabled);
}

void TDeviceView::setGaugeRaw(const QString &name, int raw)
{
    auto it = FGauges.find(name);
    // The first value of a gauge is announced whatever it is, as the name is not in the map yet.
    if (it != FGauges.end() && *it == raw)
        return;
    FGauges.insert(name, raw);
    Q_EMIT gaugeChanged(name, raw);
}

void TDeviceView::setProgressVisible(bool visible)
{
    if (FProgressVisible == visible)
        return;
    FProgressVisible = visible;
    Q_EMIT progressVisibleChanged(visible);
}

void TDeviceView::setProgressPosition(int position)
{
    // Limited before the comparison: with a maximum of 100, a first 150 is stored and sent as 100,
    // and a second 150 is silent.
    position = qBound(0, position, FProgressMax);
    if (FProgressPosition == position)
        return;
    FProgressPosition = position;
    Q_EMIT progressPositionChanged(position);
}

void TDeviceView::setTcpPortText(const QString &text)
{
    if (FTcpPortText == text)
        return;
    FTcpPortText = text;
    Q_EMIT tcpPortTextChanged(text);
}

void TDeviceView::appendSerialDevice(int devId, const QString &name)
{
    // Repeated ids are not filtered out; each call adds a row and signals the list again.
    FSerialDevices.append({devId, name.left(cMaxDevNameChars)});
    Q_EMIT serialDevicesChanged();
}

void TDeviceView::clearSerialDevices()
{
    if (FSerialDevices.isEmpty())
        return;
    FSerialDevices.clear();
    Q_EMIT serialDevicesChanged();
}

void TDeviceView::ClearSerialChoice()
{
    // Sends serialDevicesChanged only if the list had rows, whereas serialChoiceCleared below
    // follows in either case.
    clearSerialDevices();
    Q_EMIT serialChoiceCleared();
}

void TDeviceView::setAutoRefreshOn(bool on)
{
    if (FAutoRefreshOn == on)
        return;
    FAutoRefreshOn = on;
    Q_EMIT autoRefreshChanged(on);
}

void TDeviceView::setUartSearchRunning(bool running)
{
    if (FUartSearchRunning == running)
        return;
    FUartSearchRunning = running;
    Q_EMIT uartSearchRunningChanged(running);
}

void TDeviceView::setUartLookupShown(bool shown)
{
    if (FUartLookupShown == shown)
        return;
    FUartLookupShown = shown;
    Q_EMIT uartLookupShownChanged(shown);
}

void TDeviceView::ClearDeviceChoices()
{
    clearSerialDevices();
    // The list and the count are already reset when deviceChoicesCleared goes out, so its slots
    // can read both.
    setLabel(QStringLiteral("cxLabel7"), QStringLiteral("0"));
    Q_EMIT deviceChoicesCleared();
}
