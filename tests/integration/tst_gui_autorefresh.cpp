// Auto refresh in the main window against what goes on beside it: a
// controller that never answers a connection, one that vanishes, a serial
// scan and the firmware upgrade window started while refresh runs.

#include "uLoopback.h"
#include "uSimProcess.h"
#include "uWindowRig.h"

#include "uDeviceView.h"
#include "uFwUp.h"
#include "uTcpChannel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

int Occurrences(const QString &text, const QString &needle)
{
    return int(text.count(needle));
}

} // namespace

class TstGuiAutoRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TFrmMain::setErrorHook({}); }
    void hostThatNeverAnswersIsReported();
    void vanishedControllerFoldsErrorsAndFadesValues();
    void serialScanStopsRefresh();
    void upgradeWindowStopsRefresh_data();
    void upgradeWindowStopsRefresh();
};

void TstGuiAutoRefresh::hostThatNeverAnswersIsReported()
{
    TSilentListener silent;
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    w->ClientSocket()->setConnectTimeoutMs(1500);
    rig.useNetwork(silent.Port);
    rig.listNetDevice(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    rig.chooseNetDevice(0);
    QVERIFY(w->ClientSocket()->IsConnecting());
    rig.clickAutoRefresh();
    QVERIFY(w->Engine()->isRefreshRunning());

    // The refresh ticks (one a second) leave the attempt to its limit.
    QVERIFY2(SimWaitFor([&] { return rig.log().contains(QStringLiteral("Error:10060")); }, 8000),
             qPrintable(rig.log().right(400)));
    QVERIFY(w->IoPage()->autoRefresh());
}

void TstGuiAutoRefresh::vanishedControllerFoldsErrorsAndFadesValues()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--type", "11", "--address", "1", "--tcp", "0"}), qPrintable(sim.Error));
    const quint16 port = sim.TcpPort;
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    rig.useNetwork(port);
    rig.listNetDevice(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    rig.chooseNetDevice(0);
    QVERIFY(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 10000));
    rig.clickAutoRefresh();
    QVERIFY(SimWaitFor([&] { return !w->View()->label("cxLabelDateTime").isEmpty(); }, 10000));
    SimSpin(2500);
    QVERIFY(!w->IoPage()->isStale());

    sim.Stop();
    // Refused again at every tick: one line that counts.
    QVERIFY2(SimWaitFor([&] { return rig.log().contains(QStringLiteral("Error:10061 (×3)")); },
                        10000),
             qPrintable(rig.log().right(600)));
    QCOMPARE(Occurrences(rig.log(), QStringLiteral("Error:10061")), 1);
    QVERIFY(w->View()->valuesStale());
    QVERIFY(w->IoPage()->isStale());

    // Back again on the same port: the next answer makes the values current.
    QVERIFY2(sim.Start({"--type", "11", "--address", "1", "--tcp", QString::number(port)}),
             qPrintable(sim.Error));
    QVERIFY(SimWaitFor([&] { return !w->IoPage()->isStale(); }, 10000));
    QVERIFY(w->IoPage()->autoRefresh());
}

void TstGuiAutoRefresh::serialScanStopsRefresh()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--type", "11", "--address", "1"}), qPrintable(sim.Error));
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    QVERIFY(w->MyComm()->Open(sim.Path, 9600, ptNone, _8, _1));
    QTest::keyClicks(rig.find<QLineEdit>("cxTextEditUart"), QStringLiteral("1"));
    QCOMPARE(rig.values.Device.DevId(), 1);
    rig.clickAutoRefresh();
    QVERIFY(SimWaitFor([&] { return !w->View()->label("cxLabelDateTime").isEmpty(); }, 10000));

    rig.find<QAction>("ActionUartSearch")->trigger();
    QVERIFY(!w->Engine()->isRefreshRunning());
    QVERIFY(!w->IoPage()->autoRefresh());
    // A few refresh periods: the scan keeps the line, and address 1 is found
    // at the pace of the scan, not after a time-out.
    SimSpin(2500);
    QCOMPARE(rig.values.Line.CommState(), quint8(0));
    QVERIFY(w->View()->uartSearchRunning());
    QCOMPARE(w->View()->serialDevices().size(), 1);
    QCOMPARE(w->View()->serialDevices().first().DevID, 1);
    QVERIFY(!rig.log().contains(QStringLiteral("Data timeout")));
    rig.find<QAction>("ActionUartStop")->trigger();
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
}

void TstGuiAutoRefresh::upgradeWindowStopsRefresh_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("serial") << false;
    QTest::newRow("network") << true;
}

void TstGuiAutoRefresh::upgradeWindowStopsRefresh()
{
    QFETCH(bool, network);
    TSimProcess sim;
    QStringList args{"--type", "11", "--address", "1"};
    if (network)
        args << "--tcp" << "0";
    QVERIFY2(sim.Start(args), qPrintable(sim.Error));
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    if (network) {
        rig.useNetwork(sim.TcpPort);
        rig.listNetDevice(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        rig.chooseNetDevice(0);
    } else {
        QVERIFY(w->MyComm()->Open(sim.Path, 9600, ptNone, _8, _1));
        QTest::keyClicks(rig.find<QLineEdit>("cxTextEditUart"), QStringLiteral("1"));
    }
    rig.clickAutoRefresh();
    QVERIFY(SimWaitFor([&] { return !w->View()->label("cxLabelDateTime").isEmpty(); }, 10000));

    bool seen = false, refreshStopped = false;
    quint8 stateDuringTransfer = 0;
    QTimer::singleShot(100, [&] {
        auto *form = qobject_cast<TFrmFwUp *>(QApplication::activeModalWidget());
        if (!form)
            return;
        seen = true;
        refreshStopped = !w->Engine()->isRefreshRunning() && !w->IoPage()->autoRefresh();
        // Where a transfer has begun; the line's mode is its own from here.
        rig.values.Line.SetCommState(csBootWait);
        SimSpin(2500);
        stateDuringTransfer = rig.values.Line.CommState();
        form->reject();
    });
    // The bar hides the button in network mode; the handler is what it runs.
    w->dxBarLargeButtonFwUpClick();
    QVERIFY(seen);
    QVERIFY(refreshStopped);
    QCOMPARE(stateDuringTransfer, quint8(2));
    QCOMPARE(rig.values.Line.CommState(), quint8(1));
}

QTEST_MAIN(TstGuiAutoRefresh)
#include "tst_gui_autorefresh.moc"
