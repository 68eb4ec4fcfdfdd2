/*
 * Saves, compares or applies a settings profile on one or more controllers, over a serial line or
 * TCP. The command line and, except for save, the profile are checked before a connection is
 * opened, so a refused profile sends nothing. The devices are then handled strictly one after
 * another: each gets a fresh TDeviceRig, but all share the same TAppValues, which is reset for
 * every target. A TProfileRun does the work under a local event loop, and its results are
 * collected and printed at the end as JSON or as a table.
 */
#include "uCliProfile.h"

#include "uEngineContext.h"
#include "uProfile.h"
#include "uProfileRun.h"
#include "uPublic.h"
#include "uRichEditCtrl.h"
#include "uTcpChannel.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

namespace {

// Adds no line end, unlike Err; callers put it in their text.
void Out(const QString &s)
{
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void Err(const QString &s)
{
    const QByteArray b = s.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// These words appear in both the JSON and the text output, so changing one changes what scripts
// read. The empty string is reached only by a value outside the listed states.
const char *StateName(TProfileRowState s)
{
    switch (s) {
    case rsSaved:
        return "saved";
    case rsUnchanged:
        return "unchanged";
    case rsDiffers:
        return "differs";
    case rsWouldWrite:
        return "would write";
    case rsApplied:
        return "applied";
    case rsFailed:
        return "failed";
    }
    return "";
}

// One device's engine, laid out for the type; the line and its values are
// shared by all devices of the run.
struct TDeviceRig
{
    // Must stay declared before engine: members are initialised in declaration order, and engine
    // refers to an object obtained from context.
    TEngineContext context;
    TModbusEngine &engine;

    TDeviceRig(TAppValues &values, TLogSink *sink, int baud)
        : context(values, sink), engine(context.Engine())
    {
        context.ApplyType();
        context.Log()->setMsgFontSize(12);
        engine.setBaudRate(baud);
        engine.setLanguageProvider([] { return 1033; });
    }
};

// With several devices each needs its own file, so the tag goes before the suffix: "out/p.json"
// with tag "3" gives "out/p-3.json", and "a.b.json" gives "./a.b-3.json". Colons become
// underscores, as Windows does not allow them in file names. With a single device the name is used
// as given.
QString FileForDevice(const QString &file, const QString &label, bool several)
{
    if (!several)
        return file;
    const QFileInfo fi(file);
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString tag = label;
    tag.replace(QLatin1Char(':'), QLatin1Char('_'));
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + tag + suffix;
}

// The keys device, profile and reason are left out when empty, so a reader of the JSON must not
// expect them in every row.
QJsonObject RowJson(const TProfileRowResult &r)
{
    QJsonObject o{{QStringLiteral("row"), r.name},
                  {QStringLiteral("state"), QLatin1String(StateName(r.state))}};
    if (!r.device.isEmpty())
        o.insert(QStringLiteral("device"),
                 QJsonArray::fromStringList(ShownValues(r.name, r.device)));
    if (!r.profile.isEmpty())
        o.insert(QStringLiteral("profile"),
                 QJsonArray::fromStringList(ShownValues(r.name, r.profile)));
    if (!r.reason.isEmpty())
        o.insert(QStringLiteral("reason"), r.reason);
    return o;
}

// The order of the tests decides the wording. A device that was not reached is reported as such
// whatever else is set, and failed rows outrank differing ones: when Ok() is false, 2 failed and 3
// differing rows read "2 row(s) failed".
QString Result(const TProfileDeviceResult &d, TProfileAction action)
{
    if (!d.reached)
        return QStringLiteral("unreachable: ") + d.error;
    if (!d.error.isEmpty())
        return QStringLiteral("failed: ") + d.error;
    if (d.Ok(action))
        return QStringLiteral("ok");
    if (d.Count(rsFailed) > 0)
        return QStringLiteral("%1 row(s) failed").arg(d.Count(rsFailed));
    return QStringLiteral("differs");
}

} // namespace

int RunProfileCommand(const TCliOptions &opt)
{
    // profile ACTION FILE [--dry-run] [--with-secrets]
    QStringList args = opt.command.mid(1);
    // Removing the switches wherever they stand lets them come before or after the file name. What
    // is left must be exactly the action and the file.
    const bool dryRun = args.removeAll(QStringLiteral("--dry-run")) > 0;
    const bool withSecrets = args.removeAll(QStringLiteral("--with-secrets")) > 0;
    // value(0) gives an empty string when no word is left, where at(0) would be out of range. A
    // bare "profile" thus reaches the message below.
    const QString word = args.value(0);
    if (args.size() != 2 || (word != QLatin1String("save") && word != QLatin1String("diff") &&
                             word != QLatin1String("apply"))) {
        Err(QStringLiteral("profile takes save|diff|apply FILE [--dry-run] [--with-secrets]"));
        return 2;
    }
    if (dryRun && word != QLatin1String("apply")) {
        Err(QStringLiteral("--dry-run goes with profile apply"));
        return 2;
    }
    const QString file = args.at(1);
    // dryRun is looked at last; the check above has already limited it to apply.
    const TProfileAction action = word == QLatin1String("save")   ? paSave
                                  : word == QLatin1String("diff") ? paDiff
                                  : dryRun                        ? paDryRun
                                                                  : paApply;

    TAppValues values;
    values.SelectType = opt.type;
    // Any other non-empty setting keeps the defaults of TAppValues, and it also stops the
    // profile's own sensor flags from being taken over below.
    if (opt.sensor == QLatin1String("current")) {
        values.IsEletric1 = values.IsEletric2 = true;
        values.IsVoltage1 = values.IsVoltage2 = false;
    }
    TProfile profile;
    if (action != paSave) {
        QString error;
        if (!LoadProfileFile(file, profile, error)) {
            Err(error);
            return 2;
        }
        // The rows follow the sensors the profile was saved with, unless
        // the command line says otherwise.
        if (opt.sensor.isEmpty()) {
            values.IsVoltage1 = profile.isVoltage1;
            values.IsVoltage2 = profile.isVoltage2;
            values.IsEletric1 = profile.isEletric1;
            values.IsEletric2 = profile.isEletric2;
        }
        // This grid and map serve only the check, which needs no device. They are built after the
        // sensor flags are final, because the flags decide which rows the model has. The engine of
        // each device works with the grid of its own context.
        TParamGrid grid;
        TRegisterMap map;
        grid.ApplyModelRows(values.SelectType, values.IsVoltage1, values.IsVoltage2,
                            values.IsEletric1, values.IsEletric2);
        map.BuildRegisterMap(values, grid);
        // All problems are listed at once, and status 2 marks the refusal, as opposed to 1 for a
        // failure on a line or device.
        const QStringList problems = CheckProfile(profile, grid, values.SelectType);
        if (!problems.isEmpty()) {
            Err(file + QStringLiteral(": refused, nothing sent:"));
            for (const QString &p : problems)
                Err(QStringLiteral("  ") + p);
            return 2;
        }
    }

    TStderrSink sink;
    TCommCtrl comm(values);
    comm.CreatLogCtrl(&sink);
    const bool tcp = !opt.tcpTargets.isEmpty();
    if (!tcp && !comm.Open(opt.serial, opt.baud, opt.parity, opt.dataBits, opt.stopBits))
        return 1; // the line cannot be opened: a failure, not a refusal
    // Serial: one line, every address on it. TCP: every host, and on each
    // every address.
    struct TTarget
    {
        // host and port stay empty and 0 on a serial line. label names the device in messages and
        // results.
        QString host;
        quint16 port = 0;
        int dev = 0;
        QString label;
    };
    QList<TTarget> targets;
    if (tcp) {
        for (const QString &t : opt.tcpTargets) {
            // Each TCP target is combined with each address: two hosts and addresses 1 and 2 make
            // four targets. The address joins the label only when there are several, as in
            // "HOST:502 address 2"; otherwise the target text alone tells them apart.
            const int colon = int(t.lastIndexOf(QLatin1Char(':')));
            for (int dev : opt.devs) {
                TTarget g{t.left(colon), quint16(t.mid(colon + 1).toUInt()), dev, t};
                if (opt.devs.size() > 1)
                    g.label += QStringLiteral(" address %1").arg(dev);
                targets.append(g);
            }
        }
    } else {
        for (int dev : opt.devs)
            targets.append(TTarget{QString(), 0, dev, QStringLiteral("address %1").arg(dev)});
    }

    QList<TProfileDeviceResult> results;
    bool allOk = true;
    for (const TTarget &target : targets) {
        // values is shared by the whole run, so the address, the timeout count and the line state
        // are set again for each target. Otherwise a device would start with what the one before
        // it left behind.
        values.Device.SetDevId(target.dev);
        values.TimeoutCount = 0;
        values.Line.SetCommState(csModbus);
        values.UseUart = tcp ? 0 : 1;
        TDeviceRig rig(values, &sink, int(opt.baud));
        // Declared after rig and therefore destroyed before it: the channel is given the log that
        // belongs to rig's context.
        std::unique_ptr<TTcpChannel> net;
        bool reachable = true;
        if (tcp) {
            values.NETPort = target.port;
            values.Device.SetDevIp(target.host);
            net = std::make_unique<TTcpChannel>(values, rig.context.Log());
            rig.context.AttachTcp(*net);
            TModbusEngine::TNetHooks hooks;
            // The hooks answer from the current target, so the engine needs no device list to find
            // host or address. They hold references to target and values, which is sound because
            // the engine lives in rig and ends with this pass of the loop.
            hooks.ChosenAddress = [&target] { return target.host; };
            hooks.LookupNetDevice = [&values, &target](const QString &) {
                values.Device.SetDevId(target.dev);
                return true;
            };
            rig.engine.setNetHooks(hooks);
            net->OpenTcpChannel(target.host);
            // The connection is made asynchronously, so events must run while waiting. The state
            // is looked at about every 5 ms, and IsOpen() then tells success from failure.
            while (net->IsConnecting()) {
                QEventLoop wait;
                QTimer::singleShot(5, &wait, &QEventLoop::quit);
                wait.exec();
            }
            reachable = net->IsOpen();
        } else {
            rig.context.AttachSerial(comm);
        }
        TProfileDeviceResult r;
        if (reachable) {
            TProfileRun run(rig.engine, rig.context.Grid(), values);
            QEventLoop loop;
            QObject::connect(&run, &TProfileRun::finished, &loop, &QEventLoop::quit);
            run.Start(action, profile, withSecrets, target.label);
            // The run may already be over when Start returns. Its quit() would then have come
            // before exec() and had no effect, so entering the loop would wait for a signal that
            // has already been sent.
            if (run.IsRunning())
                loop.exec();
            r = run.Result();
        } else {
            // No run took place, so the label and the error are filled in by hand to give this
            // device its line in the results.
            r.device = target.label;
            r.error = QStringLiteral("cannot connect");
        }
        // Detached before the channel is closed and destroyed, so the context does not keep hold
        // of a channel that is gone.
        rig.context.DetachChannels();
        if (net)
            net->Close();
        if (action == paSave && r.reached) {
            // The tag becomes part of a file name, so its spaces turn into hyphens. "HOST:502
            // address 2" ends up as "p-HOST_502-address-2.json" for the file "p.json"; on a serial
            // line the bare address is enough.
            const QString tag = tcp ? target.label : QString::number(target.dev);
            const QString path = FileForDevice(file, tag.simplified().replace(QLatin1Char(' '),
                                                                               QLatin1Char('-')),
                                               targets.size() > 1);
            QString error;
            // With no rows read SaveProfileFile is not called at all, so an existing profile is
            // not replaced by an empty one.
            if (r.read.rows.isEmpty() || !SaveProfileFile(path, r.read, error))
                r.error = error.isEmpty() ? QStringLiteral("nothing read") : error;
            else
                Err(QStringLiteral("%1: saved %2 rows to %3")
                        .arg(target.label)
                        .arg(r.read.rows.size())
                        .arg(path));
        }
        // The error is tested besides Ok() because a failed save is noted in r.error only after
        // the run has ended. One bad device makes the exit status 1, but the remaining devices are
        // still handled.
        allOk = allOk && r.Ok(action) && r.error.isEmpty();
        results.append(r);
        // A late answer of this device must not pass for the next one's.
        QEventLoop settle;
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();
    }
    if (!tcp)
        comm.Close();

    if (opt.json) {
        QJsonArray devices;
        for (const TProfileDeviceResult &d : results) {
            QJsonArray rows;
            for (const TProfileRowResult &r : d.rows)
                rows.append(RowJson(r));
            devices.append(QJsonObject{{QStringLiteral("device"), d.device},
                                       {QStringLiteral("reached"), d.reached},
                                       {QStringLiteral("result"), Result(d, action)},
                                       {QStringLiteral("applied"), d.Count(rsApplied)},
                                       {QStringLiteral("unchanged"), d.Count(rsUnchanged)},
                                       {QStringLiteral("differs"),
                                        d.Count(rsDiffers) + d.Count(rsWouldWrite)},
                                       {QStringLiteral("failed"), d.Count(rsFailed)},
                                       {QStringLiteral("rows"), rows}});
        }
        // A dry run is named as such, since word would say "apply" although nothing was to be
        // written.
        const QJsonObject o{{QStringLiteral("action"), dryRun ? QStringLiteral("dry-run") : word},
                            {QStringLiteral("file"), file},
                            {QStringLiteral("devices"), devices}};
        Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) +
            QLatin1Char('\n'));
    } else {
        // The rows worth a look first, then one summary line per device.
        for (const TProfileDeviceResult &d : results) {
            if (!d.reached)
                continue; // its summary line says it all
            for (const TProfileRowResult &r : d.rows) {
                // Only rows that differ, would be written or failed are printed one by one; the
                // others appear just as counts in the table.
                if (r.state == rsUnchanged || r.state == rsSaved || r.state == rsApplied)
                    continue;
                QString line = d.device + QStringLiteral("  ") + r.name + QStringLiteral("  ") +
                               QLatin1String(StateName(r.state));
                // The device's value stands on the left and the profile's on the right: "[5] ->
                // [7]" means the controller has 5 and the profile 7.
                if (!r.device.isEmpty() || !r.profile.isEmpty())
                    line += QStringLiteral("  [%1] -> [%2]")
                                .arg(ShownValues(r.name, r.device).join(QLatin1Char(',')),
                                     ShownValues(r.name, r.profile).join(QLatin1Char(',')));
                if (!r.reason.isEmpty())
                    line += QStringLiteral("  (") + r.reason + QLatin1Char(')');
                // Values read from a controller may hold anything.
                Out(EscapeControls(line) + QLatin1Char('\n'));
            }
        }
        // The header and the rows below use the same widths and have to be changed together. A
        // negative width aligns left, a positive one right. Text longer than its width is not cut,
        // so a long device label pushes its row to the right.
        Out(QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                .arg(QStringLiteral("device"), -20)
                .arg(action == paSave ? QStringLiteral("saved") : QStringLiteral("applied"), 8)
                .arg(QStringLiteral("unchanged"), 10)
                .arg(action == paApply    ? QStringLiteral("-")
                     : action == paDryRun ? QStringLiteral("to write")
                                          : QStringLiteral("differs"),
                     8)
                .arg(QStringLiteral("failed"), 7)
                .arg(QStringLiteral("result")));
        for (const TProfileDeviceResult &d : results) {
            Out(QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                    .arg(d.device, -20)
                    .arg(action == paSave ? d.Count(rsSaved) : d.Count(rsApplied), 8)
                    .arg(d.Count(rsUnchanged), 10)
                    .arg(action == paApply ? QStringLiteral("-")
                                           : QString::number(d.Count(rsDiffers) +
                                                             d.Count(rsWouldWrite)),
                         8)
                    .arg(d.Count(rsFailed), 7)
                    .arg(Result(d, action)));
        }
    }
    return allOk ? 0 : 1;
}
