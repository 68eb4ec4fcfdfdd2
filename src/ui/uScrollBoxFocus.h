#pragma once

#include <QObject>

class QScrollArea;
class QWidget;

// A scroll box of the parameter page takes the focus when the mouse moves
// over it, so the wheel scrolls it and not the page; one notch (120)
// scrolls 120 pixels. With a click area, a click there or in the box takes
// the focus too.
class TScrollBoxFocus : public QObject
{
public:
    TScrollBoxFocus(QScrollArea *box, QWidget *clickArea = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *FBox;
    QWidget *FClickArea;
};
