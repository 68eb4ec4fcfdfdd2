#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// Send state of a request; also the AT order model's order status.
enum TOrderStatus { osUnExecuted, osFailure, osSuccess, osWaitResult, osRequestTimedOut };

enum TOpera { Tread, TWrite, TFwUp };

// How a binding's data bytes are decoded and encoded.
enum TDtaType {
    Tstring,
    Tdata,
    Tip,
    Tswitch,
    TRversion,
    TYversion,
    Tbcd,
    Tchoice,
    Tlogic,
    TRFC2217,
    TAI,
    TPanelDI,
    TPanelDO,
    TPanelAI,
    TLabel3,
    TLabel4,
    TLabel5,
    TButtons,
    TCalibration,
    TTCPPort,
    TReport
};

struct TGridRow;

// One register binding: a template built by the register map, or a request
// copied from one and queued.
class TDataBind
{
public:
    quint8 DevId = 0;
    quint8 FunCodeR = 0;
    quint8 FunCodeW = 0;
    quint16 StartAddr = 0;
    quint16 Len = 0;
    TOrderStatus Status = osUnExecuted;
    QByteArray ToSendBuf;    // request body without CRC; empty in templates
    TGridRow *Row = nullptr; // grid row of a row binding, not owned
    TDtaType DataType = Tdata;
    TOpera Opera = Tread;
    bool IsRefresh = false;
    qint32 FailCount = 0;

    // A request copied from this template for slave devId: the read body is
    // filled for Tread; writers set ToSendBuf themselves.
    std::unique_ptr<TDataBind> MakeRequest(int devId, TOpera opera) const;
};
