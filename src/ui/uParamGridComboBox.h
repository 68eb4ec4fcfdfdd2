#pragma once

#include <QComboBox>

// The grid's drop-down editor. A turn of the mouse wheel scrolls the grid
// instead of stepping through the items: every pick is written to the
// controller, so a value must never change while the user merely scrolls.
class TParamGridComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TParamGridComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
