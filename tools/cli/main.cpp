// qelio-cli: the engine without widgets, for scripts and fleets.
#include "uAddressList.h"
#include "uCliCloud.h"
#include "uCliInventory.h"
#include "uCliProfile.h"
#include "uCliRunner.h"
#include "uCliSearch.h"
#include "uCliUpgrade.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Printed to stdout for --help and to stderr by usage(). The defaults and exit statuses quoted
// here are plain text, so a change in the code, such as to the 28899 set for --tcp, has to be
// repeated here by hand.
const char *const cUsage =
    "usage: qelio-cli --serial PATH [--baud 9600] [--parity None|Odd|Even|Mark|Space]\n"
    "                 [--data _8] [--stop _1] --type 11..16 [--sensor current|voltage]\n"
    "                 --dev N[,N|N-M...] [--json] COMMAND\n"
    "   or: qelio-cli --tcp IP[:PORT] [--tcp IP[:PORT]...] --type 11..16\n"
    "                 [--sensor current|voltage] --dev N [--json] COMMAND\n"
    "commands:\n"
    "  read-all                      read every parameter, label and I/O value\n"
    "  write ROW=VALUE[,VALUE...]    write one grid row, one value per editor\n"
    "  command restart|set-default|restore-default|factory-reset|clock|address N\n"
    "  io                            one auto-refresh pass\n"
    "  switch N on|off               switch output N\n"
    "  raw HEX [--crc]               send a raw frame (with --crc: add the CRC)\n"
    "  scan                          scan slave addresses 1..253 (serial only)\n"
    "  upgrade FILE [--wait S]       firmware upgrade through the boot loader at 115200\n"
    "                                baud (--type and --dev not needed; --wait: seconds\n"
    "                                for the boot loader, default 60); 0 only once the\n"
    "                                controller acknowledged the end of the transfer\n"
    "  profile save|diff|apply FILE [--dry-run] [--with-secrets]\n"
    "                                settings of every --dev as a profile file, compared\n"
    "                                with one, or the differing rows written and read back\n"
    "       qelio-cli cloud --help       the cloud commands\n"
    "       qelio-cli inventory [--serial PATH]... [--type T] [--search [--tcp-port P]\n"
    "                 [--tcp-timeout MS] [--no-versions]] [--json] [--csv FILE]\n"
    "       qelio-cli --help | --version\n"
    "       qelio-cli search [--word NET-IO] [--port 48899] [--wait MS] [--json]\n"
    "       qelio-cli at --ip IP [--word W] [--port P] [--wait MS] [--json]\n"
    "                 CMD[=PARAMS] | --manager CMD\n"
    "--tcp: RTU frames over TCP to the controller's port (default 28899); profile\n"
    "       runs on every --tcp host in turn (and every --dev address on each)\n"
    "exit status: 0 all answered and accepted, 1 a request timed out or failed\n"
    "             (profile: a row differs or did not take, a device did not answer),\n"
    "             2 a value or the command line was refused\n";

// Returns 2, the status documented for a refused command line, so that main can write "return
// usage(...)". A null problem leaves out the error line and prints the text alone.
int usage(const char *problem)
{
    if (problem)
        std::fprintf(stderr, "qelio-cli: %s\n", problem);
    std::fputs(cUsage, stderr);
    return 2;
}

} // namespace

// Hands over the commands that parse their own arguments, then reads options up to the first plain
// word, checks the combination and runs the command. The order of the checks matters, because some
// commands leave before rules that do not apply to them.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // These four words count only as the very first argument. They have to be caught before the
    // option loop, which would refuse options of theirs such as --word.
    if (!args.isEmpty() && args.first() == QLatin1String("inventory"))
        return RunInventoryCommand(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("cloud"))
        return CloudMain(args.mid(1));
    // value(0) gives an empty string when there are no arguments, so this needs no isEmpty() test.
    if (args.value(0) == QLatin1String("search"))
        return RunSearchCommand(args.mid(1));
    if (args.value(0) == QLatin1String("at"))
        return RunAtCommand(args.mid(1));

    TCliOptions opt;
    bool typeGiven = false;
    bool devGiven = false;
    int i = 0;
    // Takes the argument after the current option and moves i onto it, so the loop's own ++i then
    // steps past it. At the end of the list it returns false and leaves out unchanged.
    auto value = [&](QString &out) {
        if (i + 1 >= args.size())
            return false;
        out = args.at(++i);
        return true;
    };
    for (; i < args.size(); ++i) {
        const QString a = args.at(i);
        QString v;
        bool ok = true;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(cUsage, stdout);
            return 0;
        } else if (a == QLatin1String("--version")) {
            std::printf("qelio-cli %s\n", QELIO_VERSION);
            return 0;
        } else if (a == QLatin1String("--json")) {
            opt.json = true;
        } else if (a == QLatin1String("--serial")) {
            ok = value(opt.serial);
        } else if (a == QLatin1String("--tcp")) {
            ok = value(v);
            // Set afresh for each --tcp, so a port given with an earlier target does not carry
            // over to one without a port.
            opt.tcpPort = 28899;
            const int colon = int(v.lastIndexOf(QLatin1Char(':')));
            opt.tcpHost = colon >= 0 ? v.left(colon) : v;
            if (ok && colon >= 0) {
                // "IP:502" splits into the host and 502. An empty or non-numeric port clears ok,
                // and 0 or 70000 fails the range test; the narrowed value is then never used,
                // since the loop ends in usage().
                const uint port = v.mid(colon + 1).toUInt(&ok);
                ok = ok && port >= 1 && port <= 65535;
                opt.tcpPort = quint16(port);
            }
            QString dotted;
            ok = ok && TTcpChannel::NormalizeIPv4(opt.tcpHost, dotted);
            opt.tcpHost = dotted;
            // tcpHost and tcpPort keep the last target, while tcpTargets collects every one in the
            // order given.
            opt.tcpTargets << dotted + QLatin1Char(':') + QString::number(opt.tcpPort);
        } else if (a == QLatin1String("--baud")) {
            ok = value(v);
            // toUInt overwrites the ok from value(), but a missing value leaves v empty, which
            // fails to convert, so the error is still caught. The same holds for --type.
            opt.baud = v.toUInt(&ok);
        } else if (a == QLatin1String("--parity")) {
            ok = value(v) && ParityFromName(v) >= 0;
            // An unknown name gives a negative index; qMax keeps the cast at 0 or above until the
            // ok test below refuses the option. --data and --stop work the same way.
            opt.parity = TParity(qMax(0, ParityFromName(v)));
        } else if (a == QLatin1String("--data")) {
            ok = value(v) && ByteSizeFromName(v) >= 0;
            opt.dataBits = TByteSize(qMax(0, ByteSizeFromName(v)));
        } else if (a == QLatin1String("--stop")) {
            ok = value(v) && StopBitsFromName(v) >= 0;
            opt.stopBits = TStopBits(qMax(0, StopBitsFromName(v)));
        } else if (a == QLatin1String("--type")) {
            ok = value(v);
            opt.type = v.toInt(&ok);
            ok = ok && opt.type >= 11 && opt.type <= 16;
            typeGiven = true;
        } else if (a == QLatin1String("--sensor")) {
            ok = value(opt.sensor) &&
                 (opt.sensor == QLatin1String("current") || opt.sensor == QLatin1String("voltage"));
        } else if (a == QLatin1String("--dev")) {
            QString listError;
            ok = value(v) && ParseAddressList(v, 1, 255, opt.devs, listError);
            // The first address of the list serves the commands that take a single device.
            opt.dev = opt.devs.value(0);
            devGiven = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage("unknown option");
        } else {
            // The first word without leading dashes ends option parsing. It and everything after
            // it, including options such as --crc, go to the command untouched, so general options
            // must come before it.
            opt.command = args.mid(i);
            break;
        }
        if (!ok)
            return usage("bad or missing option value");
    }
    // Leaves before the checks below because an upgrade over serial needs neither --type nor
    // --dev.
    if (!opt.serial.isEmpty() && opt.command.value(0) == QLatin1String("upgrade"))
        return RunUpgrade(opt.serial, opt.command.mid(1));
    // The two isEmpty() results are equal when both or neither of --serial and --tcp were given,
    // so exactly one must be present. This also ensures that the command.first() calls below have
    // an element.
    if (opt.serial.isEmpty() == opt.tcpHost.isEmpty() || !typeGiven || opt.command.isEmpty())
        return usage("--serial or --tcp, --type and a command are required");
    if (!devGiven && opt.command.first() != QLatin1String("scan"))
        return usage("--dev is required");
    // Must come before the next check, since profile accepts several devices and hosts.
    if (opt.command.first() == QLatin1String("profile"))
        return RunProfileCommand(opt);
    // Each --tcp adds a target, so even the same host given twice is refused here.
    if (opt.devs.size() > 1 || opt.tcpTargets.size() > 1)
        return usage("--dev and --tcp take one address for this command");

    TCliRunner runner(opt);
    // The status is kept and returned after the JSON is written, so with --json a failed run still
    // prints its result, as one line.
    const int status = runner.Run();
    if (opt.json) {
        const QByteArray json = QJsonDocument(runner.ResultJson()).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fputc('\n', stdout);
    }
    return status;
}
