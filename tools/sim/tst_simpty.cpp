// qelio-sim as a process: the pseudo-terminal it prints, real exchanges over
// it, the state file, the line faults and a clean stop on SIGTERM.

#include "uModbusRtu.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Turns a hex body into a full request or expected answer by adding the CRC.
QByteArray Frame(const char *hexBody)
{
    return AppendCrc(QByteArray::fromHex(hexBody));
}

// One simulator process; stopped by its PID (SIGTERM) when the test ends.
class TSimProcess
{
public:
    // Also runs when a failed check leaves the test early, so no simulator process stays behind. A
    // second call after an explicit Stop returns the exit code again.
    ~TSimProcess() { Stop(); }

    // Returns true once the simulator has printed its first output line, the path of the
    // pseudo-terminal. The test can open the port from then on without a further wait.
    bool Start(const QStringList &args)
    {
        FProc.setProgram(QStringLiteral(QELIO_SIM_PATH));
        FProc.setArguments(args);
        FProc.start();
        if (!FProc.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        // Waits for a whole line and not just for some bytes, because the path may arrive in
        // pieces; gives up after ten seconds.
        while (!FProc.canReadLine() && t.elapsed() < 10000)
            FProc.waitForReadyRead(100);
        if (!FProc.canReadLine())
            return false;
        // The line end has to go, or the path could not be opened.
        Path = QString::fromLocal8Bit(FProc.readLine()).trimmed();
        return !Path.isEmpty();
    }

    // Exit code after SIGTERM, -1 when it did not end by itself.
    int Stop()
    {
        // Already ended, or never started: there is nothing to signal, and the stored result is
        // returned. A crash counts as -1.
        if (FProc.state() == QProcess::NotRunning)
            return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
        // Sends SIGTERM on Unix. A process that dies of the signal is reported as a crash, so a
        // result of 0 shows that the simulator caught it and left by itself.
        FProc.terminate();
        if (!FProc.waitForFinished(5000)) {
            // Last resort after five seconds, so that a hanging simulator cannot outlive the test;
            // the result is -1 even though the process is gone.
            FProc.kill();
            FProc.waitForFinished(5000);
            return -1;
        }
        return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
    }

    // Empties the buffer, so a second call returns just what came later. Calling it after Stop
    // gives the log up to the end.
    QString Stderr() { return QString::fromUtf8(FProc.readAllStandardError()); }

    QString Path;

private:
    QProcess FProc;
};

// Opens the port for both directions and returns false when that fails. The rate set here does not
// slow a pseudo-terminal down; wire timing comes from the simulator's own options.
bool OpenPort(QSerialPort &port, const QString &path)
{
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.setBaudRate(9600);
    return true;
}

// Sends a frame and collects what comes back until want bytes have arrived
// or timeoutMs of waiting has passed.
QByteArray Exchange(QSerialPort &port, const QByteArray &frame, int want, int timeoutMs = 3000)
{
    // An empty frame sends nothing and just collects, which the split test uses to fetch the rest
    // of an answer.
    port.write(frame);
    port.waitForBytesWritten(1000);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Can return more than want, because whatever is buffered is taken along, or less after a
    // timeout. Callers compare size or content and so notice both.
    while (got.size() < want && t.elapsed() < timeoutMs) {
        // waitForReadyRead waits for new data even when some is already buffered, so it is called
        // just for an empty buffer.
        if (port.bytesAvailable() == 0)
            port.waitForReadyRead(50);
        got += port.readAll();
    }
    return got;
}

} // namespace

class TstSimPty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameScanAndAbsentRegister();
    void writesShowInStateFileAndLog();
    void clientReopens();
    void pacedAnswerTakesWireTime();
    void splitAnswerArrivesInTwoPieces();
    void floodOnceThenNormal();
    void strayRequestBytesAreFlushed();
    void badOptions_data();
    void badOptions();
};

void TstSimPty::nameScanAndAbsentRegister()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySim"));
    TSimProcess sim;
    QVERIFY(sim.Start(
        {QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--link"), link}));
    QVERIFY2(sim.Path.startsWith(QLatin1String("/dev/")), qPrintable(sim.Path));
    // The link must point at the very device printed on standard output; the port is then opened
    // through the link.
    QCOMPARE(QFile::symLinkTarget(link), sim.Path);

    QSerialPort port;
    QVERIFY(OpenPort(port, link));
    // The scan's request: 16 registers at 4232 of address 7.
    const QByteArray request = Frame("070310880010");
    // Pins the request byte by byte, including the CRC with its low byte first.
    QCOMPARE(request.toHex(' ').toUpper(), QByteArray("07 03 10 88 00 10 C0 8A"));
    // 37 bytes: address, function, byte count, 32 bytes of name and two of CRC.
    const QByteArray answer = Exchange(port, request, 37);
    TrModbusRtuRcv r;
    QVERIFY2(ParseRtuResponse(answer, r), answer.toHex(' ').constData());
    QCOMPARE(r.DevId, quint8(7));
    QCOMPARE(r.FunCode, quint8(3));
    QCOMPARE(r.Len, quint8(32));
    QCOMPARE(QString::fromUtf8(r.Value).section(QChar(0), 0, 0), QStringLiteral("IO-7"));

    // Type 11 has no analog registers.
    QCOMPARE(Exchange(port, Frame("070300500008"), 5).toHex(' ').toUpper(),
             Frame("078302").toHex(' ').toUpper());
    // Other addresses stay quiet, and the line still works afterwards.
    QVERIFY(Exchange(port, Frame("080310880010"), 1, 300).isEmpty());
    // The same request is answered in full again, so the ignored frame left nothing behind in the
    // simulator's buffer.
    QCOMPARE(Exchange(port, request, 37).size(), 37);

    port.close();
    QCOMPARE(sim.Stop(), 0);
    // A clean stop also removes the link, so a later run can create it again.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TstSimPty::writesShowInStateFileAndLog()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    TSimProcess sim;
    QVERIFY(sim.Start({QStringLiteral("--type"), QStringLiteral("13"), QStringLiteral("--address"),
                       QStringLiteral("3"), QStringLiteral("--state-file"), state}));
    QSerialPort port;
    QVERIFY(OpenPort(port, sim.Path));

    // A single write is answered with its own bytes, so request and expected answer are the same.
    QCOMPARE(Exchange(port, Frame("03050002FF00"), 8), Frame("03050002FF00"));
    // 0x104B is register 4171. Two registers are written, and the echo carries start and count
    // without the data.
    QCOMPARE(Exchange(port, Frame("0310104B000204C0A80114"), 8), Frame("0310104B0002"));
    // Register 179 (0xB3) takes device commands; 1 is the restart.
    QCOMPARE(Exchange(port, Frame("030600B30001"), 8), Frame("030600B30001"));

    // Read right after the last answer and without a wait, so the simulator must have written the
    // file by the time its answer arrives.
    QFile f(state);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(o.value(QStringLiteral("type")).toInt(), 13);
    // Type 13 has four coils. Coil 2 is still on, although the restart command came after it was
    // switched.
    QCOMPARE(o.value(QStringLiteral("coils")).toArray(), (QJsonArray{false, false, true, false}));
    QCOMPARE(o.value(QStringLiteral("registers")).toObject().value(QStringLiteral("4171")).toInt(),
             0xC0A8);
    QCOMPARE(o.value(QStringLiteral("commands")).toArray(), QJsonArray{1});

    port.close();
    QCOMPARE(sim.Stop(), 0);
    // Read after the stop, when the process can no longer add log lines.
    const QString log = sim.Stderr();
    QVERIFY2(log.contains(QLatin1String("coil 2 = on\n")), qPrintable(log));
    QVERIFY(log.contains(QLatin1String("write 4171 = C0A8 0114\n")));
    QVERIFY(log.contains(QLatin1String("command 1 (restart)\n")));
}

void TstSimPty::clientReopens()
{
    TSimProcess sim;
    QVERIFY(sim.Start({}));
    // Closing the client side must not end the simulator or its terminal: the same path is opened
    // three times in a row.
    for (int i = 0; i < 3; ++i) {
        QSerialPort port;
        QVERIFY(OpenPort(port, sim.Path));
        // Register 177 (0xB1) holds the controller's own address, 1 by default.
        QCOMPARE(Exchange(port, Frame("010300B10001"), 7), Frame("0103020001"));
        port.close();
    }
    QCOMPARE(sim.Stop(), 0);
}

void TstSimPty::pacedAnswerTakesWireTime()
{
    TSimProcess sim;
    QVERIFY(
        sim.Start({QStringLiteral("--pace"), QStringLiteral("--baud"), QStringLiteral("9600")}));
    QSerialPort port;
    QVERIFY(OpenPort(port, sim.Path));
    // Started before the request is written, because the paced time includes the request's own
    // bytes.
    QElapsedTimer t;
    t.start();
    const QByteArray answer = Exchange(port, Frame("010310880010"), 37);
    const qint64 ms = t.elapsed();
    QCOMPARE(answer.size(), 37);
    // 8 request and 37 answer bytes of 10 bits at 9600 baud: 46.9 ms at least.
    QVERIFY2(ms >= 45, qPrintable(QString::number(ms)));
    QCOMPARE(sim.Stop(), 0);
}

void TstSimPty::splitAnswerArrivesInTwoPieces()
{
    TSimProcess sim;
    // A gap of a full second keeps the first read from catching both pieces, even on a slow
    // machine.
    QVERIFY(sim.Start(
        {QStringLiteral("--split"), QStringLiteral("--split-gap"), QStringLiteral("1000")}));
    QSerialPort port;
    QVERIFY(OpenPort(port, sim.Path));
    port.write(Frame("010310880010"));
    QVERIFY(port.waitForReadyRead(3000));
    const QByteArray first = port.readAll();
    // Half of 37, rounded down; the remaining 19 bytes follow after the gap.
    QCOMPARE(first.size(), 18);
    QByteArray whole = first + Exchange(port, QByteArray(), 19);
    QCOMPARE(whole.size(), 37);
    TrModbusRtuRcv r;
    QVERIFY(ParseRtuResponse(whole, r));
    QCOMPARE(sim.Stop(), 0);
}

void TstSimPty::floodOnceThenNormal()
{
    TSimProcess sim;
    QVERIFY(sim.Start({QStringLiteral("--garbage"), QStringLiteral("flood"),
                       QStringLiteral("--seed"), QStringLiteral("5")}));
    QSerialPort port;
    QVERIFY(OpenPort(port, sim.Path));
    // 1 << 20 is 1048576 bytes, hence the longer limit of 30 seconds.
    const QByteArray flood = Exchange(port, Frame("010300B10001"), 1 << 20, 30000);
    QCOMPARE(flood.size(), 1 << 20);
    // The flood comes once. A clean answer of exactly 7 bytes also shows that no random bytes were
    // left on the line.
    QCOMPARE(Exchange(port, Frame("010300B10001"), 7), Frame("0103020001"));
    QCOMPARE(sim.Stop(), 0);
    QVERIFY(sim.Stderr().contains(QLatin1String("garbage: 1048576 random bytes")));
}

void TstSimPty::strayRequestBytesAreFlushed()
{
    TSimProcess sim;
    QVERIFY(sim.Start({}));
    QSerialPort port;
    QVERIFY(OpenPort(port, sim.Path));
    // The start of a long write that never comes whole, then a silence.
    port.write(QByteArray::fromHex("011000000001FF"));
    port.waitForBytesWritten(1000);
    // The stray bytes announce 255 data bytes. Without a pause long enough for them to be dropped,
    // the next request would be taken as part of that data.
    QTest::qWait(50);
    QCOMPARE(Exchange(port, Frame("010300B10001"), 7), Frame("0103020001"));
    QCOMPARE(sim.Stop(), 0);
}

// Values outside what an option accepts: a type and addresses out of range, a probability above 1,
// a word in place of a number, an unknown mode and a rate of zero.
void TstSimPty::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("type 17") << QStringList{QStringLiteral("--type"), QStringLiteral("17")};
    QTest::newRow("address 0") << QStringList{QStringLiteral("--address"), QStringLiteral("0")};
    QTest::newRow("address 254") << QStringList{QStringLiteral("--address"), QStringLiteral("254")};
    QTest::newRow("drop 2") << QStringList{QStringLiteral("--drop"), QStringLiteral("2")};
    QTest::newRow("bad-crc x") << QStringList{QStringLiteral("--bad-crc"), QStringLiteral("x")};
    QTest::newRow("garbage sideways")
        << QStringList{QStringLiteral("--garbage"), QStringLiteral("sideways")};
    QTest::newRow("baud 0") << QStringList{QStringLiteral("--baud"), QStringLiteral("0")};
}

void TstSimPty::badOptions()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(QStringLiteral(QELIO_SIM_PATH), args);
    // The process has to end by itself; nothing stops it here.
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    // Standard output stays empty because its first line is read as a port path; the complaint
    // goes to standard error.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(!p.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TstSimPty)
#include "tst_simpty.moc"
