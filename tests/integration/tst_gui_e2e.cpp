// The main window against a simulated controller on a pseudo-terminal,
// driven through its own controls.

#include "uDeviceView.h"
#include "uLedWidget.h"
#include "uParamGrid.h"
#include "uParamGridView.h"
#include "uSimProcess.h"
#include "uWindowRig.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// The tests run in the order of their declaration and share one window and one simulator, so later
// ones build on earlier ones: the port opened by the first stays open for all, and the output
// switched on by switchOutput must still be on during the refresh.
class TstGuiE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void openPortAndReadParameters();
    void writeWanIp();
    void switchOutput();
    void autoRefreshLightsInputs();
    void rawConsole();

private:
    QJsonObject State() { return FSim.State(); }
    QString SimLog() { return FSim.Stderr(); }
    template <typename T> T *find(const char *name) const { return FRig.find<T>(name); }

    TWindowRig FRig;
    // A reference into FRig, which must therefore be declared before it.
    TAppValues &FValues = FRig.values;
    TSimProcess FSim;
    // Owned by FRig and no longer valid once cleanupTestCase has reset it.
    TFrmMain *FWin = nullptr;
};

void TstGuiE2e::initTestCase()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
    QVERIFY2(FSim.Start({QStringLiteral("--type"), QStringLiteral("11"),
                         QStringLiteral("--address"), QStringLiteral("1"),
                         QStringLiteral("--verbose")},
                        FRig.dir.filePath(QStringLiteral("state.json"))),
             qPrintable(FSim.Error));
    FWin = FRig.open(11);
    QVERIFY(QTest::qWaitForWindowExposed(FWin));
}

void TstGuiE2e::cleanupTestCase()
{
    // The window goes first, while its line still has a partner; stopping the simulator first
    // would leave it with a dead port.
    FRig.w.reset();
    FSim.Stop();
}

void TstGuiE2e::openPortAndReadParameters()
{
    find<QComboBox>("dxBarComboCommName")->setCurrentText(FSim.Path);
    find<QAction>("ActionUartOpen")->trigger();
    QVERIFY(FWin->MyComm()->OpenStatus());
    QCOMPARE(find<QToolButton>("dxBarLargeButtonUartSwitch")->defaultAction(),
             find<QAction>("ActionUartClose"));

    auto *address = find<QLineEdit>("cxTextEditUart");
    // keyClicks adds to the text already there, so the field is emptied first.
    address->clear();
    QTest::keyClicks(address, QStringLiteral("1"));
    QCOMPARE(FValues.Device.DevId(), 1);

    QTest::mouseClick(find<QToolButton>("dxBarLargeButtonQuery"), Qt::LeftButton);
    // Waiting for the engine to become busy comes first; otherwise the wait for idle could be met
    // before the query had begun.
    QTRY_VERIFY_WITH_TIMEOUT(!FWin->Engine()->IsIdle(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(FWin->Engine()->IsIdle(), 30000);
    QCOMPARE(FValues.TimeoutCount, 0);

    const TParamGrid *g = FWin->Grid();
    QCOMPARE(g->row(QStringLiteral("cxMultiEditorRowWanIP"))->values.value(0),
             QStringLiteral("192.168.1.20"));
    QCOMPARE(g->row(QStringLiteral("cxMultiEditorRowDevname"))->values.value(0),
             QStringLiteral("IO-1"));
    QVERIFY(!g->row(QStringLiteral("cxMultiEditorRowmodbusaddr"))->isNull);
    QVERIFY(find<QLabel>("cxLabel3")->text().endsWith(QStringLiteral("IO-1")));
    QVERIFY(find<QLabel>("cxLabel1")->text().contains(QStringLiteral(":V")));
    QVERIFY(find<QLabel>("cxLabelDateTime")->text().startsWith(QStringLiteral("20")));
    QVERIFY(FWin->LogView()->toPlainText().contains(QStringLiteral("01 03 ")));
    QTRY_VERIFY(!find<QWidget>("cxProgressBar1")->isVisible());
}

void TstGuiE2e::writeWanIp()
{
    auto *view = static_cast<TParamGridView *>(find<QWidget>("cxVerticalGridParams"));
    // The grid's signal is emitted directly, as if value 0 of the row had been edited, so no cell
    // editor has to be opened.
    Q_EMIT view->editValueChanged(QStringLiteral("cxMultiEditorRowWanIP"), 0,
                                  QStringLiteral("192.168.1.77"));
    // An address takes two registers, high half first: 192.168 is C0 A8 and goes to 4171, 1.77 is
    // 01 4D and goes to 4172.
    QTRY_VERIFY_WITH_TIMEOUT(SimLog().contains(QStringLiteral("write 4171 = C0A8 014D")), 5000);
    QTRY_VERIFY(FWin->Engine()->IsIdle());
    const QJsonObject regs = State().value(QStringLiteral("registers")).toObject();
    QCOMPARE(regs.value(QStringLiteral("4171")).toInt(), 0xC0A8);
    QCOMPARE(regs.value(QStringLiteral("4172")).toInt(), 0x014D);
}

void TstGuiE2e::switchOutput()
{
    TToggleSwitch *do3 = find<TToggleSwitch>("AbToggleSwitch3");
    QVERIFY(!do3->isChecked());
    QTest::mouseClick(do3, Qt::LeftButton, {}, do3->rect().center());
    // The array counts from 0, so index 2 is DO-3. The controller is asked before the widget,
    // because the switch alone would not prove that the command arrived.
    QTRY_VERIFY_WITH_TIMEOUT(State().value(QStringLiteral("coils")).toArray().at(2).toBool(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(do3->isChecked(), 5000);
    QVERIFY(!find<TToggleSwitch>("AbToggleSwitch2")->isChecked());
    QTRY_VERIFY(FWin->Engine()->IsIdle());
}

void TstGuiE2e::autoRefreshLightsInputs()
{
    // The simulator's inputs count seconds in binary (DI-1 the lowest bit),
    // so the lamps show a pattern that changes from one poll to the next.
    TToggleSwitch *refresh = find<TToggleSwitch>("dxToggleSwitch1");
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(FWin->Engine()->isRefreshRunning(), 2000);
    // Packs the eight lamps into one number, lamp 1 as the lowest bit: lamps 1 and 3 lit give 1 +
    // 4 = 5.
    auto pattern = [this] {
        int bits = 0;
        for (int n = 1; n <= 8; ++n)
            if (FWin->IoPage()->Led(n)->isActive())
                bits |= 1 << (n - 1);
        return bits;
    };
    // Zero is also what lamps that were never updated show, so only a pattern with a lit lamp
    // counts. A second, different one then proves that polling goes on.
    QTRY_VERIFY_WITH_TIMEOUT(pattern() != 0, 6000);
    const int first = pattern();
    QTRY_VERIFY_WITH_TIMEOUT(pattern() != 0 && pattern() != first, 6000);
    // Outputs are refreshed too: DO-3 stays on.
    QVERIFY(find<TToggleSwitch>("AbToggleSwitch3")->isChecked());
    // A second click on the same switch turns the refresh off. A poll may still be under way, so
    // the engine must also come to rest before the next test uses the line.
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!FWin->Engine()->isRefreshRunning(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(FWin->Engine()->IsIdle(), 5000);
}

void TstGuiE2e::rawConsole()
{
    find<QPlainTextEdit>("cxRichEditSend")->setPlainText(QStringLiteral("01 03 00 00 00 0A"));
    QTest::mouseClick(find<QPushButton>("cxButtonSendAddCRC"), Qt::LeftButton);
    // The button appends the Modbus checksum, low byte first, here C5 CD. The log is checked
    // without waiting, so the frame must be logged during the click; its arrival at the simulator
    // takes time and is waited for.
    QVERIFY(FWin->LogView()->toPlainText().contains(QStringLiteral("01 03 00 00 00 0A C5 CD")));
    QTRY_VERIFY_WITH_TIMEOUT(SimLog().contains(QStringLiteral("rx 01 03 00 00 00 0A C5 CD")), 5000);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TstGuiE2e)
#include "tst_gui_e2e.moc"
