#pragma once

// The engine wired to the real serial channel as the window wires it (grid
// model, register map, device view, log writers on recording sinks), for
// exchanges with qelio-sim or another peer on a pseudo-terminal. Needs no
// QtTest: the waits run the event loop.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uLogSink.h"
#include "uModbusEngine.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"
#include "uSimProcess.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// Passes everything on to the serial channel and counts what is sent.
class TCountingChannel : public TModbusChannel
{
public:
    TCommCtrl *target = nullptr;
    qint64 bytes = 0; // CRC included
    int frames = 0;
    const QElapsedTimer *clock = nullptr;
    QList<qint64> sentAtNs; // when each frame was handed to the channel

    bool IsOpen() const override { return target && target->IsOpen(); }
    void SendFrame(const QByteArray &body) override
    {
        bytes += body.size() + 2;
        ++frames;
        if (clock)
            sentAtNs << clock->nsecsElapsed();
        target->SendFrame(body);
    }
    bool SendRaw(const QByteArray &frame) override { return target->SendRaw(frame); }
};

class TSimEngineRig
{
public:
    TAppValues values;
    TRecordingSink mainSink;   // the main window's log
    TRecordingSink serialSink; // the serial channel's log (Tx/Rx, warnings)
    std::unique_ptr<TCommCtrl> comm;
    TCountingChannel channel; // what the engine sends through
    std::unique_ptr<TEngineContext> context;
    TParamGrid &grid;
    TRegisterMap &map;
    TDeviceView &view;
    TRichEditCtrl *log;
    TModbusEngine *engine;

    // How the requests ended, counted from requestEnded.
    int answered = 0;
    int mismatched = 0;
    int timedOut = 0;
    int dropped = 0;
    int scanSent = 0;
    int lost = 0; // ended by the line's loss
    // Answer bytes on the wire, CRC included, of every answer the channel
    // accepted (the requests are counted by channel).
    qint64 answerBytes = 0;
    int answerFrames = 0;
    QStringList errors;       // unhandledError messages
    QElapsedTimer clock;      // started at construction
    QList<qint64> answerAtNs; // when each accepted answer left the channel

    // voltage/current: the analog inputs' sensor kinds (types 13 and 14).
    // The controller is chosen before the engine is made, as the program does
    // with its stored address: the first refresh pass reads no header.
    explicit TSimEngineRig(int selectType, int devId = 1, bool voltage = true, bool current = false)
        : comm(std::make_unique<TCommCtrl>(values)),
          context(
              (values.Device.SetDevId(devId), std::make_unique<TEngineContext>(values, &mainSink))),
          grid(context->Grid()), map(context->Map()), view(context->View()), log(context->Log()),
          engine(&context->Engine())
    {
        values.SelectType = selectType;
        values.IsVoltage1 = values.IsVoltage2 = voltage;
        values.IsEletric1 = values.IsEletric2 = current;
        context->ApplyType();

        comm->CreatLogCtrl(&serialSink);
        clock.start();
        channel.clock = &clock;
        channel.target = comm.get();
        engine->setLanguageProvider([] { return 1033; });
        QObject::connect(comm.get(), &TCommCtrl::OnRcvModbus, engine,
                         [this](const TrModbusRtuRcv &a) {
                             answerAtNs << clock.nsecsElapsed();
                             answerBytes += a.Len + 5;
                             ++answerFrames;
                         });
        // After the counting above: the engine sends the next request from here.
        context->AttachSerial(*comm, &channel);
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
                                 ++scanSent;
                                 break;
                             case reLost:
                                 ++lost;
                                 break;
                             }
                         });
        QObject::connect(engine, &TModbusEngine::unhandledError, engine,
                         [this](const QString &m) { errors << m; });
    }

    ~TSimEngineRig()
    {
        context.reset(); // before the channel it sends through
        if (comm)
            comm->Close();
    }

    bool Open(const QString &path, quint32 baud = 9600, TParity parity = ptNone,
              TByteSize bits = _8, TStopBits stop = _1)
    {
        engine->setBaudRate(int(baud));
        return comm->Open(path, baud, parity, bits, stop);
    }

    bool WaitIdle(int timeoutMs)
    {
        return SimWaitFor([this] { return engine->IsIdle(); }, timeoutMs);
    }

    // The read-all pass of "读取参数", run until the queue is empty.
    bool ReadAll(int timeoutMs = 60000)
    {
        engine->UartQueryData();
        return WaitIdle(timeoutMs);
    }

    // Sends a read of a grid row's template and waits for its end.
    bool ReadRow(const QString &rowName, int timeoutMs = 10000)
    {
        TGridRow *row = grid.row(rowName);
        if (!row || !row->bind)
            return false;
        engine->QueueRequest(row->bind->MakeRequest(values.Device.DevId(), Tread));
        engine->TimerSendTimer();
        return WaitIdle(timeoutMs);
    }

    // Sends a read of a dictionary template and waits for its end.
    bool ReadKey(quint16 key, int timeoutMs = 10000)
    {
        const TDataBind *t = map.FDataDictionary(key);
        if (!t)
            return false;
        engine->QueueRequest(t->MakeRequest(values.Device.DevId(), Tread));
        engine->TimerSendTimer();
        return WaitIdle(timeoutMs);
    }

    // Types values into a row's editors and lets the last editor's change
    // write the whole row, as an edit in the window does.
    void EditRow(const QString &rowName, const QStringList &editors)
    {
        grid.setValues(rowName, editors);
        engine->WriteRow(rowName, int(editors.size()) - 1,
                                                     editors.last());
    }

    QStringList serialWarnings() const { return serialSink.warnings(); }
    QStringList mainWarnings() const { return mainSink.warnings(); }
    // Message lines of the channel's log under heads of one type ("Rx <-",
    // "Tx ->"): the blocks received, the frames sent, in hex.
    QStringList ChannelMessages(const QString &type) const
    {
        QStringList out;
        const QString head = QLatin1Char('[') + type + QLatin1Char(']');
        for (int i = 0; i + 1 < serialSink.lines.size(); ++i) {
            const QString &t = serialSink.lines.at(i).text;
            if (t.startsWith(QLatin1Char('>')) && t.contains(head))
                out << serialSink.lines.at(i + 1).text.trimmed();
        }
        return out;
    }
    bool Logged(const QString &text) const
    {
        for (const TLogLine &l : serialSink.lines) {
            if (l.text.contains(text))
                return true;
        }
        for (const TLogLine &l : mainSink.lines) {
            if (l.text.contains(text))
                return true;
        }
        return false;
    }
};
