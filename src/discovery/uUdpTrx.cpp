/*
 * Joins one UDP server to the device list and order queues of the base class. The constructor
 * hooks the server's read event to UdpSvrUDPRead, which picks the search or the order parser by
 * sender and queue state. Outgoing text leaves through DoSendStrToDev. The search word is used
 * both to encode the broadcast and to build the reply parser, so it is changed through
 * setSearchWord, which keeps the two in step.
 */
#include "uUdpTrx.h"

#include "uParseImpl.h"

quint16 SearchPortFromText(const QString &AText)
{
    bool ok = false;
    const int port = AText.toInt(&ok);
    // The range is checked before the cast: "70000" would otherwise wrap to port 4464.
    return ok && port >= 1 && port <= 65535 ? quint16(port) : quint16(48899);
}

TUdpTrx::TUdpTrx(const TAppValues &AValues, QObject *AOwner)
    : TTrx(AOwner), FUdpSvr(std::make_unique<TUdpSvr>(AValues))
{
    FUdpSvr->SetOnUDPRead(
        [this](const QByteArray &data, const TUdpBinding &b) { UdpSvrUDPRead(data, b); });
    setSearchWord(QStringLiteral("NET-IO"));
}

TUdpTrx::~TUdpTrx()
{
    // The callback captures this, so it is taken off before the server and the base's device list
    // are destroyed.
    FUdpSvr->SetOnUDPRead(nullptr);
}

void TUdpTrx::setSearchWord(const QString &AValue)
{
    FsSearchWord = AValue;
    SetSearchParser(std::make_shared<TMultiOrderParse>(AValue));
}

TDevice *TUdpTrx::GetCurrentDev() const
{
    // A device of an earlier search is gone once the list was cleared.
    return FCurrentGen == const_cast<TUdpTrx *>(this)->Devices().Generation() ? FCurrentDev
                                                                              : nullptr;
}

void TUdpTrx::SetCurrentDev(TDevice *ADev)
{
    FCurrentDev = ADev;
    // Stored beside the bare pointer so that GetCurrentDev can recognise a stale one without
    // dereferencing it.
    FCurrentGen = Devices().Generation();
}

void TUdpTrx::SetTrxParam(const TrUdpTrxParam *ApParam)
{
    if (!ApParam)
        return;
    setSearchWord(ApParam->_sSearchWord);
    setSearchPort(ApParam->_iSearchPort);
}

void TUdpTrx::Search()
{
    FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort);
}

void TUdpTrx::DoSendStrToDev(TDevice *ADev, const QString &AsStr)
{
    FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}

void TUdpTrx::UdpSvrUDPRead(const QByteArray &AData, const TUdpBinding &ABinding)
{
    const QString text = TUdpSvr::AsciiDecode(AData);
    TDevice *dev = Devices().GetDevByPeer(ABinding);
    // Text from a listed device whose queue is empty, or whose head order is not waiting, is
    // dropped.
    if (!dev) {
        PerformParseSearch(text, ABinding);
        return;
    }
    // A known device answers an order only while one is waiting at its head.
    if (!dev->Queue().empty() && dev->Queue().front()->OrderStatus() == osWaitResult)
        PerformParseOrder(dev, text);
}

void TUdpTrx::DevicesFull()
{
    if (TRichEditCtrl *log = FUdpSvr->LogCtrl())
        log->AddWarn(QStringLiteral("Device list full (%d devices): further replies are not listed"),
                     {TDevices::cMaxDevices});
}
