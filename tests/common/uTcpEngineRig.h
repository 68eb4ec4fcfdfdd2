#pragma once

// The engine wired to the TCP channel as the window wires it in network mode
// (grid model, register map, device view, the main log on a recording sink;
// a disconnect empties the queue), for exchanges with a peer on loopback.
// Needs no QtTest: the waits run the event loop.

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uModbusEngine.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"
#include "uSimProcess.h"
#include "uTcpChannel.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// Passes everything on to the TCP channel and notes when each frame went.
class TTimedTcpChannel : public TModbusChannel
{
public:
    TTcpChannel *target = nullptr;
    const QElapsedTimer *clock = nullptr;
    QList<qint64> sentAtNs;

    bool IsOpen() const override { return target && target->IsOpen(); }
    void SendFrame(const QByteArray &body) override
    {
        if (clock)
            sentAtNs << clock->nsecsElapsed();
        target->SendFrame(body);
    }
    bool SendRaw(const QByteArray &frame) override { return target->SendRaw(frame); }
};

class TTcpEngineRig
{
public:
    TAppValues values;
    TRecordingSink mainSink;
    std::unique_ptr<TEngineContext> context;
    TParamGrid &grid;
    TRegisterMap &map;
    TDeviceView &view;
    TRichEditCtrl *log;
    TModbusEngine *engine;
    std::unique_ptr<TTcpChannel> tcp;
    QString chosen; // what cxLookupUDPSearch shows

    int answered = 0;
    int mismatched = 0;
    int timedOut = 0;
    int dropped = 0;
    int disconnects = 0;
    QElapsedTimer clock;
    TTimedTcpChannel channel; // what the engine sends through
    QList<qint64> answerAtNs; // each answer the channel handed over

    // The controller is chosen before the engine is made, as the program does
    // with its stored address: the first refresh pass reads no header.
    explicit TTcpEngineRig(int selectType, int devId = 1, quint16 port = 28899)
        : context(
              (values.Device.SetDevId(devId), std::make_unique<TEngineContext>(values, &mainSink))),
          grid(context->Grid()), map(context->Map()), view(context->View()), log(context->Log()),
          engine(&context->Engine())
    {
        values.SelectType = selectType;
        values.UseUart = 0;
        values.NETPort = port;
        context->ApplyType();
        tcp = std::make_unique<TTcpChannel>(values, log);
        channel.target = tcp.get();
        channel.clock = &clock;
        engine->setLanguageProvider([] { return 1033; });
        TModbusEngine::TNetHooks hooks;
        hooks.ChosenAddress = [this] { return chosen; };
        hooks.LookupNetDevice = [this](const QString &text) {
            if (text.isEmpty() || text != chosen)
                return false;
            values.Device.SetDevIp(text);
            return true;
        };
        hooks.DelayMs = [](int ms) { SimSpin(ms); };
        engine->setNetHooks(hooks);
        clock.start();
        QObject::connect(tcp.get(), &TTcpChannel::OnRcvModbus, engine,
                         [this](const TrModbusRtuRcv &) { answerAtNs << clock.nsecsElapsed(); });
        QObject::connect(tcp.get(), &TTcpChannel::OnDisconnected, engine,
                         [this] { ++disconnects; });
        context->AttachTcp(*tcp, &channel);
        QObject::connect(engine, &TModbusEngine::requestEnded, engine,
                         [this](const TDataBind *, TRequestEnd how) {
                             switch (how) {
                             case reAnswered:
                                 ++answered;
                                 break;
                             case reMismatched:
                                 ++mismatched;
                                 break;
                             case reTimedOut:
                                 ++timedOut;
                                 break;
                             case reDropped:
                                 ++dropped;
                                 break;
                             case reScanSent:
                             case reLost:
                                 break;
                             }
                         });
    }

    ~TTcpEngineRig()
    {
        context.reset(); // before the channel it sends through
        tcp.reset();
    }

    // Connects to host and waits for the attempt to end; true when connected.
    bool Connect(const QString &host, int timeoutMs = 15000)
    {
        chosen = host;
        values.Device.SetDevIp(host);
        tcp->OpenTcpChannel(host);
        SimWaitFor([this] { return !tcp->IsConnecting(); }, timeoutMs);
        return tcp->IsOpen();
    }

    bool WaitIdle(int timeoutMs)
    {
        return SimWaitFor([this] { return engine->IsIdle(); }, timeoutMs);
    }

    bool ReadAll(int timeoutMs = 60000)
    {
        engine->ReadAll();
        return WaitIdle(timeoutMs);
    }

    // Queues a read of a grid row's template without waiting.
    bool QueueRow(const QString &rowName)
    {
        TGridRow *row = grid.row(rowName);
        if (!row || !row->bind)
            return false;
        engine->QueueRequest(row->bind->MakeRequest(values.Device.DevId(), Tread));
        return true;
    }

    bool ReadRow(const QString &rowName, int timeoutMs = 15000)
    {
        if (!QueueRow(rowName))
            return false;
        engine->TimerSendTimer();
        return WaitIdle(timeoutMs);
    }

    void EditRow(const QString &rowName, const QStringList &editors)
    {
        grid.setValues(rowName, editors);
        engine->WriteRow(rowName, int(editors.size()) - 1,
                                                     editors.last());
    }

    QStringList warnings() const { return mainSink.warnings(); }
    bool Logged(const QString &text) const
    {
        for (const TLogLine &l : mainSink.lines) {
            if (l.text.contains(text))
                return true;
        }
        return false;
    }
};
