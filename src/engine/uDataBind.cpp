/*
 * Copies a binding into a separate request with fresh send state, so queueing and retries leave
 * the template unchanged; Row still points to the same grid row.
 */
#include "uDataBind.h"

std::unique_ptr<TDataBind> TDataBind::MakeRequest(int devId, TOpera opera) const
{
    auto req = std::make_unique<TDataBind>();
    req->FunCodeR = FunCodeR;
    req->FunCodeW = FunCodeW;
    req->StartAddr = StartAddr;
    req->DataType = DataType;
    req->Len = Len;
    req->Row = Row;
    req->DevId = quint8(devId & 0xFF);
    req->Status = osUnExecuted;
    req->FailCount = 0;
    req->Opera = opera;
    req->IsRefresh = false;
    if (opera == Tread) {
        // High bytes go first: slave 1, function 3, address 0x0102, length 2 gives 01 03 01 02 00
        // 02.
        req->ToSendBuf = QByteArray(6, '\0');
        req->ToSendBuf[0] = char(req->DevId);
        req->ToSendBuf[1] = char(FunCodeR);
        req->ToSendBuf[2] = char(StartAddr >> 8);
        req->ToSendBuf[3] = char(StartAddr & 0xFF);
        req->ToSendBuf[4] = char(Len >> 8);
        req->ToSendBuf[5] = char(Len & 0xFF);
    }
    return req;
}
