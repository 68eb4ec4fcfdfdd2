/*
 * Declares the point frame that displays an on/off value; its radio's tick is the state, so IsOn
 * answers from what ShowValue last set.
 */
#pragma once

#include "uPointFrame.h"

class QRadioButton;

// A read-only on/off value.
class TRadioButtonFrame : public TPointFrame
{
    Q_OBJECT
public:
    TRadioButtonFrame(const QString &PointName, const QString &SlaveName, const QString &DevId,
                      const QString &SlaveIndex, int PointId, QWidget *Parent = nullptr);
    void ShowValue(const QString &Value, bool FromPush) override;
    bool IsOn() const;

private:
    QRadioButton *cxRadioButton1 = nullptr;
};
