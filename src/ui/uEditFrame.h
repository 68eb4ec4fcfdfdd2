#pragma once

#include "uPointFrame.h"

class QLineEdit;

// A writable value: a press on the box asks for a new value (the window
// handles the request and publishes it).
class TEditFrame : public TPointFrame
{
    Q_OBJECT
public:
    TEditFrame(const QString &Unit, const QString &PointName, const QString &SlaveName, const QString &DevId,
               const QString &SlaveIndex, int PointId, QWidget *Parent = nullptr);
    void ShowValue(const QString &Value, bool FromPush) override;
    QString ValueText() const;
    QLineEdit *Edit() const { return EditValue; }

Q_SIGNALS:
    void EditValueMouseDown(TEditFrame *Frame);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QLineEdit *EditValue = nullptr;
    QLabel *cxLabUnit = nullptr;
};
