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
    QVERIFY2(SimWaitFor([&] { return rig.log().contains(QStringLiteral("错误:10060")); }, 8000),
             qPrintable(rig.log().right(400)));
    QVERIFY(w->IoPage()->autoRefresh());
}

QTEST_MAIN(TstGuiAutoRefresh)
#include "tst_gui_autorefresh.moc"
