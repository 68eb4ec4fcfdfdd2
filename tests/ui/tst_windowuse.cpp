// The main window driven as a user drives it: lists that fill with rows,
// keys pressed after clicks, answers that come late or never.

#include "uWindowRig.h"

#include "uCommCtrl.h"
#include "uDeviceView.h"
#include "uIoPage.h"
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
#include <QPushButton>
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
    for (const TDataBind *r : rig.w->Engine()->FQueue)
        if (r->Status == osUnExecuted)
            all << r->ToSendBuf;
    QStringList out;
    for (const QByteArray &b : all)
        if (fc < 0 || (b.size() > 1 && quint8(b.at(1)) == fc))
            out << QString::fromLatin1(b.toHex(' '));
    return out;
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
        QCOMPARE(rig.values.DevId, 0);

        // Picked from the drop-down list.
        chooser->showPopup();
        QAbstractItemView *list = chooser->view();
        QTRY_VERIFY(list->isVisible());
        const QModelIndex row = list->model()->index(1, 0);
        list->setCurrentIndex(row);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(chooser->currentText(), QStringLiteral("7"));
        QCOMPARE(rig.values.DevId, 7);
        w->Engine()->ActionUartStopExecute();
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
    w->Engine()->TimerSend->stop(); // the write stays waiting for its answer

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
    // A key sent to an output itself does nothing either.
    for (int n = 1; n <= 16; ++n)
        QTest::keyClick(w->IoPage()->ToggleSwitch(n), Qt::Key_Space);
    QCOMPARE(Bodies(rig, 0x05), QStringList{body});
    w->Engine()->EmptyQueue();
}

void TstWindowUse::outputFlipsOnPressAndSettles()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    rig.useFake(1);
    w->Engine()->TimerSend->stop();
    TToggleSwitch *do3 = w->IoPage()->ToggleSwitch(3);
    auto click = [do3] { QTest::mouseClick(do3, Qt::LeftButton, {}, do3->rect().center()); };
    QVERIFY(!do3->isChecked());

    // Flips at once and stays when the echo confirms it.
    click();
    QVERIFY(do3->isChecked());
    rig.answer(QByteArray::fromHex("01050002FF00"));
    QVERIFY(do3->isChecked());
    QVERIFY(w->Engine()->FQueue.empty());

    // Flips off at once; put back on when no answer comes.
    click();
    QVERIFY(!do3->isChecked());
    for (int t = 0; t < 3; ++t)
        w->Engine()->TimerSendTimer();
    QVERIFY(rig.log().contains(QStringLiteral("数据超时 01 05 00 02 00 00")));
    QVERIFY(do3->isChecked());
    QVERIFY(do3->isEnabled());

    // A press that sends nothing does not move the switch.
    w->Engine()->setSerialChannel(w->MyComm());
    click();
    QVERIFY(rig.log().contains(QStringLiteral("串口未打开")));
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
    w->Engine()->ActionUartStopExecute();
    chooser->setCurrentIndex(0);
    QCOMPARE(rig.values.DevId, 3);
    edit->setText(QStringLiteral("3"));
    QCOMPARE(chooser->count(), 1);

    w->setAskNewAddress([](QString &text) {
        text = QStringLiteral("12");
        return true;
    });
    w->LogView()->clear();
    w->cxButtonModbusClick();
    QCOMPARE(rig.values.DevId, 0);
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
    const QStringList hint{QStringLiteral("请在输入框内填写您要计算CRC16码的字串,"),
                           QStringLiteral("然后,选择是否加校验发送,即可发送modbus"),
                           QStringLiteral("命令，并得到返回值")};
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
