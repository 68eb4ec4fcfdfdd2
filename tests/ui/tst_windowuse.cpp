// The main window driven as a user drives it: lists that fill with rows,
// keys pressed after clicks, answers that come late or never.

#include "uWindowRig.h"

#include "uCommCtrl.h"
#include "uDeviceView.h"
#include "uIoPage.h"
#include "uLocalizer.h"
#include "uLogView.h"
#include "uPortComboBox.h"
#include "uPortWatcher.h"
#include "uToggleSwitch.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// A scan answer: 16 registers holding the device name.
QByteArray ScanAnswer(int address, const QByteArray &name)
{
    QByteArray b;
    b.append(char(address)).append(char(0x03)).append(char(32));
    b.append(name.leftJustified(32, '\0', true));
    return b;
}

QStringList Rows(const QComboBox *c)
{
    QStringList out;
    const QAbstractItemModel *m = c->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString() + QLatin1Char(' ') +
                   m->index(r, 1).data().toString();
    return out;
}

// Every request body the engine has sent or still holds; with fc, only
// those of that function code.
QStringList Bodies(const TWindowRig &rig, int fc = -1)
{
    QList<QByteArray> all = rig.fake.Frames;
    for (const TDataBind *r : rig.w->Engine()->PendingRequests())
        if (r->Status == osUnExecuted)
            all << r->ToSendBuf;
    QStringList out;
    for (const QByteArray &b : all)
        if (fc < 0 || (b.size() > 1 && quint8(b.at(1)) == fc))
            out << QString::fromLatin1(b.toHex(' '));
    return out;
}

// Answers the next message box: answer gets it once it is up.
void AnswerNextBox(std::function<void(QMessageBox *)> answer)
{
    QTimer::singleShot(0, [answer] {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        answer(box);
    });
}

} // namespace

class TstWindowUse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanListFillsAndIsChosen();
    void keysAfterOutputClick_data();
    void keysAfterOutputClick();
    void outputFlipsOnPressAndSettles();
    void factoryResetAsksFirst();
    void tabAndSpaceSwitchOneOutput_data();
    void tabAndSpaceSwitchOneOutput();
    void addressChangeClearsChoosers();
    void consoleHintIsThreeLines();
    void portBoxIsAPickList();
};

void TstWindowUse::scanListFillsAndIsChosen()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    rig.useFake(0);
    auto *chooser = rig.find<QComboBox>("cxLookupUartSearch");

    for (int pass = 0; pass < 2; ++pass) {
        // A choice left over from before: the scan starts from an empty box.
        chooser->setEditText(QStringLiteral("5"));
        rig.find<QAction>("ActionUartSearch")->trigger();
        QVERIFY(chooser->isVisible());
        QCOMPARE(chooser->currentText(), QString());
        QCOMPARE(chooser->count(), 0);

        rig.answer(ScanAnswer(3, "IO-3"));
        rig.answer(ScanAnswer(3, "IO-3")); // the same address again: one row
        rig.answer(ScanAnswer(7, QByteArray("IO-7\0junk", 9)));
        rig.answer(ScanAnswer(9, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        QCOMPARE(Rows(chooser), (QStringList{"3 IO-3", "7 IO-7", "9 ABCDEFGHIJKLMNOPQRST"}));
        QCOMPARE(rig.find<QLabel>("cxLabel7")->text(), QStringLiteral("3"));
        QCOMPARE(chooser->currentText(), QString());
        QCOMPARE(rig.values.Device.DevId(), 0);

        // Picked from the drop-down list.
        chooser->showPopup();
        QAbstractItemView *list = chooser->view();
        QTRY_VERIFY(list->isVisible());
        // Every address and name shows whole.
        for (int r = 0; r < list->model()->rowCount(); ++r)
            for (int c = 0; c < 2; ++c) {
                const QModelIndex at = list->model()->index(r, c);
                const QRect cell = list->visualRect(at);
                QVERIFY2(cell.width() >= list->sizeHintForIndex(at).width() &&
                             cell.right() < list->viewport()->width(),
                         qPrintable(at.data().toString()));
            }
        const QModelIndex row = list->model()->index(1, 0);
        list->setCurrentIndex(row);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(chooser->currentText(), QStringLiteral("7"));
        QCOMPARE(rig.values.Device.DevId(), 7);
        w->Engine()->StopScan();
    }
}

void TstWindowUse::keysAfterOutputClick_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("output");
    QTest::newRow("11 DO-1") << 11 << 1;
    QTest::newRow("13 DO-4 (last)") << 13 << 4;
    QTest::newRow("15 DO-8") << 15 << 8;
}

void TstWindowUse::keysAfterOutputClick()
{
    QFETCH(int, type);
    QFETCH(int, output);
    TWindowRig rig;
    TFrmMain *w = rig.open(type);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    rig.useFake(1);
    w->Engine()->setSendTimerRunning(false); // the write stays waiting for its answer

    TToggleSwitch *s = w->IoPage()->ToggleSwitch(output);
    QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
    const QString body =
        QStringLiteral("01 05 00 %1 ff 00").arg(output - 1, 2, 16, QLatin1Char('0'));
    QCOMPARE(Bodies(rig), QStringList{body});

    // Keys go wherever the focus is; none of them may switch an output.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Space}) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        for (int n = 1; n <= 16; ++n)
            QVERIFY2(focus != w->IoPage()->ToggleSwitch(n),
                     qPrintable(QStringLiteral("focus on DO-%1").arg(n)));
        QTest::keyClick(focus, key);
    }
    QVERIFY(w->isVisible()); // no key reached another button either
    QCOMPARE(Bodies(rig, 0x05), QStringList{body});
    w->Engine()->EmptyQueue();
}

void TstWindowUse::tabAndSpaceSwitchOneOutput_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("active"); // outputs 1..active take presses
    QTest::newRow("11") << 11 << 8;
    QTest::newRow("13 (5..8 greyed)") << 13 << 4;
    QTest::newRow("15") << 15 << 16;
}

// Tab goes round the window and stops at every active output, which shows
// the focus; Space there switches that output, once, and the focus stays on
// it.
void TstWindowUse::tabAndSpaceSwitchOneOutput()
{
    QFETCH(int, type);
    QFETCH(int, active);
    TWindowRig rig;
    TFrmMain *w = rig.open(type);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    rig.useFake(1);
    w->Engine()->setSendTimerRunning(false);
    TIoPage *page = w->IoPage();
    auto outputAt = [page](const QWidget *wgt) {
        for (int n = 1; n <= 16; ++n)
            if (page->ToggleSwitch(n) == wgt)
                return n;
        return 0;
    };

    QList<int> reached;
    QStringList expected;
    QWidget *first = nullptr;
    for (int step = 0; step < 500; ++step) {
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == first)
            break;
        if (!first)
            first = now;
        const int n = outputAt(now);
        if (n == 0)
            continue;
        reached << n;
        TToggleSwitch *s = page->ToggleSwitch(n);
        // The focus frame shows.
        const QImage focused = s->grab().toImage();
        page->setFocus();
        const QImage unfocused = s->grab().toImage();
        s->setFocus(Qt::TabFocusReason);
        QVERIFY2(focused != unfocused, qPrintable(QStringLiteral("DO-%1").arg(n)));

        QTest::keyClick(s, Qt::Key_Space);
        expected << QStringLiteral("01 05 00 %1 ff 00").arg(n - 1, 2, 16, QLatin1Char('0'));
        QVERIFY2(Bodies(rig, 0x05) == expected, qPrintable(Bodies(rig).join(QLatin1Char('|'))));
        // The output was busy for a moment; the focus did not move on to the
        // next one, where another Space would switch that.
        QCOMPARE(QApplication::focusWidget(), s);
        rig.answer(QByteArray::fromHex("010500") + char(n - 1) + QByteArray::fromHex("FF00"));
        QVERIFY(w->Engine()->IsIdle());
        rig.fake.Frames.clear();
        expected.clear();
    }
    QList<int> all;
    for (int n = 1; n <= active; ++n)
        all << n;
    QCOMPARE(reached, all);
}

// Factory reset wipes the controller's settings: the button asks first,
// Cancel the default, in the window's language; only OK sends the command.
void TstWindowUse::factoryResetAsksFirst()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    rig.useFake(1);
    w->Engine()->setSendTimerRunning(false);
    rig.find<QAction>("actionTab2")->trigger();
    auto *reset = rig.find<QPushButton>("cxButtonReset");
    QVERIFY(reset->isVisible());
    const QString command = QStringLiteral("01 06 00 b3 55 55");

    QString asked;
    const struct
    {
        const char *how;
        int key; // 0: OK clicked
        bool sent;
    } answers[] = {{"Enter", Qt::Key_Return, false}, {"Escape", Qt::Key_Escape, false},
                   {"OK", 0, true}};
    for (const auto &a : answers) {
        AnswerNextBox([&](QMessageBox *box) {
            asked = box->text();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            if (a.key)
                QTest::keyClick(box, Qt::Key(a.key));
            else
                box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(reset, Qt::LeftButton);
        QVERIFY2(asked.contains(w->Localizer()->ActiveLocale() == 2052
                                    ? QStringLiteral("出厂")
                                    : QStringLiteral("factory settings")),
                 a.how);
        QCOMPARE(Bodies(rig, 0x06), a.sent ? QStringList{command} : QStringList{});
    }
    w->Engine()->EmptyQueue();
}

void TstWindowUse::outputFlipsOnPressAndSettles()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    rig.useFake(1);
    w->Engine()->setSendTimerRunning(false);
    TToggleSwitch *do3 = w->IoPage()->ToggleSwitch(3);
    auto click = [do3] { QTest::mouseClick(do3, Qt::LeftButton, {}, do3->rect().center()); };
    QVERIFY(!do3->isChecked());

    // Flips at once and stays when the echo confirms it.
    click();
    QVERIFY(do3->isChecked());
    rig.answer(QByteArray::fromHex("01050002FF00"));
    QVERIFY(do3->isChecked());
    QVERIFY(w->Engine()->IsIdle());

    // Flips off at once; put back on when no answer comes.
    click();
    QVERIFY(!do3->isChecked());
    for (int t = 0; t < 3; ++t)
        w->Engine()->TimerSendTimer();
    QVERIFY(rig.log().contains(QStringLiteral("Data timeout 01 05 00 02 00 00")));
    QVERIFY(do3->isChecked());
    QVERIFY(do3->isEnabled());

    // A press that sends nothing does not move the switch.
    w->Engine()->setSerialChannel(w->MyComm());
    click();
    QVERIFY(rig.log().contains(QStringLiteral("Serial port not open")));
    QVERIFY(do3->isChecked());
}

void TstWindowUse::addressChangeClearsChoosers()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    rig.useFake(0);
    auto *edit = rig.find<QLineEdit>("cxTextEditUart");
    auto *chooser = rig.find<QComboBox>("cxLookupUartSearch");

    // A scan lists a device; it is chosen; then typing switches to the edit.
    rig.find<QAction>("ActionUartSearch")->trigger();
    rig.answer(ScanAnswer(3, "IO-3"));
    w->Engine()->StopScan();
    chooser->setCurrentIndex(0);
    QCOMPARE(rig.values.Device.DevId(), 3);
    edit->setText(QStringLiteral("3"));
    QCOMPARE(chooser->count(), 1);

    w->setAskNewAddress([](QString &text) {
        text = QStringLiteral("12");
        return true;
    });
    w->LogView()->clear();
    w->cxButtonModbusClick();
    QCOMPARE(rig.values.Device.DevId(), 0);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(chooser->currentText(), QString());
    QCOMPARE(chooser->count(), 0);
    QCOMPARE(rig.find<QLabel>("cxLabel7")->text(), QStringLiteral("0"));
    QVERIFY2(!rig.log().contains(QStringLiteral("1-253")), qPrintable(rig.log()));
    // Both requests still carry the old address.
    QTRY_COMPARE_WITH_TIMEOUT(Bodies(rig), (QStringList{"03 06 00 b1 00 0c", "03 06 00 b3 00 01"}),
                              2000);
}

void TstWindowUse::consoleHintIsThreeLines()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    w->LogView()->clear();
    rig.find<QPushButton>("cxButton1")->click();
    const QStringList lines = w->LogView()->lineTexts();
    // In the window's language (English here).
    const QStringList hint{
        QStringLiteral("Type the string whose CRC16 is to be computed into the input box,"),
        QStringLiteral("then choose whether to send it with the check added, to send the modbus"),
        QStringLiteral("command and get its answer")};
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(lines.mid(lines.size() - 3), hint);
    for (const QString &l : lines)
        QVERIFY(!l.contains(QLatin1Char('\r')) && !l.contains(QLatin1Char('\n')));
}

void TstWindowUse::portBoxIsAPickList()
{
    TWindowRig rig;
    rig.open(11);
    auto *box = qobject_cast<TPortComboBox *>(rig.find<QComboBox>("dxBarComboCommName"));
    QVERIFY(box);
    QStringList ports{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    // The window's box lists what its port watcher lists.
    rig.w->PortWatcher()->setLister([&ports] { return ports; });
    box->setCurrentText(QStringLiteral("/dev/ttyUSB0"));

    // Typing changes nothing.
    QTest::keyClicks(box, QStringLiteral("abc"));
    if (box->lineEdit())
        QTest::keyClicks(box->lineEdit(), QStringLiteral("abc"));
    QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB0"));

    // Each drop-down lists the ports present at that moment, keeping the text.
    for (const QStringList &now :
         {QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"),
                      QStringLiteral("/dev/ttyUSB1")},
          QStringList{QStringLiteral("/dev/ttyUSB1")}}) {
        ports = now;
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        QStringList listed;
        for (int i = 0; i < box->count(); ++i)
            listed << box->itemText(i);
        for (const QString &p : now)
            QVERIFY2(listed.contains(p), qPrintable(listed.join(QLatin1Char(' '))));
        QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB0"));
        box->hidePopup();
    }
    // Picking a port from the list.
    ports = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB1")};
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    list->setCurrentIndex(list->model()->index(int(box->findText("/dev/ttyUSB1")), 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB1"));
}

QTEST_MAIN(TstWindowUse)
#include "tst_windowuse.moc"
