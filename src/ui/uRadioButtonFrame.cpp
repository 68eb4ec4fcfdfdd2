/*
 * Shows an on/off point as a radio button that takes no input. Values reach it through ShowValue,
 * which reads pushed and other values by different rules, and IsOn reports the tick that resulted.
 */
#include "uRadioButtonFrame.h"

#include "uCloudParse.h"

#include <QGridLayout>
#include <QRadioButton>

TRadioButtonFrame::TRadioButtonFrame(const QString &PointName, const QString &SlaveName, const QString &DevId,
                                     const QString &SlaveIndex, int PointId, QWidget *Parent)
    : TPointFrame(fkRadio, PointName, SlaveName, DevId, SlaveIndex, PointId, Parent)
{
    setObjectName(QStringLiteral("R") + DevId + SlaveIndex + QString::number(PointId));
    cxRadioButton1 = new QRadioButton(this);
    cxRadioButton1->setObjectName(QStringLiteral("cxRadioButton1"));
    // Auto-exclusive radios under one parent untick each other, and the ticked one refuses to be
    // unticked; this one must follow its value alone.
    cxRadioButton1->setAutoExclusive(false);
    cxRadioButton1->setAttribute(Qt::WA_TransparentForMouseEvents); // takes no input
    cxRadioButton1->setFocusPolicy(Qt::NoFocus);
    Grid()->addWidget(cxRadioButton1, 1, 1);
}

void TRadioButtonFrame::ShowValue(const QString &Value, bool FromPush)
{
    // Here the text "0" alone means off: "1" ticks, and so does "00".
    if (!FromPush) {
        cxRadioButton1->setChecked(Value != QLatin1String("0"));
        return;
    }
    // A pushed value that reads neither way leaves the state as it is.
    if (const auto on = CloudParse::ValueReadsTrue(Value))
        cxRadioButton1->setChecked(*on);
}

bool TRadioButtonFrame::IsOn() const
{
    return cxRadioButton1->isChecked();
}
