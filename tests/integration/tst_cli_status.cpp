// qelio-cli's exit status against the simulated controller: 0 when the
// exchange succeeded, 1 when a request was not answered or failed (a write
// that timed out, an exception answer to a raw frame, a controller or line
// that cannot be reached), 2 when refused.
#include "uSimProcess.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

// Runs the built qelio-cli once per data row and checks that it exits normally with the wanted
// code. Qt Test calls each _data function first and then the test of the same name for its rows,
// which QFETCH reads by column name. exitStatus gives a row its own simulator with that row's
// fault options and reaches it over a serial line; cannotConnect aims at a port and a device that
// nobody serves.
class TstCliStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, including cannotConnect, which starts no simulator.
        if (TSimProcess::Executable().isEmpty())
            QSKIP("qelio-sim is not built");
    }

    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("status");
        const QStringList drop{QStringLiteral("--drop"), QStringLiteral("1")};
        const QStringList exception{QStringLiteral("--exception"), QStringLiteral("1")};
        const QStringList sw{QStringLiteral("switch"), QStringLiteral("3"), QStringLiteral("on")};
        // Modbus without its two CRC bytes: address 1, function 3, register 00B4 (180), one
        // register.
        const QStringList raw{QStringLiteral("raw"), QStringLiteral("01 03 00 B4 00 01"),
                              QStringLiteral("--crc")};
        // The same command is repeated with only the simulator's options changed, so a different
        // status comes from the fault alone.
        QTest::newRow("switch answered") << QStringList() << sw << 0;
        QTest::newRow("switch timed out") << drop << sw << 1;
        // The simulator is healthy in this row, so the 2 cannot stem from a line fault.
        QTest::newRow("switch refused (no output 9)")
            << QStringList() << QStringList{QStringLiteral("switch"), QStringLiteral("9"),
                                            QStringLiteral("on")}
            << 2;
        QTest::newRow("raw answered") << QStringList() << raw << 0;
        QTest::newRow("raw answered by an exception") << exception << raw << 1;
        QTest::newRow("raw timed out") << drop << raw << 1;
    }

    void exitStatus()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, command);
        QFETCH(int, status);
        // Fresh for each row, so neither a fault nor a switched output carries over to the next.
        TSimProcess sim;
        QVERIFY2(sim.Start(QStringList{QStringLiteral("--type"), QStringLiteral("11")} + simArgs),
                 qPrintable(sim.Error));
        QProcess cli;
        cli.start(QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli"),
                  QStringList{QStringLiteral("--serial"), sim.Path, QStringLiteral("--type"),
                              QStringLiteral("11"), QStringLiteral("--dev"), QStringLiteral("1")} +
                      command);
        // Also false when the program could not be started, so a missing qelio-cli fails here.
        QVERIFY(cli.waitForFinished(60000));
        // Must come before the code is looked at: after a crash exitCode() is not valid.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        // QVERIFY2 rather than QCOMPARE so that a failure shows the last 600 characters of the
        // tool's stderr.
        QVERIFY2(cli.exitCode() == status,
                 qPrintable(QStringLiteral("exit %1, wanted %2; stderr:\n%3")
                                .arg(cli.exitCode())
                                .arg(status)
                                .arg(QString::fromUtf8(cli.readAllStandardError()).right(600))));
    }

    // Nothing listening, no such line: a failure to reach, not a refusal
    // (read-all over TCP: tst_tcp_sim).
    void cannotConnect_data()
    {
        QTest::addColumn<QStringList>("args");
        quint16 closed = 0;
        {
            // Port 0 lets the system pick a free port. The number is read while the probe listens,
            // and leaving the block closes it, so a later connection is refused rather than left
            // to time out.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closed = probe.serverPort();
        }
        const QString tcp = QStringLiteral("127.0.0.1:%1").arg(closed);
        const QString serial = QStringLiteral("/dev/qelio-no-such-line");
        const QStringList dev{QStringLiteral("--type"), QStringLiteral("11"), QStringLiteral("--dev"),
                              QStringLiteral("1")};
        const QStringList save{QStringLiteral("profile"), QStringLiteral("save"),
                               QDir::temp().filePath(QStringLiteral("qelio-never-written.ini"))};
        QTest::newRow("serial missing") << (QStringList{QStringLiteral("--serial"), serial} + dev +
                                            QStringList{QStringLiteral("io")});
        QTest::newRow("profile, tcp refused") << (QStringList{QStringLiteral("--tcp"), tcp} + dev + save);
        QTest::newRow("profile, serial missing")
            << (QStringList{QStringLiteral("--serial"), serial} + dev + save);
    }

    void cannotConnect()
    {
        QFETCH(QStringList, args);
        QProcess cli;
        cli.start(QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli"), args);
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        // These command lines are well formed, so 2 would be as wrong as 0: the tool accepted the
        // request but could not reach the controller.
        QVERIFY2(cli.exitCode() == 1, qPrintable(QStringLiteral("exit %1; stderr:\n%2")
                                                      .arg(cli.exitCode())
                                                      .arg(QString::fromUtf8(cli.readAllStandardError()))));
    }
};

QTEST_GUILESS_MAIN(TstCliStatus)
#include "tst_cli_status.moc"
