/*
 * Declares the text variant of a point frame, whose two labels are made in the constructor and
 * whose value label also serves as the store for ValueText().
 */
#pragma once

#include "uPointFrame.h"

// A read-only value shown as text, with its unit.
class TLabelFrame : public TPointFrame
{
    Q_OBJECT
public:
    TLabelFrame(const QString &Unit, const QString &PointName, const QString &SlaveName, const QString &DevId,
                const QString &SlaveIndex, int PointId, QWidget *Parent = nullptr);
    void ShowValue(const QString &Value, bool FromPush) override;
    QString ValueText() const;

private:
    QLabel *cxLabValue = nullptr;
    QLabel *cxLabUnit = nullptr;
};
