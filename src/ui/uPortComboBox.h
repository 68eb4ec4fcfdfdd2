#pragma once

#include <QComboBox>

#include <functional>

// The serial port box: a pick list that cannot be typed into and lists the
// ports present each time it drops down and whenever the window is told
// ports came or went. Its text may name a port that is not present (one
// stored from an earlier run, or one that vanished); that text is kept.
class TPortComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TPortComboBox(QWidget *parent = nullptr);

    // Where the ports come from (the system's serial ports by default).
    void setPortLister(std::function<QStringList()> lister) { FLister = std::move(lister); }
    // Lists the ports present now, keeping the current text.
    void Refill();
    // Shows exactly these ports, in this order, keeping the current text.
    // Rows are removed and inserted one by one, never all replaced: with
    // the list dropped down the highlighted port stays highlighted (unless
    // it is the one that went).
    void SetPorts(const QStringList &ports);

    void showPopup() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<QStringList()> FLister;
};
