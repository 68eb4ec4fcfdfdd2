// Firmware upgrades over a pseudo-terminal: the serial channel and the XModem
// sender against the simulated boot loader (each of its faults), the CLI
// against it, and the CLI against lrzsz's receiver behind a small boot-loader
// script.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uLanguageRes.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"
#include "uSimProcess.h"
#include "uTestFiles.h"
#include "uXModemPort.h"
#include "uXModemSender.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The bytes look random but depend on size and seed alone, so a failing row can be repeated
// exactly. With one seed, a shorter image is the start of a longer one.
QByteArray Image(int size, int seed = 1)
{
    QByteArray b(size, '\0');
    // Unsigned 32-bit arithmetic wraps without harm, and the added 1 keeps seed 0 from starting
    // the sequence at zero.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps; the lowest one merely alternates.
        b[i] = char(x >> 24);
    }
    return b;
}

// What a receiver stores for an image: XModem carries no length, so the fill bytes of the last
// block stay in the file. The outer modulo turns a fill of 128 into 0: 300 bytes get 84 more and
// become 384, while 128 bytes stay as they are.
QByteArray Padded(const QByteArray &image)
{
    return image + QByteArray((128 - image.size() % 128) % 128, 0x1A);
}

QString CliPath()
{
    // QELIO_BIN_DIR must be a string literal, since it is joined to the rest of the path at
    // compile time.
    return QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli");
}

// The channel and the sender as the window wires them, over one port.
struct TUpgradeRig
{
    explicit TUpgradeRig(const TXModemTimings &t) : log(&sink, values)
    {
        values.ShowStream = false;
        comm.CreatLogCtrl(&sink);
        // The sender is given the log the channel holds after CreatLogCtrl, so the lines of both
        // reach the one sink that the tests read.
        sender.setLog(comm.LogCtrl());
        sender.setTimings(t);
        QObject::connect(&comm, &TCommCtrl::OnRcvXModem, &sender, &TXModemSender::RcvXModem);
        // The handler captures this, so a rig must stay where it was built. It closes the port on
        // success and on failure alike, which is why the tests may demand a closed port after
        // either.
        QObject::connect(&sender, &TXModemSender::Finished, [this](bool ok) {
            finished = true;
            success = ok;
            comm.Close();
        });
    }
    // Loads the file, opens the port and runs the upgrade to its end.
    bool Run(const QString &port, const QString &file, int timeoutMs)
    {
        // The file comes first: if it cannot be loaded the port is not opened. On this early
        // return finished stays false, so a caller can tell an upgrade that never began from one
        // that failed.
        if (!sender.LoadFile(file) || !comm.Open(port, 115200, ptNone, _8, _1))
            return false;
        sender.Start();
        // False stands for a time-out as well as for a failed upgrade. Tests that expect a failure
        // must therefore check finished too, or a hang would pass for the failure they want.
        return SimWaitFor([this] { return finished; }, timeoutMs) && success;
    }

    // The order of the members matters: the channel is built on values, the port on the channel
    // and the sender on the port, and they are destroyed the other way round.
    TAppValues values;
    TRecordingSink sink;
    TRichEditCtrl log;
    TCommCtrl comm{values};
    TXModemChannelPort port{comm};
    TXModemSender sender{values, port};
    bool finished = false;
    bool success = false;
};

// Limits short enough for a test. MaxTries also appears in the expected warnings ("after 4 tries",
// "refused 4 times"), so changing it means changing those rows. The wait for the boot loader stays
// long; tests that mean to run into it set their own.
TXModemTimings QuickTimings()
{
    TXModemTimings t;
    t.HintMs = 300;
    t.AnswerMs = 700;
    t.MaxTries = 4;
    t.BootWaitMs = 30000;
    return t;
}

} // namespace

// Each test starts its own peer process and works through a fresh rig or a fresh run of the
// command-line program. Only the temporary directory is shared, so the names of the files in it
// keep the tests apart.
class TstFirmwareUpgrade : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // Rows that pass the same name share one file, which is rewritten before each upgrade.
    QString WriteImage(const QString &name, const QByteArray &image)
    {
        const QString path = FDir.filePath(name);
        WriteAll(path, image);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // A skip here skips the whole class, including the tests that use socat in place of the
        // simulator.
        if (TSimProcess::Executable().isEmpty())
            QSKIP("qelio-sim not built");
    }

    // Every fault of the simulated boot loader, through the real channel.
    void againstSimulator_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("warning");  // in our log
        QTest::addColumn<QString>("simSays"); // on the simulator's standard error
        // 40000 bytes fill 312 blocks and half of another, hence 313. Block numbers are one byte,
        // so this row also passes the wrap: block 256 goes out as 0 and block 313 as 57.
        QTest::newRow("clean 40000") << QStringList{} << 40000 << true << "" << "313 blocks";
        QTest::newRow("NAK every 3rd") << QStringList{"--nak-every", "3"} << 5000 << true << ""
                                       << "fault: NAK";
        // The receiver already has block 2 when it comes again. Were it stored twice, the image
        // compared at the end would be 128 bytes too long.
        QTest::newRow("ACK of block 2 lost")
            << QStringList{"--drop-ack", "2"} << 1000 << true << "" << "block 2 again";
        QTest::newRow("prompts in two pieces")
            << QStringList{"--split-prompt"} << 300 << true << "" << "end of transfer";
        // 5000 bytes make 40 blocks, so the fault strikes long before the file could be finished.
        QTest::newRow("cancel after 3") << QStringList{"--cancel-after", "3"} << 5000 << false
                                        << "cancelled" << "fault: cancel after 3";
        QTest::newRow("silent after 2") << QStringList{"--silent-after", "2"} << 5000 << false
                                        << "No answer to block 2 after 4 tries"
                                        << "fault: silent after 2";
        QTest::newRow("NAK every block")
            << QStringList{"--nak-every", "1"} << 500 << false << "Block 1 refused 4 times"
            << "fault: NAK";
        // The warning of this row is also what makes the test shorten its wait for the boot
        // loader, so the two texts must change together.
        QTest::newRow("never starts the transfer")
            << QStringList{"--silent-after", "0"} << 500 << false
            << "did not start the transfer" << "silent from the start";
    }
    void againstSimulator()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, size);
        QFETCH(bool, ok);
        QFETCH(QString, warning);
        QFETCH(QString, simSays);
        // The row's tag is part of the name, so an image left by an earlier row cannot pass for
        // this one's; the removal covers a file of the same name.
        const QString out = FDir.filePath(QStringLiteral("sim-out-%1.bin").arg(QTest::currentDataTag()));
        QFile::remove(out);
        TSimProcess sim;
        QVERIFY2(sim.Start(QStringList{"--boot", out} + faults), qPrintable(sim.Error));
        const QByteArray image = Image(size);
        const QString file = WriteImage(QStringLiteral("fw.bin"), image);

        TXModemTimings t = QuickTimings();
        // This row has to sit the whole wait out, and 3 s do for that as well as the usual 30 s.
        if (!ok && warning.contains("did not start"))
            t.BootWaitMs = 3000;
        TUpgradeRig rig(t);
        // The spy must exist before the upgrade starts, or it would miss the first texts.
        QSignalSpy status(&rig.sender, &TXModemSender::StatusChanged);
        const bool success = rig.Run(sim.Path, file, 60000);
        QVERIFY2(rig.finished, "the upgrade must end by itself");
        QCOMPARE(success, ok);
        // This shows that the planned fault really happened; without it a row could pass although
        // the simulator had behaved normally.
        QVERIFY2(sim.WaitForStderr(simSays, 10000), qPrintable(sim.Stderr()));
        QCOMPARE(int(rig.values.Line.CommState()), 1);
        QVERIFY(!rig.comm.OpenStatus());
        const QString last = status.last().at(0).toString();
        if (ok) {
            QCOMPARE(last, GetResStr(resSuccess));
            // The simulator is a process of its own and may still be writing when the sender is
            // done. Its message has to come before the file is read.
            QVERIFY(sim.WaitForStderr(QStringLiteral("written to"), 10000));
            QCOMPARE(ReadAll(out), Padded(image));
            QCOMPARE(rig.sender.Progress(), 100);
        } else {
            QCOMPARE(last, GetResStr(resFailure));
            QVERIFY2(rig.sink.warnings().join('|').contains(warning),
                     qPrintable(rig.sink.warnings().join('|')));
            QVERIFY(!QFile::exists(out));
            // Success must not have been shown even for a moment, so every recorded text is looked
            // at and not just the last.
            for (const QVariantList &s : status)
                QVERIFY(s.at(0).toString() != GetResStr(resSuccess));
        }
    }

    // The boot loader vanishes in the middle of a transfer: failure, not a hang.
    void bootLoaderVanishes()
    {
        const QString out = FDir.filePath(QStringLiteral("vanish.bin"));
        TSimProcess sim;
        QVERIFY2(sim.Start(QStringList{"--boot", out}), qPrintable(sim.Error));
        TUpgradeRig rig(QuickTimings());
        // 2 MiB are 16384 blocks, so the transfer is still far from its end when the loader is
        // stopped after a little more than 20.
        const QString file = WriteImage(QStringLiteral("big.bin"), Image(2 * 1024 * 1024));
        // These are the steps of Run, written out because the simulator has to be stopped between
        // the start and the end.
        QVERIFY(rig.sender.LoadFile(file));
        QVERIFY(rig.comm.Open(sim.Path, 115200, ptNone, _8, _1));
        rig.sender.Start();
        QVERIFY(SimWaitFor([&] { return rig.sender.BlocksAcknowledged() > 20; }, 30000));
        sim.Stop();
        QVERIFY2(SimWaitFor([&] { return rig.finished; }, 30000), "the upgrade must end by itself");
        QVERIFY(!rig.success);
        QCOMPARE(rig.sender.Status(), sFail);
        QVERIFY(!rig.comm.OpenStatus());
        QCOMPARE(int(rig.values.Line.CommState()), 1);
    }

    // A Modbus controller, not a boot loader, on the line: the wait for the
    // boot loader ends after its limit with a clear failure.
    void noBootLoader()
    {
        TSimProcess sim;
        // Without --boot the simulator plays the controller.
        QVERIFY2(sim.Start({}), qPrintable(sim.Error));
        TXModemTimings t = QuickTimings();
        t.BootWaitMs = 1500;
        TUpgradeRig rig(t);
        QSignalSpy status(&rig.sender, &TXModemSender::StatusChanged);
        QVERIFY(!rig.Run(sim.Path, WriteImage("small.bin", Image(100)), 20000));
        QVERIFY(rig.finished);
        QCOMPARE(status.last().at(0).toString(), GetResStr(resFailure));
        // The hint is due after 300 ms, well inside the wait of 1500 ms, so it must have been
        // logged before the failure.
        QVERIFY(rig.sink.texts().contains(GetResStr(restimerHint)));
    }

    // The command-line front end: exit status, status texts and the image.
    void cli_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("size"); // -1: no such file
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("success") << QStringList{} << 3000 << QStringList{} << 0
                                 << QString::fromUtf8("升级成功，请重新上电");
        QTest::newRow("cancelled") << QStringList{"--cancel-after", "2"} << 3000 << QStringList{}
                                   << 1 << QString::fromUtf8("升级失败");
        // Its log lines speak the program's language too.
        QTest::newRow("empty file")
            << QStringList{} << 0 << QStringList{} << 1 << QString::fromUtf8("是空的");
        QTest::newRow("no file") << QStringList{} << -1 << QStringList{} << 1
                                 << QString::fromUtf8("无法读取固件文件");
        QTest::newRow("no boot loader")
            << QStringList{"--silent-after", "0"} << 300 << QStringList{"--wait", "2"} << 1
            << QString::fromUtf8("秒内没有开始传输");
        // Exit status 2 marks a mistake in the command line, as against 1 for an upgrade that
        // failed.
        QTest::newRow("bad --wait") << QStringList{} << 300 << QStringList{"--wait", "x"} << 2
                                    << "--wait";
    }
    void cli()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, size);
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const QString out = FDir.filePath(QStringLiteral("cli-out.bin"));
        QFile::remove(out);
        TSimProcess sim;
        QVERIFY2(sim.Start(QStringList{"--boot", out} + faults), qPrintable(sim.Error));
        // The marker -1 must not reach Image as a size; size 0 gives the empty file.
        const QByteArray image = Image(qMax(0, size), 7);
        const QString file = size < 0 ? FDir.filePath("missing.bin")
                                      : WriteImage(QStringLiteral("cli.bin"), image);
        QProcess cli;
        cli.start(CliPath(), QStringList{"--serial", sim.Path, "upgrade", file} + extra);
        QVERIFY(cli.waitForFinished(120000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), exitCode);
        QVERIFY2(err.contains(says), qPrintable(err));
        // Whatever the particular reason in says, a failed upgrade must also end with the general
        // failure text.
        if (exitCode == 1)
            QVERIFY2(err.contains(QString::fromUtf8("升级失败")), qPrintable(err));
        if (exitCode == 0) {
            QVERIFY(err.contains("100%"));
            QVERIFY(sim.WaitForStderr(QStringLiteral("written to"), 10000));
            QCOMPARE(ReadAll(out), Padded(image));
        } else {
            QVERIFY(!err.contains(QString::fromUtf8("升级成功")));
        }
    }

    // Stopped from outside mid-transfer: the boot loader is told and the
    // exit status is a failure.
    void cliInterrupted()
    {
        const QString out = FDir.filePath(QStringLiteral("int-out.bin"));
        TSimProcess sim;
        QVERIFY2(sim.Start({"--boot", out}), qPrintable(sim.Error));
        // 4 MiB are 32768 blocks; at 3 % about a thousand have gone, so the signal arrives in
        // mid-transfer.
        const QString file = WriteImage(QStringLiteral("int.bin"), Image(4 * 1024 * 1024, 9));
        QProcess cli;
        cli.start(CliPath(), {"--serial", sim.Path, "upgrade", file});
        QVERIFY(SimWaitFor([&] { return cli.readAllStandardError().contains("3%"); }, 60000));
        cli.terminate();
        QVERIFY(cli.waitForFinished(30000));
        // terminate() sends SIGTERM, which by default kills the process and would be reported as a
        // crash. A normal exit shows that the program caught it and had time to cancel the
        // transfer.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(sim.WaitForStderr("cancelled by the sender", 10000), qPrintable(sim.Stderr()));
        QVERIFY(!QFile::exists(out));
    }

    // lrzsz's receiver behind a boot-loader script: what it writes is the
    // file padded with 0x1A to whole blocks; block numbers wrap past 255.
    void againstLrzsz_data()
    {
        QTest::addColumn<int>("size");
        // One byte needs 127 bytes of fill, 128 need none and 129 spill into a second block. 32768
        // bytes are exactly 256 blocks, so the last one carries number 0, and 40000 go on past the
        // wrap.
        for (int size : {1, 128, 129, 32768, 40000})
            QTest::addRow("%d bytes", size) << size;
    }
    void againstLrzsz()
    {
        QFETCH(int, size);
        if (QStandardPaths::findExecutable("rx").isEmpty() ||
            QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("needs rx (lrzsz) and socat");
        QTemporaryDir dir;
        const QString line = dir.filePath("line");
        const QByteArray image = Image(size, size);
        const QString file = dir.filePath("fw.bin");
        WriteAll(file, image);
        const QString script = QStringLiteral(QELIO_SOURCE_DIR "/tests/integration/xmodem_bootloader.py");
        QProcess boot;
        // The script is given the bare name out.bin, which lands in this directory.
        boot.setWorkingDirectory(dir.path());
        // Both outputs are merged so that the message of a failed comparison holds all that the
        // loader side said.
        boot.setProcessChannelMode(QProcess::MergedChannels);
        // socat keeps the line open a little after rx exits, so its last ACK
        // is not lost.
        boot.start("socat", {"-t", "5", QStringLiteral("pty,raw,echo=0,link=%1").arg(line),
                             QStringLiteral("EXEC:/usr/bin/python3 %1 out.bin").arg(script)});
        QVERIFY(boot.waitForStarted(5000));
        // socat makes the link once its pseudo-terminal is there; the program started earlier
        // would find no port.
        QVERIFY(SimWaitFor([&] { return QFileInfo::exists(line); }, 10000));

        QProcess cli;
        cli.start(CliPath(), {"--serial", line, "upgrade", file, "--wait", "60"});
        QVERIFY(cli.waitForFinished(120000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(cli.exitCode() == 0, qPrintable(err));
        // The received file is compared after the loader has ended, or has been made to end.
        if (!boot.waitForFinished(20000)) {
            boot.terminate();
            boot.waitForFinished(5000);
        }
        QVERIFY2(ReadAll(dir.filePath("out.bin")) == Padded(image), boot.readAll().constData());
    }

    // Loaders that never acknowledge the end: one acknowledges every block
    // twice (the copy must not pass for the next item's answer, least of all
    // for the EOT's), one only babbles. Neither may end in success.
    void hostileLoaders_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("every block acknowledged twice, the EOT never") << "double-ack";
        QTest::newRow("a babbling line") << "babble";
    }
    void hostileLoaders()
    {
        QFETCH(QString, mode);
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("needs socat");
        QTemporaryDir dir;
        const QString line = dir.filePath("line");
        const QString file = dir.filePath("fw.bin");
        WriteAll(file, Image(1000, 3));
        const QString script = QStringLiteral(QELIO_SOURCE_DIR "/tests/integration/xmodem_hostile_loader.py");
        QProcess boot;
        boot.start("socat", {QStringLiteral("pty,raw,echo=0,link=%1").arg(line),
                             QStringLiteral("EXEC:/usr/bin/python3 %1 %2").arg(script, mode)});
        QVERIFY(boot.waitForStarted(5000));
        QVERIFY(SimWaitFor([&] { return QFileInfo::exists(line); }, 10000));
        TUpgradeRig rig(QuickTimings());
        // The rig's own limits, 30 s for the boot loader among them, lie below these 60 s, so the
        // upgrade has to give up by itself.
        QVERIFY(!rig.Run(line, file, 60000));
        QVERIFY(rig.finished);
        QCOMPARE(rig.sender.Status(), sFail);
        QCOMPARE(rig.sender.StatusText(), GetResStr(resFailure));
        boot.kill();
        boot.waitForFinished(5000);
    }

    // An empty file never reaches the line.
    void emptyFileRefusedBeforeTheLine()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("empty.bin");
        WriteAll(file, QByteArray());
        QProcess cli;
        // This port does not exist, so any attempt to open it would log "Open Failure". The
        // absence of that text proves that the file is checked first.
        cli.start(CliPath(), {"--serial", dir.filePath("no-such-port"), "upgrade", file});
        QVERIFY(cli.waitForFinished(30000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(QString::fromUtf8("是空的")) && !err.contains("Open Failure"),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TstFirmwareUpgrade)
#include "tst_firmware_upgrade.moc"
