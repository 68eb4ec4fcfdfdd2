/*
 * Declares a lamp that adds an active flag to the status widget, with a change signal so that the
 * flag can be used as a Qt property.
 */
#pragma once

#include "uStatusBitWidget.h"

// A round indicator lamp with its caption below.
class TLedWidget : public TStatusBitWidget
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit TLedWidget(QWidget *parent = nullptr);

    bool isActive() const { return FActive; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void setActive(bool on);

Q_SIGNALS:
    void activeChanged(bool on);

protected:
    // Status updates go through the public setter, so they repaint and notify like a direct call.
    void showStatus(bool on) override { setActive(on); }
    void paintEvent(QPaintEvent *) override;

private:
    bool FActive = false;
};
