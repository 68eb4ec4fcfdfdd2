// End to end in a network lab (namespaces joined by veth pairs; needs root):
// the main window searches, lists two simulated controllers, connects to
// one, reads everything, writes a row, switches an output and clears the
// list - all over the lab's links, never the machine's.

#include "uAppValues.h"
#include "uIniSys.h"
#include "uLogView.h"
#include "uWindowRig.h"
#include "uModbusEngine.h"
#include "uNetLab.h"
#include "uDeviceView.h"
#include "uSimProcess.h"
#include "uTcpChannel.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractItemView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

// Runs the main window against two simulator processes inside a private network, in one scenario
// whose steps build on each other. The simulators start first, then the test process enters the
// lab, and only then is the window opened. Search fills the device list, choosing a row sets the
// device and opens the TCP connection, and the engine carries reads and writes over it. Writes are
// checked in the JSON state file of the chosen simulator as well.
class TstGuiNetLab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchChooseReadWriteSwitchClear();
};

void TstGuiNetLab::searchChooseReadWriteSwitchClear()
{
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    const QString sim = TSimProcess::Executable();
    QVERIFY2(!sim.isEmpty(), "qelio-sim not built");
    QTemporaryDir dir;
    TNetLab lab(2);
    QVERIFY2(lab.Up(), qPrintable(lab.Error));

    // Two controllers on link 0, each answering the search for its own
    // address and serving TCP there on the default port.
    const int addresses[2] = {7, 9};
    for (int i = 0; i < 2; ++i) {
        // Index, address, IP and state file belong together: i = 1 gives address 9,
        // ControllerIp(0, 1) and state1.json, which the steps below rely on.
        const QString ip = lab.ControllerIp(0, i);
        QProcess *p = lab.Start(lab.ControllerNs(0), sim,
                                {"--type", "11", "--address", QString::number(addresses[i]),
                                 "--udp", ip, "--tcp", "28899", "--state-file",
                                 dir.filePath(QStringLiteral("state%1.json").arg(i))});
        QByteArray err;
        // A search sent before both simulators listen would miss one, so each must report its UDP
        // port first. p is tested first so that a failed start never reaches the wait.
        QVERIFY2(p && TNetLab::WaitForStderr(p, QStringLiteral("udp %1:48899").arg(ip), 15000,
                                             &err),
                 err.constData());
    }
    QVERIFY2(lab.Enter(), qPrintable(lab.Error));

    TWindowRig rig;
    TAppValues &values = rig.values;
    TFrmMain *w = rig.open(11);
    auto *box = w->findChild<QComboBox *>(QStringLiteral("cxLookupUDPSearch"));
    auto *count = w->findChild<QLabel *>(QStringLiteral("cxLabel7"));
    auto *search = w->findChild<QAction *>(QStringLiteral("ActionSearch"));

    w->findChild<QAction *>(QStringLiteral("ActionUseTcp"))->trigger();
    bool disabledDuring = false;
    // trigger() has to run an event loop during the search: the timer fires after 100 ms, before
    // trigger() returns, and sees the action disabled. If trigger() returned at once, the flag
    // would still be false below.
    QTimer::singleShot(100, [&] { disabledDuring = !search->isEnabled(); });
    search->trigger();
    QVERIFY(disabledDuring);
    QVERIFY(search->isEnabled());
    QVERIFY2(SimWaitFor([&] { return w->NetDeviceList()->rowCount() == 2; }, 5000),
             qPrintable(w->LogView()->toPlainText().right(800)));
    QCOMPARE(count->text(), QStringLiteral("2"));
    QCOMPARE(box->currentIndex(), -1);

    // With QELIO_SHOT_DIR set: the window with the list open, both languages.
    const QString shots = qEnvironmentVariable("QELIO_SHOT_DIR");
    if (!shots.isEmpty()) {
        QMenu *langs = w->findChild<QMenu *>(QStringLiteral("dxBarPopupMenuLang"));
        const int zh = w->FindLanguageIndex(2052);
        for (const char *lang : {"zh", "en"}) {
            w->LanguageItemClick(qstrcmp(lang, "zh") == 0 ? langs->actions().at(zh + 1)
                                                           : langs->actions().first());
            box->showPopup();
            SimSpin(300);
            QPixmap shot = w->grab();
            QWidget *popup = box->view()->window();
            QPainter painter(&shot);
            // The open list is a window of its own and is missing from w->grab(), so it is painted
            // in at its place relative to w.
            painter.drawPixmap(w->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
            painter.end();
            QVERIFY(shot.save(shots + QStringLiteral("/network-%1-list.png").arg(lang)));
            box->hidePopup();
        }
    }

    // The controller with address 9.
    int row = -1;
    // The order in which replies arrive is not fixed, so the row is found by the address in column
    // 3.
    for (int r = 0; r < 2; ++r) {
        if (w->NetDeviceList()->item(r, 3)->text() == QLatin1String("9"))
            row = r;
    }
    QVERIFY(row >= 0);
    QCOMPARE(w->NetDeviceList()->item(row, 0)->text(), lab.ControllerIp(0, 1));
    box->setCurrentIndex(row);
    QCOMPARE(values.Device.DevId(), 9);
    QVERIFY(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 15000));

    w->dxBarLargeButtonQueryClick();
    QVERIFY(SimWaitFor([&] { return w->Engine()->IsIdle(); }, 60000));
    QCOMPARE(w->View()->label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-9"));
    // Idle says only that nothing is pending, so the log must also show that no request timed out.
    QVERIFY(!w->LogView()->toPlainText().contains(QStringLiteral("Data timeout")));

    // Reads the file afresh on each call. A missing or half-written file gives an empty object, so
    // the waits below just poll again.
    auto state = [&] {
        QFile f(dir.filePath(QStringLiteral("state1.json")));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    };
    w->cxVerticalGridParamsEditValueChanged(QStringLiteral("cxMultiEditorRowWanIP"), 0,
                                            QStringLiteral("172.16.5.4"));
    QVERIFY(SimWaitFor([&] { return w->Engine()->IsIdle(); }, 15000));
    QVERIFY(SimWaitFor(
        [&] {
            return state().value(QStringLiteral("registers")).toObject().value("4171").toInt() ==
                   0xAC10;
        },
        5000));
    w->AbToggleSwitch1MouseDown(4);
    QVERIFY(SimWaitFor([&] { return w->Engine()->IsIdle(); }, 15000));
    QVERIFY(w->View()->switchOn(4));
    // Switches count from 1 and the coils array from 0, so switch 4 is element 3.
    QVERIFY(SimWaitFor(
        [&] { return state().value(QStringLiteral("coils")).toArray().at(3).toBool(); }, 5000));

    w->findChild<QAction *>(QStringLiteral("dxBarButton1"))->trigger();
    QCOMPARE(w->NetDeviceList()->rowCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("0"));
    QCOMPARE(values.Device.DevId(), 0);
    QVERIFY(!w->ClientSocket()->IsOpen());

    // Destroys the window while the rig's values and the lab still exist; w, box and the other
    // pointers are dead from here.
    rig.w.reset();
}

QTEST_MAIN(TstGuiNetLab)
#include "tst_gui_netlab.moc"
