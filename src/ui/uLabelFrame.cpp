/*
 * Shows one point's value as bold text beside its unit, inside the grid the base frame provides.
 */
#include "uLabelFrame.h"

#include <QGridLayout>
#include <QLabel>

TLabelFrame::TLabelFrame(const QString &Unit, const QString &PointName, const QString &SlaveName,
                         const QString &DevId, const QString &SlaveIndex, int PointId, QWidget *Parent)
    : TPointFrame(fkLabel, PointName, SlaveName, DevId, SlaveIndex, PointId, Parent)
{
    // The name joins the parts without separators: DevId "1", SlaveIndex "2" and PointId 3 give
    // "L123".
    setObjectName(QStringLiteral("L") + DevId + SlaveIndex + QString::number(PointId));
    cxLabValue = PlainLabel(QStringLiteral("--"), this, "cxLabValue");
    QFont f = cxLabValue->font();
    f.setBold(true);
    cxLabValue->setFont(f);
    cxLabUnit = PlainLabel(Unit, this, "cxLabUnit");
    Grid()->addWidget(cxLabValue, 1, 1);
    Grid()->addWidget(cxLabUnit, 1, 2);
}

// The flag is unnamed because a pushed value is drawn like any other.
void TLabelFrame::ShowValue(const QString &Value, bool)
{
    cxLabValue->setText(Value);
}

// Reads the label itself, so it returns "--" until ShowValue has run.
QString TLabelFrame::ValueText() const
{
    return cxLabValue->text();
}
