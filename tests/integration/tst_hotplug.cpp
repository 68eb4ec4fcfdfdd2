// A serial port that vanishes while open, in the middle of an answer, and
// comes back under the same path as a new terminal (a USB adapter pulled and
// plugged in again): the engine alone, then the whole window.

#include "uPtyLink.h"
#include "uSimEngineRig.h"
#include "uSimProcess.h"
#include "uWindowRig.h"

#include "uPortComboBox.h"
#include "uPortWatcher.h"
#include "uToggleSwitch.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>

namespace {

int CountLines(const QString &log, const QString &needle)
{
    int n = 0;
    for (const QString &l : log.split(QLatin1Char('\n')))
        n += l.contains(needle) ? 1 : 0;
    return n;
}

int CountLines(const QStringList &lines, const QString &needle)
{
    return CountLines(lines.join(QLatin1Char('\n')), needle);
}

} // namespace

class TstHotplug : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void midFrameLossEndsEveryRequest();
    void closingALineThatJustWentIsOneLine();
    void windowLosesAndRegainsThePort();
};

// The terminal goes while an answer is half way in, with a switch write
// waiting and a read queued behind it: both end as "line lost", the switch
// shows its old state, nothing of the half answer is taken for data, and the
// same path opened again (a simulator now behind it) answers a read.
void TstHotplug::midFrameLossEndsEveryRequest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyHOT"));
    TPtyLink peer(link);
    QVERIFY(peer.Open());

    TSimEngineRig rig(11);
    QVERIFY(rig.Open(link));
    rig.engine->SetAutoRefresh(true);
    QVERIFY(!rig.view.switchOn(2));
    rig.engine->ToggleOutput(2);
    QVERIFY(rig.view.switchOn(2)); // shown at once, not yet confirmed
    rig.engine->QueueRequest(rig.map.FDataDictionary(180)->MakeRequest(1, Tread));
    const QByteArray write = peer.Read(8, 5000);
    QCOMPARE(write.toHex(), AppendCrc(QByteArray::fromHex("010500 01FF00")).toHex());

    // Three of the eight bytes of the echo, then the line is gone.
    QVERIFY(peer.Write(write.left(3)));
    peer.Vanish();
    QVERIFY(SimWaitFor([&] { return !rig.comm->IsOpen(); }, 5000));
    QVERIFY(rig.engine->IsIdle());
    QCOMPARE(rig.lost, 2);
    QCOMPARE(rig.answered + rig.mismatched + rig.timedOut + rig.dropped, 0);
    QVERIFY(!rig.view.switchOn(2));
    QVERIFY(!rig.engine->isRefreshRunning());
    QVERIFY(!rig.view.autoRefreshOn());
    SimSpin(300); // nothing keeps going on a closed port
    // In words: the device went, not an error code of the system's.
    QCOMPARE(CountLines(rig.serialWarnings(), QStringLiteral(" lost (the device was removed)")), 1);
    QCOMPARE(CountLines(rig.serialWarnings(), QStringLiteral("数据超时")), 0);
    QCOMPARE(rig.mismatched, 0);
    QVERIFY(rig.errors.isEmpty());

    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built: the return of the port is not checked");
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--type"), QStringLiteral("11"), QStringLiteral("--address"),
                        QStringLiteral("1"), QStringLiteral("--link"), link}),
             qPrintable(sim.Error));
    QVERIFY(rig.Open(link));
    QVERIFY(rig.ReadKey(180));
    QCOMPARE(rig.answered, 1);
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
    // And the switch, pressed again, is confirmed this time.
    rig.engine->ToggleOutput(2);
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.answered, 2);
    QVERIFY(rig.view.switchOn(2));
}

// The user closes the port after its terminal went but before the channel
// noticed, with bytes still to be written: the close finds it gone. One log
// line for the port either way, and no close of a port already closed.
void TstHotplug::closingALineThatJustWentIsOneLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyHOT"));
    TPtyLink peer(link);
    QVERIFY(peer.Open());
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(link));
    int lostSignals = 0;
    QObject::connect(rig.comm.get(), &TCommCtrl::OnPortLost, [&] { ++lostSignals; });

    QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
    QVERIFY(rig.comm->SendPbuf(QByteArray(64, 'x'))); // waits in the write buffer
    peer.Vanish();
    QVERIFY(rig.comm->Close());
    QVERIFY(!rig.comm->IsOpen());
    SimSpin(200);
    QStringList all;
    for (const TLogLine &line : rig.serialSink.lines)
        all << line.text;
    // "Serial port X closed", or "Serial port X lost (reason), closed".
    QVERIFY2(CountLines(all, QStringLiteral("Serial port ")) == 1,
             qPrintable(all.join(QLatin1Char('\n'))));
    const int lost = CountLines(all, QStringLiteral(" lost ("));
    QCOMPARE(lostSignals, lost);
}

// The real window, its own port box and switch: the port appears in the list
// by itself, is opened, auto refresh runs, the terminal vanishes mid-answer
// (one log line, refresh off, queue empty, the switch offers "open"), the
// port leaves the list, comes back as a simulator under the same path (one
// log line, not opened by itself), one click opens it and the refresh reads
// answers again; then the simulator is killed outright.
void TstHotplug::windowLosesAndRegainsThePort()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyHOT"));

    QStringList errors;
    TFrmMain::setErrorHook([&errors](const QString &m) { errors << m; });
    struct TUnhook
    {
        ~TUnhook() { TFrmMain::setErrorHook({}); }
    } unhook;

    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    TPortWatcher *watcher = w->PortWatcher();
    watcher->setWatchedDirs({dir.path()});
    watcher->setLister([&dir] { return LivePortsIn(dir.path()); });
    auto *box = qobject_cast<TPortComboBox *>(rig.find<QComboBox>("dxBarComboCommName"));
    auto *uartSwitch = rig.find<QToolButton>("dxBarLargeButtonUartSwitch");
    auto *refresh = rig.find<TToggleSwitch>("dxToggleSwitch1");
    QVERIFY(box && uartSwitch && refresh);
    auto switchShows = [uartSwitch] { return uartSwitch->defaultAction()->objectName(); };
    QMap<int, int> ends;
    connect(w->Engine(), &TModbusEngine::requestEnded, this,
            [&ends](const TDataBind *, TRequestEnd how) { ++ends[int(how)]; });
    w->Engine()->setRefreshInterval(100);

    TPtyLink peer(link);
    QVERIFY(peer.Open());
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(link) >= 0, 10000); // never dropped down
    box->setCurrentIndex(box->findText(link));
    QCOMPARE(box->currentText(), link);
    auto *address = rig.find<QLineEdit>("cxTextEditUart");
    address->clear();
    QTest::keyClicks(address, "1");
    QCOMPARE(rig.values.Device.DevId(), 1);

    QCOMPARE(switchShows(), QStringLiteral("ActionUartOpen"));
    QTest::mouseClick(uartSwitch, Qt::LeftButton);
    QVERIFY(w->MyComm()->OpenStatus());
    QCOMPARE(switchShows(), QStringLiteral("ActionUartClose"));
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QTRY_VERIFY(w->Engine()->isRefreshRunning());

    // The first request of the pass gets two bytes of its answer; then the
    // terminal is gone.
    const QByteArray request = peer.Read(8, 5000);
    QCOMPARE(request.size(), 8);
    QVERIFY(peer.Write(request.left(2)));
    peer.Vanish();
    QTRY_VERIFY_WITH_TIMEOUT(!w->MyComm()->OpenStatus(), 5000);
    QVERIFY(!w->Engine()->isRefreshRunning());
    QVERIFY(!refresh->isChecked());
    QVERIFY(w->Engine()->IsIdle());
    QVERIFY(ends.value(reLost) >= 1);
    QCOMPARE(switchShows(), QStringLiteral("ActionUartOpen"));
    // The list lets it go; the box still names it.
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(link) < 0, 10000);
    QCOMPARE(box->currentText(), link);
    SimSpin(300);
    QTRY_COMPARE(CountLines(rig.log(), QStringLiteral(" lost (")), 1);
    QCOMPARE(CountLines(rig.log(), QStringLiteral(" is gone")), 0);
    QCOMPARE(CountLines(rig.log(), QStringLiteral("Serial port not open")), 0);

    // Back under the same path, as another terminal.
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--type"), QStringLiteral("11"), QStringLiteral("--address"),
                        QStringLiteral("1"), QStringLiteral("--link"), link}),
             qPrintable(sim.Error));
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(link) >= 0, 10000);
    QTRY_COMPARE(CountLines(rig.log(), QStringLiteral("Serial port ") + link +
                                           QStringLiteral(" is present again")),
                 1);
    QVERIFY(!w->MyComm()->OpenStatus());
    QCOMPARE(box->currentText(), link);

    QTest::mouseClick(uartSwitch, Qt::LeftButton);
    QVERIFY(w->MyComm()->OpenStatus());
    QCOMPARE(switchShows(), QStringLiteral("ActionUartClose"));
    const int answered = ends.value(reAnswered);
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QTRY_VERIFY(w->Engine()->isRefreshRunning());
    QTRY_VERIFY_WITH_TIMEOUT(ends.value(reAnswered) >= answered + 5, 20000);
    QCOMPARE(ends.value(reTimedOut) + ends.value(reMismatched), 0);

    // Killed outright while the refresh runs: its link stays behind,
    // pointing nowhere.
    ::kill(pid_t(sim.Pid()), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!w->MyComm()->OpenStatus(), 5000);
    QVERIFY(!w->Engine()->isRefreshRunning());
    QVERIFY(w->Engine()->IsIdle());
    QCOMPARE(switchShows(), QStringLiteral("ActionUartOpen"));
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(link) < 0, 10000);
    QTRY_COMPARE(CountLines(rig.log(), QStringLiteral(" lost (")), 2);
    QCOMPARE(CountLines(rig.log(), QStringLiteral(" is gone")), 0);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstHotplug)
#include "tst_hotplug.moc"
