#pragma once

#include "uGuardedCall.h"

#include <QObject>

class QAction;
class QComboBox;
class QLineEdit;
class QToolButton;
class QWidget;
class TDeviceView;
class TModbusEngine;
class TRichEditCtrl;
struct TAppValues;

// The serial side of the device bar: the address typed by hand or chosen
// from what a scan of the line found, and the scan's start and stop.
class TSerialSearch : public QObject
{
    Q_OBJECT
public:
    // The edit, the list box and the scan button are placed by the window.
    TSerialSearch(TAppValues &values, QWidget *window, TGuardedCall guard);

    // Once the engine and the serial log exist; shows the address edit.
    void Attach(TModbusEngine &engine, TDeviceView &view, TRichEditCtrl *serialLog);

    QLineEdit *AddressEdit() const { return cxTextEditUart; }
    QComboBox *Chooser() const { return cxLookupUartSearch; }
    QToolButton *ScanButton() const { return dxBarButtonUartSearch; }

    // Serial mode shows the chooser with the chosen address; network mode
    // hides it all.
    void ShowMode(bool serial);
    void ShowChosenAddress();
    // The typed address is the chosen one when the port opens with none.
    void ChooseTypedAddress();

    void ActionUartSearchExecute();
    void ActionUartStopExecute();
    void cxLookupUartSearchPropertiesChange();
    void cxLookupUartSearchKeyPress(QChar key);
    void cxTextEditUartPropertiesChange();

signals:
    // The number of controllers listed (a key typed into the list empties it).
    void deviceCountChanged(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TAppValues &FValues;
    TGuardedCall FGuard;
    TModbusEngine *FEngine = nullptr;
    TDeviceView *FView = nullptr;
    TRichEditCtrl *FSerialLog = nullptr;
    QAction *ActionUartSearch = nullptr;
    QAction *ActionUartStop = nullptr;
    QLineEdit *cxTextEditUart = nullptr;
    QComboBox *cxLookupUartSearch = nullptr;
    QToolButton *dxBarButtonUartSearch = nullptr;
};
