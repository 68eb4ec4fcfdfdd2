#pragma once

#include <QComboBox>

#include <functional>

// The serial port box: a pick list that cannot be typed into and lists the
// ports present each time it drops down. Its text may name a port that is
// not present (one stored from an earlier run); that text is kept.
class TPortComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TPortComboBox(QWidget *parent = nullptr);

    // Where the ports come from (the system's serial ports by default).
    void setPortLister(std::function<QStringList()> lister) { FLister = std::move(lister); }
    // Lists the ports present now, keeping the current text.
    void Refill();

    void showPopup() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<QStringList()> FLister;
};
