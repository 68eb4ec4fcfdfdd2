#pragma once

// Shared pieces of the engine tests: a channel double that records frames, a
// rig with a register map of a chosen type, and answer builders.

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uModbusChannel.h"
#include "uModbusEngine.h"
#include "uModbusRtu.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <memory>

// Bytes from "01 03 00 0A" (blanks ignored).
inline QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QString HexOf(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

class TFakeChannel : public TModbusChannel
{
public:
    bool open = true;
    QList<QByteArray> frames; // what went on the wire, CRC included
    QList<QByteArray> raws;   // console frames as given

    bool IsOpen() const override { return open; }
    void SendFrame(const QByteArray &body) override { frames.append(AppendCrc(body)); }
    bool SendRaw(const QByteArray &frame) override
    {
        raws.append(frame);
        return open;
    }
    // Frame bodies without their CRC.
    QStringList bodies() const
    {
        QStringList out;
        for (const QByteArray &f : frames)
            out << HexOf(f.left(f.size() - 2));
        return out;
    }
};

// An answer record as the channels hand it over: body (no CRC) checked and
// parsed like a received block.
inline TrModbusRtuRcv Rx(const QByteArray &body)
{
    TrModbusRtuRcv r;
    const bool ok = ParseRtuResponse(AppendCrc(body), r);
    Q_ASSERT(ok);
    Q_UNUSED(ok);
    return r;
}

inline TrModbusRtuRcv Rx(const char *hex)
{
    return Rx(Hex(hex));
}

// A read answer of dev/fc carrying data.
inline TrModbusRtuRcv ReadAnswer(quint8 dev, quint8 fc, const QByteArray &data)
{
    QByteArray b;
    b.append(char(dev)).append(char(fc)).append(char(data.size())).append(data);
    return Rx(b);
}

struct TEngineRig
{
    TAppValues values;
    TRecordingSink sink;
    TRecordingSink serialSink;
    std::unique_ptr<TRichEditCtrl> serialLog;
    TFakeChannel serial;
    TFakeChannel tcp;
    std::unique_ptr<TEngineContext> context;
    TParamGrid &grid;
    TRegisterMap &map;
    TDeviceView &view;
    TRichEditCtrl *log;
    TModbusEngine *engine;

    // The controller is chosen before the engine is made, as the program does
    // with its stored address: the first refresh pass reads no header.
    explicit TEngineRig(int selectType = 11, bool voltage = true, bool current = false)
        : context((values.Device.SetDevId(1), std::make_unique<TEngineContext>(values, &sink))),
          grid(context->Grid()), map(context->Map()), view(context->View()), log(context->Log()),
          engine(&context->Engine())
    {
        values.SelectType = selectType;
        values.IsVoltage1 = values.IsVoltage2 = voltage;
        values.IsEletric1 = values.IsEletric2 = current;
        context->ApplyType();
        serialLog = std::make_unique<TRichEditCtrl>(&serialSink, values, QStringLiteral("COM3"));
        context->UseSerial(&serial, serialLog.get());
        context->UseTcp(&tcp);
        engine->setSendTimerRunning(false); // tests drive the ticks themselves
    }

    QStringList mainWarnings() const { return sink.warnings(); }
    QStringList serialWarnings() const { return serialSink.warnings(); }

    // Queues a request from a dictionary template and sends it.
    TDataBind *SendDictRead(quint16 key)
    {
        std::unique_ptr<TDataBind> owned =
            map.FDataDictionary(key)->MakeRequest(values.Device.DevId(), Tread);
        TDataBind *r = owned.get();
        engine->QueueRequest(std::move(owned));
        engine->TimerSendTimer();
        return r;
    }
    // Queues a read of a grid row's template and sends it.
    TDataBind *SendRowRead(const QString &row)
    {
        std::unique_ptr<TDataBind> owned =
            grid.row(row)->bind->MakeRequest(values.Device.DevId(), Tread);
        TDataBind *r = owned.get();
        engine->QueueRequest(std::move(owned));
        engine->TimerSendTimer();
        return r;
    }
    QStringList rowValues(const QString &row) const { return grid.row(row)->values; }
    int queued() const { return engine->Pending(); }
};
