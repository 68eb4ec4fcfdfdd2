#include "uDeviceChoosers.h"

#include "uDeviceView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeView>

TDeviceChoosers::TDeviceChoosers(TDeviceView &view, QComboBox *uartLookup, QLineEdit *uartEdit,
                                 QObject *parent)
    : QObject(parent), FView(view), FUartLookup(uartLookup), FUartEdit(uartEdit), FScanRows(new QStandardItemModel(0, 2, uartLookup))
{
    {
        QSignalBlocker block(FUartLookup);
        const QString text = FUartLookup->currentText();
        FUartLookup->setModel(FScanRows);
        FUartLookup->setEditText(text);
    }
    // Key column DevID and the name.
    auto *popup = new QTreeView(FUartLookup);
    popup->setHeaderHidden(true);
    popup->setRootIsDecorated(false);
    FUartLookup->setView(popup);

    connect(&FView, &TDeviceView::serialDevicesChanged, this, &TDeviceChoosers::FillScanRows);
    connect(&FView, &TDeviceView::serialChoiceCleared, this, &TDeviceChoosers::ClearSerialChoice);
    connect(&FView, &TDeviceView::deviceChoicesCleared, this, &TDeviceChoosers::ClearAll);
}

void TDeviceChoosers::FillScanRows()
{
    // The text is the user's choice or typing: new rows leave it alone.
    const QString text = FUartLookup->currentText();
    QSignalBlocker block(FUartLookup);
    FScanRows->removeRows(0, FScanRows->rowCount());
    for (const TSerialDevice &d : FView.serialDevices())
        FScanRows->appendRow(
            {new QStandardItem(QString::number(d.DevID)), new QStandardItem(d.DevName)});
    FUartLookup->setCurrentIndex(-1);
    FUartLookup->setEditText(text);
    FitScanList();
}

void TDeviceChoosers::FitScanList()
{
    // The drop-down is as wide as the box unless told otherwise, which
    // leaves room for the address and a letter of the name.
    auto *list = static_cast<QTreeView *>(FUartLookup->view());
    list->resizeColumnToContents(0);
    list->resizeColumnToContents(1);
    const int columns = list->columnWidth(0) + list->columnWidth(1);
    const int frame = 2 * list->frameWidth();
    const int bar = list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(columns + frame + bar);
}

void TDeviceChoosers::ClearSerialChoice()
{
    QSignalBlocker block(FUartLookup);
    FUartLookup->setCurrentIndex(-1);
    FUartLookup->setEditText(QString());
}

void TDeviceChoosers::ClearAll()
{
    ClearSerialChoice();
    // DevId is set by the caller; the edit only shows that none is chosen.
    // The network list empties itself (TNetSearch).
    QSignalBlocker block(FUartEdit);
    FUartEdit->clear();
}
