#pragma once

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uEngineContext.h"
#include "uStderrSink.h"
#include "uTcpChannel.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>

// Options of one qelio-cli run.
struct TCliOptions
{
    QString serial;
    QString tcpHost; // --tcp HOST[:PORT] instead of --serial
    quint16 tcpPort = 28899;
    QStringList tcpTargets; // every --tcp as HOST:PORT, in order (profile runs them all)
    quint32 baud = 9600;
    TParity parity = ptNone;
    TByteSize dataBits = _8;
    TStopBits stopBits = _1;
    int type = 0;
    QString sensor; // "current" or "voltage"
    int dev = 0;         // the first of devs
    QList<int> devs;     // --dev 1,2,5-9: every address given, in order
    bool json = false;
    QStringList command; // the command word and its arguments
};

// The engine without widgets: the same grid model, register map, device view,
// queue and timings as the window, driven by one command.
class TCliRunner : public QObject
{
    Q_OBJECT
public:
    explicit TCliRunner(const TCliOptions &options);
    ~TCliRunner() override;

    // Runs the command to its end; the process exit status.
    int Run();
    QJsonObject ResultJson() const;

private:
    bool OpenPort();
    bool Dispatch(const QStringList &cmd);
    bool WriteRow(const QString &assignment);
    bool Command(const QStringList &args);
    bool Switch(const QStringList &args);
    bool Raw(const QStringList &args);
    // Runs the event loop until the queue has drained (and, for a scan, the
    // scan has ended and its last answers had time to arrive).
    void WaitIdle(int extraMs = 0);
    bool QueuedSomething(int before) const;
    void Fail(const QString &message);

    TCliOptions FOpt;
    TAppValues FValues;
    TStderrSink FSink;
    std::unique_ptr<TEngineContext> FContext;
    std::unique_ptr<TCommCtrl> FComm;
    std::unique_ptr<TTcpChannel> FTcp;
    bool Tcp() const { return !FOpt.tcpHost.isEmpty(); }
    TModbusEngine &Engine() const { return FContext->Engine(); }
    int FTimeouts = 0;
    int FUnanswered = 0;
    bool FRefused = false;
};
