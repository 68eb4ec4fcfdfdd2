#pragma once

#include <QObject>

class QComboBox;
class QLineEdit;
class QStandardItemModel;
class TDeviceView;

// Keeps the device bar's choosers in step with the device view: the rows of
// the serial scan list box, and clearing the choosers when a scan starts or
// the controller's address has been changed.
class TDeviceChoosers : public QObject
{
    Q_OBJECT
public:
    TDeviceChoosers(TDeviceView &view, QComboBox *uartLookup, QLineEdit *uartEdit,
                    QObject *parent = nullptr);

private:
    void FillScanRows();
    void FitScanList();
    void ClearSerialChoice();
    void ClearAll();

    TDeviceView &FView;
    QComboBox *FUartLookup;
    QLineEdit *FUartEdit;
    // Set on the list box once and kept: the box deletes a model it owns
    // when it is given another one.
    QStandardItemModel *FScanRows;
};
