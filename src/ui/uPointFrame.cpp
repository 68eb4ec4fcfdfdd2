/*
 * Lays out what the cloud point frames share: row 0 holds three pairs of caption and value, and
 * row 1 starts with the current-value caption, leaving the cells beside it to the control a
 * derived class adds through Grid(). The constructor sets the point's own texts once and then
 * calls Retranslate, which touches only the four captions and so can be repeated after a language
 * change.
 */
#include "uPointFrame.h"

#include "uLanguageRes.h"

#include <QGridLayout>
#include <QLabel>

TPointFrame::TPointFrame(int Kind, const QString &PointName, const QString &SlaveName, const QString &DevId,
                         const QString &SlaveIndex, int PointId, QWidget *Parent)
    : QFrame(Parent), FDevId(DevId), FSlaveIndex(SlaveIndex), FPointId(QString::number(PointId)), FKind(Kind)
{
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    FGrid = new QGridLayout(this);
    FGrid->setContentsMargins(8, 4, 8, 4);
    cxLabPointNameC = PlainLabel(QString(), this, "cxLabPointNameC");
    // Radio frames spell this object name differently, so a lookup by name has to take the kind
    // into account.
    cxLabPointIDC = PlainLabel(QString(), this, Kind == fkRadio ? "cxLabPointIdC" : "cxLabPointIDC");
    cxLabSlaveNameC = PlainLabel(QString(), this, "cxLabSlaveNameC");
    cxLabCurrentvalue = PlainLabel(QString(), this, "cxLabCurrentvalue");
    cxLabPointName = PlainLabel(PointName, this, "cxLabPointName");
    cxLabPointID = PlainLabel(FPointId, this, "cxLabPointID");
    cxLabSlaveName = PlainLabel(SlaveName, this, "cxLabSlaveName");
    FGrid->addWidget(cxLabPointNameC, 0, 0);
    FGrid->addWidget(cxLabPointName, 0, 1);
    FGrid->addWidget(cxLabPointIDC, 0, 2);
    FGrid->addWidget(cxLabPointID, 0, 3);
    FGrid->addWidget(cxLabSlaveNameC, 0, 4);
    FGrid->addWidget(cxLabSlaveName, 0, 5);
    FGrid->addWidget(cxLabCurrentvalue, 1, 0);
    FGrid->setColumnStretch(1, 2);
    FGrid->setColumnStretch(5, 2);
    Retranslate();
}

// The format is set before the text, so markup in a cloud text is never interpreted. The parent
// owns the label.
QLabel *TPointFrame::PlainLabel(const QString &Text, QWidget *Parent, const char *Name)
{
    auto *l = new QLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    return l;
}

void TPointFrame::Retranslate()
{
    cxLabPointNameC->setText(GetResStr(resCptCloudPointName));
    cxLabPointIDC->setText(GetResStr(resCptCloudPointId));
    cxLabSlaveNameC->setText(GetResStr(resCptCloudSlaveName));
    cxLabCurrentvalue->setText(GetResStr(resCptCloudCurrentvalue));
}

// Hovering is enough to focus the frame, so whichever widget held the keyboard focus loses it.
void TPointFrame::enterEvent(QEnterEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    QFrame::enterEvent(e);
}
