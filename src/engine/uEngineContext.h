#pragma once

#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <vector>

class TDeviceView;
class TLogSink;
class TModbusChannel;
class TRichEditCtrl;
struct TAppValues;

// The parameter rows and the register map of one controller type.
struct TEngineLayout
{
    TParamGrid Grid;
    TRegisterMap Map;

    // Rows for the values' type and sensors, then the map from those rows.
    void Apply(const TAppValues &values);
    void LayOutRows(const TAppValues &values);
    void BuildMap(const TAppValues &values);
};

// Builds a Modbus engine with everything it works on: parameter rows,
// register map, device view, the main log writer. Wires the channels to it:
// answers go to ReceiveDataAndShow, a lost serial port to ChannelLost, a TCP
// disconnect to ConnectionClosed, and the engine's wish for a TCP connection
// to the channel. Every front end (window, CLI, inventory, profiles, gateway)
// and every test rig gets its engine here.
class TEngineContext
{
public:
    struct TOptions
    {
        // False: the engine writes no log at all (the gateway words what
        // happens itself).
        bool logWriter = true;
        // Rows and map shared with other engines of the same type; they are
        // then never re-laid here. Null: the context has its own.
        std::shared_ptr<TEngineLayout> sharedLayout;
    };

    // values outlive the context; the log writer writes into sink (may be
    // null). The rows are laid out by ApplyType (or its two steps).
    TEngineContext(TAppValues &values, TLogSink *sink);
    TEngineContext(TAppValues &values, TLogSink *sink, TOptions options);
    ~TEngineContext(); // the engine goes first: it refers to the rest
    TEngineContext(const TEngineContext &) = delete;
    TEngineContext &operator=(const TEngineContext &) = delete;

    TAppValues &Values() const { return FValues; }
    TParamGrid &Grid() const { return FLayout->Grid; }
    TRegisterMap &Map() const { return FLayout->Map; }
    TDeviceView &View() const { return *FView; }
    TRichEditCtrl *Log() const { return FLog.get(); }
    TModbusEngine &Engine() const { return *FEngine; }

    // Lays the rows out for the values' type and sensors and builds the map
    // from them; again for another type.
    void ApplyType();
    // The two steps of ApplyType, for a caller that changes rows between
    // them (the window hides one of the cloud rows).
    void LayOutRows();
    void BuildMap();

    // The serial line: frames go out through sendThrough (the line itself
    // when null; a rig passes a channel that counts), the line's log writer
    // logs them, answers and a lost port reach the engine.
    template <class TLine>
    void AttachSerial(TLine &line, TModbusChannel *sendThrough = nullptr)
    {
        UseSerial(sendThrough ? sendThrough : &line, line.LogCtrl());
        Wire(QObject::connect(&line, &TLine::OnRcvModbus, FEngine.get(),
                              &TModbusEngine::ReceiveDataAndShow, Qt::UniqueConnection));
        Wire(QObject::connect(&line, &TLine::OnPortLost, FEngine.get(),
                              &TModbusEngine::ChannelLost, Qt::UniqueConnection));
    }
    // The TCP channel: as AttachSerial; a disconnect ends what was queued,
    // and the engine connects the channel when it needs to.
    template <class TSocket>
    void AttachTcp(TSocket &socket, TModbusChannel *sendThrough = nullptr)
    {
        UseTcp(sendThrough ? sendThrough : &socket);
        Wire(QObject::connect(&socket, &TSocket::OnRcvModbus, FEngine.get(),
                              &TModbusEngine::ReceiveDataAndShow, Qt::UniqueConnection));
        Wire(QObject::connect(&socket, &TSocket::OnDisconnected, FEngine.get(),
                              &TModbusEngine::ConnectionClosed, Qt::UniqueConnection));
        Wire(QObject::connect(FEngine.get(), &TModbusEngine::tcpConnectWanted, &socket,
                              &TSocket::OpenTcpChannel, Qt::UniqueConnection));
    }
    // Channels without signals (test doubles, fuzzers): only where frames go.
    void UseSerial(TModbusChannel *channel, TRichEditCtrl *lineLog = nullptr);
    void UseTcp(TModbusChannel *channel);
    // Undoes every attachment: nothing a channel hands over reaches the
    // engine any more, and it sends nowhere.
    void DetachChannels();

private:
    void Wire(const QMetaObject::Connection &c);

    TAppValues &FValues;
    std::shared_ptr<TEngineLayout> FLayout;
    bool FOwnLayout;
    std::unique_ptr<TDeviceView> FView;
    std::unique_ptr<TRichEditCtrl> FLog;
    std::unique_ptr<TModbusEngine> FEngine;
    std::vector<QMetaObject::Connection> FWires;
};
