// The firmware upgrade window against the simulated boot loader, and the main
// window's button that opens it.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uFwUp.h"
#include "uIniSys.h"
#include "uLanguageRes.h"
#include "uLocalizer.h"
#include "uLogView.h"
#include "uWindowRig.h"
#include "uSimProcess.h"
#include "uTestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Makes size bytes of repeatable noise: a linear congruential step in quint32, where overflow
// simply wraps, with the top byte of each state as output. Equal seeds give equal bytes, and a
// shorter image is the start of a longer one, so two plainly different files need different seeds,
// as with 3 and 5 in wholeUpgrade.
QByteArray Image(int size, int seed = 3)
{
    QByteArray b(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 7;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The high byte is used because the low bits of such a generator repeat after very short
        // periods.
        b[i] = char(x >> 24);
    }
    return b;
}

// The image as it looks after a transfer in whole 128-byte blocks, the last one filled up with
// 0x1A. For 300 bytes, 300 % 128 is 44, so 84 bytes are added and 384 result. The outer % 128
// turns the 128 that an exact multiple would get into 0, so such an image stays as it is.
QByteArray Padded(const QByteArray &image)
{
    return image + QByteArray((128 - image.size() % 128) % 128, 0x1A);
}

// The window's controls by their names.
struct TFwUpControls
{
    // findChild yields null for a name that is not found, so a renamed control shows up here as a
    // null pointer. The window keeps ownership: the pointers are good only as long as w lives.
    explicit TFwUpControls(TFrmFwUp &w)
        : port(w.findChild<QComboBox *>("cxComboBoxComNo")),
          file(w.findChild<QLineEdit *>("cxButtonEditFile")),
          ellipsis(w.findChild<QToolButton *>("cxButtonEditFileButton")),
          start(w.findChild<QPushButton *>("cxButtonFwUp")),
          log(w.findChild<TLogView *>("cxRichEditLog")),
          status(w.findChild<QLabel *>("RzStatusPane1")),
          progress(w.findChild<QProgressBar *>("RzProgressStatus1"))
    {}
    bool complete() const { return port && file && ellipsis && start && log && status && progress; }
    QComboBox *port;
    QLineEdit *file;
    QToolButton *ellipsis;
    QPushButton *start;
    TLogView *log;
    QLabel *status;
    QProgressBar *progress;
};

} // namespace

// Each test works on its own window and values; only the temporary folder and the localizer are
// shared. Files of all tests land in that one folder, so a new test needs file names of its own,
// or it may find what another one left behind.
class TstFwUp : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TLocalizer FLocalizer;

    // Locale 0 stands for the untranslated texts: it is not looked up but passed on as index -1,
    // which gives the English strings the "en" rows expect.
    void UseLanguage(int locale)
    {
        FLocalizer.LoadBuiltInTranslation();
        FLocalizer.SetLanguageIndex(locale ? FLocalizer.FindLanguageIndex(locale) : -1);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }
    // Runs before every test and every data row, so a row that switched to English does not affect
    // the next one.
    void init() { UseLanguage(2052); }

    // Captions, the four steps in the log and the first status, per language.
    void captions_data()
    {
        QTest::addColumn<int>("locale");
        QTest::addColumn<QStringList>("texts"); // title, port, path, button, status
        QTest::addColumn<QString>("firstStep");
        QTest::newRow("zh") << 2052
                            << QStringList{"固件升级", "串口号：", "固件路径：", "开始升级", "未开始"}
                            << "【升级步骤】";
        QTest::newRow("en") << 0
                            << QStringList{"FW Update", "Serial Port:", "FW path:", "Start Update",
                                           "Not Start"}
                            << "[Update Step]";
    }
    void captions()
    {
        QFETCH(int, locale);
        QFETCH(QStringList, texts);
        QFETCH(QString, firstStep);
        // The language is chosen before the window is built, so the texts checked are those it
        // starts with, not the result of a later switch.
        UseLanguage(locale);
        TAppValues values;
        TFrmFwUp w(values);
        TFwUpControls c(w);
        // Must come before the controls are used: a missing one then fails the test instead of
        // crashing it through a null pointer.
        QVERIFY(c.complete());
        QCOMPARE(w.windowTitle(), texts[0]);
        QCOMPARE(w.findChild<QLabel *>("cxLabelComNo")->text(), texts[1]);
        QCOMPARE(w.findChild<QLabel *>("cxLabel1")->text(), texts[2]);
        QCOMPARE(c.start->text(), texts[3]);
        QCOMPARE(c.status->text(), texts[4]);
        QCOMPARE(c.log->lineCount(), 4);
        QCOMPARE(c.log->lineText(0), firstStep);
        QCOMPARE(c.log->lineText(3), GetResStr(resRstartReload));
        QCOMPARE(c.progress->text(), QStringLiteral("0%"));
    }

    // A whole upgrade: the file chosen, changed, then sent as it is at Start;
    // Start stays disabled while it runs; success once the EOT is answered.
    void wholeUpgrade()
    {
        const QString out = FDir.filePath("window-out.bin");
        TSimProcess sim;
        QVERIFY2(sim.Start({"--boot", out}), qPrintable(sim.Error));
        const QString file = FDir.filePath("fw.bin");
        WriteAll(file, Image(300));

        TAppValues values;
        values.ShowStream = false; // as the main window opens it
        TFrmFwUp w(values);
        TFwUpControls c(w);
        w.show();
        // Replaces the file dialog, which would otherwise wait for a user; the click on the button
        // then takes the path straight from this function.
        w.setChooseFile([&] { return file; });
        QTest::mouseClick(c.ellipsis, Qt::LeftButton);
        QCOMPARE(c.file->text(), file);
        QCOMPARE(c.file->toolTip(), file);
        // Changed after it was chosen: the upgrade sends it as it is at Start.
        const QByteArray image = Image(192 * 1024, 5);
        // 192 KiB is exactly 1536 blocks of 128 bytes, the number the log line has to show at the
        // end. The other size and seed make sure that sending the first 300-byte file could not
        // pass.
        WriteAll(file, image);
        c.port->setCurrentText(sim.Path);

        QStringList statuses;
        // Connected before the click, so that no status of the run is missed when the successes
        // are counted below.
        connect(w.Sender(), &TXModemSender::StatusChanged, this,
                [&](const QString &s) { statuses << s; });
        QTest::mouseClick(c.start, Qt::LeftButton);
        QVERIFY(!c.start->isEnabled());
        QVERIFY(w.MyComm()->OpenStatus());
        QCOMPARE(c.status->text(), GetResStr(resRepower));

        // Waits until the transfer is well under way but not finished, since the checks that
        // follow hold only while blocks are being sent.
        QVERIFY(SimWaitFor([&] { return c.progress->value() >= 40; }, 60000));
        QCOMPARE(c.status->text(), GetResStr(resPlsWait));
        QCOMPARE(int(values.Line.CommState()), 3);
        QVERIFY(!c.start->isEnabled());
        QTest::mouseClick(c.start, Qt::LeftButton); // disabled: nothing happens
        const QString shot = qEnvironmentVariable("QELIO_FWUP_SCREENSHOT");
        if (!shot.isEmpty())
            QVERIFY(w.grab().save(shot));

        // The button coming back is the sign that the run has ended, whether it succeeded or not;
        // the status tells which.
        QVERIFY(SimWaitFor([&] { return c.start->isEnabled(); }, 60000));
        QCOMPARE(c.status->text(), GetResStr(resSuccess));
        QCOMPARE(w.FeStatus(), sSucceed);
        QCOMPARE(c.progress->value(), 100);
        QVERIFY(!w.MyComm()->OpenStatus());
        QCOMPARE(int(values.Line.CommState()), 1);
        // The simulated boot loader is a process of its own and may still be writing when the
        // window is done. Reading the file before it reports the write would be a race.
        QVERIFY(sim.WaitForStderr("written to", 10000));
        QCOMPARE(ReadAll(out), Padded(image));
        // Success shows once, at the end.
        QCOMPARE(statuses.count(GetResStr(resSuccess)), 1);
        QCOMPARE(statuses.last(), GetResStr(resSuccess));
        // Its log lines in the window's language, Chinese here.
        QVERIFY2(c.log->toPlainText().contains(QStringLiteral("固件已发送: 1536 块已确认")),
                 qPrintable(c.log->toPlainText()));
        QVERIFY(!c.log->toPlainText().contains("[Tx"));
    }

    // Start refused before anything reaches a line.
    void refusedStart_data()
    {
        QTest::addColumn<QString>("fileName"); // in the temporary folder; "" for none
        QTest::addColumn<int>("size");        // -1: no such file
        QTest::addColumn<bool>("goodPort");
        QTest::addColumn<int>("locale");
        QTest::addColumn<QString>("status");
        QTest::newRow("no file chosen") << "" << -1 << true << 2052 << "未选择固件文件";
        QTest::newRow("no file chosen, en") << "" << -1 << true << 0 << "No firmware file chosen";
        QTest::newRow("missing file") << "gone.bin" << -1 << true << 2052 << "无法读取固件文件";
        QTest::newRow("empty file") << "empty.bin" << 0 << true << 2052 << "empty.bin 是空的";
        // One byte above the limit of 8 * 1024 * 1024 = 8388608, so the row fails if the limit is
        // moved up even slightly.
        QTest::newRow("too large, en")
            << "huge.bin" << 8 * 1024 * 1024 + 1 << true << 0 << "larger than 8 MiB";
        QTest::newRow("too large")
            << "huge.bin" << 8 * 1024 * 1024 + 1 << true << 2052 << "大于 8 MiB";
        // The file is a good one here, so that opening the port is the step that fails.
        QTest::newRow("no such port") << "ok.bin" << 500 << false << 2052 << "串口打开失败";
    }
    void refusedStart()
    {
        QFETCH(QString, fileName);
        QFETCH(int, size);
        QFETCH(bool, goodPort);
        QFETCH(int, locale);
        QFETCH(QString, status);
        UseLanguage(locale);
        TSimProcess sim;
        // A working line is there for every row, so a refusal for the file cannot be mistaken for
        // one caused by the port.
        QVERIFY2(sim.Start({"--boot", FDir.filePath("never.bin")}), qPrintable(sim.Error));
        const QString file = fileName.isEmpty() ? QString() : FDir.filePath(fileName);
        // Size 0 makes an empty file, while -1 makes none and leaves the path pointing at nothing.
        // resize sets the length without the test having to build 8 MiB of data.
        if (size >= 0) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
        }
        TAppValues values;
        TFrmFwUp w(values);
        TFwUpControls c(w);
        c.file->setText(file);
        c.port->setCurrentText(goodPort ? sim.Path : FDir.filePath("no-such-tty"));
        QTest::mouseClick(c.start, Qt::LeftButton);
        // Only a part of the text is compared, because the status may hold more than the row
        // names, such as the file name.
        QVERIFY2(c.status->text().contains(status), qPrintable(c.status->text()));
        if (goodPort) // the reason is logged too
            QVERIFY2(c.log->toPlainText().contains(status), qPrintable(c.log->toPlainText()));
        // After a refusal the window must be ready for another try: button enabled, port closed,
        // CommState as before and no sender running.
        QVERIFY(c.start->isEnabled());
        QVERIFY(!w.MyComm()->OpenStatus());
        QCOMPARE(int(values.Line.CommState()), 1);
        QVERIFY(!w.Sender()->Running());
    }

    // Escape or the close button mid-transfer asks first, Cancel the default:
    // Enter or Escape in the question and the transfer goes on. Confirmed, it
    // tells the boot loader (two CANs), closes the port and gives the main
    // channel its Modbus answers back.
    void closedMidTransfer()
    {
        TSimProcess sim;
        QVERIFY2(sim.Start({"--boot", FDir.filePath("closed.bin")}), qPrintable(sim.Error));
        const QString file = FDir.filePath("long.bin");
        // 2 MiB are 16384 blocks, enough to keep the transfer going while the three questions are
        // asked and answered.
        WriteAll(file, Image(2 * 1024 * 1024));
        TAppValues values;
        TFrmFwUp w(values);
        TFwUpControls c(w);
        w.show();
        c.file->setText(file);
        c.port->setCurrentText(sim.Path);
        QTest::mouseClick(c.start, Qt::LeftButton);
        QVERIFY(SimWaitFor([&] { return c.progress->value() >= 2; }, 60000));
        const struct
        {
            const char *how;
            int key; // in the question; 0: OK clicked
        } tries[] = {{"Escape, then Enter", Qt::Key_Return},
                     {"close button, then Escape", Qt::Key_Escape},
                     {"Escape, then OK", 0}};
        // The order matters: the first two tries must leave the transfer running for the next one,
        // and only the last, with key 0, ends it.
        for (const auto &t : tries) {
            QString asked;
            // The question is modal, so the key press or close() below does not return until it is
            // answered. The answer is therefore queued first and runs inside the question's own
            // event loop; the locals it refers to are still alive then.
            QTimer::singleShot(0, [&] {
                QMessageBox *box = nullptr;
                // Polls until the box is the active modal widget, as the timer may fire before it
                // is.
                QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
                asked = box->text();
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
                if (t.key)
                    QTest::keyClick(box, Qt::Key(t.key));
                else
                    box->button(QMessageBox::Ok)->click();
            });
            if (QByteArray(t.how).startsWith("close"))
                w.close();
            else
                QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY2(asked.contains(QStringLiteral("固件升级正在进行")), t.how);
            // Both follow the answer: with a key the window stays and the sender runs on, with OK
            // clicked both are over by the time the call returns.
            QCOMPARE(w.isVisible(), t.key != 0);
            QCOMPARE(w.Sender()->Running(), t.key != 0);
        }
        QCOMPARE(int(values.Line.CommState()), 1);
        QVERIFY(!w.MyComm()->OpenStatus());
        QCOMPARE(c.status->text(), GetResStr(resFailure));
        QVERIFY2(sim.WaitForStderr("cancelled by the sender", 10000), qPrintable(sim.Stderr()));
        // A cancelled transfer must not leave an image behind, not even a partial one.
        QVERIFY(!QFile::exists(FDir.filePath("closed.bin")));
    }

    // Pressing the mouse on the port chooser lists the simulated line.
    void portChooserRefills()
    {
        TSimProcess sim;
        QVERIFY2(sim.Start({"--boot", FDir.filePath("list.bin")}), qPrintable(sim.Error));
        TAppValues values;
        TFrmFwUp w(values);
        TFwUpControls c(w);
        w.show();
        c.port->clear();
        // The list is emptied and a free text entered, so the test sees both that the press fills
        // the list and that filling it does not overwrite what was typed.
        c.port->setCurrentText("typed");
        QTest::mousePress(c.port->lineEdit(), Qt::LeftButton);
        QVERIFY(c.port->findText(sim.Path) >= 0);
        QCOMPARE(c.port->currentText(), QStringLiteral("typed"));
    }

    // The main window's button: its port closed, data lines off while the
    // window is open and on again afterwards, CommState back to Modbus.
    void mainWindowButton()
    {
        TWindowRig rig;
        TAppValues &values = rig.values;
        TSimProcess sim;
        QVERIFY2(sim.Start({}), qPrintable(sim.Error));
        {
            TFrmMain &w = *rig.open(11);
            w.findChild<QComboBox *>("dxBarComboCommName")->setCurrentText(sim.Path);
            // Opened so that the button has a port to close; without this the check inside the
            // upgrade window would prove nothing.
            QVERIFY(w.MyComm()->Open(sim.Path, 9600, ptNone, _8, _1));
            auto *button = w.findChild<QToolButton *>("dxBarLargeButtonFwUp");
            QVERIFY(button);
            bool seen = false;
            const QString firmware = FDir.filePath("chosen.bin");
            // The click below returns only when the modal upgrade window is closed. This function
            // is queued beforehand, runs while that window is open, and has to close it or the
            // test would hang.
            QTimer::singleShot(0, [&] {
                QVERIFY(SimWaitFor([] { return QApplication::activeModalWidget() != nullptr; },
                                   10000));
                auto *form = qobject_cast<TFrmFwUp *>(QApplication::activeModalWidget());
                QVERIFY(form);
                seen = true;
                QVERIFY(!values.ShowStream);
                QVERIFY(!w.MyComm()->OpenStatus());
                // The port just closed is offered; a file is chosen.
                TFwUpControls c(*form);
                QCOMPARE(c.port->currentText(), sim.Path);
                QCOMPARE(c.file->text(), QString());
                c.file->setText(firmware);
                // Leaves a state other than the Modbus one behind, so the final CommState check
                // shows that it is really put back.
                values.Line.SetCommState(csBootConfirm); // as if the boot loader had answered
                form->close();
            });
            QTest::mouseClick(button, Qt::LeftButton);
            // Shows that the queued function got as far as the window; without it, a button that
            // opens nothing could go unnoticed.
            QVERIFY(seen);
            // Opened again, the window offers the file chosen last time.
            QString offered;
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(qobject_cast<TFrmFwUp *>(QApplication::activeModalWidget()));
                auto *form = qobject_cast<TFrmFwUp *>(QApplication::activeModalWidget());
                offered = TFwUpControls(*form).file->text();
                form->close();
            });
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(offered, firmware);
            QVERIFY(values.ShowStream);
            QCOMPARE(int(values.Line.CommState()), 1);
            QVERIFY(!w.MyComm()->OpenStatus());
            // Destroys the main window while the simulated line still exists. sim is declared
            // after rig and would otherwise be gone first.
            rig.w.reset();
        }
    }
};

// Supplies main() with a QApplication. The moc file is included because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_MAIN(TstFwUp)
#include "tst_fwup.moc"
