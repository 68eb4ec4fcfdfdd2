/*
 * Filters the events of a scroll area, its viewport and an optional click area: pointer movement
 * over the box gives it the focus, and wheel turns become steps of its vertical scroll bar.
 */
#include "uScrollBoxFocus.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

TScrollBoxFocus::TScrollBoxFocus(QScrollArea *box, QWidget *clickArea)
    : QObject(box), FBox(box), FClickArea(clickArea)
{
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
    box->viewport()->installEventFilter(this);
    if (clickArea)
        clickArea->installEventFilter(this);
}

bool TScrollBoxFocus::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (watched == FClickArea) {
        if (t == QEvent::MouseButtonPress)
            FBox->setFocus();
        return QObject::eventFilter(watched, event);
    }
    if (t == QEvent::MouseMove || t == QEvent::Enter) {
        FBox->setFocus();
    } else if (t == QEvent::Wheel) {
        QScrollBar *bar = FBox->verticalScrollBar();
        // Turning the wheel up gives a positive delta, so it is subtracted: a bar at 300 goes to
        // 180 on +120. setValue keeps the result within the bar's range.
        bar->setValue(bar->value() - static_cast<QWheelEvent *>(event)->angleDelta().y());
        // Consumed, so the scroll area does not scroll a second time for the same turn.
        return true;
    } else if (t == QEvent::MouseButtonPress && FClickArea) {
        FBox->setFocus();
    }
    return QObject::eventFilter(watched, event);
}
