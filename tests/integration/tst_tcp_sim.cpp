// Network mode end to end below the window: the engine and the TCP channel
// against qelio-sim serving RTU over TCP (every type, faults included),
// against pymodbus's own TCP server with its RTU framer, and qelio-cli --tcp.

#include "uCliRun.h"
#include "uModbusRtu.h"
#include "uTcpEngineRig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>

namespace {

// Used for both the import probe and the server in pymodbusServer, so the two see the same
// installed packages.
const char *const cPython = "/usr/bin/python3";

// The number of requests a read-all is expected to make, one for each visible bound row and each
// dictionary entry. Tests take it before reading and compare it with the answers, which exposes a
// request that was dropped.
int QueuedByReadAll(TTcpEngineRig &rig)
{
    return int(rig.grid.visibleBoundRows().size() + rig.map.FDataDictionaryOrder().size());
}

} // namespace

// No test leans on another: each starts its own peer and builds its own connection to it. The
// simulator is given port 0, so the system picks a free one, and the tests take the real number
// from sim.TcpPort.
class TstTcpSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row it adds.
    void readAllEveryType_data();
    void readAllEveryType();
    void writesAndSwitchReachController();
    void streamFaults_data();
    void streamFaults();
    void secondClientIsTurnedAway();
    void clientReconnectingAfterResetIsServed();
    void pymodbusServer();
    void cliOverTcp();
};

void TstTcpSim::readAllEveryType_data()
{
    QTest::addColumn<int>("type");
    for (int t = 11; t <= 16; ++t)
        QTest::newRow(qPrintable(QString::number(t))) << t;
}

void TstTcpSim::readAllEveryType()
{
    QFETCH(int, type);
    TSimProcess sim;
    // Address 7 differs from the 1 used by most tests here, so an address hard-wired on either
    // side would show. It must match the one given to the rig, and it comes back in the device
    // name and the address row below.
    QVERIFY2(sim.Start({QStringLiteral("--type"), QString::number(type), QStringLiteral("--address"),
                        QStringLiteral("7"), QStringLiteral("--tcp"), QStringLiteral("0")}),
             qPrintable(sim.Error));
    TTcpEngineRig rig(type, 7, sim.TcpPort);
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    // Taken before the read, so that the expected number does not depend on what the read does.
    const int queued = QueuedByReadAll(rig);
    QVERIFY(rig.ReadAll());
    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.mismatched, 0);
    QCOMPARE(rig.answered, queued);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-7"));
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRowmodbusaddr"))->values,
             QStringList{QStringLiteral("7")});
}

void TstTcpSim::writesAndSwitchReachController()
{
    QTemporaryDir dir;
    TSimProcess sim;
    // The state file is passed here and in cliOverTcp, the two tests that look into the
    // simulator's registers.
    QVERIFY2(sim.Start({QStringLiteral("--type"), QStringLiteral("13"), QStringLiteral("--tcp"),
                        QStringLiteral("0")},
                       dir.filePath(QStringLiteral("state.json"))),
             qPrintable(sim.Error));
    TTcpEngineRig rig(13, 1, sim.TcpPort);
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    rig.EditRow(QStringLiteral("cxMultiEditorRowWanIP"), {QStringLiteral("172.16.5.4")});
    QVERIFY(rig.WaitIdle(10000));
    // Polled, because an idle rig says only that the answer came, not that the new state can be
    // seen from here. 172.16 is 0xAC10 and 5.4 is 0x0504; both registers travel in one request, so
    // the second needs no wait of its own.
    QVERIFY(SimWaitFor([&] { return sim.Register(4171) == 0xAC10; }, 5000));
    QCOMPARE(sim.Register(4172), 0x0504);

    // A toggle asks for the opposite of what is shown, so the output must be seen off for the
    // press to mean on.
    QVERIFY(!rig.view.switchOn(3));
    rig.engine->ToggleOutput(3);
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY(rig.view.switchOn(3));
    QVERIFY(SimWaitFor(
        [&] {
            // The array counts from 0, so output 3 is element 2.
            return sim.State().value(QStringLiteral("coils")).toArray().at(2).toBool();
        },
        5000));
    // One answer for the edited row and one for the output; a repeated or additional request would
    // raise the count.
    QCOMPARE(rig.answered, 2);
    QCOMPARE(rig.timedOut + rig.mismatched, 0);

    // Emptied first, so that the old text cannot pass for a value read back.
    rig.grid.setValues(QStringLiteral("cxMultiEditorRowWanIP"), {});
    QVERIFY(rig.ReadRow(QStringLiteral("cxMultiEditorRowWanIP")));
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRowWanIP"))->values,
             QStringList{QStringLiteral("172.16.5.4")});
}

void TstTcpSim::streamFaults_data()
{
    // Each row pairs simulator options with the number of requests that may time out. Pieces and
    // stray bytes must cost none, because the receiver has to find the whole frame among them.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("timeouts");
    QTest::newRow("split in two") << QStringList{"--split", "--split-gap", "30"} << 0;
    QTest::newRow("byte by byte") << QStringList{"--pace", "--baud", "115200"} << 0;
    QTest::newRow("stray bytes after") << QStringList{"--garbage", "after"} << 0;
    QTest::newRow("stray bytes before") << QStringList{"--garbage", "before"} << 0;
    // In place of the first answer: that request times out, the rest work.
    QTest::newRow("1 MiB flood") << QStringList{"--garbage", "flood"} << 1;
}

void TstTcpSim::streamFaults()
{
    QFETCH(QStringList, options);
    QFETCH(int, timeouts);
    TSimProcess sim;
    // The row's options are appended to a common command line, so the rows differ in nothing but
    // the fault.
    QVERIFY2(sim.Start(QStringList{"--type", "11", "--seed", "5", "--tcp", "0"} + options),
             qPrintable(sim.Error));
    TTcpEngineRig rig(11, 1, sim.TcpPort);
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    const int queued = QueuedByReadAll(rig);
    // Two minutes bound the whole read, which paced answers and a timed-out request slow down.
    QVERIFY(rig.ReadAll(120000));
    QCOMPARE(rig.timedOut, timeouts);
    QCOMPARE(rig.mismatched, 0);
    // Each request ends either answered or timed out: with a flood, one fewer answer than was
    // queued. None may be mismatched, which would mean that stray bytes were taken for a wrong
    // answer.
    QCOMPARE(rig.answered, queued - timeouts);
    // Bad bytes may cost a request but not the connection.
    QVERIFY(rig.tcp->IsOpen());
}

void TstTcpSim::secondClientIsTurnedAway()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--tcp"), QStringLiteral("0")}), qPrintable(sim.Error));
    TTcpEngineRig rig(11, 1, sim.TcpPort);
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, sim.TcpPort);
    // connectToHost leaves this state at once, so being back in it means that the attempt ended. A
    // failed connection would look the same, which is why the simulator's own message is checked
    // next.
    QVERIFY(SimWaitFor([&] { return other.state() == QAbstractSocket::UnconnectedState; }, 10000));
    QVERIFY(sim.WaitForStderr(QStringLiteral("one client at a time"), 5000));
    // Turning the newcomer away must leave the first client served.
    QVERIFY(rig.ReadRow(QStringLiteral("cxMultiEditorRow485Param")));
    QCOMPARE(rig.answered, 1);
}

// A controller serves a client that resets its connection and connects again
// at once; the new connection must not be taken for a second client.
void TstTcpSim::clientReconnectingAfterResetIsServed()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--tcp"), QStringLiteral("0")}), qPrintable(sim.Error));
    // Asks unit 1 for one holding register (function 3) at 0x00B4, that is 180; the checksum makes
    // it 8 bytes.
    const QByteArray request = AppendCrc(QByteArray::fromHex("010300B40001"));
    // Whether the simulator notices the reset before the new connection is a matter of timing, so
    // one good round would prove little.
    for (int i = 0; i < 20; ++i) {
        QTcpSocket old;
        old.connectToHost(QHostAddress::LocalHost, sim.TcpPort);
        QVERIFY(old.waitForConnected(5000));
        old.write(request);
        // Waiting for an answer makes sure that the simulator has taken this socket as its client
        // before it is reset.
        QVERIFY(old.waitForReadyRead(5000));
        // Lingering switched on with a time of zero makes the close send a reset instead of the
        // normal end of connection. It has to be set while the descriptor is still open, before
        // abort().
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(int(old.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        old.abort();

        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, sim.TcpPort);
        // The system can complete a connection that the simulator then turns away, so this proves
        // little; the answer below decides.
        QVERIFY(again.waitForConnected(5000));
        again.write(request);
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        // The answer is address, function, byte count, two data bytes and two checksum bytes, 7 in
        // all, and may come in pieces. A connection closed by the peer ends the loop early instead
        // of using up the 5 s.
        while (answer.size() < 7 && t.elapsed() < 5000 && again.state() == QAbstractSocket::ConnectedState) {
            again.waitForReadyRead(100);
            answer += again.readAll();
        }
        QVERIFY2(answer.size() == 7, qPrintable(QStringLiteral("reconnect %1: %2 bytes, %3")
                                                    .arg(i)
                                                    .arg(answer.size())
                                                    .arg(again.state())));
    }
}

void TstTcpSim::pymodbusServer()
{
    QProcess probe;
    probe.start(QLatin1String(cPython),
                {QStringLiteral("-c"), QStringLiteral("import pymodbus.server.async_io")});
    // Skips this test alone; the others need no Python.
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        QSKIP("python3-pymodbus (with python3-serial-asyncio) is not installed");
    QProcess server;
    QByteArray out;
    QObject::connect(&server, &QProcess::readyReadStandardOutput,
                     [&] { out += server.readAllStandardOutput(); });
    server.start(QLatin1String(cPython),
                 {QStringLiteral(QELIO_SOURCE_DIR "/tests/integration/pymodbus_tcp_server.py")});
    QVERIFY(server.waitForStarted(5000));
    // A failed check returns from the function at once, so the server is stopped by a destructor.
    // Being declared after out and server, this object is destroyed before them, and the process
    // has ended by the time the buffer its handler writes to goes away.
    struct TStop
    {
        QProcess &p;
        ~TStop()
        {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } stop{server};
    QVERIFY2(SimWaitFor([&] { return out.contains('\n'); }, 30000),
             server.readAllStandardError().constData());
    // The port is the second word of the first line: "word 40123\n" gives 40123 once the newline
    // is trimmed. A line without one gives 0, which the next check rejects.
    const quint16 port = quint16(out.split(' ').value(1).trimmed().toUInt());
    QVERIFY(port != 0);

    TTcpEngineRig rig(11, 1, port);
    QVERIFY(rig.Connect(QStringLiteral("127.0.0.1")));
    const int queued = QueuedByReadAll(rig);
    QVERIFY(rig.ReadAll());
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
    QCOMPARE(rig.answered, queued);
    QCOMPARE(rig.grid.row(QStringLiteral("cxMultiEditorRowWanIP"))->values,
             QStringList{QStringLiteral("10.0.0.99")});
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:PYMODBUS-1"));
    QVERIFY(rig.view.ledOn(1) && !rig.view.ledOn(2) && rig.view.ledOn(3));

    // Forgets the start-up line, so that the searches below see only what the server prints from
    // here on.
    out.clear();
    rig.EditRow(QStringLiteral("cxMultiEditorRowWanIP"), {QStringLiteral("172.16.5.4")});
    QVERIFY(rig.WaitIdle(10000));
    rig.engine->ToggleOutput(5);
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
    // The coil is written last, so once its line is there the register line has come before it and
    // needs no wait. Output 5 is coil 4, counted from 0.
    QVERIFY(SimWaitFor([&] { return out.contains("co 4 1"); }, 5000));
    QVERIFY(out.contains("hr 4171 AC10 0504"));
}

void TstTcpSim::cliOverTcp()
{
    QTemporaryDir dir;
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--type"), QStringLiteral("13"), QStringLiteral("--address"),
                        QStringLiteral("9"), QStringLiteral("--tcp"), QStringLiteral("0")},
                       dir.filePath(QStringLiteral("state.json"))),
             qPrintable(sim.Error));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort);
    // The connection options shared by the commands below; the address must be the simulator's 9.
    const QStringList base{QStringLiteral("--tcp"), target, QStringLiteral("--type"),
                           QStringLiteral("13"), QStringLiteral("--dev"), QStringLiteral("9")};

    TCliRun r = RunCli(base + QStringList{QStringLiteral("--json"), QStringLiteral("read-all")});
    QCOMPARE(r.code, 0);
    const QJsonObject json = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(json.value(QStringLiteral("timeouts")).toInt(), 0);
    QCOMPARE(json.value(QStringLiteral("labels")).toObject().value(QStringLiteral("cxLabel3")),
             QStringLiteral("Dev Name:IO-9"));
    // A row's values come as an array of strings, even when there is just one.
    QCOMPARE(json.value(QStringLiteral("rows"))
                 .toObject()
                 .value(QStringLiteral("cxMultiEditorRowmodbusaddr"))
                 .toArray()
                 .at(0)
                 .toString(),
             QStringLiteral("9"));

    r = RunCli(base + QStringList{QStringLiteral("write"),
                                  QStringLiteral("cxMultiEditorRowWanIP=192.168.7.20")});
    QCOMPARE(r.code, 0);
    // 192.168 is 0xC0A8 and 7.20 is 0x0714. The command has already exited, but its effect is read
    // from another process, hence the wait.
    QVERIFY(SimWaitFor([&] { return sim.Register(4171) == 0xC0A8; }, 5000));
    QCOMPARE(sim.Register(4172), 0x0714);

    r = RunCli(base + QStringList{QStringLiteral("switch"), QStringLiteral("2"),
                                  QStringLiteral("on")});
    QCOMPARE(r.code, 0);

    // A port nobody serves: a failure, not a refused command line.
    QTcpServer closed;
    // Listening on port 0 and closing again yields a number that was free a moment ago, so
    // connecting to it is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 dead = closed.serverPort();
    closed.close();
    r = RunCli({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(dead),
                QStringLiteral("--type"), QStringLiteral("13"), QStringLiteral("--dev"),
                QStringLiteral("9"), QStringLiteral("read-all")});
    // Exit code 1 stands for a command that was accepted but failed, 2 for a command line that was
    // rejected. 10061 is the Windows socket code for a refused connection, expected in the message
    // here too.
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("10061"));

    // Refused on the command line.
    for (const QStringList &bad :
         {QStringList{"--tcp", "0.0.0.0", "--type", "13", "--dev", "9", "read-all"},
          QStringList{"--tcp", "127.0.0.1:70000", "--type", "13", "--dev", "9", "read-all"},
          QStringList{"--tcp", target, "--serial", "/dev/null", "--type", "13", "--dev", "9",
                      "read-all"},
          QStringList{"--tcp", target, "--type", "13", "scan"}}) {
        // 70000 is above the highest port, 65535; the next case names two transports, and the last
        // asks for a scan over TCP. The last two name a simulator that is running, so the code 2
        // cannot be put down to a failed connection.
        r = RunCli(bad);
        QVERIFY2(r.code == 2, qPrintable(bad.join(' ')));
    }
}

// Runs with an event loop but no display, which the sockets and processes here do not need.
QTEST_GUILESS_MAIN(TstTcpSim)
#include "tst_tcp_sim.moc"
