#include "uParamGridComboBox.h"

#include <QWheelEvent>

TParamGridComboBox::TParamGridComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TParamGridComboBox::wheelEvent(QWheelEvent *event)
{
    // Left to the parent, which ends at the scroll area.
    event->ignore();
}
