// The window's profile actions against a simulated controller: save, compare,
// apply with its preview, and the profiles and states that are refused, in
// both languages and for several controller types.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDevice.h"
#include "uDeviceView.h"
#include "uIniSys.h"
#include "uLogView.h"
#include "uWindowRig.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uProfile.h"
#include "uProfileActions.h"
#include "uProfileDialog.h"
#include "uProfileText.h"
#include "uSimProcess.h"
#include "uTcpChannel.h"
#include "uTestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Runs the save, compare and apply entries of a real main window against a simulated controller
// process, and checks the resulting files, dialogs, messages and controller registers. TProfileRig
// starts the process, opens the window, puts recorders in place of the choosers and dialogs, and
// then connects over serial or TCP. A test sets openFile, saveFile and confirm, calls run() and
// reads shown and messages, which run() clears before each action. EditProfile derives a changed
// profile from a saved one. Where a test wants the real boxes, it turns recorders off before
// start() and lets TBoxCatcher or TSaveDialogs answer them.
const QString cName = QStringLiteral("cxMultiEditorRowDevname");
const QString cHold = QStringLiteral("cxMultiEditorRowOutStick");
// First register of the name text. A register holds two characters, the first in the high byte, so
// a name starting with "<b" reads 0x3C62 here.
constexpr int cNameRegister = 4232;
// Reads 1 after start() in the tests that check it, and the edited profiles ask for 3. A value
// still at 1 therefore shows that no profile write got through.
constexpr int cHoldRegister = 182;

// What one dialog showed.
struct TShown
{
    TProfileDialog::TKind kind = TProfileDialog::pkCompare;
    QString heading;
    QStringList names;
    // Taken from table columns 1 to 3. Column 0 is left out, because names already identifies the
    // row at the same index.
    QList<QStringList> cells; // per row: device, profile, state
    // Starts as AutoText so that a test expecting PlainText passes only if the heading label was
    // really set to it.
    Qt::TextFormat headingFormat = Qt::AutoText;
    bool stateInSight = false; // the state column starts inside the dialog
};

// A main window over a private settings folder, its serial port open on a
// simulated controller at address 1, and the profile dialogs replaced by
// recorders.
struct TProfileRig : TWindowRig
{
    TSimProcess sim;
    // Set by start() from the window and null before that. The rig never deletes it.
    TProfileActions *p = nullptr;
    // Windows language number, 1033 for English and 2052 for Chinese. It selects the expected
    // wording in state() and in the proftext texts.
    int locale = 1033;

    // An empty path stands for a cancelled chooser.
    QString openFile; // what the open chooser returns
    QString saveFile; // what the save chooser returns
    // Handed to the save code through the chooser's reference argument, as the password tick box
    // would do.
    bool withSecrets = false;
    bool confirm = false; // the preview's answer, given by clicking its button
    QList<TShown> shown;
    QStringList messages;
    // Counts over the whole life of the rig. run() does not reset it, nor openCaptions, so a test
    // that wants the captions of one action clears them itself.
    int opened = 0; // open chooser calls
    QStringList openCaptions;
    // Both switches are read once, inside start(). Changing them later has no effect, because the
    // recorders are installed by then.
    bool ownMessages = true;    // record messages instead of showing boxes
    bool ownSaveChooser = true; // answer the save chooser without its dialogs

    // The window has to go first. It is inherited, so without the reset it would outlive this
    // struct's own members, while its callbacks capture this and its connection still leads to the
    // simulator.
    ~TProfileRig()
    {
        w.reset();
        sim.Stop();
    }

    // Over the serial line, or with tcp over TCP on loopback (the controller
    // chosen from the network list, no connection made when connect is off).
    bool start(int type, bool english, bool tcp = false, bool connect = true)
    {
        // The simulator answers at address 1, which is also the address start() expects in
        // values.Device at the end.
        QStringList args{"--type", QString::number(type), "--address", "1"};
        // No fixed port is asked for. The port in use is read from sim.TcpPort once the process
        // runs, so parallel test runs do not compete for one number.
        if (tcp)
            args << "--tcp"
                 << "0";
        // The caller sees just a false result, so the simulator's own error text is put in the
        // test log here.
        if (!sim.Start(args, dir.filePath(QStringLiteral("state.json")))) {
            qWarning("%s", qPrintable(sim.Error));
            return false;
        }
        open(type);
        if (!setLanguage(english))
            return false;
        // Follows the window's language, so it is set after setLanguage() has succeeded.
        locale = english ? 1033 : 2052;
        p = w->Profiles();
        // Counts the call before returning, so a cancelled chooser (empty openFile) still shows up
        // in opened and openCaptions.
        p->setChooseOpen([this](const QString &caption, const QString &) {
            ++opened;
            openCaptions << caption;
            return openFile;
        });
        if (ownSaveChooser)
            p->setChooseSave([this](const QString &, const QString &, bool &secrets) {
                secrets = withSecrets;
                return saveFile;
            });
        // Stands in for running the dialog modally. The return value means "write it" and can be
        // true only for a preview; compare and result dialogs are recorded without being shown.
        p->setShowRows([this](TProfileDialog &d) {
            TShown s;
            s.kind = d.Kind();
            s.heading = d.Heading()->text();
            s.headingFormat = d.Heading()->textFormat();
            s.names = d.RowNames();
            // In sight means that more than 40 pixels fit between the left edge of the state
            // column and the right edge of the dialog. A column starting at 500 needs a width of
            // at least 541.
            s.stateInSight = d.Table()->columnViewportPosition(3) + 40 < d.width();
            for (int i = 0; i < d.Table()->rowCount(); ++i)
                s.cells << QStringList{d.Table()->item(i, 1)->text(), d.Table()->item(i, 2)->text(),
                                       d.Table()->item(i, 3)->text()};
            shown << s;
            if (d.Kind() != TProfileDialog::pkPreview)
                return false;
            // Shown without blocking, so that the clicks and key presses below go to a visible
            // dialog.
            d.show();
            // With QELIO_SHOT_DIR set: the first preview in each language.
            const QString shots = qEnvironmentVariable("QELIO_SHOT_DIR");
            const QString shot =
                shots + (locale == 2052 ? QStringLiteral("/profile-preview-zh.png")
                                        : QStringLiteral("/profile-preview-en.png"));
            // An existing picture is kept, which is why only the first preview per language is
            // taken. A picture that cannot be saved ends the preview as refused.
            if (!shots.isEmpty() && !QFile::exists(shot) && !d.grab().save(shot))
                return false;
            // A new dialog already has the result Rejected (0). Setting -1 first makes it visible
            // whether the key or click below really closed it.
            d.setResult(-1);
            if (confirm) {
                // Looked up by object name, so the same code works in both languages.
                auto *b = d.findChild<QPushButton *>(QStringLiteral("ButtonProfileWrite"));
                if (!b)
                    return false;
                QTest::mouseClick(b, Qt::LeftButton);
            } else {
                // Enter does not write: the default button is Cancel.
                QTest::keyClick(&d, Qt::Key_Return);
                // Deliberately reports consent when Enter did anything other than cancel. The
                // apply run would then go on to write, and the test that expects no write fails.
                if (d.result() != QDialog::Rejected)
                    return true;
            }
            return d.result() == QDialog::Accepted;
        });
        if (ownMessages)
            p->setShowMessage([this](const QString &text) { messages << text; });

        if (tcp) {
            // The port has to be in place before the window is switched to TCP and a controller is
            // chosen.
            values.NETPort = sim.TcpPort;
            w->findChild<QAction *>(QStringLiteral("ActionUseTcp"))->trigger();
            // Stops before a controller is listed. The window is then in TCP mode without a
            // connection, the state the "no controller chosen" row needs.
            if (!connect)
                return values.UseUart == 0;
            // A device entry as a network search would report it, pointing at the simulator on the
            // local machine.
            TDevice d;
            d.DsIp = QStringLiteral("127.0.0.1");
            d.DsName = QStringLiteral("IO-1");
            d.DsMac = QStringLiteral("D8B04CFC0A1B");
            d.DsVer = QStringLiteral("1");
            w->UdpNewDev(&d);
            // Choosing the entry leads to the connection. It opens asynchronously, hence the wait
            // of up to 10 seconds; no address is typed, yet device 1 must be selected afterwards.
            w->findChild<QComboBox *>(QStringLiteral("cxLookupUDPSearch"))->setCurrentIndex(0);
            return SimWaitFor([this] { return w->ClientSocket()->IsOpen(); }, 10000) &&
                   values.Device.DevId() == 1;
        }
        w->findChild<QComboBox *>(QStringLiteral("dxBarComboCommName"))->setCurrentText(sim.Path);
        w->findChild<QAction *>(QStringLiteral("ActionUartOpen"))->trigger();
        // Opening the serial port takes effect within the trigger, so its state can be checked at
        // once.
        if (!w->MyComm()->OpenStatus())
            return false;
        auto *address = w->findChild<QLineEdit *>(QStringLiteral("cxTextEditUart"));
        // Cleared first, since typed digits would be added to whatever the field holds. Typing
        // instead of setText() sends real key events, and the address must reach values.Device
        // through them.
        address->clear();
        QTest::keyClicks(address, QStringLiteral("1"));
        return values.Device.DevId() == 1;
    }

    // Triggers a menu entry and waits until the run and its dialogs ended.
    bool run(QAction *action)
    {
        // The spy has to exist before the trigger. An action that ends at once, such as a refusal,
        // emits finished inside trigger().
        QSignalSpy done(p, &TProfileActions::finished);
        shown.clear();
        messages.clear();
        action->trigger();
        // The count is looked at first, because wait() waits for a further signal and would time
        // out after an action that has already ended.
        return done.count() > 0 || done.wait(180000);
    }

    // Takes the wording from the dialog's own function, so the tests compare the meaning of a
    // state and not a copied text.
    QString state(TProfileRowState s) const { return TProfileDialog::StateText(s, locale); }
    // Number of "Tx" marks in the window's log. Tests compare it before and after an action; an
    // equal count means nothing was sent in between.
    int txLines() const { return int(w->LogView()->toPlainText().count(QStringLiteral("Tx"))); }
};

// Closes the next modal message box, keeping its text and format.
struct TBoxCatcher
{
    QString text;
    // Starts as AutoText, so the check for PlainText cannot pass unless a box was really caught.
    Qt::TextFormat format = Qt::AutoText;
    QTimer timer;

    TBoxCatcher()
    {
        // A modal box holds its caller in a nested event loop, where timers still fire. Polling
        // can therefore close a box that the code under test is waiting on.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // With no modal widget, or one of another kind, the cast gives null and the next tick
            // tries again.
            if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = b->text();
                format = b->textFormat();
                b->accept();
            }
        });
        timer.start(20);
    }
};

// Answers the window's own save dialogs: the file dialog with a path, the
// question whether passwords go in by setting its box (keeping how it
// started), the closing message by closing it.
struct TSaveDialogs
{
    QString path;
    bool tick = false;
    int asked = 0;
    // Starts true, so a test expecting an unticked box also fails when the question never came up.
    bool startedTicked = true;
    QString message;
    QTimer timer;

    TSaveDialogs()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Looked up afresh on each tick, because the file dialog, the question and the closing
            // message follow one another. Null when nothing modal is open, in which case both
            // casts fail.
            QWidget *m = QApplication::activeModalWidget();
            if (auto *f = qobject_cast<QFileDialog *>(m)) {
                f->selectFile(path);
                // Called through QDialog because accept() is protected in QFileDialog. It is
                // virtual, so the file dialog's version is the one that runs.
                static_cast<QDialog *>(f)->accept(); // QFileDialog's own check runs
            } else if (auto *b = qobject_cast<QMessageBox *>(m)) {
                // Having a check box is what tells the password question from the closing message.
                if (b->checkBox()) {
                    ++asked;
                    // Read before the next line changes the box; otherwise it would just return
                    // the value of tick.
                    startedTicked = b->checkBox()->isChecked();
                    b->checkBox()->setChecked(tick);
                    // A real click makes Ok the clicked button of the box, which accept() alone
                    // would not.
                    b->button(QMessageBox::Ok)->click();
                } else {
                    message = b->text();
                    b->accept();
                }
            }
        });
        timer.start(20);
    }
};

// Rewrites rows of a profile file (adds those it does not have).
void EditProfile(const QString &from, const QString &to, const QList<TProfileRow> &rows,
                 int type = 0)
{
    TProfile p;
    QString error;
    // A failed check leaves this helper only. The test is marked as failed, but its body goes on
    // after the call.
    QVERIFY2(LoadProfileFile(from, p, error), qPrintable(error));
    // A name the file already has gets the new values in place, keeping the row order. A name it
    // lacks is added at the end, which is how a test puts in a row the controller type does not
    // know.
    for (const TProfileRow &n : rows) {
        bool found = false;
        for (TProfileRow &r : p.rows) {
            if (r.name == n.name) {
                r.values = n.values;
                found = true;
            }
        }
        if (!found)
            p.rows.append(n);
    }
    // 0 keeps the type stored in the file.
    if (type)
        p.type = type;
    QVERIFY2(SaveProfileFile(to, p, error), qPrintable(error));
}

} // namespace

class TstProfileWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saveCompareApply_data();
    void saveCompareApply();
    void refusedProfilesSendNothing_data();
    void refusedProfilesSendNothing();
    void silentControllerGetsNothing();
    void passwordsOnlyWhenTicked();
    void notReadyIsToldInPlainText_data();
    void notReadyIsToldInPlainText();
};

void TstProfileWindow::initTestCase()
{
    // Skipping in initTestCase() skips the test functions of the whole class, so a build without
    // the simulator reports a skip, not failures.
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
}

void TstProfileWindow::saveCompareApply_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("withSecrets");
    QTest::addColumn<bool>("tcp");
    // Values are type, English, passwords asked for, TCP. Passwords and TCP each get a row of
    // their own, so a failure points at one of them.
    QTest::newRow("11 en") << 11 << true << false << false;
    QTest::newRow("14 zh, passwords asked for") << 14 << false << true << false;
    QTest::newRow("16 zh") << 16 << false << false << false;
    QTest::newRow("13 en over TCP") << 13 << true << false << true;
}

// One long sequence on one rig, whose steps build on each other: the saved file is the base for
// plant.json, the cancelled apply has to leave the controller as it was, and the confirmed one
// makes the last compare find no difference.
void TstProfileWindow::saveCompareApply()
{
    QFETCH(int, type);
    QFETCH(bool, english);
    QFETCH(bool, withSecrets);
    QFETCH(bool, tcp);
    TProfileRig rig;
    QVERIFY(rig.start(type, english, tcp));
    TProfileActions *p = rig.p;

    // The entries sit in the drop-down of the read button, in the language.
    auto *query = rig.w->findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonQuery"));
    // Compares the pointers: the button has to open the very menu of the profile actions.
    QCOMPARE(query->menu(), p->Menu());
    QCOMPARE(p->SaveAction()->text(),
             english ? QStringLiteral("Save profile…") : QStringLiteral("保存配置文件…"));
    QCOMPARE(p->ApplyAction()->text(),
             english ? QStringLiteral("Apply profile…") : QStringLiteral("应用配置文件…"));

    // Save: all read, then the file, owner-only, passwords only when asked.
    const QString saved = rig.dir.filePath(QStringLiteral("saved.json"));
    rig.saveFile = saved;
    rig.withSecrets = withSecrets;
    // The spies are set up before the trigger, as busyChanged and the first progress signal can
    // come while trigger() is still running. run() is not used here, because the test looks at the
    // state in the middle of the run.
    QSignalSpy busy(p, &TProfileActions::busyChanged);
    QSignalSpy progress(rig.w->View(), &TDeviceView::progressVisibleChanged);
    QSignalSpy done(p, &TProfileActions::finished);
    p->SaveAction()->trigger();
    // Busy while it runs: every entry off, a second click does nothing.
    QVERIFY(p->IsBusy());
    QVERIFY(!p->SaveAction()->isEnabled() && !p->CompareAction()->isEnabled() &&
            !p->ApplyAction()->isEnabled());
    // Called directly, since a disabled action would swallow a trigger. The handler itself has to
    // refuse while a run is going on, before it asks for a file.
    p->CompareClicked();
    QCOMPARE(rig.opened, 0);
    QVERIFY(done.wait(180000));
    QVERIFY(!p->IsBusy());
    QVERIFY(p->ApplyAction()->isEnabled());
    // One signal for becoming busy and one for becoming free.
    QCOMPARE(busy.count(), 2);
    // The window's progress bar showed the run, and is gone after it.
    QVERIFY(!progress.isEmpty());
    QVERIFY(progress.first().first().toBool());
    QVERIFY(!rig.w->View()->progressVisible());
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY2(rig.messages.first().contains(saved), qPrintable(rig.messages.first()));
    // Qt reports the current user's rights as well as the owner's, so the User bits are masked
    // out. What is left has to be exactly owner read and write; a single group or other bit fails
    // the comparison.
    QCOMPARE(QFile::permissions(saved) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TProfile profile;
    QString error;
    QVERIFY2(LoadProfileFile(saved, profile, error), qPrintable(error));
    QCOMPARE(profile.type, type);
    QCOMPARE(profile.secrets, withSecrets);
    // row() returns a pointer, null for a row the file does not have. The next check uses that to
    // require that the controller's Modbus address is not part of a profile.
    QCOMPARE(profile.row(cName)->values, QStringList{"IO-1"});
    QVERIFY(!profile.row(QStringLiteral("cxMultiEditorRowmodbusaddr")));
    // The window's grid gives the expected number of rows for the same password choice, so a row
    // lost while saving is noticed for each controller type.
    QCOMPARE(profile.rows.size(), ProfileGridRows(*rig.w->Grid(), withSecrets).size());
    // Checked in both directions: a file saved with passwords has at least one secret row, and one
    // saved without has none.
    bool anySecret = false;
    for (const TProfileRow &r : profile.rows)
        anySecret = anySecret || IsSecretRow(r.name);
    QCOMPARE(anySecret, withSecrets);

    // Compare with the file just saved: nothing differs.
    rig.openFile = saved;
    QVERIFY(rig.run(p->CompareAction()));
    // With no difference there is no table to show, just a message naming the file.
    QVERIFY(rig.shown.isEmpty());
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY2(rig.messages.first().contains(QStringLiteral("saved.json")),
             qPrintable(rig.messages.first()));

    // A profile that differs in two rows: exactly those two are listed. The
    // name is markup on purpose: it must show as typed.
    const QString plant = rig.dir.filePath(QStringLiteral("plant.json"));
    const QString newName = QStringLiteral("<b>P-7</b>");
    // The name and the hold setting are changed and the other rows stay as saved, so the compare
    // has exactly two rows to find.
    EditProfile(saved, plant, {{cName, {newName}}, {cHold, {"3"}}});
    rig.openFile = plant;
    QVERIFY(rig.run(p->CompareAction()));
    QCOMPARE(rig.shown.size(), 1);
    QCOMPARE(rig.shown.first().kind, TProfileDialog::pkCompare);
    QCOMPARE(rig.shown.first().names, (QStringList{cName, cHold}));
    QCOMPARE(rig.shown.first().cells.first(), (QStringList{"IO-1", newName, rig.state(rsDiffers)}));
    // value() gives an empty string for a missing cell, so a short row fails the comparison
    // without stopping the program.
    QCOMPARE(rig.shown.first().cells.at(1).value(1), QStringLiteral("3"));
    QCOMPARE(rig.shown.first().headingFormat, Qt::PlainText);
    QVERIFY(rig.shown.first().heading.contains(QStringLiteral("plant.json")));

    // Apply, preview cancelled: nothing is written.
    rig.openCaptions.clear();
    // Remembers how much the simulator has printed so far. Later checks look at the text after
    // this point, and the same mark serves both apply runs.
    const qsizetype mark = rig.sim.Stderr().size();
    rig.confirm = false;
    QVERIFY(rig.run(p->ApplyAction()));
    QCOMPARE(rig.shown.size(), 1);
    QCOMPARE(rig.shown.first().kind, TProfileDialog::pkPreview);
    // One chooser call, and its caption is the text of the menu entry that opened it.
    QCOMPARE(rig.openCaptions, QStringList{p->ApplyAction()->text()});
    QCOMPARE(rig.shown.first().names, (QStringList{cName, cHold}));
    // The preview uses its own state for a differing row, "would write", where the compare dialog
    // says "differs".
    QCOMPARE(rig.shown.first().cells.at(1).value(2), rig.state(rsWouldWrite));
    QVERIFY(!rig.sim.Stderr().mid(mark).contains(QStringLiteral("write ")));
    QCOMPARE(rig.sim.Register(cHoldRegister), 1);

    // Apply, preview confirmed: the two rows are written and read back.
    rig.confirm = true;
    QVERIFY(rig.run(p->ApplyAction()));
    // The first entry is the preview and the second the result, both recorded within one run.
    QCOMPARE(rig.shown.size(), 2);
    QCOMPARE(rig.shown.at(1).kind, TProfileDialog::pkResult);
    const TShown &result = rig.shown.at(1);
    // The result lists each row of the profile, not just the two that were written.
    QCOMPARE(result.names.size(), profile.rows.size());
    // Long row captions (every row is listed here) leave the state in sight.
    QVERIFY(result.stateInSight);
    for (int i = 0; i < result.names.size(); ++i) {
        // The changed rows must read "applied" and the others "unchanged", so a row written
        // without need would be noticed.
        const bool written = result.names.at(i) == cName || result.names.at(i) == cHold;
        QVERIFY2(result.cells.at(i).value(2) == rig.state(written ? rsApplied : rsUnchanged),
                 qPrintable(result.names.at(i) + QLatin1Char(' ') +
                            result.cells.at(i).join(QLatin1Char('|'))));
        // "Device value" beside "applied" is the value read back: the profile's.
        QCOMPARE(result.cells.at(i).value(0), result.cells.at(i).value(1));
    }
    // The simulator is a separate process, so its register is polled for up to 10 seconds, not
    // read once.
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim.Register(cHoldRegister), 3, 10000);
    // '<' is 0x3C and 'b' is 0x62, so the markup reached the controller as typed.
    QCOMPARE(rig.sim.Register(cNameRegister), 0x3C62); // "<b"
    // Counted from the mark set before the cancelled run. Two writes in total therefore belong to
    // the confirmed run, one for each changed row.
    QCOMPARE(rig.sim.Stderr().mid(mark).count(QStringLiteral("write ")), 2);

    // And now the controller holds the profile.
    QVERIFY(rig.run(p->CompareAction()));
    QVERIFY(rig.shown.isEmpty());
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(rig.messages.first().contains(QStringLiteral("plant.json")));
}

void TstProfileWindow::refusedProfilesSendNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("otherType");
    QTest::addColumn<QString>("unknownRow"); // empty: none
    QTest::addColumn<QString>("told");       // in the message
    QTest::newRow("another type, en")
        << 13 << true << true << QString()
        << QStringLiteral("the profile is for type 11, the controllers are type 13");
    // The types in the otherType rows are 13 and 12; the test stores 11 in the file, so it never
    // matches the controller.
    QTest::newRow("another type, zh") << 12 << false << true << QString()
                                      << QStringLiteral("配置文件适用于类型 11, 设备是类型 12");
    // The row name holds markup, and the message must give it back unchanged.
    QTest::newRow("unknown row, zh")
        << 12 << false << false << QStringLiteral("cxMultiEditorRow<i>Nope</i>")
        << QStringLiteral("cxMultiEditorRow<i>Nope</i>: 没有此参数");
    // The row is refused by type: the message names type 12, which tells it apart from the
    // "unknown row" case above.
    QTest::newRow("a row of another type, en")
        << 12 << true << false << QStringLiteral("cxMultiEditorRowwifissid")
        << QStringLiteral("cxMultiEditorRowwifissid: type 12 has no such row");
    QTest::newRow("a row of another type, zh")
        << 12 << false << false << QStringLiteral("cxMultiEditorRowwifissid")
        << QStringLiteral("cxMultiEditorRowwifissid: 类型 12 没有此参数");
}

// Saves a valid profile, spoils a copy and offers it to compare and to apply. Both have to refuse
// it before the first request goes out, which the unchanged Tx count shows.
void TstProfileWindow::refusedProfilesSendNothing()
{
    QFETCH(int, type);
    QFETCH(bool, english);
    QFETCH(bool, otherType);
    QFETCH(QString, unknownRow);
    QFETCH(QString, told);
    TProfileRig rig;
    QVERIFY(rig.start(type, english));
    TProfileActions *p = rig.p;

    const QString saved = rig.dir.filePath(QStringLiteral("saved.json"));
    rig.saveFile = saved;
    QVERIFY(rig.run(p->SaveAction()));
    QVERIFY(QFile::exists(saved));

    const QString bad = rig.dir.filePath(QStringLiteral("bad.json"));
    // The hold row is a valid change and is always included. If a refused profile were applied in
    // part, the register would show 3.
    QList<TProfileRow> rows = {{cHold, {"3"}}};
    if (!unknownRow.isEmpty())
        rows.append(TProfileRow{unknownRow, {"x"}});
    EditProfile(saved, bad, rows, otherType ? 11 : 0);
    rig.openFile = bad;
    // Taken after the save, whose reads have already filled the log.
    const int tx = rig.txLines();
    for (QAction *a : {p->CompareAction(), p->ApplyAction()}) {
        QVERIFY(rig.run(a));
        QVERIFY(rig.shown.isEmpty());
        QCOMPARE(rig.messages.size(), 1);
        QVERIFY2(rig.messages.first().contains(told), qPrintable(rig.messages.first()));
        // The message gives the full path, so the user can tell which file was refused.
        QVERIFY(rig.messages.first().contains(bad));
        QVERIFY(!p->IsBusy());
    }
    QCOMPARE(rig.txLines(), tx);
    QCOMPARE(rig.sim.Register(cHoldRegister), 1);

    // A file that is no profile at all.
    WriteAll(bad, QByteArray("\x00\x01garbage", 9));
    // The file was overwritten in place, so openFile still leads to it. Reading fails before any
    // question about type or rows comes up.
    QVERIFY(rig.run(p->ApplyAction()));
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(rig.messages.first().contains(bad));
    QCOMPARE(rig.txLines(), tx);

    // Cancelling the file chooser does nothing at all.
    rig.openFile.clear();
    // finished is emitted for a cancelled chooser too; otherwise run() would return false after
    // its timeout.
    QVERIFY(rig.run(p->CompareAction()));
    QVERIFY(rig.messages.isEmpty() && rig.shown.isEmpty());
}

// Saves while the controller answers, then moves the window to an address where nothing does. A
// save and an apply have to end by themselves with one message each.
void TstProfileWindow::silentControllerGetsNothing()
{
    TProfileRig rig;
    QVERIFY(rig.start(13, false));
    TProfileActions *p = rig.p;
    const QString saved = rig.dir.filePath(QStringLiteral("saved.json"));
    rig.saveFile = saved;
    QVERIFY(rig.run(p->SaveAction()));
    QVERIFY(QFile::exists(saved));
    const QString plant = rig.dir.filePath(QStringLiteral("plant.json"));
    EditProfile(saved, plant, {{cHold, {"3"}}});

    // Nothing answers at address 9: no file, no preview, no write.
    auto *address = rig.w->findChild<QLineEdit *>(QStringLiteral("cxTextEditUart"));
    address->clear();
    QTest::keyClicks(address, QStringLiteral("9"));
    // Makes sure the typed address took effect. Otherwise the requests below would still reach the
    // controller at address 1.
    QCOMPARE(rig.values.Device.DevId(), 9);
    const QString none = rig.dir.filePath(QStringLiteral("none.json"));
    rig.saveFile = none;
    QVERIFY(rig.run(p->SaveAction()));
    // The expected message is built from the program's own texts: the address text filled with 9
    // is put into the "no answer" text. The file check after it shows that a failed read leaves no
    // empty or partial file.
    QCOMPARE(rig.messages,
             QStringList{
                 proftext::NoAnswer.in(rig.locale).arg(proftext::Address.in(rig.locale).arg(9))});
    QVERIFY(!QFile::exists(none));
    const qsizetype mark = rig.sim.Stderr().size();
    rig.openFile = plant;
    // Consent is given in advance, so if a preview did appear, the write would follow and be
    // noticed.
    rig.confirm = true;
    QVERIFY(rig.run(p->ApplyAction()));
    QVERIFY(rig.shown.isEmpty());
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(!rig.sim.Stderr().mid(mark).contains(QStringLiteral("write ")));
    // The entries have to be usable again after a failed run.
    QVERIFY(p->SaveAction()->isEnabled());
}

void TstProfileWindow::passwordsOnlyWhenTicked()
{
    TProfileRig rig;
    // Both recorders are turned off before start(), so the window's own file dialog, question and
    // closing message appear and TSaveDialogs answers them.
    rig.ownMessages = false;
    rig.ownSaveChooser = false;
    QVERIFY(rig.start(11, true));
    TProfileActions *p = rig.p;
    for (const bool tick : {false, true}) {
        // A new set per round, so asked starts at 0 and text from the first round cannot satisfy
        // the second.
        TSaveDialogs dialogs;
        dialogs.path =
            rig.dir.filePath(tick ? QStringLiteral("with.json") : QStringLiteral("without.json"));
        dialogs.tick = tick;
        QSignalSpy done(p, &TProfileActions::finished);
        p->SaveAction()->trigger();
        QVERIFY(done.wait(180000));
        QCOMPARE(dialogs.asked, 1);
        // The box has to start unticked in both rounds; saving passwords needs a deliberate tick.
        QVERIFY(!dialogs.startedTicked);
        QVERIFY2(dialogs.message.contains(dialogs.path), qPrintable(dialogs.message));
        TProfile saved;
        QString error;
        QVERIFY2(LoadProfileFile(dialogs.path, saved, error), qPrintable(error));
        // The flag in the file and the presence of the password row must agree with the tick.
        QCOMPARE(saved.secrets, tick);
        QCOMPARE(bool(saved.row(QStringLiteral("cxMultiEditorRowwifipwd"))), tick);
    }
}

void TstProfileWindow::notReadyIsToldInPlainText_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("refresh"); // port open, auto refresh on
    QTest::newRow("serial port closed, en") << true << false << false;
    QTest::newRow("serial port closed, zh") << false << false << false;
    QTest::newRow("no controller chosen, zh") << false << true << false;
    QTest::newRow("auto refresh on, en") << true << false << true;
}

void TstProfileWindow::notReadyIsToldInPlainText()
{
    QFETCH(bool, english);
    QFETCH(bool, tcp);
    QFETCH(bool, refresh);
    TProfileRig rig;
    rig.ownMessages = false; // the window's own message box
    // With connect off, the TCP row stops before a controller is chosen. The serial rows ignore
    // that argument and come back with the port open.
    QVERIFY(rig.start(11, english, tcp, false));
    TProfileActions *p = rig.p;
    if (refresh) {
        // Auto refresh needs the port open, so this case leaves it open and is refused for the
        // running refresh alone.
        rig.w->dxToggleSwitch1Click(true);
        QVERIFY(rig.w->Engine()->isRefreshRunning());
    } else if (!tcp) {
        rig.w->findChild<QAction *>(QStringLiteral("ActionUartClose"))->trigger();
        QVERIFY(!rig.w->MyComm()->OpenStatus());
    }
    // The text is picked in the same order as the state was set up above: refresh first, then TCP,
    // and the closed serial port as the remaining case.
    const QString told = refresh ? proftext::RefreshOn.in(rig.locale)
                         : tcp   ? proftext::NotConnected.in(rig.locale)
                                 : proftext::PortClosed.in(rig.locale);

    // Each entry: a message box in plain text, no file asked for, no run.
    for (QAction *a : {p->SaveAction(), p->CompareAction(), p->ApplyAction()}) {
        TBoxCatcher box;
        QSignalSpy done(p, &TProfileActions::finished);
        const int tx = rig.txLines();
        a->trigger();
        // The message box blocks inside trigger(), so finished may already have been counted by
        // the time trigger() returns.
        QVERIFY(done.count() == 1 || done.wait(10000));
        QCOMPARE(box.text, told);
        QCOMPARE(box.format, Qt::PlainText);
        QCOMPARE(rig.opened, 0);
        if (!refresh) // auto refresh sends on its own
            QCOMPARE(rig.txLines(), tx);
        QVERIFY(a->isEnabled());
    }
}

// Creates the QApplication the widgets need. The moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstProfileWindow)
#include "tst_profilewindow.moc"
