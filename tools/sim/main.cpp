// qelio-sim: a simulated controller answering Modbus RTU on a pseudo-terminal.

#include "uAddressList.h"
#include "uFileSave.h"
#include "uProFun.h"
#include "uSimBoot.h"
#include "uSimBus.h"
#include "uSimControl.h"
#include "uSimFleet.h"
#include "uSimPty.h"
#include "uSimRegisters.h"
#include "uSimSlave.h"
#include "uSimTcp.h"
#include "uSimTransmit.h"
#include "uSimUdp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Set by the handler and handed to the Run call at the end of main, which is how a signal ends the
// simulator.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

// The one log output of the program: it is passed as a callback to the slave, the bus, the
// servers, the fleet and the control reader. The newline is joined to the text first, so a line
// goes out in one write.
void LogLine(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    fwrite(b.constData(), 1, size_t(b.size()), stderr);
    fflush(stderr);
}

const char *const Description = R"HELP(A simulated controller on a pseudo-terminal (and with
--tcp on a TCP port: the same frames, CRC included, no other header; one
client at a time, a second one is closed at once).

Prints the path of the pseudo-terminal's slave end as the first line of
standard output, then answers Modbus RTU requests there (function codes 01,
02, 03, 05, 06, 10) until SIGTERM or SIGINT. Other addresses and broadcast
(0) get no answer; broadcast writes are carried out. Unknown function: exception
01; register, coil or input the type does not have (or a read-only register
written): 02; bad count or value: 03.

Commands written to register 179: 1 restart, 2 restore the saved defaults,
AAAA save the settings as defaults, 5555 factory reset (initial contents,
outputs off). A new address written to register 177 is answered at the old
address; from then on the new one is served, and the old one as well until
the next restart.

Faults (--drop, --bad-crc, --exception are probabilities per answer, 0..1):
  --drop       no answer; the request is not carried out
  --exception  exception 04 instead of the answer; not carried out
  --bad-crc    the answer's CRC inverted; the request is carried out
  --short      read answers carry one register (coil/input read: one byte)
               less than asked, byte count to match, valid CRC
  --split      the answer in two writes, --split-gap ms apart (default 5:
               less than the silence on which a serial master ends a block,
               62 ms at 9600 baud, so the master has to join the pieces)
  --garbage before|after: 1..8 random bytes before or after every answer
  --garbage flood: 1 MiB of random bytes once, in place of the first answer
  --repeat     every answer again, --repeat ms after the first copy ended

Boot loader (--boot OUT): the controller as it starts with its Reload key
held. It prints its menu at start and again on "H", answers "F" with the
confirmation prompt and "Y" with "C" (repeated every second until a block
comes), receives XModem-CRC 128-byte blocks with ACK and NAK and, when the EOT
arrives, writes the image (with its 0x1A padding) to OUT. Faults: --nak-every,
--drop-ack, --split-prompt, --cancel-after, --silent-after.

Observing the simulator: every change (register write, coil, command, address)
is a line on standard error, e.g. "write 4171 = C0A8 0114", "coil 2 = on",
"command 1 (restart)", "address 7 -> 12", "clock = 2024-03-17 09:15:02";
faults as "fault: ...". --verbose adds "rx .." and "tx .." lines with every
frame. --state-file PATH is rewritten (atomically) at start and after every
change with a JSON object: type, address, oldAddress (while the old address is
still served), coils and inputs (arrays of booleans), registers (decimal
address -> value as read), commands (command values received, last 32).

A bus (--address with several addresses, or --clash): every controller hears
every request and answers its own address; log lines begin with "[address]";
the state file holds {"devices": [one object as above per controller]}. With
--clash N two controllers answer N at once and the master gets their answers
mixed, with a CRC that does not check ("collision: 2 answers to address N").

A fleet (--fleet N --tcp PORT): N controllers over TCP, each on a listening
socket of its own, on ports PORT, PORT+1, ... at --bind (or with --fleet-step
ip on PORT at --bind, --bind+1, ...: any 127.x.y.z is this machine), types
taken in turn from --types (default --type), all at --address. The second
line of standard output is "fleet N FIRST-IP:FIRST-PORT"; --fleet-file PATH
gets a fleet file for qelio-gateway. The pseudo-terminal plays one more
controller as usual.

Control (--control): one command a line on standard input, each answered by
"ok" or "error: ..." on standard output. I is a controller's index from 0
(on a bus its place in --address, a single controller 0) or "all":
  coil I N on|off         set output N
  input I N on|off|run    hold input N on or off, or let it run again
  reg I ADDR VALUE|run    hold register ADDR (decimal) at VALUE, or let it run
  down I / up I           a fleet member stops listening (its client is
                          dropped, connections refused) / listens again
  fault I MODE            a fleet member's answers: none, drop (accepts and
                          never answers), badcrc, garbage (random bytes the
                          answer's length), refuse (writes get exception 04))HELP";

// Descriptors for a fleet: a listening socket and a client each.
void RaiseFileLimit(rlim_t wanted)
{
    // Does nothing when the limit cannot be read or is already high enough, so it never lowers it.
    // It reports no failure either: a limit that stays too low shows only when descriptors run
    // out.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= wanted)
        return;
    // The hard limit is below the need, so both limits are tried at once. The attempt uses its own
    // struct, so lim still holds the old values if it is refused.
    if (lim.rlim_max < wanted) {
        rlimit more{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &more) == 0) // root only
            return;
    }
    // The soft limit goes as far as the hard one allows. With a hard limit of 4096, a need of 2256
    // is met in full, while a need of 120256 ends at 4096.
    lim.rlim_cur = qMin(wanted, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
}

// The controllers by index for the control commands: the one, or the bus's.
class TSingleTarget : public TSimControlTarget
{
public:
    // The bus pointer is null when a single controller is played. Neither object is owned, so both
    // have to outlive this one.
    TSingleTarget(TSimRegisters &regs, TSimBus *bus) : FRegs(regs), FBus(bus) {}
    int Count() const override { return FBus ? FBus->Count() : 1; }
    // Without a bus the index is ignored, as Count() is 1 and 0 is the only index in range.
    TSimRegisters &Registers(int i) override { return FBus ? FBus->Registers(i) : FRegs; }

private:
    TSimRegisters &FRegs;
    TSimBus *FBus;
};

// An option that is not given counts as success and leaves out as it was, so the default in the
// faults struct stands. False means that the message has already been logged and the caller only
// has to exit.
bool ParseProbability(const QCommandLineParser &p, const QString &name, double &out)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    out = p.value(name).toDouble(&ok);
    if (!ok || out < 0 || out > 1) {
        LogLine(QStringLiteral("qelio-sim: --%1 wants a probability from 0 to 1").arg(name));
        return false;
    }
    return true;
}

} // namespace

// Works in a fixed order: check the options, build the controller or bus, block the stop signals,
// open the terminal and the optional TCP, fleet and control sources, announce the path, then serve
// until a stop. A refused option returns 2 and a terminal, listener or fleet file that fails
// returns 1; a UDP responder that does not start also returns 2. Cleanup of the link and the
// announcement stands after Run, so any return added between their creation and that point has to
// undo them itself.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qelio-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QELIO_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(Description));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {QStringLiteral("type"), QStringLiteral("Controller type 11..16 (default 11)."),
         QStringLiteral("N"), QStringLiteral("11")},
        {QStringLiteral("address"),
         QStringLiteral("Slave address 1..253 (default 1); a list such as 1-20 or 1,3,5-9 plays "
                        "one controller per address on the same line."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("clash"),
         QStringLiteral("Add a second controller at address N: both answer, their answers "
                        "collide."),
         QStringLiteral("N")},
        {QStringLiteral("name"), QStringLiteral("Device name (default IO-<address>)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("baud"),
         QStringLiteral("Baud rate for --pace and the frame gap (default 9600)."),
         QStringLiteral("N"), QStringLiteral("9600")},
        {QStringLiteral("pace"),
         QStringLiteral("Take the wire time: wait the request's time at the baud rate, then send "
                        "the answer byte by byte.")},
        {QStringLiteral("drop"), QStringLiteral("Probability of no answer."), QStringLiteral("P")},
        {QStringLiteral("bad-crc"), QStringLiteral("Probability of a corrupted CRC."),
         QStringLiteral("P")},
        {QStringLiteral("exception"), QStringLiteral("Probability of exception 04."),
         QStringLiteral("P")},
        {QStringLiteral("short"), QStringLiteral("Read answers one register or byte short.")},
        {QStringLiteral("split"), QStringLiteral("Send each answer in two writes.")},
        {QStringLiteral("split-gap"),
         QStringLiteral("Gap between the two writes of --split in ms (default 5)."),
         QStringLiteral("MS"), QStringLiteral("5")},
        {QStringLiteral("garbage"), QStringLiteral("Stray bytes: before, after or flood."),
         QStringLiteral("MODE")},
        {QStringLiteral("repeat"),
         QStringLiteral("Send every answer a second time, MS ms after the first copy ends; the "
                        "slave is busy until then (a request waits for the copy)."),
         QStringLiteral("MS")},
        {QStringLiteral("seed"),
         QStringLiteral(
             "Random seed for faults, garbage and nothing else (default: random, logged)."),
         QStringLiteral("N")},
        {QStringLiteral("state-file"),
         QStringLiteral("Write the contents as JSON to this file after every change."),
         QStringLiteral("PATH")},
        {QStringLiteral("link"),
         QStringLiteral("Also make a symbolic link to the pseudo-terminal here (removed at exit)."),
         QStringLiteral("PATH")},
        {QStringLiteral("verbose"), QStringLiteral("Log every request and answer in hex.")},
        {QStringLiteral("tcp"),
         QStringLiteral("Also serve RTU frames over raw TCP on this port (0: a free one; printed "
                        "as \"tcp IP:PORT\" on the second line of standard output)."),
         QStringLiteral("PORT")},
        {QStringLiteral("bind"),
         QStringLiteral("Address the TCP port listens on (default: --udp's address if given, "
                        "else 127.0.0.1; 0.0.0.0 for all)."),
         QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("udp"),
         QStringLiteral("Also answer the network search and AT orders over UDP (--udp [IP]: as the "
                        "controller at IP; default every local address).")},
        {QStringLiteral("udp-ip"), QStringLiteral("Address for --udp."), QStringLiteral("IP")},
        {QStringLiteral("udp-port"), QStringLiteral("Search port for --udp (default 48899)."),
         QStringLiteral("N"), QStringLiteral("48899")},
        {QStringLiteral("search-word"), QStringLiteral("Search word answered (default NET-IO)."),
         QStringLiteral("TEXT"), QStringLiteral("NET-IO")},
        {QStringLiteral("mac"), QStringLiteral("MAC reported over UDP (twelve hex digits)."),
         QStringLiteral("HEX")},
        {QStringLiteral("fleet"),
         QStringLiteral("Play N controllers over TCP, one listening socket each (with --tcp)."),
         QStringLiteral("N")},
        {QStringLiteral("fleet-step"),
         QStringLiteral("A fleet on consecutive ports (port, default) or addresses (ip)."),
         QStringLiteral("port|ip"), QStringLiteral("port")},
        {QStringLiteral("types"),
         QStringLiteral("A fleet's types, taken in turn (default --type), e.g. 11,13,15."),
         QStringLiteral("LIST")},
        {QStringLiteral("fleet-file"),
         QStringLiteral("Write the fleet as a qelio-gateway fleet file here."),
         QStringLiteral("PATH")},
        {QStringLiteral("control"), QStringLiteral("Take control commands on standard input.")},
    });
    p.addOptions(SimBootCommandLineOptions());
    // QCommandLineParser knows no option with an optional value, so --udp is a plain flag and its
    // address has an option of its own, --udp-ip; the arguments go through SimUdpArguments before
    // they are parsed. process() ends the program itself on --help, --version or an unknown
    // option.
    p.process(SimUdpArguments(app.arguments()));

    // Shared by the number conversions below. Each one overwrites it, so it has to be tested
    // before the next conversion.
    bool ok = false;
    const int type = p.value(QStringLiteral("type")).toInt(&ok);
    if (!ok || !TSimRegisters::IsValidType(type)) {
        LogLine(QStringLiteral("qelio-sim: --type wants 11..16"));
        return 2;
    }
    QList<int> addresses;
    QString listError;
    if (!ParseAddressList(p.value(QStringLiteral("address")), 1, 253, addresses, listError)) {
        LogLine(QStringLiteral("qelio-sim: --address wants 1..253 or a list: ") + listError);
        return 2;
    }
    // The first address stands for the whole list wherever one controller is meant: the default
    // name, the single register set, the UDP responder and the fleet. With --address 5-9 that is
    // 5, and the name becomes IO-5.
    const int address = addresses.first();
    // 0 means no clash, which works because the accepted values start at 1.
    int clash = 0;
    if (p.isSet(QStringLiteral("clash"))) {
        clash = p.value(QStringLiteral("clash")).toInt(&ok);
        if (!ok || clash < 1 || clash > 253) {
            LogLine(QStringLiteral("qelio-sim: --clash wants 1..253"));
            return 2;
        }
    }
    // A clash needs two controllers, so --clash makes a bus even when --address names just one.
    const bool bus = addresses.size() > 1 || clash != 0;
    // Needed without --pace too: the terminal and TCP servers are given the baud rate as well as
    // the transmitter.
    const int baud = p.value(QStringLiteral("baud")).toInt(&ok);
    if (!ok || baud < 50 || baud > 4'000'000) {
        LogLine(QStringLiteral("qelio-sim: --baud wants 50..4000000"));
        return 2;
    }
    const double gapMs = p.value(QStringLiteral("split-gap")).toDouble(&ok);
    if (!ok || gapMs < 0 || gapMs > 10'000) {
        LogLine(QStringLiteral("qelio-sim: --split-gap wants 0..10000 ms"));
        return 2;
    }
    TSimFaults faults;
    // The checks stop at the first bad value, so one message is logged and not three.
    if (!ParseProbability(p, QStringLiteral("drop"), faults.Drop) ||
        !ParseProbability(p, QStringLiteral("bad-crc"), faults.BadCrc) ||
        !ParseProbability(p, QStringLiteral("exception"), faults.Exception))
        return 2;
    faults.Short = p.isSet(QStringLiteral("short"));

    TSimTxOptions tx;
    tx.Baud = baud;
    tx.Pace = p.isSet(QStringLiteral("pace"));
    tx.Split = p.isSet(QStringLiteral("split"));
    // Milliseconds to nanoseconds: the default 5 becomes 5000000. The upper limit of 10000 ms
    // gives 10000000000, more than 32 bits hold, hence qint64.
    tx.SplitGapNs = qint64(gapMs * 1'000'000.0);
    if (p.isSet(QStringLiteral("repeat"))) {
        const double repeatMs = p.value(QStringLiteral("repeat")).toDouble(&ok);
        if (!ok || repeatMs < 0 || repeatMs > 10'000) {
            LogLine(QStringLiteral("qelio-sim: --repeat wants 0..10000 ms"));
            return 2;
        }
        tx.RepeatGapNs = qint64(repeatMs * 1'000'000.0);
    }
    if (p.isSet(QStringLiteral("garbage"))) {
        const QString g = p.value(QStringLiteral("garbage"));
        if (g == QLatin1String("before"))
            tx.Garbage = sgBefore;
        else if (g == QLatin1String("after"))
            tx.Garbage = sgAfter;
        else if (g == QLatin1String("flood"))
            tx.Garbage = sgFlood;
        else {
            LogLine(QStringLiteral("qelio-sim: --garbage wants before, after or flood"));
            return 2;
        }
    }

    quint32 seed = 0;
    if (p.isSet(QStringLiteral("seed"))) {
        seed = p.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok) {
            LogLine(QStringLiteral("qelio-sim: --seed wants a number"));
            return 2;
        }
    } else {
        // Drawn at random here but logged at start with the other settings, so a run that showed a
        // problem can be started again with --seed and the same number.
        seed = std::random_device{}();
    }
    std::mt19937 rng(seed);

    const QString name = p.isSet(QStringLiteral("name")) ? p.value(QStringLiteral("name"))
                                                         : QStringLiteral("IO-%1").arg(address);
    // Built for a bus too, although the bus then answers the requests with register sets of its
    // own; slave refers to these registers and is left idle in that case.
    TSimRegisters regs(type, quint8(address), name);
    TSimSlave slave(regs, rng, faults);
    std::unique_ptr<TSimBus> simBus;
    if (bus)
        simBus = std::make_unique<TSimBus>(type, addresses, clash, rng, faults);
    // Chosen once and given to both the terminal server and the TCP server, so a value written
    // over one is what a read over the other finds.
    TSimResponder &responder = bus ? static_cast<TSimResponder &>(*simBus) : slave;
    TSimTransmitter transmitter(tx, rng);

    const QString stateFile = p.value(QStringLiteral("state-file"));
    // Serves as the OnChanged callback and is called once directly before serving. It captures by
    // reference, so it sees the bus or slave as it is at the time of the call. The state is that
    // of the bus or the single controller, not of the fleet.
    auto writeState = [&]() {
        if (stateFile.isEmpty())
            return;
        QString error;
        const QJsonObject state = bus ? simBus->StateJson() : slave.StateJson();
        // A failed save is only logged. The simulator goes on answering and tries again at the
        // next change.
        if (!SaveWholeFile(stateFile, QJsonDocument(state).toJson(QJsonDocument::Indented), &error))
            LogLine(error);
    };
    slave.OnLog = LogLine;
    slave.OnChanged = writeState;
    if (bus) {
        simBus->OnLog = LogLine;
        simBus->OnChanged = writeState;
    }

    // Signals only arrive inside the server's wait, so a stop is never missed
    // between a check and the wait.
    sigset_t block, waitMask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // From here on a stop signal stays pending until a wait lets it in. The call also stores the
    // mask that was in force before, which is the base for the mask used during the wait.
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    // The parent process may have started the simulator with these signals already blocked. Taking
    // them out of the saved mask makes sure that the wait can be interrupted even then.
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa
    {
    };
    // The other members stay zero, so SA_RESTART is not set and a system call cut short by the
    // signal returns with EINTR.
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A client or a reader of standard output that goes away then makes the write fail with EPIPE;
    // by default the signal would end the whole simulator.
    signal(SIGPIPE, SIG_IGN);
    if (tx.Pace)
        prctl(PR_SET_TIMERSLACK, 1000UL); // 1 us: byte times are about 1 ms at 9600

    std::unique_ptr<TSimUdpResponder> udp;
    if (p.isSet(QStringLiteral("udp"))) {
        QString error;
        // A null result means failure, with the reason in error. The responder gets the same
        // address and name as the single controller, so a search and a Modbus request describe one
        // device.
        udp = StartSimUdp(p, address, name, error, LogLine);
        if (!udp) {
            LogLine(QStringLiteral("qelio-sim: ") + error);
            return 2;
        }
    }

    TSimPtyServer server(responder, transmitter, baud, LogLine);
    server.SetVerbose(p.isSet(QStringLiteral("verbose")));
    QString error;
    const bool bootMode = p.isSet(QStringLiteral("boot"));
    TSimBootOptions bootOptions;
    // The boot options are parsed only in boot mode. Otherwise bootOptions keeps its defaults and
    // merely serves to construct a boot server that is never opened.
    if (bootMode && !ParseSimBootOptions(p, bootOptions, error)) {
        LogLine(QStringLiteral("qelio-sim: ") + error);
        return 2;
    }
    TSimBootServer boot(bootOptions, LogLine);
    // Both servers exist, but just one gets a terminal. The same flag picks the slave path and the
    // Run call further down, and the three choices have to agree.
    if (!(bootMode ? boot.Open(error) : server.Open(error))) {
        LogLine(QStringLiteral("qelio-sim: ") + error);
        return 1;
    }
    TSimTcpServer tcp(responder, transmitter, baud, LogLine);
    tcp.SetVerbose(p.isSet(QStringLiteral("verbose")));
    // Skipped with --fleet, where the --tcp value is the first port of the fleet and not a
    // listener for this controller. Boot mode leaves it out because the server that would carry it
    // is not run.
    if (p.isSet(QStringLiteral("tcp")) && !bootMode && !p.isSet(QStringLiteral("fleet"))) {
        const uint port = p.value(QStringLiteral("tcp")).toUInt(&ok);
        if (!ok || port > 65535) {
            LogLine(QStringLiteral("qelio-sim: --tcp wants a port 0..65535"));
            return 2;
        }
        // As the controller at --udp's address, it serves TCP there too: the
        // search reply carries the address to connect to.
        const QString bindIp = !p.isSet(QStringLiteral("bind")) && p.isSet(QStringLiteral("udp-ip"))
                                   ? p.value(QStringLiteral("udp-ip"))
                                   : p.value(QStringLiteral("bind"));
        if (!tcp.Listen(bindIp, quint16(port), error)) {
            LogLine(QStringLiteral("qelio-sim: ") + error);
            return 1;
        }
        // The TCP server has no loop of its own in main: it is attached to the terminal server, as
        // are the fleet and the control reader, and one Run call covers them all. Sources
        // therefore have to be added before Run.
        server.AddSource(&tcp);
        // The controller reports the port it serves on (the TCPS port row).
        regs.Store(4214, tcp.Port());
    }
    std::unique_ptr<TSimFleet> fleet;
    if (p.isSet(QStringLiteral("fleet")) && !bootMode) {
        TSimFleetOptions fo;
        fo.Count = p.value(QStringLiteral("fleet")).toInt(&ok);
        if (!ok || fo.Count < 1 || fo.Count > 60000 || !p.isSet(QStringLiteral("tcp"))) {
            LogLine(QStringLiteral("qelio-sim: --fleet wants 1..60000 and --tcp FIRST-PORT"));
            return 2;
        }
        // The single --type is the default; a --types list replaces it rather than adding to it.
        fo.Types = {type};
        if (p.isSet(QStringLiteral("types"))) {
            fo.Types.clear();
            for (const QString &t : p.value(QStringLiteral("types")).split(QLatin1Char(','))) {
                // Spaces around a number are accepted, so "11, 13" gives 11 and 13. An empty item,
                // as in "11,,13", fails the conversion and refuses the whole list.
                const int v = t.trimmed().toInt(&ok);
                if (!ok || !TSimRegisters::IsValidType(v)) {
                    LogLine(QStringLiteral("qelio-sim: --types wants types 11..16, e.g. 11,13,15"));
                    return 2;
                }
                fo.Types << v;
            }
        }
        fo.Address = address;
        // Unlike the single TCP listener, the fleet does not follow the address of --udp-ip:
        // without --bind it starts at 127.0.0.1.
        fo.FirstIp = p.value(QStringLiteral("bind"));
        fo.FirstPort = quint16(p.value(QStringLiteral("tcp")).toUInt());
        fo.StepIp = p.value(QStringLiteral("fleet-step")) == QLatin1String("ip");
        fo.Baud = baud;
        // Two descriptors per controller and 256 for everything else: 1000 controllers ask for
        // 2256, the maximum of 60000 for 120256. It has to come before Start, which opens the
        // listening sockets.
        RaiseFileLimit(rlim_t(2 * fo.Count + 256));
        fleet = std::make_unique<TSimFleet>(rng, LogLine);
        if (!fleet->Start(fo, error)) {
            LogLine(QStringLiteral("qelio-sim: ") + error);
            return 1;
        }
        server.AddSource(fleet.get());
        const QString fleetFile = p.value(QStringLiteral("fleet-file"));
        // Written only after the fleet has started, so the file never describes one that failed to
        // listen. A failed write ends the program here, unlike the state file, since whoever asked
        // for the file needs it to reach the fleet.
        if (!fleetFile.isEmpty() &&
            !SaveWholeFile(fleetFile, QJsonDocument(fleet->FleetJson()).toJson(), &error)) {
            LogLine(QStringLiteral("qelio-sim: ") + error);
            return 1;
        }
    }
    // Covers both the single controller and the bus; the null pointer of an unused simBus tells it
    // which.
    TSingleTarget single(regs, simBus.get());
    std::unique_ptr<TSimControl> control;
    if (p.isSet(QStringLiteral("control")) && !bootMode) {
        // With a fleet the control indexes mean fleet members, and the controller on the terminal
        // cannot be reached by these commands. The target is passed as a reference, so fleet and
        // single are declared before control and outlive it.
        control = std::make_unique<TSimControl>(
            STDIN_FILENO, STDOUT_FILENO,
            fleet ? static_cast<TSimControlTarget &>(*fleet) : single, LogLine);
        server.AddSource(control.get());
    }
    const QString slavePath = bootMode ? boot.SlavePath() : server.SlavePath();
    const QByteArray path = slavePath.toLocal8Bit();
    const QString link = p.value(QStringLiteral("link"));
    if (!link.isEmpty()) {
        const QByteArray l = QFile::encodeName(link);
        // Without this check a leftover link would make symlink() fail, as it does not replace an
        // existing name. A regular file of that name is kept, the call below then fails and is
        // logged, and the simulator runs without the link.
        if (QFileInfo(link).isSymLink()) // a link left by an earlier run; never a file
            ::unlink(l.constData());
        if (::symlink(path.constData(), l.constData()) != 0)
            LogLine(QStringLiteral("cannot create the link %1").arg(link));
    }
    // Printed after the terminal is open and the link made, so a script that has read this line
    // can connect by either path.
    std::printf("%s\n", path.constData());
    if (tcp.Port() != 0)
        std::printf("tcp %s:%u\n", qPrintable(tcp.BindIp()), unsigned(tcp.Port()));
    else if (fleet)
        std::printf("fleet %d %s:%u\n", fleet->Count(), qPrintable(fleet->Host(0)),
                    unsigned(fleet->Port(0)));
    // Standard output into a pipe is buffered in blocks. Without the flush a script waiting for
    // the path would get nothing while the simulator runs.
    std::fflush(stdout);

    // Announce the terminal so the tool's port list offers it.
    const QString announce = SimulatorRegistryDir() + QLatin1Char('/') +
                             QString::number(QCoreApplication::applicationPid());
    // The file is named after the process id, so several simulators can be announced side by side.
    // Failing to write it is not reported, as the terminal works without it.
    if (QDir().mkpath(SimulatorRegistryDir())) {
        QFile f(announce);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(path + '\n');
    }

    if (bus)
        LogLine(QStringLiteral("type %1, bus of %2 controllers (%3), clash %4, seed %5")
                    .arg(type)
                    .arg(simBus->Count())
                    .arg(p.value(QStringLiteral("address")))
                    .arg(clash)
                    .arg(seed));
    else
        LogLine(QStringLiteral("type %1, address %2, name %3, seed %4")
                    .arg(type)
                    .arg(address)
                    .arg(name)
                    .arg(seed));
    writeState();

    // Both modes get the stop flag and the wait mask, since the stop signals are blocked
    // everywhere outside the wait. Run returns the exit status that main passes on after the
    // cleanup.
    const int rc = bootMode ? boot.Run(gStop, &waitMask) : server.Run(gStop, &waitMask);
    // Destroyed here and not at the end of main, so the responder is gone before "stopped" is
    // logged.
    udp.reset();

    // A later simulator given the same --link replaces the link with its own. If this one made it
    // for /dev/pts/3 and it now leads to /dev/pts/5, the targets differ and the link is left to
    // the other process.
    if (!link.isEmpty() && QFile::symLinkTarget(link) == slavePath)
        ::unlink(QFile::encodeName(link).constData());
    QFile::remove(announce);
    LogLine(QStringLiteral("stopped"));
    return rc;
}
