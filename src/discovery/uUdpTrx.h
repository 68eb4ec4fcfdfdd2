#pragma once

#include "uSendIntf.h"
#include "uTRX.h"
#include "uUdpSvr.h"

#include <memory>

struct TAppValues;

// The search port as a window or command line gives it: a text that is not
// a whole number from 1 to 65535 counts as 48899.
quint16 SearchPortFromText(const QString &AText);

// The UDP transceiver: broadcasts the search, lists each new replier, sends
// orders to a device through the binding its reply came in on, and routes
// every received datagram (unknown sender: search reply; known device with
// an order waiting: AT reply).
class TUdpTrx : public TTrx, public ISend
{
    Q_OBJECT
public:
    explicit TUdpTrx(const TAppValues &AValues, QObject *AOwner = nullptr);
    ~TUdpTrx() override;

    TUdpSvr &UdpSvr() { return *FUdpSvr; }

    QString sSearchWord() const { return FsSearchWord; }
    // Also replaces the search parser by one made with the new word.
    void setSearchWord(const QString &AValue);
    quint16 iSearchPort() const { return FiSearchPort; }
    void setSearchPort(quint16 AValue) { FiSearchPort = AValue; }

    // ISend
    TDevice *GetCurrentDev() const override;
    void SetCurrentDev(TDevice *ADev) override;
    TDevices &GetDevices() override { return Devices(); }
    void SetQueueParams(int AiTmrIntervalMs, int AiReSendNum) override
    {
        TTrx::SetQueueParams(AiTmrIntervalMs, AiReSendNum);
    }
    void SetTrxParam(const TrUdpTrxParam *ApParam) override;
    bool GetIsActive() const override { return FUdpSvr->Active(); }
    bool SetIsActive(bool AbActive) override { return FUdpSvr->SetActive(AbActive); }
    void Search() override;
    TRichEditCtrl *CreatLogCtrl(TLogSink *ARichEdit) override
    {
        return FUdpSvr->CreatLogCtrl(ARichEdit);
    }
    void SendStrToDev(TDevice *ADev, const QString &AsStr) override
    {
        TTrx::SendStrToDev(ADev, AsStr);
    }
    void SendStrToDevs(const QString &AsStr) override { TTrx::SendStrToDevs(AsStr); }
    void SendOrderToDev(TDevice *ADev, TOrder *AOrder) override
    {
        TTrx::SendOrderToDev(ADev, AOrder);
    }
    void SendOrdersToDev(TDevice *ADev, TOrders &AOrders, int AiMaxSendCount,
                         int AiDelayMs) override
    {
        TTrx::SendOrdersToDev(ADev, AOrders, AiMaxSendCount, AiDelayMs);
    }
    void SendOrderToDevs(TOrder *AOrder) override { TTrx::SendOrderToDevs(AOrder); }
    void SendOrdersToDevs(TOrders &AOrders, int AiMaxSendCount, int AiDelayMs) override
    {
        TTrx::SendOrdersToDevs(AOrders, AiMaxSendCount, AiDelayMs);
    }
    void RegisterOnNewDev(TNewDevEvent ANewDev) override { TTrx::RegisterOnNewDev(std::move(ANewDev)); }
    void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) override
    {
        TTrx::RegisterOnRcvQuery(std::move(ARcvQuery));
    }
    void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) override
    {
        TTrx::RegisterOnRcvSave(std::move(ARcvSave));
    }

    // Unicast to the address and port the device's reply came from, through
    // the binding it came in on.
    void DoSendStrToDev(TDevice *ADev, const QString &AsStr) override;

    // The server's read event.
    void UdpSvrUDPRead(const QByteArray &AData, const TUdpBinding &ABinding);

protected:
    void DevicesFull() override;

private:
    std::unique_ptr<TUdpSvr> FUdpSvr;
    TDevice *FCurrentDev = nullptr;
    quint64 FCurrentGen = 0;
    QString FsSearchWord = QStringLiteral("NET-IO");
    quint16 FiSearchPort = 48899;
};
