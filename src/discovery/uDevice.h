#pragma once

#include "uOrder.h"
#include "uUdpBinding.h"

#include <QHash>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

// One controller that answered the search: what it reported, the binding and
// peer its reply came from, and its AT orders with their send queue.
class TDevice
{
public:
    TDevice();
    ~TDevice();
    TDevice(const TDevice &) = delete;
    TDevice &operator=(const TDevice &) = delete;

    bool DbChecked = false; // chosen for the sends that go to several devices
    QString DsIp;
    QString DsName;
    QString DsMac;
    QString DsVer; // the fourth reply field: the controller's Modbus address

    TOrders &Orders() { return *FOrders; }
    // Orders being worked on, head first; not owned (an order freed by its
    // collection leaves the queue).
    std::deque<TOrder *> &Queue() { return FQueue; }

    QString BindIP() const { return FBindIP; }
    QString BindPeerIP() const { return FBindPeerIP; }
    quint16 BindPort() const { return FBindPort; }
    quint16 BindPeerPort() const { return FBindPeerPort; }
    int BindIndex() const { return FBindIndex; }

    void SetDBinding(const TUdpBinding &AValue);
    TOrder *RcvParse(const QString &AsRcvText) { return FOrders->RcvParse(AsRcvText); }

private:
    std::deque<TOrder *> FQueue;
    std::unique_ptr<TOrders> FOrders;
    QString FBindIP;
    QString FBindPeerIP;
    quint16 FBindPort = 0;
    quint16 FBindPeerPort = 0;
    int FBindIndex = -1;
};

// The controllers of the current search, in the order they answered.
class TDevices
{
public:
    // A flood of forged replies cannot grow the list beyond this.
    static constexpr int cMaxDevices = 4096;

    int Count() const { return int(FItems.size()); }
    TDevice *Items(int i) const;
    void Clear();

    // Validates the reported fields (IPv4 address, twelve hex digits, an
    // integer within 64 bits) and appends a device; nil when one is invalid
    // or the list is full.
    TDevice *AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                   const QString &AsVer, const TUdpBinding &ABinding);
    bool IsFull() const { return Count() >= cMaxDevices; }
    // Goes up with every Clear, so a holder of a device pointer can tell
    // whether the device still exists.
    quint64 Generation() const { return FGeneration; }

    TDevice *GetDevByPeer(const TUdpBinding &ABinding) const;
    TDevice *GetDevByMac(const QString &AsMac) const;
    TDevice *GetDevByIp(const QString &AsIp) const;

private:
    std::vector<std::unique_ptr<TDevice>> FItems;
    QHash<QString, TDevice *> FByPeer; // "ip:port" -> first device from that peer
    quint64 FGeneration = 0;
};

// A device as a row of the window's network list: the four reported texts,
// each cut to the list's column width.
struct TNetListRow
{
    static constexpr int cFieldChars = 20;
    QString DevIP;
    QString DevName;
    QString DevMAC;
    QString DevID;
};
TNetListRow NetListRowOf(const TDevice &ADev);

// An integer as the fourth reply field may write it: decimal with an optional
// sign, or hexadecimal after "$" or "0x" (at most 16 digits, read as a 64-bit
// pattern). False on anything else or beyond 64 bits.
bool TryStrToInt64(const QString &AText, qint64 &AValue);
