/*
 * Keeps the found devices as rows of text items, filled by AddDevice and searched by address, so
 * that a view can show them directly.
 */
#include "uNetDeviceModel.h"

#include "uDevice.h"

namespace {

// The list's columns hold at most this many characters.
constexpr int cNetFieldLength = 20;

} // namespace

TNetDeviceModel::TNetDeviceModel(QObject *parent) : QStandardItemModel(0, ncCount, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("DevIP"), QStringLiteral("DevName"),
                               QStringLiteral("DevMAC"), QStringLiteral("DevID")});
}

void TNetDeviceModel::AddDevice(const TDevice &device)
{
    QList<QStandardItem *> row;
    // The order of the fields must match TColumn; DsVer is what lands in the DevID column. Longer
    // texts are cut to 20 characters.
    for (const QString &field : {device.DsIp, device.DsName, device.DsMac, device.DsVer})
        row << new QStandardItem(field.left(cNetFieldLength));
    appendRow(row);
}

void TNetDeviceModel::Clear()
{
    // Removes just the rows; QStandardItemModel::clear would drop the column headers too.
    removeRows(0, rowCount());
}

int TNetDeviceModel::FindIp(const QString &text) const
{
    for (int r = 0; r < rowCount(); ++r) {
        if (item(r, ncDevIP)->text().compare(text, Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

QString TNetDeviceModel::Field(int row, TColumn column) const
{
    // Outside the list item() gives null, which becomes an empty text.
    const QStandardItem *i = item(row, column);
    return i ? i->text() : QString();
}
