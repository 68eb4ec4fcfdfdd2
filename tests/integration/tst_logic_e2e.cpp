// Condition commands and active-report settings written from the parameters
// page of the main window to a simulated controller (type 13, voltage inputs),
// then read back by a fresh window on the same simulator.

#include "uFrameLogicCmd.h"
#include "uLogicCmdPanel.h"
#include "uLogicCodec.h"
#include "uReportCodec.h"
#include "uReportParamPanel.h"
#include "uSimProcess.h"
#include "uWindowRig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Registers as the simulator logs a write: "5001 0203 3106 0000".
QString RegisterWords(const QList<quint16> &words)
{
    // Four digits, padded with zeros and in capitals, so 0x0203 gives "0203". The text is compared
    // with the simulator's log, so width and case both matter.
    QStringList out;
    for (quint16 w : words)
        out << QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(' '));
}

// Joins the bytes in pairs, high byte first: 0x31, 0x06 gives 0x3106. The size has to be even,
// since each step reads b[i + 1].
QList<quint16> Words(const TLogicBytes &b)
{
    QList<quint16> out;
    for (size_t i = 0; i < b.size(); i += 2)
        out << quint16((b[i] << 8) | b[i + 1]);
    return out;
}

// Gives the register value for a temperature text: "10" becomes 11000. Refused text ends the
// program through qFatal, because QVERIFY returns without a value and so does not fit a function
// that returns one.
qint64 TempRangeValue(const QString &text)
{
    qint64 v = 0;
    QString error;
    if (!ReportFieldValue(text, cTempScale, cTempOffset, true, v, error))
        qFatal("%s", qPrintable(error));
    return v;
}

// Picks an entry of a list box with the arrow keys, as a user would.
bool ChooseByKeys(QComboBox *box, const QString &text)
{
    // A disabled box or a missing entry is a failure to report, not something to work around by
    // setting the index.
    if (!box->isEnabled() || box->findText(text) < 0)
        return false;
    // Home gives a known start, so stepping down passes the entries from the top whatever was
    // chosen before.
    QTest::keyClick(box, Qt::Key_Home);
    // At most count() + 1 presses, so an entry the keys cannot reach ends in false and not in an
    // endless loop.
    for (int i = 0; i <= box->count() && box->currentText() != text; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    return box->currentText() == text;
}

// A click on a check box's indicator.
void ClickIndicator(QCheckBox *box)
{
    // mouseClick aims at the centre by default, which in a wide check box can lie outside the part
    // that reacts; 8 pixels from the left edge hits the indicator.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

} // namespace

// The tests depend on their order. They share one simulator, whose registers carry the result from
// test to test: the first two write a condition command and the report settings through one
// window, and freshWindowReadsBack expects exactly those values in a second window. Qt Test runs
// the slots as declared, so moving or running one alone changes what the last one finds.
class TstLogicE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void writeConditionCommand();
    void writeReportSettings();
    void freshWindowReadsBack();

private:
    // A new main window (Chinese texts) with the port opened through its
    // controls and the parameters page shown with the condition commands.
    void OpenWindow();
    void CloseWindow();
    // An engine that has not started yet is idle too. Where a click must first set reading going,
    // wait for it to become busy before calling this.
    bool WaitIdle(int ms = 10000)
    {
        return SimWaitFor([this] { return FWin->Engine()->IsIdle(); }, ms);
    }
    // Null for a wrong type just as for a wrong name. This and the helpers below need an open
    // window, since FWin is null between CloseWindow and OpenWindow.
    template <typename T> T *find(const char *name) const
    {
        return FWin->findChild<T *>(QLatin1String(name));
    }
    // Rows count from 0 and take four registers each: row 0 starts at 142, row 1 at 146, row 2 at
    // 150.
    TFrameLogicCmd *Row(int n) const { return FWin->LogicPanel()->Row(n); }
    QRadioButton *Radio(const char *name) const
    {
        return FWin->ReportPanel()->Radio(QLatin1String(name));
    }
    QLineEdit *Edit(const char *name) const
    {
        return FWin->ReportPanel()->Edit(QLatin1String(name));
    }

    TWindowRig FRig;
    // Bound to a member of FRig, so it has to be declared after it.
    TAppValues &FValues = FRig.values;
    TSimProcess FSim;
    // Not owned: FRig holds the window, and CloseWindow clears this pointer along with it.
    TFrmMain *FWin = nullptr;
    // Filled by the error hook and not cleared between tests, so an error in one test also fails
    // the later ones.
    QList<QString> FErrors;
};

void TstLogicE2e::initTestCase()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
    QVERIFY(FRig.dir.isValid());
    // Fixes the decimal point, so that "25.5" means the same on a machine with another locale.
    QLocale::setDefault(QLocale::c());
    // The hook is static and captures this, so cleanupTestCase has to take it off before the
    // object goes.
    TFrmMain::setErrorHook([this](const QString &m) { FErrors << m; });
    QVERIFY2(FSim.Start({QStringLiteral("--type"), QStringLiteral("13"),
                         QStringLiteral("--address"), QStringLiteral("1")},
                        FRig.dir.filePath(QStringLiteral("state.json"))),
             qPrintable(FSim.Error));
    OpenWindow();
}

void TstLogicE2e::cleanupTestCase()
{
    // The window closes before the simulator stops; the other way round it would see its open port
    // vanish.
    CloseWindow();
    FSim.Stop();
    TFrmMain::setErrorHook(nullptr);
}

void TstLogicE2e::OpenWindow()
{
    // As at a fresh start of the program (the values cannot be copied: the
    // line mode and the chosen device are objects others listen to).
    FValues.SelectType = 0;
    FValues.UseUart = 1;
    FValues.Line.SetCommState(csModbus);
    FValues.Device.Choose(0, QString());
    FValues.UserName.clear();
    FValues.NETPort = 28899;
    FValues.TimeoutCount = 0;
    FValues.AddCrc = 0;
    FValues.InstanceCount = 0;
    FValues.ShowStream = true;
    FValues.IsVoltage1 = FValues.IsVoltage2 = true;
    FValues.IsEletric1 = FValues.IsEletric2 = false;
    // Set before the window is built, since the tests look for Chinese entries in its lists.
    FRig.sys.SetSystemLocale(2052);
    FWin = FRig.open(13);
    QVERIFY(QTest::qWaitForWindowExposed(FWin));

    // The path goes in before the click, because the switch opens the port the box names.
    find<QComboBox>("dxBarComboCommName")->setCurrentText(FSim.Path);
    QTest::mouseClick(find<QToolButton>("dxBarLargeButtonUartSwitch"), Qt::LeftButton);
    QVERIFY(FWin->MyComm()->OpenStatus());
    auto *address = find<QLineEdit>("cxTextEditUart");
    // Typing replaces the selection, so an address already in the field does not mix with the new
    // one. DevId() then shows that the typed text reached the shared values.
    address->selectAll();
    QTest::keyClicks(address, QStringLiteral("1"));
    QCOMPARE(FValues.Device.DevId(), 1);

    // The page comes first: a widget on a hidden page is not visible, and the checks below would
    // fail.
    QTest::mouseClick(find<QToolButton>("cxButtonchangepage"), Qt::LeftButton);
    QCOMPARE(find<QStackedWidget>("cxPageControl1")->currentIndex(), 1);
    auto *condition = find<QCheckBox>("cxCheckBoxCondition");
    QVERIFY(condition->isVisible());
    ClickIndicator(condition);
    QVERIFY(find<QWidget>("cxGroupBoxCondition")->isVisible());
    QVERIFY(Row(1)->isVisible());
}

void TstLogicE2e::CloseWindow()
{
    // Null when no window was ever opened, as after a skip in initTestCase: cleanupTestCase still
    // runs then.
    if (FWin)
        FWin->close();
    FRig.w.reset();
    FWin = nullptr;
}

// Fills the row as a user would, then feeds the same choices to the codec. The codec's words,
// themselves checked against fixed bytes, are what the click has to produce in the simulator's log
// and registers.
void TstLogicE2e::writeConditionCommand()
{
    TFrameLogicCmd *r = Row(1); // register 146
    ClickIndicator(r->cxCheckBoxEnable);
    QVERIFY(r->cxCheckBoxEnable->isChecked());
    // ChooseByKeys fails on a disabled box, so these four checks also show that each choice is
    // open to the user at this point.
    QVERIFY(ChooseByKeys(r->cxComboBoxCondition, QStringLiteral("大于或等于阈值动作")));
    QVERIFY(ChooseByKeys(r->cxComboBoxInput, QStringLiteral("温度")));
    QVERIFY(ChooseByKeys(r->cxComboBoxOutput, QStringLiteral("DO-2")));
    QVERIFY(ChooseByKeys(r->cxComboBoxOutputAction, QStringLiteral("闭合")));
    QTest::mouseClick(r->cxTextEditThreshold, Qt::LeftButton);
    QTest::keyClicks(r->cxTextEditThreshold, QStringLiteral("25.5"));
    QCOMPARE(r->cxButtonLogic->text(), QStringLiteral("设置"));

    // What the codec makes of these choices is the known command.
    TLogicCmdChoice c;
    c.SelectType = 13;
    // Indexes are taken from the boxes, so the order of their entries is tested against the codec
    // as well.
    c.Condition = r->cxComboBoxCondition->currentIndex();
    c.Input = r->cxComboBoxInput->currentIndex();
    c.AnalogInput = 0;
    c.Threshold = QStringLiteral("25.5");
    c.Output = r->cxComboBoxOutput->currentIndex();
    c.Action = r->cxComboBoxOutputAction->currentIndex();
    c.ActionEnabled = true;
    const TLogicEncodeResult enc = EncodeLogicCmd(c, QLocale::c());
    QCOMPARE(enc.Status, TLogicEncodeResult::lrOk);
    // The threshold sits in the third word: (25.5 + 100) * 100 = 12550 = 0x3106.
    QCOMPARE(enc.Bytes, (TLogicBytes{0x50, 0x01, 0x02, 0x03, 0x31, 0x06, 0x00, 0x00}));
    const QString words = RegisterWords(Words(enc.Bytes));
    QCOMPARE(words, QStringLiteral("5001 0203 3106 0000"));

    // Marks the end of the log, so that only a write after the click counts.
    const qsizetype mark = FSim.Stderr().size();
    QTest::mouseClick(r->cxButtonLogic, Qt::LeftButton);
    QVERIFY2(FSim.WaitForStderr(QStringLiteral("write 146 = ") + words, 5000, mark),
             qPrintable(FSim.Stderr().mid(mark)));
    // The log line shows that the write arrived; the engine is idle only when the answer has been
    // dealt with too.
    QVERIFY(WaitIdle());
    const QList<quint16> expected = Words(enc.Bytes);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(FSim.Register(146 + i), int(expected.at(i)));
    // Its neighbours are untouched.
    QCOMPARE(FSim.Register(142), 0x2000);
    QCOMPARE(FSim.Register(150), 0);
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join(QLatin1Char('\n'))));
}

void TstLogicE2e::writeReportSettings()
{
    QCOMPARE(Radio("rbDOon")->text(), QStringLiteral("开"));
    // These three clicks end up in registers 235, 237 and 248, checked below.
    QTest::mouseClick(Radio("rbDOon"), Qt::LeftButton);
    QTest::mouseClick(Radio("rbTemon"), Qt::LeftButton);
    QTest::mouseClick(Radio("rbRangeReport"), Qt::LeftButton);
    QVERIFY(Radio("rbRangeReport")->isChecked());
    QVERIFY(Edit("cxtxtdtLowestTemp")->isEnabled());

    // The simulator starts with 0..50 ℃ inside the range; 10..40 outside.
    for (const char *name : {"cxtxtdtLowestTemp", "cxtxtdtHighestTemp"}) {
        QLineEdit *e = Edit(name);
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        // The comparison needs the QByteArray: == between two plain char pointers would compare
        // addresses, not text.
        QTest::keyClicks(e, name == QByteArray("cxtxtdtLowestTemp") ? "10" : "40");
        // Return ends the edit while the field still has the focus.
        QTest::keyClick(e, Qt::Key_Return);
    }
    // Both limits are in by now, so the three-register write at 239 can carry the trigger and the
    // limits together.
    QTest::mouseClick(Radio("rbOutRange"), Qt::LeftButton);
    QVERIFY(Radio("rbOutRange")->isChecked());
    QVERIFY(WaitIdle());

    const int low = int(TempRangeValue(QStringLiteral("10")));
    const int high = int(TempRangeValue(QStringLiteral("40")));
    // (10 + 100) * 100 = 11000, logged as 2AF8; 40 gives 14000, logged as 36B0.
    QCOMPARE(low, 11000);
    QCOMPARE(high, 14000);
    const QString range = QStringLiteral("write 239 = ") +
                          RegisterWords({quint16(cTriggerOutRange), quint16(low), quint16(high)});
    QVERIFY2(FSim.WaitForStderr(range, 5000), qPrintable(FSim.Stderr()));
    QVERIFY(FSim.WaitForStderr(QStringLiteral("write 235 = FFFF"), 5000));
    QCOMPARE(FSim.Register(235), int(cReportOn));
    QCOMPARE(FSim.Register(237), int(cReportOn));
    QCOMPARE(FSim.Register(248), cReportByRange);
    QCOMPARE(FSim.Register(239), cTriggerOutRange);
    QCOMPARE(FSim.Register(240), low);
    QCOMPARE(FSim.Register(241), high);
    // No DI button was clicked, so this one stays 0, and the next test expects "rbDIoff".
    QCOMPARE(FSim.Register(236), 0);
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join(QLatin1Char('\n'))));
}

void TstLogicE2e::freshWindowReadsBack()
{
    // Nothing the first window showed survives: a new window reads it all.
    CloseWindow();
    OpenWindow();
    // Unchecked before the query, so what is checked afterwards can only have come from the
    // controller.
    QVERIFY(!Row(1)->cxCheckBoxEnable->isChecked());
    QVERIFY(!Radio("rbDOon")->isChecked());

    const qsizetype mark = FSim.Stderr().size();
    QTest::mouseClick(find<QToolButton>("dxBarLargeButtonQuery"), Qt::LeftButton);
    // Without this wait the next one could find the engine still idle from before the click and
    // end at once.
    QVERIFY(SimWaitFor([this] { return !FWin->Engine()->IsIdle(); }, 1000));
    QVERIFY(WaitIdle(30000));
    // OpenWindow set this to 0; a read that timed out would leave controls at their defaults.
    QCOMPARE(FValues.TimeoutCount, 0);

    TFrameLogicCmd *r = Row(1);
    QVERIFY(r->cxCheckBoxEnable->isChecked());
    QCOMPARE(r->cxComboBoxCondition->currentText(), QStringLiteral("大于或等于阈值动作"));
    QCOMPARE(r->cxComboBoxInput->currentText(), QStringLiteral("温度"));
    QCOMPARE(r->cxComboBoxOutput->currentText(), QStringLiteral("DO-2"));
    QCOMPARE(r->cxComboBoxOutputAction->currentText(), QStringLiteral("闭合"));
    // The way back from the register: 12550 / 100 - 100 = 25.5.
    QCOMPARE(r->cxTextEditThreshold->text(), QStringLiteral("25.5"));
    QCOMPARE(r->cxTextEditReserved->text(), QStringLiteral("0"));
    QVERIFY(r->cxTextEditThreshold->isEnabled());
    QVERIFY(r->cxComboBoxOutputAction->isEnabled());

    // The rows around it show their own registers: the simulator's DO-1
    // following DI-1 at 142, an empty command at 150.
    QVERIFY(Row(0)->cxCheckBoxEnable->isChecked());
    QCOMPARE(Row(0)->cxComboBoxCondition->currentText(), QStringLiteral("DO正向跟随DI的状态"));
    QCOMPARE(Row(0)->cxComboBoxInput->currentText(), QStringLiteral("DI-1"));
    QCOMPARE(Row(0)->cxComboBoxOutput->currentText(), QStringLiteral("DO-1"));
    QVERIFY(!Row(2)->cxCheckBoxEnable->isChecked());

    for (const char *name :
         {"rbDOon", "rbDIoff", "rbTemon", "rbRangeReport", "rbOutRange", "rbAI1offV"})
        QVERIFY2(Radio(name)->isChecked(), name);
    // Counterparts of buttons in the list above, so a group showing two choices at once would fail
    // too.
    for (const char *name : {"rbDOoff", "rbTemoff", "rbChangeReport", "rbInRange", "rbOntime"})
        QVERIFY2(!Radio(name)->isChecked(), name);
    QCOMPARE(Edit("cxtxtdtLowestTemp")->text(), QStringLiteral("10"));
    QCOMPARE(Edit("cxtxtdtHighestTemp")->text(), QStringLiteral("40"));
    QCOMPARE(Edit("cxtxtdtTemChangeValue")->text(), QStringLiteral("1"));
    // Reporting by range: the range controls are usable, the change amount not.
    QVERIFY(Radio("rbOutRange")->isEnabled());
    QVERIFY(Edit("cxtxtdtLowestTemp")->isEnabled());
    QVERIFY(!Edit("cxtxtdtTemChangeValue")->isEnabled());

    // Reading wrote nothing back.
    QVERIFY2(!FSim.Stderr().mid(mark).contains(QLatin1String("write ")),
             qPrintable(FSim.Stderr().mid(mark)));
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join(QLatin1Char('\n'))));
}

// The tests use real widgets, so a QApplication is needed.
QTEST_MAIN(TstLogicE2e)
#include "tst_logic_e2e.moc"
