/*
 * Runs the cloud commands of the command-line tool: it lists an account's devices, shows one
 * device's points, sets a value or prints pushes. CloudMain checks the whole command line before
 * it reads the password, then builds one TCloudCli and calls a single command method on it. REST
 * work goes through FClient and broker work through FLib; both report by callbacks that only fill
 * fields or print, while the command method spins an event loop in WaitFor until the field it
 * needs is set. Results go to stdout, messages to stderr, and the methods' return values become
 * the exit status.
 */
#include "uCliCloud.h"

#include "uCloudClient.h"
#include "uCloudParse.h"
#include "uPublic.h"
#include "uQelCloudLib.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// The figures here repeat limits that live elsewhere: 1000..600000 is checked in CloudMain, 30000
// is the initial FTimeoutMs, and port 8883 is set in ConnectAndSubscribe. Change them together.
const char *const cUsage =
    "usage: qelio-cli cloud --api URL [--ca FILE] --user NAME --password-file FILE|-\n"
    "                       [--broker HOST:PORT] [--broker-ca FILE] [--timeout MS] [--json] COMMAND\n"
    "commands:\n"
    "  devices [--page N]            one page of the account's devices (12 a page)\n"
    "  points DEVID                  the device's slaves, data points and last values\n"
    "  set DEVID SLAVE POINT VALUE   publish a new value, wait for the device's answer\n"
    "  watch DEVID [--seconds S]     print the device's pushes as JSON lines\n"
    "The password is read from the file (or standard input for -), never from the\n"
    "command line. The broker defaults to the API's host, port 8883; its CA to --ca.\n"
    "--timeout bounds each REST request and each wait for the broker (1000..600000 ms;\n"
    "by default 60000 for a request, 15000 for a connection, 30000 for an answer).\n"
    "watch retries a lost connection; still lost when the time is up, it exits 1.\n"
    "exit status: 0 done, 1 refused or failed, 2 a bad command line\n";

// Returns 2, the status for a bad command line, so a caller can write return Usage(...). With a
// null problem just the usage text is printed. --help does not come through here, because it
// writes to stdout and exits with 0.
int Usage(const char *problem)
{
    if (problem)
        std::fprintf(stderr, "qelio-cli cloud: %s\n", problem);
    std::fputs(cUsage, stderr);
    return 2;
}

// Takes the client's and the library's log lines as well as this file's own messages. Keeping them
// on stderr leaves stdout to the results, which a script may parse.
void Err(const QString &line)
{
    const QByteArray b = EscapeControls(line).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The flush matters for watch: stdout into a pipe is normally block-buffered, and without it a
// reader would see the pushes late and in batches.
void Out(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Compact output holds no line breaks, so each object takes exactly one line. The JSON lines of
// watch depend on that.
void OutJson(const QJsonObject &o)
{
    Out(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Runs the event loop until done() or the time is up.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    // A negative ms means no limit. done() is polled about every 20 ms, and the callbacks that
    // change its answer run inside loop.exec(). When the time is up, done() is asked once more, so
    // a result that came in during the last slice still counts.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (ms >= 0 && t.elapsed() >= ms)
            return done();
        QEventLoop loop;
        // The timer has the loop as its context object, so it cannot fire into a loop that is
        // already gone.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Filled by CloudMain and copied into TCloudCli. Empty strings mean "not given": an empty broker
// falls back to the host of api, and an empty brokerCa to ca.
struct TOptions
{
    QString api, ca, user, passwordFile, broker, brokerCa;
    bool json = false;
    int timeoutMs = 0; // 0: the defaults
    QStringList command;
};

// Everything a handler writes lives here, as long as the handlers that the
// client and the library keep: never in the frame of a call that waits.
class TCloudCli
{
public:
    explicit TCloudCli(const TOptions &o, QString password) : FOpt(o), FPassword(std::move(password))
    {
        FClient.SetApiUrl(QUrl(o.api));
        // One --timeout value replaces three separate limits: the REST request, the broker
        // connection and the wait for a broker answer. Zero leaves each at its own default.
        if (o.timeoutMs > 0) {
            FClient.SetRequestTimeoutMs(o.timeoutMs);
            FLib.SetConnectTimeoutMs(o.timeoutMs);
            FTimeoutMs = o.timeoutMs;
        }
        QObject::connect(&FClient, &TCloudClient::Log, [](const QString &l) { Err(l); });
        // The outcome is stored for RunChain, which waits for FChainDone and then returns
        // FChainOk. Both are written in the same callback, so they belong to the same chain.
        QObject::connect(&FClient, &TCloudClient::ChainFinished, [this](bool ok, const QString &) {
            FChainDone = true;
            FChainOk = ok;
        });
        QObject::connect(&FClient, &TCloudClient::DeviceListed, [this](const QString &id, const QString &name, int on) {
            FDevs.append(QJsonObject{{"devid", id}, {"name", name}, {"onlineStatus", on}});
        });
        // Values of other devices on the page are dropped, so FDevId must be set before the load
        // that brings the values. The 0x1f separator keeps keys apart: slave "1" with point "12"
        // and slave "11" with point "2" would otherwise both read "112".
        QObject::connect(&FClient, &TCloudClient::ValueReceived,
                         [this](const QString &d, const QString &s, const QString &p, const QString &v) {
                             if (d == FDevId)
                                 FValues.insert(s + QLatin1Char('\x1f') + p, v);
                         });
        QObject::connect(&FLib, &TQelCloudLib::Log, [](const QString &l) { Err(l); });
        FLib.QEL_OnConnAck([this](int rc, const QString &desc) {
            // This tests whether the optional is empty, not whether the code is zero. A first
            // outcome of 0 is therefore kept, and later reconnects do not overwrite it. A refusal
            // on a retry shows up in FGaveUp instead, which is what Watch looks at.
            if (!FConnRc)
                FConnRc = rc;
            if (rc != 0) {
                FGaveUp = true;
                Err(QStringLiteral("broker: %1").arg(desc));
            }
        });
        FLib.QEL_OnSubscribeAck([this](int, const QString &, const QString &dev, const QString &res) {
            if (dev != FDevId)
                return;
            // Set for a refusal too: the wait in ConnectAndSubscribe is for an answer of either
            // kind. A result containing 128 adds a message but does not stop the command.
            FSubscribed = true;
            if (res.contains(QLatin1String("128")))
                Err(QStringLiteral("broker refused a subscription of %1: %2").arg(dev, res));
        });
        // Once true it stays true; acknowledgements of other messages neither set nor clear it.
        FLib.QEL_OnPubAck([this](int m) { FPubAcked = FPubAcked || m == FPubMid; });
    }
    ~TCloudCli() { FPassword.fill(QLatin1Char('\0')); }

    bool Setup()
    {
        // Having no --ca is fine and adds nothing. Only a file that was named but gave no
        // certificate stops the command, before any request is made.
        if (!FOpt.ca.isEmpty() && !FClient.AddCaFile(FOpt.ca)) {
            Err(QStringLiteral("no certificate in %1").arg(FOpt.ca));
            return false;
        }
        return true;
    }

    int Devices(int page)
    {
        if (!RunChain([&] { FClient.Login(FOpt.user, FPassword, TCloudClient::cdDevList); }))
            return 1;
        // The login chain has already listed page 1, so those entries are thrown away before
        // another page is loaded. With --page 3, page 1 is fetched first and dropped, then page 3
        // fills FDevs.
        if (page != 1) {
            FDevs = QJsonArray();
            if (!RunChain([&] { FClient.LoadPage(page, TCloudClient::cdDevList); }))
                return 1;
        }
        if (FOpt.json) {
            OutJson({{"total", double(FClient.Total())},
                     {"pages", FClient.TotalPages()},
                     {"page", FClient.Page()},
                     {"devices", FDevs}});
        } else {
            Out(QStringLiteral("page %1 of %2, %3 devices").arg(FClient.Page()).arg(FClient.TotalPages()).arg(FClient.Total()).toUtf8());
            for (const QJsonValue &v : std::as_const(FDevs)) {
                const QJsonObject d = v.toObject();
                // All three texts go into one arg() call, which does not search inserted text
                // again. A device name containing "%1" is printed as it is. Any status other than
                // 1 reads as offline here, while the JSON output keeps the number.
                Out(QStringLiteral("%1\t%2\t%3")
                        .arg(EscapeControls(d.value("devid").toString()),
                             d.value("onlineStatus").toInt() == 1 ? "online" : "offline",
                             EscapeControls(d.value("name").toString()))
                        .toUtf8());
            }
        }
        return 0;
    }

    int Points(const QString &devId)
    {
        if (!RunChain([&] { FClient.Login(FOpt.user, FPassword, TCloudClient::cdDevList); }))
            return 1;
        int page = 1;
        // Walks the pages until one lists the device, using the light cdDevList load. For a device
        // on page 3 of 3, page goes 1, 2, 3 and the loop ends with page still 3, which the cdFull
        // load below needs. An unknown id ends the walk when page passes TotalPages().
        while (!FClient.PageDevIds().contains(devId)) {
            if (++page > FClient.TotalPages()) {
                Err(QStringLiteral("device %1 is not among the account's devices").arg(devId));
                return 1;
            }
            if (!RunChain([&] { FClient.LoadPage(page, TCloudClient::cdDevList); }))
                return 1;
        }
        // Must come before the full load, since the ValueReceived handler keeps only the values of
        // FDevId.
        FDevId = devId;
        if (!RunChain([&] { FClient.LoadPage(page, TCloudClient::cdFull); }))
            return 1;
        const TCloudDev *dev = FindDev(FClient.Devs(), devId);
        if (!dev)
            return 1;
        QJsonArray slaves;
        for (const auto &s : dev->Slaves()) {
            QJsonArray points;
            for (const auto &p : s->Points()) {
                // Has to be built exactly as in the ValueReceived handler, with the point id as
                // decimal text, or the lookup finds nothing.
                const QString key = s->SlaveIndex + QLatin1Char('\x1f') + QString::number(p->PointId);
                QJsonObject o{{"id", p->PointId},      {"name", p->PointName},     {"type", p->PointType},
                              {"unit", p->PointUnit}, {"writeRead", p->WriteRead}};
                // A point without a received value becomes null in JSON and "--" in the text
                // output, which keeps it apart from an empty value.
                o.insert("value", FValues.contains(key) ? QJsonValue(FValues.value(key)) : QJsonValue());
                points.append(o);
                // 1 and 0 have names; any other code is shown with its number, so 2 gives "wr2".
                const QString access = p->WriteRead == 1   ? QStringLiteral("rw")
                                       : p->WriteRead == 0 ? QStringLiteral("ro")
                                                           : QStringLiteral("wr%1").arg(p->WriteRead);
                if (!FOpt.json)
                    Out(QStringLiteral("%1\t%2\t%3\t%4 %5\t%6")
                            .arg(EscapeControls(s->SlaveIndex))
                            .arg(p->PointId)
                            .arg(EscapeControls(p->PointName),
                                 EscapeControls(FValues.value(key, QStringLiteral("--"))),
                                 EscapeControls(p->PointUnit), access)
                            .toUtf8());
            }
            slaves.append(QJsonObject{{"slaveIndex", s->SlaveIndex}, {"slaveName", s->SlaveName}, {"points", points}});
        }
        if (FOpt.json)
            OutJson({{"devid", dev->DevId}, {"name", dev->DevName}, {"onlineStatus", dev->onlinestatus}, {"slaves", slaves}});
        return 0;
    }

    int Set(const QString &devId, const QString &slave, const QString &point, const QString &value)
    {
        // Registered before the connection is made, so an answer cannot arrive unheard. slave and
        // point are captured by copy because the library keeps the handler after this call has
        // returned. An answer must match device, slave and point; both JSON fields have to be
        // strings, as toString() gives an empty string for a number.
        FLib.QEL_OnRcvParsedDataPointAck([this, slave, point](int, const QString &dev, const QString &json) {
            const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
            if (dev == FDevId && o.value("slaveIndex").toString() == slave && o.value("pointId").toString() == point)
                FAnswer = o;
        });
        if (!ConnectAndSubscribe(devId))
            return 1;
        FPubMid = FLib.QEL_PublishParsedSetSlaveDataPoint(devId, slave, point, value);
        // A negative message id means nothing was published, so there is no answer to wait for.
        if (FPubMid < 0) {
            Err(QStringLiteral("set: not sent"));
            return 1;
        }
        // Success is the device's own answer, not the broker's acknowledgement. FPubAcked only
        // picks the message, telling a silent device from a publish that nobody confirmed.
        if (!WaitFor([&] { return FAnswer.has_value(); }, FTimeoutMs)) {
            Err(FPubAcked ? QStringLiteral("set: the broker took it, but the device did not answer")
                          : QStringLiteral("set: no answer"));
            return 1;
        }
        // A missing or non-numeric result becomes -1 and so counts as refused; only 0 is success.
        const int result = FAnswer->value("result").toInt(-1);
        if (FOpt.json)
            OutJson({{"devid", devId}, {"slaveIndex", slave}, {"pointId", point}, {"value", FAnswer->value("value")},
                     {"result", result}});
        else
            Out(result == 0 ? QByteArray("done") : QByteArray("refused"));
        return result == 0 ? 0 : 1;
    }

    // Prints the pushes until the time is up. A lost connection is retried;
    // still lost at the end (or refused on a retry), the watch failed.
    int Watch(const QString &devId, int seconds)
    {
        // Makes one handler for each kind of push. The inner lambda captures nothing but the
        // pointer to a string literal, which lives as long as the program, so the library may keep
        // the handler after Watch returns.
        auto print = [](const char *kind) {
            return [kind](int mid, const QString &dev, const QString &json) {
                QJsonParseError e;
                const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &e);
                QJsonObject o{{"type", kind}, {"devid", dev}, {"messageId", mid}};
                // A payload that is not a JSON object is passed on as a plain string, so no push
                // is lost and the output line is still valid JSON.
                o.insert("data", doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(json));
                OutJson(o);
            };
        };
        FLib.QEL_OnRcvParsedDataPointPush(print("points"));
        FLib.QEL_OnRcvParsedDevStatusPush(print("status"));
        FLib.QEL_OnRcvParsedDataPointAck(print("ack"));
        // The handlers are in place before this call, so pushes that follow directly on the
        // subscription are printed too.
        if (!ConnectAndSubscribe(devId))
            return 1;
        Err(QStringLiteral("watching %1").arg(devId));
        WaitFor([&] { return FGaveUp; }, seconds > 0 ? seconds * 1000 : -1);
        if (FGaveUp)
            return 1;
        // FGaveUp only covers a refusal reported by the library. A connection that is down but
        // still being retried when the time runs out is caught here.
        if (!FLib.Connected()) {
            Err(QStringLiteral("watch: the connection to the broker was lost and not regained"));
            return 1;
        }
        return 0;
    }

private:
    bool RunChain(const std::function<void()> &start)
    {
        // Cleared before start(), not after it: a chain that finished inside start() would
        // otherwise have its result wiped, and the unlimited wait below would never end.
        FChainDone = false;
        start();
        // Each request has its own deadline, so the chain always ends.
        WaitFor([&] { return FChainDone; }, -1);
        return FChainOk;
    }

    // Steps shared by Set and Watch, which must register their push handlers first. True means
    // connected and the subscription answered. Set and Watch turn false into exit status 1.
    bool ConnectAndSubscribe(const QString &devId)
    {
        QString host = QUrl(FOpt.api).host();
        int port = 8883;
        if (!FOpt.broker.isEmpty()) {
            // Splits at the last colon, so "HOST:8884" gives host "HOST" and port 8884, and a bare
            // "HOST" keeps 8883. The port needs no check here because CloudMain has already
            // refused anything outside 1..65535.
            const int colon = FOpt.broker.lastIndexOf(QLatin1Char(':'));
            host = colon > 0 ? FOpt.broker.left(colon) : FOpt.broker;
            if (colon > 0)
                port = FOpt.broker.mid(colon + 1).toInt();
        }
        FLib.SetCaFile(FOpt.brokerCa.isEmpty() ? FOpt.ca : FOpt.brokerCa);
        // Set before connecting, because the subscribe handler ignores answers for any other
        // device.
        FDevId = devId;
        if (!FLib.QEL_Init(host, port, 1) || !FLib.QEL_Connect(FOpt.user, FPassword))
            return false;
        // The library ends every attempt by itself, at the latest at its time-out.
        WaitFor([&] { return FConnRc.has_value(); }, -1);
        // The reason was already printed by the connection handler.
        if (*FConnRc != 0)
            return false;
        if (FLib.QEL_SubscribeDevParsed(devId) < 0) {
            Err(QStringLiteral("subscribe %1: not sent").arg(devId));
            return false;
        }
        if (!WaitFor([&] { return FSubscribed; }, FTimeoutMs)) {
            Err(QStringLiteral("subscribe %1: no answer").arg(devId));
            return false;
        }
        return true;
    }

    TOptions FOpt;
    QString FPassword;
    TCloudClient FClient;
    TQelCloudLib FLib;
    int FTimeoutMs = 30000; // waits for the broker's answers
    bool FChainDone = false;
    bool FChainOk = false;
    // The listed devices as JSON objects, in the order reported; both output forms of Devices are
    // made from it.
    QJsonArray FDevs;
    QString FDevId;                  // the device a command is about
    QHash<QString, QString> FValues; // its last values by slave and point
    std::optional<int> FConnRc;      // the first connection's outcome
    bool FGaveUp = false;            // the library stopped trying
    bool FSubscribed = false;
    // Message id of the publish made by Set, -1 until then.
    int FPubMid = -1;
    bool FPubAcked = false;
    // Empty until an answer matching the set request arrives; that is the condition Set waits for.
    std::optional<QJsonObject> FAnswer;
};

// Takes the first line only, at most 4096 bytes, and strips line ends but not spaces, which may
// belong to the password. An empty first line counts as failure, like a file that cannot be
// opened.
bool ReadPassword(const QString &file, QString &out)
{
    QFile f;
    if (file == QLatin1String("-")) {
        if (!f.open(stdin, QIODevice::ReadOnly))
            return false;
    } else {
        f.setFileName(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
    }
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    out = QString::fromUtf8(line);
    line.fill('\0');
    return !out.isEmpty();
}

} // namespace

int CloudMain(const QStringList &Args)
{
    TOptions o;
    int page = 1;
    // 0 means not given; watch then runs without a time limit, until the library gives up.
    int seconds = 0;
    QStringList words;
    for (int i = 0; i < Args.size(); ++i) {
        const QString a = Args.at(i);
        // Takes the next word as the option's value and moves i past it, so the loop does not read
        // it as an option or a command word. It returns false when the option is the last word.
        auto value = [&](QString &out) {
            if (i + 1 >= Args.size())
                return false;
            out = Args.at(++i);
            return true;
        };
        bool ok = true;
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(cUsage, stdout);
            return 0;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--api")) {
            ok = value(o.api);
        } else if (a == QLatin1String("--ca")) {
            ok = value(o.ca);
        } else if (a == QLatin1String("--user")) {
            ok = value(o.user);
        } else if (a == QLatin1String("--password-file")) {
            ok = value(o.passwordFile);
        } else if (a == QLatin1String("--password")) {
            // Recognised only to give a more helpful refusal than "unknown option".
            return Usage("the password is read from --password-file FILE (or - for standard input)");
        } else if (a == QLatin1String("--broker")) {
            ok = value(o.broker);
        } else if (a == QLatin1String("--broker-ca")) {
            ok = value(o.brokerCa);
        } else if (a == QLatin1String("--page")) {
            ok = value(v);
            // toInt() overwrites the ok from value(), but no failure is lost: a missing value
            // leaves v empty, and an empty string does not convert.
            page = v.toInt(&ok);
            ok = ok && page >= 1 && page <= CloudParse::cMaxPages;
        } else if (a == QLatin1String("--timeout")) {
            ok = value(v);
            o.timeoutMs = v.toInt(&ok);
            ok = ok && o.timeoutMs >= 1000 && o.timeoutMs <= 600000;
        } else if (a == QLatin1String("--seconds")) {
            ok = value(v);
            seconds = v.toInt(&ok);
            ok = ok && seconds >= 0 && seconds <= 86400 * 365;
        } else if (a.startsWith(QLatin1String("--"))) {
            return Usage("unknown option");
        } else {
            words << a;
        }
        if (!ok)
            return Usage("bad or missing option value");
    }
    const QUrl api(o.api, QUrl::StrictMode);
    if (o.api.isEmpty() || !api.isValid() || api.scheme() != QLatin1String("https") || api.host().isEmpty())
        return Usage("--api must be an https address");
    if (o.user.isEmpty() || o.passwordFile.isEmpty())
        return Usage("--user and --password-file are required");
    if (!o.broker.isEmpty()) {
        // With no colon the port is 8883. "HOST:" fails because the empty port does not convert,
        // and ":8883" is refused by the colon == 0 test, as it names no host.
        const int colon = o.broker.lastIndexOf(QLatin1Char(':'));
        bool portOk = true;
        const int port = colon > 0 ? o.broker.mid(colon + 1).toInt(&portOk) : 8883;
        if (!portOk || port < 1 || port > 65535 || colon == 0)
            return Usage("--broker must be HOST or HOST:PORT");
    }
    if (words.isEmpty())
        return Usage("a command is required");
    const QString cmd = words.takeFirst();
    // The number of words each command takes after its name; -1 marks an unknown command. set
    // takes four: device, slave, point and value.
    const int want = cmd == QLatin1String("devices") ? 0
                     : cmd == QLatin1String("points") ? 1
                     : cmd == QLatin1String("set")    ? 4
                     : cmd == QLatin1String("watch")  ? 1
                                                      : -1;
    if (want < 0)
        return Usage("unknown command");
    if (words.size() != want)
        return Usage("wrong number of arguments");
    if (cmd != QLatin1String("watch") && seconds)
        return Usage("--seconds is for watch");
    if (cmd != QLatin1String("devices") && page != 1)
        return Usage("--page is for devices");
    // The commands that take words all have the device id first.
    if (want >= 1 && !TQelCloudLib::ValidTopicPart(words.first()))
        return Usage("bad device id");

    // Read only after every check of the command line has passed, so a mistyped command never
    // waits for standard input.
    QString password;
    if (!ReadPassword(o.passwordFile, password)) {
        Err(QStringLiteral("no password in %1").arg(o.passwordFile));
        return 2;
    }
    TCloudCli cli(o, password);
    // fill() detaches this string from the copy cli holds, so the login still has the real
    // password.
    password.fill(QLatin1Char('\0'));
    if (!cli.Setup())
        return 1;
    if (cmd == QLatin1String("devices"))
        return cli.Devices(page);
    if (cmd == QLatin1String("points"))
        return cli.Points(words.at(0));
    if (cmd == QLatin1String("set"))
        return cli.Set(words.at(0), words.at(1), words.at(2), words.at(3));
    return cli.Watch(words.at(0), seconds);
}
