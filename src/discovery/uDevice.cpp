/*
 * Holds the controllers that answered a search and finds them again by peer, MAC or IP. A reply is
 * stored only once its address, MAC and number texts have passed their checks; FItems then owns
 * the device and FByPeer merely points into it, so both are emptied together. Within a device the
 * order collection owns the orders and the queue borrows them, tied by a removal hook.
 */
#include "uDevice.h"

#include "uPublic.h"

#include <algorithm>

TDevice::TDevice() : FOrders(std::make_unique<TOrders>())
{
    // The queue holds plain pointers, so an order that leaves the collection must leave the queue
    // too, or the queue would keep a dangling pointer.
    FOrders->OnRemove = [this](TOrder *o) {
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), o), FQueue.end());
    };
}

TDevice::~TDevice()
{
    FQueue.clear();
    // Unhooked before the members are destroyed, so that freeing the orders cannot call back into
    // a half-destroyed device.
    FOrders->OnRemove = nullptr;
}

void TDevice::SetDBinding(const TUdpBinding &AValue)
{
    FBindIP = AValue.IP;
    FBindPeerIP = AValue.PeerIP;
    FBindPort = AValue.Port;
    FBindPeerPort = AValue.PeerPort;
    FBindIndex = AValue.Index;
}

TDevice *TDevices::Items(int i) const
{
    return i >= 0 && i < Count() ? FItems[size_t(i)].get() : nullptr;
}

void TDevices::Clear()
{
    ++FGeneration;
    // The index points into FItems and must not outlive it.
    FByPeer.clear();
    FItems.clear();
}

bool TryStrToInt64(const QString &AText, qint64 &AValue)
{
    qsizetype p = 0;
    const qsizetype n = AText.size();
    bool negative = false;
    if (p < n && (AText.at(p) == QLatin1Char('+') || AText.at(p) == QLatin1Char('-'))) {
        negative = AText.at(p) == QLatin1Char('-');
        ++p;
    }
    bool hex = false;
    if (p < n && AText.at(p) == QLatin1Char('$')) {
        hex = true;
        ++p;
    } else if (p + 1 < n && AText.at(p) == QLatin1Char('0') &&
               (AText.at(p + 1) == QLatin1Char('x') || AText.at(p + 1) == QLatin1Char('X'))) {
        hex = true;
        p += 2;
    }
    // Empty text, a lone sign and a bare prefix such as "$" all end here.
    if (p >= n)
        return false;
    quint64 v = 0;
    if (hex) {
        if (n - p > 16)
            return false;
        for (; p < n; ++p) {
            const ushort c = AText.at(p).unicode();
            const int d = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0)
                return false;
            v = (v << 4) | quint64(d);
        }
        // Unsigned negation wraps, so "-$1" gives -1, the same as "$FFFFFFFFFFFFFFFF".
        AValue = negative ? qint64(0 - v) : qint64(v);
        return true;
    }
    // The negative range reaches one further: 2^63 against 2^63 - 1.
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    for (; p < n; ++p) {
        const ushort c = AText.at(p).unicode();
        if (c < '0' || c > '9')
            return false;
        const quint64 d = c - '0';
        // Tested before multiplying, so v never overflows. At v = 922337203685477580 without a
        // minus sign, a next digit 7 still fits and 8 is refused.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    AValue = negative ? qint64(0 - v) : qint64(v);
    return true;
}

TDevice *TDevices::AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                         const QString &AsVer, const TUdpBinding &ABinding)
{
    if (!IsValidIp(AsIp) || !IsHexMac(AsMac))
        return nullptr;
    qint64 ver = 0;
    // The number only validates the text; the device keeps the text as it was reported.
    if (!TryStrToInt64(AsVer, ver))
        return nullptr;
    if (IsFull())
        return nullptr;
    FItems.push_back(std::make_unique<TDevice>());
    TDevice *d = FItems.back().get();
    d->DsIp = AsIp;
    d->DsMac = AsMac;
    d->DsName = AsName;
    d->DsVer = AsVer;
    d->SetDBinding(ABinding);
    const QString key = ABinding.PeerIP + QLatin1Char(':') + QString::number(ABinding.PeerPort);
    // A second device from the same peer is still listed, but the peer lookup keeps returning the
    // first.
    if (!FByPeer.contains(key))
        FByPeer.insert(key, d);
    return d;
}

TDevice *TDevices::GetDevByPeer(const TUdpBinding &ABinding) const
{
    return FByPeer.value(ABinding.PeerIP + QLatin1Char(':') + QString::number(ABinding.PeerPort),
                         nullptr);
}

TDevice *TDevices::GetDevByMac(const QString &AsMac) const
{
    for (const auto &d : FItems) {
        if (d->DsMac == AsMac)
            return d.get();
    }
    return nullptr;
}

TDevice *TDevices::GetDevByIp(const QString &AsIp) const
{
    for (const auto &d : FItems) {
        if (d->DsIp == AsIp)
            return d.get();
    }
    return nullptr;
}

TNetListRow NetListRowOf(const TDevice &ADev)
{
    const int n = TNetListRow::cFieldChars;
    return {ADev.DsIp.left(n), ADev.DsName.left(n), ADev.DsMac.left(n), ADev.DsVer.left(n)};
}
