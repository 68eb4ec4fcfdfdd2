// The fleet inventory window of the main window: its toolbar entry and
// captions in both languages, the table filled from a simulated serial bus
// with an address clash (the port the main window has open refused first),
// sorted and exported to CSV, and (as root) a network search in a lab after
// the main window's own search holds the search port.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uIniSys.h"
#include "uInventoryWindow.h"
#include "uWindowRig.h"
#include "uNetLab.h"
#include "uSimProcess.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A main window over a private settings folder, in English or Chinese.
struct TFixture : TWindowRig
{
    // The language is set after open(), so a test starts in a known language whichever one the
    // window came up in.
    explicit TFixture(bool english, int selectType = 13)
    {
        open(selectType);
        SetLanguage(english);
    }
    // QVERIFY returns from the function it stands in and needs a void one. A failed switch is
    // therefore recorded as a test failure, but the constructor or test that called this goes on.
    void SetLanguage(bool english) { QVERIFY(setLanguage(english)); }
    // Takes the user's way in through the action, then looks the window up among the children of
    // the main window. The result is null when no such window was made.
    TInventoryWindow *Open()
    {
        w->findChild<QAction *>(QStringLiteral("ActionInventory"))->trigger();
        return w->findChild<TInventoryWindow *>();
    }
};

// item() gives null for a cell that was never filled, so check the row count before reading
// through here.
QString Cell(const QStandardItemModel *m, int row, int column)
{
    return m->item(row, column)->text();
}

// Waits for both signs of the end: the finished signal and a scan that no longer runs. The spy
// must exist before the scan starts, or an early signal is lost. Its count is never cleared here,
// so one spy serves one scan.
bool WaitDone(TInventoryWindow *inv, QSignalSpy &done, int timeoutMs)
{
    return SimWaitFor([&] { return done.count() > 0 && !inv->Scan().IsRunning(); }, timeoutMs);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first. Each test
// builds a fixture of its own, so no window or setting passes from one to the next.
class TstInventoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void captionsFollowLanguage();
    void serialBusWithClash_data();
    void serialBusWithClash();
    void searchAfterMainWindowSearch();
};

// A skip in initTestCase skips the whole class, so without the simulator the caption test does not
// run either.
void TstInventoryWindow::initTestCase()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
}

// The button, window and header model are looked up once and read again after the language change.
// That shows the captions change in place on the living widgets.
void TstInventoryWindow::captionsFollowLanguage()
{
    TFixture f(true);
    auto *button = f.w->findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonInventory"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Inventory"));
    TInventoryWindow *inv = f.Open();
    QVERIFY(inv && inv->isVisible());
    auto *scan = inv->findChild<QPushButton *>(QStringLiteral("cxButtonInvScan"));
    QCOMPARE(inv->windowTitle(), QStringLiteral("Fleet inventory"));
    QCOMPARE(scan->text(), QStringLiteral("Scan serial ports"));
    QCOMPARE(inv->Model()->headerData(TInventoryWindow::icSoftware, Qt::Horizontal).toString(),
             QStringLiteral("Software"));

    f.SetLanguage(false);
    QCOMPARE(button->text(), QStringLiteral("设备清单"));
    QCOMPARE(inv->windowTitle(), QStringLiteral("设备清单"));
    QCOMPARE(scan->text(), QStringLiteral("扫描串口"));
    QCOMPARE(inv->Model()->headerData(TInventoryWindow::icSoftware, Qt::Horizontal).toString(),
             QStringLiteral("软件版本"));
    // The same window again, not a second one.
    QCOMPARE(f.Open(), inv);
    // findChild returns a single match even when there are several, so the comparison above needs
    // this count beside it.
    QCOMPARE(f.w->findChildren<TInventoryWindow *>().size(), 1);

    // Every button of the window shows its whole caption, in both languages.
    for (const bool english : {false, true}) {
        f.SetLanguage(english);
        // A new caption changes the button's size hint, but the layout follows only when it is
        // activated or its posted request is handled. Without these two steps the widths could
        // still be those of the previous language.
        inv->layout()->activate();
        QApplication::processEvents();
        for (const QPushButton *b : inv->findChildren<QPushButton *>())
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(b->objectName() + QLatin1Char(' ') + b->text()));
    }
}

// The whole bus scan runs once per language, as the table texts differ while the CSV texts must
// not.
void TstInventoryWindow::serialBusWithClash_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("en") << true;
    QTest::newRow("zh") << false;
}

void TstInventoryWindow::serialBusWithClash()
{
    QFETCH(bool, english);
    // Declared before the fixture so that it is destroyed after it: the port source given to the
    // window below refers to sim.
    TSimProcess sim;
    // Five controllers of type 13 at addresses 1 to 5, with address 3 the one that clashes.
    QVERIFY2(sim.Start({"--type", "13", "--address", "1-5", "--clash", "3"}),
             qPrintable(sim.Error));
    TFixture f(english);
    TInventoryWindow *inv = f.Open();
    // A fixed list takes the place of the machine's own ports, so the result does not depend on
    // where the test runs. Only sim.Path is ever ticked.
    inv->setPortSource([&] { return QStringList{QStringLiteral("/dev/ttyS-none"), sim.Path}; });
    const QString csv = f.dir.filePath(QStringLiteral("fleet.csv"));
    QStringList asked;
    // Answers in place of a file dialog, which would block the test. The captions are collected to
    // check later what was asked and how often.
    inv->setChooseFile([&](const QString &caption, const QString &) {
        asked << caption;
        return csv;
    });
    // Nothing is ticked at first, so the scan must refuse, and the status line must say why.
    QCOMPARE(inv->CheckedPorts(), QStringList());
    QVERIFY(!inv->ScanSerial());
    QCOMPARE(inv->StatusText(), english ? QStringLiteral("Tick at least one serial port")
                                        : QStringLiteral("请至少勾选一个串口"));
    inv->CheckPorts({sim.Path});

    // The main window has the port open (under its short name): refused,
    // nothing scanned.
    const QString shortName = sim.Path.mid(int(qstrlen("/dev/")));
    QVERIFY(f.w->MyComm()->Open(shortName, 9600, ptNone, _8, _1));
    // The port is ticked by now, so this refusal can only come from the port being in use.
    QVERIFY(!inv->ScanSerial());
    QVERIFY2(inv->StatusText().startsWith(shortName +
                                          (english ? QStringLiteral(" is open in the main window")
                                                   : QStringLiteral(" 已在主窗口打开"))),
             qPrintable(inv->StatusText()));
    QVERIFY(!inv->Scan().IsRunning());
    // Must come before the click below, which would otherwise be refused in the same way.
    f.w->MyComm()->Close();

    QSignalSpy done(&inv->Scan(), &TInventoryScan::finished);
    auto *stop = inv->findChild<QPushButton *>(QStringLiteral("cxButtonInvStop"));
    QVERIFY(!stop->isEnabled());
    inv->findChild<QPushButton *>(QStringLiteral("cxButtonInvScan"))->click();
    // Checked straight after the click with no events handled between: the click itself has to
    // start the scan and enable Stop.
    QVERIFY(inv->Scan().IsRunning());
    QVERIFY(stop->isEnabled());
    QVERIFY(SimWaitFor([&] { return inv->StatusText().contains(sim.Path); }, 5000));
    // The scan takes a while: how far it got shows, and moves.
    auto *progress = inv->findChild<QProgressBar *>(QStringLiteral("cxProgressInv"));
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->maximum(), 253);
    // Asks for a value passed, not an exact one, because the scan moves on between two looks at
    // the bar.
    QVERIFY(SimWaitFor([&] { return progress->value() > 5; }, 20000));
    QVERIFY(WaitDone(inv, done, 240000));
    QVERIFY(!stop->isEnabled());
    QVERIFY(!progress->isVisible());
    QStandardItemModel *m = inv->Model();
    // Collected for the failure message alone: one line per row with address, name and flags.
    QString shown;
    for (const TInventoryRow &r : inv->ShownRows())
        shown +=
            QStringLiteral("%1 %2 %3\n").arg(r.address).arg(r.name, r.flags.join(QLatin1Char(',')));
    QVERIFY2(m->rowCount() == 5, qPrintable(shown));
    QCOMPARE(inv->StatusText(),
             english ? QStringLiteral("5 controllers") : QStringLiteral("共 5 台设备"));

    auto *table = inv->findChild<QTableView *>(QStringLiteral("cxInventoryTable"));
    // Sorting reorders the model's own rows, which is what Cell() reads. Row 0 then holds address
    // 5, row 2 the clash at 3 and row 4 address 1.
    table->sortByColumn(TInventoryWindow::icAddress, Qt::DescendingOrder);
    // The columns still fill the table's width, and do when it grows.
    for (const int grow : {0, 200}) {
        inv->resize(inv->width() + grow, inv->height());
        // Lets the header take in the new size before it is measured.
        QApplication::processEvents();
        const QHeaderView *h = table->horizontalHeader();
        const int last = TInventoryWindow::icCount - 1;
        // The right edge of the last column must reach the viewport's edge: a column at 820 that
        // is 80 wide just fills a viewport of 900.
        QVERIFY2(h->sectionViewportPosition(last) + h->sectionSize(last) >= h->viewport()->width(),
                 qPrintable(QStringLiteral("grown by %1").arg(grow)));
    }
    // The source column follows the window language, unlike the same text in the CSV file below.
    const QString serialText =
        (english ? QStringLiteral("serial ") : QStringLiteral("串口 ")) + sim.Path;
    for (int row = 0; row < 5; ++row) {
        const int address = 5 - row;
        QCOMPARE(m->item(row, TInventoryWindow::icAddress)->data(Qt::DisplayRole).toInt(), address);
        const bool clash = address == 3;
        // The type told stands only where a controller answered as one.
        QCOMPARE(Cell(m, row, TInventoryWindow::icType), clash ? QString() : QStringLiteral("13"));
        QCOMPARE(Cell(m, row, TInventoryWindow::icSource), serialText);
        QCOMPARE(Cell(m, row, TInventoryWindow::icName),
                 clash ? QString() : QStringLiteral("IO-%1").arg(address));
        QCOMPARE(Cell(m, row, TInventoryWindow::icSoftware),
                 clash ? QString() : QStringLiteral("V1.2.3"));
        QCOMPARE(Cell(m, row, TInventoryWindow::icHardware),
                 clash ? QString() : QStringLiteral("V1.2"));
        // The clash row has a flag and no device details; the other rows have details and no flag.
        QCOMPARE(Cell(m, row, TInventoryWindow::icFlags),
                 !clash    ? QString()
                 : english ? QStringLiteral("address clash: corrupted answers")
                           : QStringLiteral("地址冲突: 应答损坏"));
        // The clash stands out in every column.
        for (int c = 0; c < TInventoryWindow::icCount; ++c)
            QCOMPARE(m->item(row, c)->background().style() != Qt::NoBrush, clash);
    }

    // With QELIO_SHOT_DIR set: the table of this bus.
    const QString shots = qEnvironmentVariable("QELIO_SHOT_DIR");
    if (!shots.isEmpty())
        QVERIFY(inv->grab().save(shots + (english ? QStringLiteral("/inventory-en.png")
                                                  : QStringLiteral("/inventory-zh.png"))));

    // Exported in the order shown; the file keeps the English texts.
    inv->findChild<QPushButton *>(QStringLiteral("cxButtonInvExport"))->click();
    QCOMPARE(asked,
             QStringList{english ? QStringLiteral("Export CSV") : QStringLiteral("导出CSV")});
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Splitting at the line feed leaves the carriage return on each line, which is why the
    // expected lines end in \r. The file is opened without text mode, so no line end is translated
    // on reading.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 7); // header, five rows, the empty tail after the last line end
    QCOMPARE(lines.at(0),
             QByteArray("source,address,ip,mac,name,type,software,hardware,flags,note\r"));
    const QByteArray source = "\"serial " + sim.Path.toUtf8() + "\"";
    for (int row = 0; row < 5; ++row) {
        const int address = 5 - row;
        // Every field of a row is quoted, empty ones too, while the header is not. Row 0 gives
        // address 5: the source, "5", two empty fields, "IO-5", "13", "V1.2.3", "V1.2" and two
        // more empty fields. One arg() call fills both %1 places. The clash row keeps source,
        // address and flags only.
        const QByteArray expected =
            address == 3
                ? source + ",\"3\",\"\",\"\",\"\",\"\",\"\",\"\",\"address clash: corrupted "
                           "answers\",\"\"\r"
                : source + QStringLiteral(
                               ",\"%1\",\"\",\"\",\"IO-%1\",\"13\",\"V1.2.3\",\"V1.2\",\"\",\"\"\r")
                               .arg(address)
                               .toUtf8();
        QCOMPARE(lines.at(row + 1), expected);
    }
    QVERIFY(inv->StatusText().contains(csv));

    // A file that cannot be written is reported, not taken for done.
    QStringList errors;
    // Collects the message instead of letting it open a box that waits for a click. The folder
    // does not exist, so the file cannot be created.
    inv->setShowError([&](const QString &text) { errors << text; });
    QVERIFY(!inv->ExportCsv(f.dir.filePath(QStringLiteral("no/such/folder/fleet.csv"))));
    QCOMPARE(errors.size(), 1);

    // Closing the window ends a scan under way and frees its port.
    QVERIFY(inv->ScanSerial());
    // Lets the scan get under way, so that close() has something to stop.
    SimSpin(300);
    inv->close();
    // No events are handled between close() and this check, so the scan must have ended by the
    // time close() returns.
    QVERIFY(!inv->Scan().IsRunning());
    QVERIFY(SimWaitFor([&] { return f.w->MyComm()->Open(sim.Path, 9600, ptNone, _8, _1); }, 5000));
    f.w->MyComm()->Close();
}

void TstInventoryWindow::searchAfterMainWindowSearch()
{
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    TNetLab lab(2);
    QVERIFY2(lab.Up(), qPrintable(lab.Error));
    // One answers TCP, one does not.
    for (int i = 0; i < 2; ++i) {
        const QString ip = lab.ControllerIp(0, i);
        // The controllers get addresses 7 and 8. Only the first is given a TCP port, so a
        // connection to the second is refused.
        QStringList args{"--type", "11", "--address", QString::number(7 + i), "--udp", ip};
        if (i == 0)
            args << "--tcp"
                 << "28899";
        QProcess *p = lab.Start(lab.ControllerNs(0), TSimProcess::Executable(), args);
        QByteArray err;
        // Waits until the controller reports its UDP port open, since a search sent earlier would
        // get no answer. The test for p comes first because a failed start gives no process to
        // read from.
        QVERIFY2(p &&
                     TNetLab::WaitForStderr(p, QStringLiteral("udp %1:48899").arg(ip), 15000, &err),
                 err.constData());
    }
    // Entered before the fixture is built, because a socket belongs to the network it was created
    // in.
    QVERIFY2(lab.Enter(), qPrintable(lab.Error));
    TFixture f(true, 11);
    // The main window's search holds the search port.
    f.w->findChild<QAction *>(QStringLiteral("ActionUseTcp"))->trigger();
    f.w->findChild<QAction *>(QStringLiteral("ActionSearch"))->trigger();
    // The controller without TCP answers the search as well, so two rows are expected.
    QVERIFY(SimWaitFor([&] { return f.w->NetDeviceList()->rowCount() == 2; }, 5000));

    TInventoryWindow *inv = f.Open();
    QSignalSpy done(&inv->Scan(), &TInventoryScan::finished);
    inv->findChild<QPushButton *>(QStringLiteral("cxButtonInvSearch"))->click();
    QVERIFY(WaitDone(inv, done, 60000));
    QStandardItemModel *m = inv->Model();
    QCOMPARE(m->rowCount(), 2);
    // Answers can arrive in any order; sorting by IP puts the controller with TCP in row 0.
    inv->findChild<QTableView *>(QStringLiteral("cxInventoryTable"))
        ->sortByColumn(TInventoryWindow::icIp, Qt::AscendingOrder);
    QCOMPARE(Cell(m, 0, TInventoryWindow::icIp), lab.ControllerIp(0, 0));
    QCOMPARE(Cell(m, 0, TInventoryWindow::icSoftware), QStringLiteral("V1.2.3"));
    QCOMPARE(Cell(m, 0, TInventoryWindow::icSource), QStringLiteral("network"));
    QCOMPARE(Cell(m, 1, TInventoryWindow::icIp), lab.ControllerIp(0, 1));
    // A search answer alone is enough for a row. The software version stays empty when no TCP
    // connection could be made, and the note gives the reason.
    QCOMPARE(Cell(m, 1, TInventoryWindow::icSoftware), QString());
    QCOMPARE(Cell(m, 1, TInventoryWindow::icNote), QStringLiteral("TCP connection refused"));
    f.SetLanguage(false);
    // No new search is made: the note already in the table has to change its language.
    QCOMPARE(Cell(m, 1, TInventoryWindow::icNote), QStringLiteral("TCP连接被拒绝"));

    // The main window's search still works afterwards.
    f.w->findChild<QAction *>(QStringLiteral("ActionSearch"))->trigger();
    QVERIFY(SimWaitFor([&] { return f.w->NetDeviceList()->rowCount() == 2; }, 5000));
}

QTEST_MAIN(TstInventoryWindow)
#include "tst_inventorywindow.moc"
