#pragma once

#include <QStandardItemModel>

class TDevice;

// The controllers found by the network search, one row each: DevIP, DevName,
// DevMAC and DevID as the search reply gave them.
class TNetDeviceModel : public QStandardItemModel
{
    Q_OBJECT
public:
    enum TColumn { ncDevIP, ncDevName, ncDevMAC, ncDevID, ncCount };

    explicit TNetDeviceModel(QObject *parent = nullptr);

    void AddDevice(const TDevice &device);
    void Clear();
    // The row whose DevIP is text (any case), or -1.
    int FindIp(const QString &text) const;
    QString Field(int row, TColumn column) const;
};
