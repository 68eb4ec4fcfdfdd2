#pragma once

#include <QObject>

class QToolBar;

// Keeps every caption of a bar of large buttons readable: when the one-line
// captions need more room than the bar has (English with the log hidden),
// the widest are broken onto two lines at a blank until the buttons fit.
// It fits again when the bar is resized or a button gets another action or
// caption.
class TToolbarCaptions : public QObject
{
    Q_OBJECT
public:
    explicit TToolbarCaptions(QToolBar *bar);

    // Again after the captions or the bar's width changed.
    void Refit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolBar *FBar;
    bool FBusy = false;
};
