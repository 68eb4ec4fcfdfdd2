/*
 * Shows a point's on/off value on a toggle switch and turns a click on it into a request signal.
 * The event filter sees the mouse and keys before the switch does, so its state changes through
 * SetOn, called by ShowValue or by whoever answers the signal.
 */
#include "uSwitchFrame.h"

#include "uCloudParse.h"
#include "uToggleSwitch.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>

TSwitchFrame::TSwitchFrame(const QString &PointName, const QString &SlaveName, const QString &DevId,
                           const QString &SlaveIndex, int PointId, QWidget *Parent)
    : TPointFrame(fkSwitch, PointName, SlaveName, DevId, SlaveIndex, PointId, Parent)
{
    setObjectName(QStringLiteral("S") + DevId + SlaveIndex + QString::number(PointId));
    dxToggleSwitch1 = new TToggleSwitch(this);
    dxToggleSwitch1->setObjectName(QStringLiteral("dxToggleSwitch1"));
    dxToggleSwitch1->setOrientation(Qt::Horizontal);
    dxToggleSwitch1->setAutoToggle(false);
    dxToggleSwitch1->installEventFilter(this);
    Grid()->addWidget(dxToggleSwitch1, 1, 1, Qt::AlignLeft);
}

void TSwitchFrame::ShowValue(const QString &Value, bool FromPush)
{
    if (!FromPush) {
        // Outside a push, only the exact text "0" means off.
        SetOn(Value != QLatin1String("0"));
        return;
    }
    // A pushed value that ValueReadsTrue cannot decide gives no result, and the switch keeps its
    // state.
    if (const auto on = CloudParse::ValueReadsTrue(Value))
        SetOn(*on);
}

bool TSwitchFrame::IsOn() const
{
    return dxToggleSwitch1->isChecked();
}

void TSwitchFrame::SetOn(bool On)
{
    dxToggleSwitch1->setChecked(On);
}

bool TSwitchFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == dxToggleSwitch1) {
        if (Event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
            Q_EMIT dxToggleSwitch1MouseUp(this);
            // Consumed, so the switch never gets the left release that would complete a click.
            // Releases of other buttons go on to the base class.
            return true;
        }
        // The keyboard would bypass the confirmation.
        if (Event->type() == QEvent::KeyPress)
            return true;
    }
    return TPointFrame::eventFilter(Watched, Event);
}
