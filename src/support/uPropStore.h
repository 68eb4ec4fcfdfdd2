#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include "uIniFile.h"

// The main window's stored control values, with the values the controls
// have at design.
struct TPropValues
{
    int LogWidth = 371;                          // cxGroupBoxLog.Width
    QString BaudText = QStringLiteral("9600");   // dxBarComboBaud.Text
    QString ByteSizeText = QStringLiteral("_8"); // dxBarComboByteSize.Text
    QString CommNameText;                        // dxBarComboCommName.Text
    QString FCText = QStringLiteral("NFC");      // dxBarComboFC.Text
    QString ParityText = QStringLiteral("None"); // dxBarComboParity.Text
    QString StopBitsText = QStringLiteral("_1"); // dxBarComboStopBits.Text
    int TimerSendInterval = 10;                  // TimerSend.Interval, ms
    int RefreshInterval = 1000;                  // tmrRefresh.Interval, ms
};

// The properties store "QelIO": an INI-format file with one section per
// control and one key per property ([TimerSend] Interval=10).
class TPropStore
{
public:
    static QString StorageName() { return QStringLiteral("QelIO"); }
    // Next to the executable, else in the user's configuration folder.
    static TSettingsLocation DefaultLocation();

    explicit TPropStore(const QString &FileName = DefaultLocation().Path);

    QString FileName() const { return FFileName; }
    // Only an active store writes; restoring works either way.
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }

    TPropValues &Values() { return FValues; }
    const TPropValues &Values() const { return FValues; }

    // "Control.Property" names in stored order, and access by those names.
    static QStringList PropertyNames();
    QVariant Value(const QString &Name) const;
    bool SetValue(const QString &Name, const QVariant &Value);

    // Reads the file into Values(). A value that is missing or cannot be
    // read (not a number, a negative width, an interval below 1 ms) keeps
    // its current value. False only when the file exists but is unreadable.
    bool Restore();
    // Writes Values() when active; true when inactive. False when the file
    // could not be written, which leaves the old file as it was.
    bool Store(QString *ErrorString = nullptr) const;

private:
    QString FFileName;
    bool FActive = true;
    TPropValues FValues;
};
