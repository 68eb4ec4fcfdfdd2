// The main window's network side against simulated controllers serving TCP
// on loopback addresses: the mode switch, the network list and the choice of
// a controller, reads, writes and switches over TCP, clearing the list, the
// built-in web page, and addresses that must not be used.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDevice.h"
#include "uDeviceView.h"
#include "uIoPage.h"
#include "uIniSys.h"
#include "uLogView.h"
#include "uWindowRig.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uSimProcess.h"
#include "uTcpChannel.h"
#include "uToggleSwitch.h"
#include "uUdpTrx.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

namespace {

// Drives the main window's network mode against simulators on loopback. TFixture adds to the
// window rig a recorder for opened URLs and shortcuts that put rows in the network list without a
// UDP search; TTwoSims supplies two controllers sharing a port number. A test that talks to a
// controller sets NETPort, triggers ActionUseTcp, adds rows and chooses one. Choosing sets the
// device at once but connects asynchronously, so tests wait for ClientSocket()->IsOpen() before
// they query, and for an idle engine before they look at results.
struct TFixture : TWindowRig
{
    QList<QUrl> opened;

    TFrmMain *open(int selectType)
    {
        TWindowRig::open(selectType);
        // Page requests are recorded here and reported as opened, so no browser starts. The lambda
        // holds this, so the fixture must stay where it was built.
        w->setOpenUrl([this](const QUrl &u) {
            opened << u;
            return true;
        });
        return w.get();
    }
    QComboBox *box() const { return find<QComboBox>("cxLookupUDPSearch"); }
    QString label7() const { return find<QLabel>("cxLabel7")->text(); }
    // What a search reply would list.
    void addRow(const QString &ip, const QString &id, const QString &name = QStringLiteral("IO"))
    {
        TDevice d;
        d.DsIp = ip;
        d.DsName = name;
        d.DsMac = QStringLiteral("D8B04CFC0A1B");
        // The controller's address travels in DsVer; it ends up in column 3 of the list and, when
        // valid, in Device.DevId().
        d.DsVer = id;
        w->UdpNewDev(&d);
    }
    void choose(int row) { box()->setCurrentIndex(row); }
    // Network mode with both simulated controllers (see TTwoSims) in the list.
    TFrmMain *openOnBoth(quint16 port)
    {
        TFrmMain *window = open(11);
        // The port must be set before a row is chosen, as the choice starts the connection.
        values.NETPort = port;
        find<QAction>("ActionUseTcp")->trigger();
        addRow(QStringLiteral("127.0.0.2"), QStringLiteral("7"));
        addRow(QStringLiteral("127.0.0.3"), QStringLiteral("9"));
        return window;
    }
    bool waitIdle(int ms = 30000)
    {
        return SimWaitFor([this] { return w->Engine()->IsIdle(); }, ms);
    }
};

// Two controllers on one port, on two loopback addresses.
struct TTwoSims
{
    TSimProcess a, b;
    quint16 port = 0;
    QString error;
    // The window has one NETPort for all controllers, so both must listen on the same number. The
    // first asks for port 0 and gets a free one from the system, say 40123; the second is started
    // on 40123 too, which does not clash because each binds its own loopback address. If a fails,
    // b is not started and error holds a's message.
    bool start(const QString &stateA = QString(), const QString &stateB = QString())
    {
        if (!a.Start({"--type", "11", "--address", "7", "--tcp", "0", "--bind", "127.0.0.2"},
                     stateA)) {
            error = a.Error;
            return false;
        }
        port = a.TcpPort;
        if (!b.Start({"--type", "11", "--address", "9", "--name", "Pump-9", "--tcp",
                      QString::number(port), "--bind", "127.0.0.3"},
                     stateB)) {
            error = b.Error;
            return false;
        }
        return true;
    }
};

} // namespace

class TstGuiNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no error hook carries
    // over from one to the next.
    void init() { TFrmMain::setErrorHook({}); }
    void modeSwitchBothWays();
    void searchSettingsApplyOnNetworkMode();
    void newRowsNeverChooseThemselves();
    void chooseReadWriteSwitchAndClear();
    void headerFollowsChosenController();
    void serialOnlyButtonsStayHiddenInNetworkMode();
    void addressOutsideSlaveRangeIsNotUsed_data();
    void addressOutsideSlaveRangeIsNotUsed();
    void webPageOpensOnlyPlainAddress_data();
    void webPageOpensOnlyPlainAddress();
};

void TstGuiNetwork::modeSwitchBothWays()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--tcp", "0"}), qPrintable(sim.Error));
    TFixture f;
    TFrmMain *w = f.open(11);
    // Serial port open, auto refresh on, a request waiting.
    QVERIFY(w->MyComm()->Open(sim.Path, 9600, ptNone, _8, _1));
    w->Engine()->SetAutoRefresh(true);
    w->Engine()->QueueRequest(std::make_unique<TDataBind>());

    // None of the checks after this trigger waits, so the switch has to close the port, drop the
    // queue and stop the refresh before it returns.
    f.find<QAction>("ActionUseTcp")->trigger();
    QCOMPARE(f.values.UseUart, quint8(0));
    QVERIFY(!f.find<QAction>("ActionUartSearch")->isEnabled());
    QVERIFY(f.find<QAction>("ActionSearch")->isEnabled());
    QVERIFY(f.box()->isVisible());
    QVERIFY(f.find<QWidget>("cxButtonUDPSearch")->isVisible());
    for (const char *hidden : {"cxLookupUartSearch", "dxBarButtonUartSearch", "cxTextEditUart",
                               "dxBarLargeButtonFwUp", "dxBarLargeButtonUartSwitch"})
        QVERIFY2(!f.find<QWidget>(hidden)->isVisible(), hidden);
    QVERIFY(!w->MyComm()->OpenStatus());
    QVERIFY(w->Engine()->IsIdle());
    QVERIFY(!w->Engine()->isRefreshRunning());
    QCOMPARE(f.label7(), QStringLiteral("0"));
    QVERIFY(!f.log().contains(QStringLiteral("not available")));

    // Back to serial: the TCP connection goes.
    f.values.NETPort = sim.TcpPort;
    f.addRow(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    f.choose(0);
    QVERIFY(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 10000));
    f.values.Device.SetDevId(1);
    f.find<QAction>("ActionUseUart")->trigger();
    QCOMPARE(f.values.UseUart, quint8(1));
    QVERIFY(!w->ClientSocket()->IsOpen());
    QVERIFY(f.find<QAction>("ActionUartSearch")->isEnabled());
    QVERIFY(!f.find<QAction>("ActionSearch")->isEnabled());
    QVERIFY(f.find<QWidget>("cxLookupUartSearch")->isVisible());
    QVERIFY(!f.box()->isVisible());
    QCOMPARE(f.find<QComboBox>("cxLookupUartSearch")->currentText(), QStringLiteral("1"));
    QVERIFY(f.find<QWidget>("dxBarLargeButtonFwUp")->isVisible());
    // The network list is kept for the next switch.
    f.find<QAction>("ActionUseTcp")->trigger();
    QCOMPARE(f.label7(), QStringLiteral("1"));
}

void TstGuiNetwork::searchSettingsApplyOnNetworkMode()
{
    TFixture f;
    TFrmMain *w = f.open(11);
    f.find<QLineEdit>("dxBarEditSearchWord")->setText(QStringLiteral("PX-FIND"));
    f.find<QLineEdit>("dxBarEditSearchPort")->setText(QStringLiteral("40001"));
    // Not applied until network mode is chosen.
    QCOMPARE(w->UdpTrx()->sSearchWord(), QStringLiteral("NET-IO"));
    f.find<QAction>("ActionUseTcp")->trigger();
    QCOMPARE(w->UdpTrx()->sSearchWord(), QStringLiteral("PX-FIND"));
    QCOMPARE(w->UdpTrx()->iSearchPort(), quint16(40001));
    // Text that is not a number falls back to port 48899. Triggering the action again applies the
    // edits even though network mode is already on.
    f.find<QLineEdit>("dxBarEditSearchPort")->setText(QStringLiteral("port"));
    f.find<QAction>("ActionUseTcp")->trigger();
    QCOMPARE(w->UdpTrx()->iSearchPort(), quint16(48899));
}

void TstGuiNetwork::newRowsNeverChooseThemselves()
{
    TFixture f;
    TFrmMain *w = f.open(11);
    f.find<QAction>("ActionUseTcp")->trigger();
    f.addRow(QStringLiteral("10.9.8.7"), QStringLiteral("5"),
             QStringLiteral("a name longer than twenty characters"));
    f.addRow(QStringLiteral("10.9.8.6"), QStringLiteral("6"));
    // Index -1 and no connection attempt: adding a row must not start traffic to a controller the
    // user did not pick.
    QCOMPARE(f.box()->currentIndex(), -1);
    QCOMPARE(f.box()->currentText(), QString());
    QVERIFY(!w->ClientSocket()->IsConnecting());
    QCOMPARE(f.label7(), QStringLiteral("2"));
    QStandardItemModel *list = w->NetDeviceList();
    QCOMPARE(list->columnCount(), 4);
    // Names are cut to 20 characters: "a name longer than t" is exactly 20.
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("a name longer than t"));
    QCOMPARE(list->item(1, 3)->text(), QStringLiteral("6"));
    // isHidden() looks at the button's own flag, so the result does not depend on whether a parent
    // is shown.
    QVERIFY(f.find<QPushButton>("cxBtnWebpage")->isHidden());
}

void TstGuiNetwork::chooseReadWriteSwitchAndClear()
{
    QTemporaryDir dir;
    TTwoSims sims;
    QVERIFY2(sims.start(dir.filePath("a.json"), dir.filePath("b.json")), qPrintable(sims.error));
    TFixture f;
    TFrmMain *w = f.openOnBoth(sims.port);

    f.choose(0);
    QCOMPARE(f.values.Device.DevId(), 7);
    QCOMPARE(f.values.Device.DevIp(), QStringLiteral("127.0.0.2"));
    QVERIFY(!f.find<QPushButton>("cxBtnWebpage")->isHidden());
    QVERIFY(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 10000));
    QVERIFY(f.log().contains(QStringLiteral("Connected:127.0.0.2")));
    w->dxBarLargeButtonQueryClick();
    QVERIFY(f.waitIdle());
    QCOMPARE(w->View()->label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-7"));

    // Another controller: the first connection is closed, the second opened.
    f.choose(1);
    QCOMPARE(f.values.Device.DevId(), 9);
    QVERIFY2(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 10000),
             qPrintable(f.log().right(600) + sims.b.Stderr()));
    QCOMPARE(w->ClientSocket()->PeerAddress(), QStringLiteral("127.0.0.3"));
    // The first simulator must see its client leave, which shows that the old connection was
    // really closed and not just forgotten by the window.
    QVERIFY(sims.a.WaitForStderr(QStringLiteral("tcp: client gone"), 5000));
    w->dxBarLargeButtonQueryClick();
    QVERIFY(f.waitIdle());
    QCOMPARE(w->View()->label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:Pump-9"));
    w->cxVerticalGridParamsEditValueChanged(QStringLiteral("cxMultiEditorRowWanIP"), 0,
                                            QStringLiteral("172.16.5.4"));
    QVERIFY(f.waitIdle());
    QVERIFY(SimWaitFor([&] { return sims.b.Register(4171) == 0xAC10; }, 5000));
    // The write must reach the chosen controller alone; 0xAC10 is 172.16, the first half of the
    // address.
    QCOMPARE(sims.a.Register(4171) == 0xAC10, false);
    // The starting state is not assumed: the switch must come out as the opposite of what the read
    // showed. Switch 2 is element 1 of the coils array.
    const bool was = w->View()->switchOn(2);
    w->AbToggleSwitch1MouseDown(2);
    QVERIFY(f.waitIdle());
    QCOMPARE(w->View()->switchOn(2), !was);
    QVERIFY(SimWaitFor(
        [&] {
            return sims.b.State().value(QStringLiteral("coils")).toArray().at(1).toBool() == !was;
        },
        5000));

    // " 清空搜索记录": list empty, connection closed, no device.
    f.find<QAction>("dxBarButton1")->trigger();
    QCOMPARE(w->NetDeviceList()->rowCount(), 0);
    QCOMPARE(f.box()->currentText(), QString());
    QCOMPARE(f.label7(), QStringLiteral("0"));
    QCOMPARE(f.values.Device.DevId(), 0);
    QVERIFY(!w->ClientSocket()->IsOpen());
    w->dxBarLargeButtonQueryClick();
    QVERIFY(f.log().contains(QStringLiteral("Device not connected, please search for devices first")));
    QVERIFY(w->Engine()->IsIdle());
}

void TstGuiNetwork::headerFollowsChosenController()
{
    TTwoSims sims;
    QVERIFY2(sims.start(), qPrintable(sims.error));
    TFixture f;
    TFrmMain *w = f.openOnBoth(sims.port);
    QLabel *name = f.find<QLabel>("cxLabel3");
    QLabel *software = f.find<QLabel>("cxLabel1");

    f.choose(0);
    QVERIFY(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 10000));
    f.find<QToolButton>("dxBarLargeButtonQuery")->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(name->text(), QStringLiteral("Dev Name:IO-7"));
    TToggleSwitch *refresh = w->IoPage()->RefreshSwitch();
    // Refresh is left running across the change of controller, so values of the first one would
    // have a chance to reappear in the header.
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QVERIFY(w->Engine()->isRefreshRunning());

    // Nothing of the first controller is shown for the second.
    f.choose(1);
    // Checked without waiting: the old name and version must be cleared during the choice, before
    // the second controller has answered.
    QVERIFY2(!name->text().contains(QStringLiteral("IO-7")), qPrintable(name->text()));
    QVERIFY(!software->text().contains(QStringLiteral(":V")));
    // No query is clicked for the second controller; its name and version have to arrive by
    // themselves.
    QVERIFY2(SimWaitFor([&] { return name->text() == QStringLiteral("Dev Name:Pump-9"); }, 10000),
             qPrintable(name->text()));
    QVERIFY(SimWaitFor([&] { return software->text().contains(QStringLiteral(":V")); }, 5000));

    // Another language words the same values.
    const int zh = w->FindLanguageIndex(2052);
    if (zh < 0)
        QSKIP("no Chinese catalogue");
    QMenu *menu = f.find<QMenu>("dxBarPopupMenuLang");
    // The menu has one entry ahead of the catalogues, so catalogue zh sits at zh + 1.
    w->LanguageItemClick(menu->actions().at(zh + 1));
    // Compared at once, so the label is reworded from values already held and not from a new
    // reading.
    QCOMPARE(name->text(), QStringLiteral("设备名称:Pump-9"));
    QVERIFY2(software->text().startsWith(QStringLiteral("MCU软件版本:V")),
             qPrintable(software->text()));
}

void TstGuiNetwork::serialOnlyButtonsStayHiddenInNetworkMode()
{
    TFixture f;
    TFrmMain *w = f.open(11);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const char *serialOnly[] = {"dxBarLargeButtonFwUp", "dxBarLargeButtonUartSwitch"};
    f.find<QAction>("ActionUseTcp")->trigger();
    // The toolbar lays its items out again on the next resize.
    w->resize(w->width() + 40, w->height());
    // Delivers the resize and the layout it causes, so that visibility is checked after the
    // toolbar has placed its items again.
    QApplication::processEvents();
    for (const char *name : serialOnly)
        QVERIFY2(!f.find<QWidget>(name)->isVisible(), name);
    f.find<QAction>("ActionUseUart")->trigger();
    w->resize(w->width() - 40, w->height());
    QApplication::processEvents();
    for (const char *name : serialOnly)
        QVERIFY2(f.find<QWidget>(name)->isVisible(), name);
}

void TstGuiNetwork::addressOutsideSlaveRangeIsNotUsed_data()
{
    QTest::addColumn<QString>("devId");
    // 256 is 0x100, so cut to one byte it is 0, the Modbus broadcast address that all slaves obey.
    // 254 fits a byte but lies above 247, the last slave address.
    QTest::newRow("256 would wrap to broadcast") << "256";
    QTest::newRow("0 is broadcast") << "0";
    QTest::newRow("254") << "254";
}

void TstGuiNetwork::addressOutsideSlaveRangeIsNotUsed()
{
    QFETCH(QString, devId);
    TSimProcess sim;
    QVERIFY2(sim.Start({"--tcp", "0", "--verbose"}), qPrintable(sim.Error));
    TFixture f;
    TFrmMain *w = f.open(11);
    f.values.NETPort = sim.TcpPort;
    f.find<QAction>("ActionUseTcp")->trigger();
    f.addRow(QStringLiteral("127.0.0.1"), devId);
    f.choose(0);
    QCOMPARE(w->NetDeviceList()->item(0, 3)->text(), devId); // shown as reported
    QCOMPARE(f.values.Device.DevId(), 0);
    // The connection still opens for such a row. Silence on the line is then due to the refused
    // address and not to a missing link.
    QVERIFY(SimWaitFor([&] { return w->ClientSocket()->IsOpen(); }, 10000));
    w->dxBarLargeButtonQueryClick();
    QVERIFY(f.log().contains(QStringLiteral("Please choose the device ID first")));
    // Restart and switch commands have their own entry points, and must refuse as well.
    w->cxButtonRestartClick();
    w->AbToggleSwitch1MouseDown(1);
    QVERIFY(w->Engine()->IsIdle());
    // Leaves a stray frame 200 ms to arrive before the log is searched.
    SimSpin(200);
    QVERIFY2(!sim.Stderr().contains(QStringLiteral("tcp rx")), qPrintable(sim.Stderr()));
}

void TstGuiNetwork::webPageOpensOnlyPlainAddress_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("url"); // empty: nothing opened
    QTest::newRow("plain") << "192.168.1.20" << "http://192.168.1.20";
    // The octets are read as decimal, so 010 becomes 10 and not octal 8.
    QTest::newRow("leading zeros") << "010.001.002.003" << "http://10.1.2.3";
    // In a URL the part before @ is a user name, so this text would lead to the host after it and
    // not to 1.2.3.4.
    QTest::newRow("host and path") << "1.2.3.4@evil.example/x" << "";
    QTest::newRow("script") << "javascript:alert(1)" << "";
}

void TstGuiNetwork::webPageOpensOnlyPlainAddress()
{
    QFETCH(QString, ip);
    QFETCH(QString, url);
    TFixture f;
    TFrmMain *w = f.open(11);
    f.values.NETPort = 9; // nothing is served there; the connection may fail
    f.find<QAction>("ActionUseTcp")->trigger();
    f.addRow(ip, QStringLiteral("5"));
    f.choose(0);
    // The button also shows for an address that will be refused; the address is judged when it is
    // clicked.
    QVERIFY(!f.find<QPushButton>("cxBtnWebpage")->isHidden());
    f.find<QPushButton>("cxBtnWebpage")->click();
    if (url.isEmpty())
        QVERIFY(f.opened.isEmpty());
    else
        QCOMPARE(f.opened, QList<QUrl>{QUrl(url)});
    // Ends a connection attempt that may still be running before the fixture is destroyed.
    w->ClientSocket()->Close();
}

QTEST_MAIN(TstGuiNetwork)
#include "tst_gui_network.moc"
