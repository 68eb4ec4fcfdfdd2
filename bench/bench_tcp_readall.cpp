// Times the read-all pass over TCP on loopback (the engine and the TCP
// channel) against a plain blocking-socket loop that sends the same requests
// to the same server and reads each answer by its expected length. Servers:
// qelio-sim --tcp (unpaced) and pymodbus's TCP server with its RTU framer.
//
//   bench_tcp_readall [--reps N] [--type T] [--sim PATH] [--no-pymodbus]
//
// Goal: the engine's pass within 1.2 x the blocking loop's.

#include "../tests/common/uSimProcess.h"
#include "../tests/common/uTcpEngineRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds the engine's median over the blocking loop's: against 50 ms, the engine may take 60 ms.
constexpr double cGoal = 1.2;

// The requests of one read-all pass, as QueryData builds them.
QList<QByteArray> PassRequests(int type, int devId)
{
    // This rig is never connected; only its grid and map are used. The visible rows come first,
    // then the dictionary entries. If the engine's own pass changes, this list must follow, or the
    // ratio compares different work.
    TTcpEngineRig rig(type, devId);
    QList<QByteArray> out;
    for (TGridRow *row : rig.grid.visibleBoundRows())
        out << AppendCrc(row->bind->MakeRequest(devId, Tread)->ToSendBuf);
    for (const TDataBind *t : rig.map.FDataDictionaryOrder())
        out << AppendCrc(t->MakeRequest(devId, Tread)->ToSendBuf);
    return out;
}

// One pass of the baseline: connect, then send / read-to-length per request.
bool BlockingPass(quint16 port, const QList<QByteArray> &requests, double &ms)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Applies to each recv, not to the whole pass. When it expires, recv returns -1 and the pass
    // fails.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    // Started once connected, so the connection is left out, as in the other two passes.
    QElapsedTimer t;
    t.start();
    bool ok = true;
    for (const QByteArray &req : requests) {
        // A partly sent request counts as a failure and is not resumed.
        if (::send(fd, req.constData(), size_t(req.size()), 0) != req.size()) {
            ok = false;
            break;
        }
        QByteArray ans;
        char buf[512];
        // Zero means the length is not known yet, a positive value is the whole answer's length,
        // and a negative one ends the pass. With 10 bytes held and 25 wanted, the loop receives
        // again; at 25 it goes on to the next request.
        int want = 0;
        while (want <= 0 || ans.size() < want) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the server closed the connection; a negative value is an error or the
            // time-out.
            if (n <= 0) {
                ok = false;
                break;
            }
            ans.append(buf, int(n));
            want = ExpectedAnswerLength(ans);
            if (want < 0) {
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
    }
    ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fd);
    return ok;
}

// The same exchange driven by a bare QTcpSocket from the event loop: what
// the platform's event delivery costs before any of our code runs.
bool QtPass(quint16 port, const QList<QByteArray> &requests, double &ms)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return false;
    // Matches TCP_NODELAY in the blocking pass, so that both send small requests without delay. It
    // is set after connecting, when there is a native socket to apply it to.
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    int next = 0;
    QByteArray ans;
    QEventLoop loop;
    QElapsedTimer t;
    // The flush hands the bytes to the system at once instead of when the event loop next finds
    // the socket writable. There must be at least one request, since the first call does not
    // check.
    auto send = [&] {
        s.write(requests.at(next++));
        s.flush();
    };
    // An answer may arrive in pieces, so bytes collect in ans until the expected length is there.
    // Only then does the next request go out, which keeps a single request on the way, as in the
    // blocking loop.
    QObject::connect(&s, &QTcpSocket::readyRead, &loop, [&] {
        ans += s.readAll();
        const int want = ExpectedAnswerLength(ans);
        if (want <= 0 || ans.size() < want)
            return;
        ans.clear();
        if (next < requests.size())
            send();
        else
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    t.start();
    send();
    loop.exec();
    ms = double(t.nsecsElapsed()) / 1e6;
    return next == requests.size();
}

// What one engine pass measured; failures adds up time-outs and mismatched answers.
struct TPass
{
    double ms = 0;
    int requests = 0;
    int failures = 0;
    double turnMs = 0; // answer handed over .. next request handed to the channel
};

// Starts the engine's own read-all and runs an event loop until a request ends with the engine
// idle. The result is false if the connection fails or the engine is still busy after 120 s.
// Requests that failed do not make it false; they are counted in out.
bool EnginePass(quint16 port, int type, int devId, TPass &out)
{
    TTcpEngineRig rig(type, devId, port);
    if (!rig.Connect(QStringLiteral("127.0.0.1")))
        return false;
    QElapsedTimer t;
    t.start();
    rig.engine->ReadAll();
    QEventLoop loop;
    QObject::connect(rig.engine, &TModbusEngine::requestEnded, &loop,
                     [&](const TDataBind *, TRequestEnd) {
                         if (rig.engine->IsIdle())
                             loop.quit();
                     });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // If the engine is idle already, no further requestEnded would come to end the loop, and it
    // would run until the timer.
    if (!rig.engine->IsIdle())
        loop.exec();
    out.ms = double(t.nsecsElapsed()) / 1e6;
    out.requests = int(rig.channel.sentAtNs.size());
    out.failures = rig.timedOut + rig.mismatched;
    const QList<qint64> &sent = rig.channel.sentAtNs;
    const QList<qint64> &got = rig.answerAtNs;
    // Pairs answer i with request i + 1, which holds while each request gets exactly one answer.
    // Three requests give two gaps.
    for (int i = 0; i + 1 < sent.size() && i < got.size(); ++i)
        out.turnMs += double(sent[i + 1] - got[i]) / 1e6;
    // Frees the server for the next pass, as it takes one client at a time.
    rig.tcp->Close();
    return rig.engine->IsIdle();
}

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper middle
// value: 1, 2, 3, 4 yields 3. The list must not be empty.
double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Runs the three kinds of pass in turn within each repetition, so that a slow spell of the machine
// touches them all rather than one kind. A failed blocking or engine pass ends the comparison.
bool Compare(const char *name, quint16 port, int type, int devId, int reps)
{
    const QList<QByteArray> requests = PassRequests(type, devId);
    QList<double> loopMs, engineMs, turn, qtMs;
    int failures = 0;
    for (int i = 0; i < reps; ++i) {
        double ms = 0;
        if (!BlockingPass(port, requests, ms)) {
            std::fprintf(stderr, "%s: blocking pass failed\n", name);
            return false;
        }
        loopMs << ms;
        SimSpin(20); // the server takes one client at a time
        // The bare socket loop is only shown for reference, so a failed pass just leaves out its
        // sample.
        if (QtPass(port, requests, ms))
            qtMs << ms;
        SimSpin(20);
        TPass pass;
        if (!EnginePass(port, type, devId, pass)) {
            std::fprintf(stderr, "%s: engine pass did not finish\n", name);
            return false;
        }
        engineMs << pass.ms;
        failures += pass.failures;
        // The mean gap of this pass. A single request has no gap, and the test also avoids
        // dividing by zero.
        if (pass.requests > 1)
            turn << pass.turnMs / (pass.requests - 1);
        SimSpin(20);
    }
    // Medians keep one disturbed pass from deciding the verdict.
    const double ratio = Median(engineMs) / Median(loopMs);
    std::printf("%-9s %d requests: blocking loop %7.2f ms, engine %7.2f ms (median of %d), "
                "ratio %.3f (bare Qt socket loop %.2f ms), turnaround %.3f ms per answer, "
                "%d failed: %s\n",
                name, int(requests.size()), Median(loopMs), Median(engineMs), reps, ratio,
                qtMs.isEmpty() ? 0.0 : Median(qtMs),
                turn.isEmpty() ? 0.0 : Median(turn), failures,
                ratio <= cGoal ? "within 1.2" : "ABOVE 1.2");
    // A fast pass does not count if requests failed: the goal needs both.
    return ratio <= cGoal && failures == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Read-all pass over TCP on loopback."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("reps"), QStringLiteral("Passes (default 9)."), QStringLiteral("N"),
         QStringLiteral("9")},
        {QStringLiteral("type"), QStringLiteral("Controller type (default 13)."),
         QStringLiteral("T"), QStringLiteral("13")},
        {QStringLiteral("sim"), QStringLiteral("Path of qelio-sim."), QStringLiteral("PATH")},
        {QStringLiteral("no-pymodbus"), QStringLiteral("Skip the pymodbus server.")},
    });
    p.process(app);
    if (p.isSet(QStringLiteral("sim")))
        qputenv("QELIO_SIM", p.value(QStringLiteral("sim")).toLocal8Bit());
    const int reps = qMax(1, p.value(QStringLiteral("reps")).toInt());
    const int type = p.value(QStringLiteral("type")).toInt();
    if (type < 11 || type > 16) {
        std::fprintf(stderr, "--type wants 11..16\n");
        return 2;
    }

    bool allMet = true;
    TSimProcess sim;
    // No fixed port is asked for; the one in use is read from sim.TcpPort below.
    if (!sim.Start({QStringLiteral("--type"), QString::number(type), QStringLiteral("--tcp"),
                    QStringLiteral("0")})) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.Error));
        return 2;
    }
    // Compare stands to the left of &&, so it runs whatever allMet holds.
    allMet = Compare("qelio-sim", sim.TcpPort, type, 1, reps) && allMet;
    sim.Stop();

    if (!p.isSet(QStringLiteral("no-pymodbus"))) {
        QProcess server;
        QByteArray out;
        // The output can come in pieces, so it is gathered here until a whole line is in.
        QObject::connect(&server, &QProcess::readyReadStandardOutput,
                         [&] { out += server.readAllStandardOutput(); });
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QELIO_SOURCE_DIR "/tests/integration/pymodbus_tcp_server.py")});
        if (server.waitForStarted(5000) && SimWaitFor([&] { return out.contains('\n'); }, 30000)) {
            // The port is the second word of the server's line. Waiting for the line end first
            // makes sure that its digits are complete.
            const quint16 port = quint16(out.split(' ').value(1).trimmed().toUInt());
            // pymodbus serves unit 1 and has every register the types read.
            allMet = Compare("pymodbus", port, type, 1, reps) && allMet;
        } else {
            // Without this server, the exit code rests on the simulator's comparison alone.
            std::fprintf(stderr, "pymodbus server did not start\n");
        }
        // Asks the server to stop, and kills it if it still runs after 5 s. The last wait lets the
        // process end before its QProcess is destroyed.
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }
    return allMet ? 0 : 1;
}
