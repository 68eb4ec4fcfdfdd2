#pragma once

#include "uGuardedCall.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class TModbusEngine;

// The bar under the parameter page: the commands sent to the chosen
// controller (factory reset, restart, save and restore defaults, new Modbus
// address, clock sync) and the controller's clock.
class TDeviceCommandBar : public QWidget
{
    Q_OBJECT
public:
    TDeviceCommandBar(QWidget *parent, TGuardedCall guard);

    void Attach(TModbusEngine &engine);
    // Placed on the lower row after the clock.
    void AddToLowerRow(QWidget *item);
    // The new-address dialog of cxButtonModbusClick (tests replace it).
    void setAskNewAddress(std::function<bool(QString &)> ask) { FAskNewAddress = std::move(ask); }

    void cxButtonResetClick();
    void cxButtonRestartClick();
    void cxButtonSetClick();
    void cxButtonRestoreClick();
    void cxButtonModbusClick();
    void cxButtonTimingClick();

private:
    TGuardedCall FGuard;
    std::function<bool(QString &)> FAskNewAddress;
    TModbusEngine *FEngine = nullptr;
    QHBoxLayout *FLowerRow = nullptr;
};
