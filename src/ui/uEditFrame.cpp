/*
 * Shows one writable point as a bold read-only box with its unit beside it. ShowValue sets the
 * text, while a press on the box becomes a signal, so a new value is entered outside this class.
 */
#include "uEditFrame.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TEditFrame::TEditFrame(const QString &Unit, const QString &PointName, const QString &SlaveName,
                       const QString &DevId, const QString &SlaveIndex, int PointId, QWidget *Parent)
    : TPointFrame(fkEdit, PointName, SlaveName, DevId, SlaveIndex, PointId, Parent)
{
    setObjectName(QStringLiteral("E") + DevId + SlaveIndex + QString::number(PointId));
    EditValue = new QLineEdit(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->setReadOnly(true); // changed only through the set-value dialog
    QFont f = EditValue->font();
    f.setBold(true);
    EditValue->setFont(f);
    EditValue->installEventFilter(this);
    cxLabUnit = PlainLabel(Unit, this, "cxLabUnit");
    Grid()->addWidget(EditValue, 1, 1);
    Grid()->addWidget(cxLabUnit, 1, 2);
}

void TEditFrame::ShowValue(const QString &Value, bool)
{
    EditValue->setText(Value);
}

QString TEditFrame::ValueText() const
{
    return EditValue->text();
}

bool TEditFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == EditValue && Event->type() == QEvent::MouseButtonPress) {
        Q_EMIT EditValueMouseDown(this);
        // The press is consumed for whichever mouse button it was, so the box itself never handles
        // it and no cursor placement or text selection starts.
        return true;
    }
    return TPointFrame::eventFilter(Watched, Event);
}
