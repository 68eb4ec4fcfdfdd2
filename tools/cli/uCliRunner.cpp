#include "uCliRunner.h"

#include "uRichEditCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>

namespace {

void printErr(const QString &s)
{
    const QByteArray b = s.toUtf8();
    std::fprintf(stderr, "%s\n", b.constData());
}

// Runs the event loop for ms milliseconds.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TCliRunner::TCliRunner(const TCliOptions &options) : FOpt(options)
{
    FValues.SelectType = FOpt.type;
    FValues.Device.SetDevId(FOpt.dev);
    if (FOpt.sensor == QLatin1String("current")) {
        FValues.IsEletric1 = FValues.IsEletric2 = true;
        FValues.IsVoltage1 = FValues.IsVoltage2 = false;
    } else if (FOpt.sensor == QLatin1String("voltage")) {
        FValues.IsEletric1 = FValues.IsEletric2 = false;
        FValues.IsVoltage1 = FValues.IsVoltage2 = true;
    }

    FContext = std::make_unique<TEngineContext>(FValues, &FSink);
    FContext->ApplyType();
    FContext->Log()->setMsgFontSize(12);
    FComm = std::make_unique<TCommCtrl>(FValues);
    FComm->CreatLogCtrl(&FSink);
    // A lost port ends what was queued as lost, which counts as unanswered.
    FContext->AttachSerial(*FComm);
    TModbusEngine &engine = Engine();
    engine.setBaudRate(int(FOpt.baud));
    // English captions for the labels, as with no language file.
    engine.setLanguageProvider([] { return 1033; });
    if (Tcp()) {
        FValues.UseUart = 0;
        FValues.NETPort = FOpt.tcpPort;
        FValues.Device.SetDevIp(FOpt.tcpHost);
        FTcp = std::make_unique<TTcpChannel>(FValues, FContext->Log());
        FContext->AttachTcp(*FTcp);
        TModbusEngine::TNetHooks hooks;
        hooks.ChosenAddress = [this] { return FOpt.tcpHost; };
        // The address given on the command line stands for the chosen row.
        hooks.LookupNetDevice = [this](const QString &) {
            FValues.Device.SetDevId(FOpt.dev);
            return true;
        };
        hooks.DelayMs = [](int ms) { spin(ms); };
        engine.setNetHooks(hooks);
    }
    connect(&Engine(), &TModbusEngine::requestEnded, this,
            [this](const TDataBind *, TRequestEnd how) {
                if (how == reTimedOut)
                    ++FTimeouts;
                else if (how == reMismatched || how == reDropped || how == reLost)
                    ++FUnanswered;
            });
    connect(&Engine(), &TModbusEngine::unhandledError, this,
            [this](const QString &message) { Fail(message); });
}

TCliRunner::~TCliRunner() = default;

void TCliRunner::Fail(const QString &message)
{
    printErr(message);
    FRefused = true;
}

bool TCliRunner::OpenPort()
{
    if (!Tcp())
        return FComm->Open(FOpt.serial, FOpt.baud, FOpt.parity, FOpt.dataBits, FOpt.stopBits);
    if (!FTcp->OpenTcpChannel(FOpt.tcpHost)) {
        Fail(QStringLiteral("--tcp wants an IPv4 address"));
        return false;
    }
    // The attempt ends by itself (connected, refused, or the channel's limit).
    while (FTcp->IsConnecting())
        spin(5);
    return FTcp->IsOpen();
}

int TCliRunner::Run()
{
    // A line that cannot be opened or a controller that cannot be reached is
    // a failure, not a refused command line.
    if (!OpenPort())
        return FRefused ? 2 : 1;
    const bool ok = Dispatch(FOpt.command);
    if (FTcp)
        FTcp->Close();
    else
        FComm->Close();
    if (!ok || FRefused)
        return 2;
    return (FTimeouts > 0 || FUnanswered > 0) ? 1 : 0;
}

bool TCliRunner::QueuedSomething(int before) const
{
    return Engine().Pending() > before;
}

void TCliRunner::WaitIdle(int extraMs)
{
    // The engine hides the progress bar and scan state on its own; the queue
    // running dry is what ends a command.
    while (!Engine().IsIdle())
        spin(5);
    if (extraMs > 0)
        spin(extraMs);
}

bool TCliRunner::Dispatch(const QStringList &cmd)
{
    const QString word = cmd.value(0);
    if (word == QLatin1String("read-all")) {
        const int before = Engine().Pending();
        Engine().ReadAll();
        if (!QueuedSomething(before))
            return false;
        WaitIdle();
        return true;
    }
    if (word == QLatin1String("write"))
        return cmd.size() == 2 && WriteRow(cmd.at(1));
    if (word == QLatin1String("command"))
        return Command(cmd.mid(1));
    if (word == QLatin1String("io")) {
        Engine().RefreshStep();
        if (Engine().IsIdle())
            return false;
        WaitIdle();
        return true;
    }
    if (word == QLatin1String("switch"))
        return Switch(cmd.mid(1));
    if (word == QLatin1String("raw"))
        return Raw(cmd.mid(1));
    if (word == QLatin1String("scan")) {
        if (Tcp()) {
            printErr(QStringLiteral("scan asks the addresses of a serial line: use --serial"));
            return false;
        }
        Engine().StartScan();
        if (Engine().IsIdle())
            return false;
        // The last scan request leaves without waiting; give its answer the
        // time a read would have.
        WaitIdle(600);
        FValues.Line.SetCommState(csModbus);
        return true;
    }
    printErr(QStringLiteral("unknown command: ") + word);
    return false;
}

bool TCliRunner::WriteRow(const QString &assignment)
{
    const int eq = int(assignment.indexOf(QLatin1Char('=')));
    if (eq <= 0) {
        printErr(QStringLiteral("write takes ROW=VALUE[,VALUE...]"));
        return false;
    }
    const QString rowName = assignment.left(eq);
    const QStringList values = assignment.mid(eq + 1).split(QLatin1Char(','));
    TGridRow *row = FContext->Grid().row(rowName);
    if (!row || row->isCategory || !row->visible || !row->bind) {
        printErr(QStringLiteral("no writable row named ") + rowName +
                 QStringLiteral(" on this type"));
        return false;
    }
    if (values.size() != row->captions.size()) {
        printErr(QStringLiteral("%1 takes %2 value(s)").arg(rowName).arg(row->captions.size()));
        return false;
    }
    // The grid shows what the user typed; the edit of the last editor writes
    // the whole row, as an edit in the window does.
    FContext->Grid().setValues(rowName, values);
    const int before = Engine().Pending();
    Engine().WriteRow(rowName, int(values.size()) - 1, values.last());
    if (!QueuedSomething(before))
        return false; // refused: the engine logged why
    WaitIdle();
    return true;
}

bool TCliRunner::Command(const QStringList &args)
{
    const QString what = args.value(0);
    const int before = Engine().Pending();
    if (what == QLatin1String("restart"))
        Engine().RunCommand(dcRestart);
    else if (what == QLatin1String("set-default"))
        Engine().RunCommand(dcSetAsDefault);
    else if (what == QLatin1String("restore-default"))
        Engine().RunCommand(dcRestoreDefaults);
    else if (what == QLatin1String("factory-reset"))
        Engine().RunCommand(dcFactoryReset);
    else if (what == QLatin1String("clock"))
        Engine().SyncClock();
    else if (what == QLatin1String("address") && args.size() == 2)
        Engine().ChangeModbusAddress(args.at(1));
    else {
        printErr(QStringLiteral(
            "command takes restart|set-default|restore-default|factory-reset|clock|address N"));
        return false;
    }
    if (!QueuedSomething(before))
        return false;
    WaitIdle();
    return true;
}

bool TCliRunner::Switch(const QStringList &args)
{
    bool ok = false;
    const int n = args.value(0).toInt(&ok);
    const QString state = args.value(1);
    const int outputs = FValues.SelectType >= 15 ? 16 : (FValues.SelectType >= 13 ? 4 : 8);
    if (!ok || n < 1 || n > outputs ||
        (state != QLatin1String("on") && state != QLatin1String("off"))) {
        printErr(QStringLiteral("switch takes N on|off, N from 1 to %1").arg(outputs));
        return false;
    }
    // A press asks for the state opposite to the one shown.
    FContext->View().setSwitchOn(n, state == QLatin1String("off"));
    const int before = Engine().Pending();
    const int failedBefore = FTimeouts + FUnanswered;
    Engine().ToggleOutput(n);
    if (!QueuedSomething(before))
        return false;
    WaitIdle();
    // A write that was not answered is a failure (status 1), not a refusal:
    // the switch shows its old state again because of it.
    if (FTimeouts + FUnanswered > failedBefore)
        return true;
    return FContext->View().switchOn(n) == (state == QLatin1String("on"));
}

bool TCliRunner::Raw(const QStringList &args)
{
    if (args.isEmpty()) {
        printErr(QStringLiteral("raw takes HEX [--crc]"));
        return false;
    }
    const bool crc = args.contains(QStringLiteral("--crc"));
    QStringList hexParts = args;
    hexParts.removeAll(QStringLiteral("--crc"));
    int answers = 0;
    // An exception answer is an answer, but the frame failed.
    const auto count = [this, &answers](const TrModbusRtuRcv &a) {
        ++answers;
        if (a.FunCode & 0x80)
            ++FUnanswered;
    };
    const auto conn = Tcp() ? connect(FTcp.get(), &TTcpChannel::OnRcvModbus, this, count)
                            : connect(FComm.get(), &TCommCtrl::OnRcvModbus, this, count);
    if (crc)
        Engine().SendRaw(hexParts.join(QLatin1Char(' ')), true);
    else
        Engine().SendRaw(hexParts.join(QLatin1Char(' ')), false);
    // A console frame is not queued: wait as long as a queued read would
    // before it times out.
    TDataBind probe;
    probe.ToSendBuf = QByteArray(2, char(0x03));
    const int limit = 3 * Engine().SendPeriod(probe);
    QElapsedTimer t;
    t.start();
    while (answers == 0 && t.elapsed() < limit)
        spin(5);
    disconnect(conn);
    if (answers == 0)
        ++FTimeouts;
    return true;
}

QJsonObject TCliRunner::ResultJson() const
{
    QJsonObject rows;
    for (const auto &row : FContext->Grid().rows()) {
        if (row->isCategory || !row->visible || !row->bind)
            continue;
        rows.insert(row->name, QJsonArray::fromStringList(row->values));
    }
    QJsonObject labels;
    for (const char *name : {"cxLabel1", "cxLabel6", "cxLabel3", "cxLabelDateTime"})
        labels.insert(QLatin1String(name), FContext->View().label(QLatin1String(name)));

    QJsonArray leds;
    for (int i = 1; i <= TDeviceView::cLedCount; ++i)
        leds.append(FContext->View().ledOn(i));
    QJsonArray switches;
    for (int i = 1; i <= TDeviceView::cSwitchCount; ++i)
        switches.append(FContext->View().switchOn(i));
    QJsonObject gauges;
    for (const char *name : {"Ab120Meter1", "Ab120Meter4", "Ab120Meter5", "Ab120Meter8",
                             "AbThermometer3", "AbThermometer4"}) {
        const int raw = FContext->View().gaugeRaw(QLatin1String(name));
        if (raw >= 0)
            gauges.insert(QLatin1String(name), raw);
    }
    QJsonObject io{{"leds", leds}, {"switches", switches}, {"gauges", gauges}};

    QJsonArray devices;
    for (const TSerialDevice &d : FContext->View().serialDevices())
        devices.append(QJsonObject{{"address", d.DevID}, {"name", d.DevName}});

    QJsonObject out{{"rows", rows}, {"labels", labels}, {"io", io}, {"timeouts", FTimeouts}};
    if (!devices.isEmpty())
        out.insert(QStringLiteral("devices"), devices);
    return out;
}
