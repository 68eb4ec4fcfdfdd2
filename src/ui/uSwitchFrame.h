#pragma once

#include "uPointFrame.h"

class TToggleSwitch;

// A writable on/off value. The switch never flips by itself: a release on it
// asks the window, which confirms, publishes, and only then sets it.
class TSwitchFrame : public TPointFrame
{
    Q_OBJECT
public:
    TSwitchFrame(const QString &PointName, const QString &SlaveName, const QString &DevId,
                 const QString &SlaveIndex, int PointId, QWidget *Parent = nullptr);
    void ShowValue(const QString &Value, bool FromPush) override;
    bool IsOn() const;
    void SetOn(bool On);
    TToggleSwitch *Switch() const { return dxToggleSwitch1; }

Q_SIGNALS:
    void dxToggleSwitch1MouseUp(TSwitchFrame *Frame);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TToggleSwitch *dxToggleSwitch1 = nullptr;
};
