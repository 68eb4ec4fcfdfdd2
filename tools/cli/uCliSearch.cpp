/*
 * Finds controllers over UDP and sends one order to one of them. Both commands parse the same
 * options and run the same search; the search command prints the list that results, while the at
 * command picks one device from it, queues an order and polls until the order is settled or the
 * time is up. Results go to stdout as text or JSON, problems to stderr. The exit status is 2 for a
 * refused command line, 1 for a port that could not be bound or an order without success, and 0
 * otherwise.
 */
#include "uCliSearch.h"

#include "uAppValues.h"
#include "uParseImpl.h"
#include "uProFun.h"
#include "uPublic.h"
#include "uStderrSink.h"
#include "uUdpTrx.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Shared by both commands; each one refuses the options it has no use for after parsing.
struct TSearchOptions
{
    QString word = QStringLiteral("NET-IO");
    quint16 port = 48899;
    int waitMs = 500;
    bool json = false;
    bool manager = false;
    QString ip;
    QStringList rest;
};

// Returns the status 2 itself, so a caller can refuse with a single return statement.
int Usage(const char *problem)
{
    std::fprintf(stderr, "qelio-cli: %s\n", problem);
    std::fputs("usage: qelio-cli search [--word NET-IO] [--port 48899] [--wait MS] [--json]\n"
               "       qelio-cli at --ip IP [--word NET-IO] [--port 48899] [--wait MS] [--json] "
               "CMD|CMD=PARAMS|--manager CMD\n"
               "       (CMD: a query, answered +OK=values; CMD=PARAMS: a save; --manager CMD:\n"
               "       an order without values, answered +OK)\n",
               stderr);
    return 2;
}

// False on a bad option; positional words go to rest.
bool ParseOptions(const QStringList &args, TSearchOptions &o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the following argument and advances i past it, so the loop does not see it again.
        // It fails at the end of the list, but accepts a following word that starts with dashes as
        // the value.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size())
                return false;
            out = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--manager")) {
            o.manager = true;
        } else if (a == QLatin1String("--word")) {
            if (!value(o.word))
                return false;
        } else if (a == QLatin1String("--port")) {
            if (!value(v))
                return false;
            o.port = SearchPortFromText(v); // not a number 1..65535: 48899
        } else if (a == QLatin1String("--wait")) {
            bool ok = false;
            // The comma expression stores the number first and then tests ok, so 12x is refused,
            // as is anything outside 0 to 600000 ms.
            if (!value(v) || (o.waitMs = v.toInt(&ok), !ok) || o.waitMs < 0 || o.waitMs > 600000)
                return false;
        } else if (a == QLatin1String("--ip")) {
            if (!value(o.ip))
                return false;
        } else if (a.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            o.rest << a;
        }
    }
    return true;
}

void Print(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

// QJsonDocument takes only an array or object as its root, so the string is wrapped in a
// one-element array and the two brackets are cut off: ["a"] becomes "a", quotes and escapes kept.
QByteArray JsonString(const QString &s)
{
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// One search; the transceiver keeps what answered within the wait.
bool Search(TUdpTrx &trx, const TSearchOptions &o)
{
    TrUdpTrxParam p;
    p._sSearchWord = o.word;
    p._iSearchPort = o.port;
    p._iBindPort = o.port;
    trx.SetTrxParam(&p);
    // Emptied before sending, so the list holds only what this search brings in.
    trx.Devices().Clear();
    trx.Search();
    const bool bound = trx.GetIsActive();
    DelayMs(o.waitMs);
    return bound;
}

} // namespace

// A search that nobody answers still gives 0 and an empty list; only a port that was not bound
// gives 1.
int RunSearchCommand(const QStringList &args)
{
    TSearchOptions o;
    if (!ParseOptions(args, o) || !o.rest.isEmpty() || !o.ip.isEmpty() || o.manager)
        return Usage("bad search options");
    TAppValues values;
    TStderrSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    const bool bound = Search(trx, o);

    QByteArray out;
    if (o.json) {
        // Members in the list's column order, each text as the list holds it.
        out = "{\"devices\": [";
        for (int i = 0; i < trx.Devices().Count(); ++i) {
            const TNetListRow r = NetListRowOf(*trx.Devices().Items(i));
            // Built by hand because QJsonObject sorts its keys, which would put DevID ahead of
            // DevIP.
            out += (i ? ", " : "") + QByteArray("{\"DevIP\": ") + JsonString(r.DevIP) +
                   ", \"DevName\": " + JsonString(r.DevName) + ", \"DevMAC\": " +
                   JsonString(r.DevMAC) + ", \"DevID\": " + JsonString(r.DevID) + "}";
        }
        out += "]}\n";
    } else {
        for (int i = 0; i < trx.Devices().Count(); ++i) {
            const TNetListRow r = NetListRowOf(*trx.Devices().Items(i));
            // One line per controller, whatever its name holds.
            out += QStringList{EscapeControls(r.DevIP), EscapeControls(r.DevName),
                               EscapeControls(r.DevMAC), EscapeControls(r.DevID)}
                       .join(QLatin1Char('\t'))
                       .toUtf8() +
                   '\n';
        }
    }
    Print(out);
    return bound ? 0 : 1;
}

// The order needs a device object, and those come only from the search, so --wait must leave the
// controller enough time to answer.
int RunAtCommand(const QStringList &args)
{
    TSearchOptions o;
    if (!ParseOptions(args, o) || o.rest.size() != 1 || o.ip.isEmpty())
        return Usage("at wants --ip IP and one order");
    const QString order = o.rest.first();
    // Only the first equals sign splits the order: A=B=C is a save of A with the parameters B=C.
    const int eq = order.indexOf(QLatin1Char('='));
    if (o.manager && eq >= 0)
        return Usage("a manager order carries no parameters");

    TAppValues values;
    TStderrSink sink;
    TUdpTrx trx(values);
    trx.CreatLogCtrl(&sink);
    if (!Search(trx, o)) {
        std::fputs("qelio-cli: the search port could not be bound\n", stderr);
        return 1;
    }
    TDevice *dev = trx.Devices().GetDevByIp(o.ip);
    // Falls back to the BindPeerIP of each device when the lookup by address finds nothing; the
    // loop stops at the first match.
    for (int i = 0; !dev && i < trx.Devices().Count(); ++i) {
        if (trx.Devices().Items(i)->BindPeerIP() == o.ip)
            dev = trx.Devices().Items(i);
    }
    if (!dev) {
        std::fprintf(stderr, "qelio-cli: no controller at %s answered the search\n",
                     o.ip.toLocal8Bit().constData());
        return 1;
    }
    TOrder *sent = nullptr;
    if (o.manager) {
        sent = dev->Orders().AddManager(order);
    } else if (eq < 0) {
        TQueryOrder *q = dev->Orders().AddQuery(order);
        if (q) {
            for (int i = 0; i < 64; ++i) // room for every value a reply may carry
                q->Params().Add();
        }
        sent = q;
    } else {
        sent = dev->Orders().AddSave(order.left(eq), order.mid(eq + 1));
    }
    if (!sent)
        return Usage("an order may not hold CR or LF");

    bool done = false;
    // Both callbacks are set before the order is queued, so a reply cannot come in ahead of them.
    // They capture the local done by reference.
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { done = true; });
    trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *) { done = true; });
    dev->Queue().push_back(sent);
    trx.tmrSendTimer(); // out now, not at the next tick
    QElapsedTimer t;
    t.start();
    // Four sends a second apart, the time-out at the fifth tick, the report at the sixth.
    while (!done && t.elapsed() < 10000) {
        DelayMs(20);
        // The transceiver hands a manager order its reply but leaves the
        // verdict to whoever sent it (a plain +OK is success).
        if (o.manager && !sent->sNewRcv().isEmpty() && !dev->Queue().empty() &&
            dev->Queue().front() == sent && sent->OrderStatus() == osWaitResult) {
            // Parsing the reply sets the order's status, which is read after the loop. The checks
            // above make sure that the order still waits at the front, so pop_front removes this
            // order and no other.
            TMultiOrderParse(o.word).GetSaveOrder(*sent, sent->sNewRcv());
            dev->Queue().pop_front();
            done = true;
        }
    }

    const TOrderStatus status = sent->OrderStatus();
    // Indexed by the status value, so the names must stay in the order of TOrderStatus.
    static const char *const names[] = {"osUnExecuted", "osFailure", "osSuccess", "osWaitResult",
                                        "osRequestTimedOut"};
    QStringList queried;
    if (status == osSuccess && sent->OrderClass() == ocQuery) {
        // The reply is split again just to count its values: +OK=a,b,c with its line end stripped
        // gives 3. Without the count, all 64 prepared parameters would be printed; the cap of 64
        // keeps the index within them.
        const QString rest = DeleteSubStrs(sent->sNewRcv(), {QStringLiteral("+OK="), QStringLiteral("+ok="),
                                                              QStringLiteral("\r"), QStringLiteral("\n")});
        const int n = qMin(64, int(SplitStr(rest, QLatin1Char(',')).size()));
        auto *q = static_cast<TQueryOrder *>(sent);
        for (int i = 0; i < n; ++i)
            queried << q->Params().Items(i)->sParamQueried();
    }
    QByteArray out;
    if (o.json) {
        QJsonArray vals;
        for (const QString &v : queried)
            vals.append(v);
        // The object is printed for a failed order too; values is then an empty array, as it is
        // for saves and manager orders.
        out = "{\"ip\": " + JsonString(o.ip) + ", \"order\": " +
              JsonString(sent->sToSendText().trimmed()) + ", \"status\": " +
              JsonString(QString::fromLatin1(names[status])) + ", \"reply\": " +
              JsonString(sent->sNewRcv()) + ", \"values\": " +
              QJsonDocument(vals).toJson(QJsonDocument::Compact) + "}\n";
    } else {
        // The status name is the first line, then one line per value; escaping keeps a control
        // character from breaking that layout.
        out = QByteArray(names[status]) + '\n';
        for (const QString &v : queried)
            out += EscapeControls(v).toUtf8() + '\n';
    }
    Print(out);
    return status == osSuccess ? 0 : 1;
}
