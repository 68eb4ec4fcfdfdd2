/*
 * Builds a one-row panel with two captions and two bold values, and turns mouse presses and wheel
 * turns on it into signals. The captions start empty and get their words from Retranslate(), which
 * the constructor runs last, once the labels exist, and which can run again when the resource
 * strings change. The name and id are set once and stay as given.
 */
#include "uTitleFrame.h"

#include "uLanguageRes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWheelEvent>

namespace {
QLabel *PlainText(const QString &Text, QWidget *Parent, const char *Name, bool Bold)
{
    auto *l = new QLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    // QLabel guesses the format by default, so a name or id that looks like rich text would be
    // rendered instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    if (Bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}
} // namespace

TTitleFrame::TTitleFrame(const QString &DevId, const QString &DevName, QWidget *Parent)
    : QFrame(Parent), FDevId(DevId)
{
    setObjectName(QStringLiteral("T") + DevId);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::AlternateBase));
    setPalette(p);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    cxLabDevNameC = PlainText(QString(), this, "cxLabDevNameC", false);
    cxLabDevName = PlainText(DevName, this, "cxLabDevName", true);
    cxLabDevNoC = PlainText(QString(), this, "cxLabDevNoC", false);
    cxLabDevId = PlainText(DevId, this, "cxLabDevId", true);
    row->addWidget(cxLabDevNameC);
    row->addWidget(cxLabDevName, 1);
    row->addWidget(cxLabDevNoC);
    row->addWidget(cxLabDevId, 1);
    Retranslate();
}

void TTitleFrame::Retranslate()
{
    cxLabDevNameC->setText(GetResStr(resCptCloudDevName));
    cxLabDevNoC->setText(GetResStr(resCptCloudDevId));
}

void TTitleFrame::mousePressEvent(QMouseEvent *e)
{
    Q_EMIT Clicked();
    QFrame::mousePressEvent(e);
}

void TTitleFrame::wheelEvent(QWheelEvent *e)
{
    Q_EMIT WheelLine(e->angleDelta().y() < 0);
    e->accept();
}
