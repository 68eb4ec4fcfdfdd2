#pragma once

#include <QFrame>

class QLabel;

// The head of a device's frames: its name and id.
class TTitleFrame : public QFrame
{
    Q_OBJECT
public:
    TTitleFrame(const QString &DevId, const QString &DevName, QWidget *Parent = nullptr);
    void Retranslate();
    QString DevId() const { return FDevId; }

Q_SIGNALS:
    void Clicked();
    // Scroll the frame area by one line: down for a negative wheel delta.
    void WheelLine(bool Down);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    QString FDevId;
    QLabel *cxLabDevNameC = nullptr;
    QLabel *cxLabDevNoC = nullptr;
    QLabel *cxLabDevName = nullptr;
    QLabel *cxLabDevId = nullptr;
};
