// The serial port box following the ports that come and go: its rows, its
// text, the highlighted row of the dropped-down list, and the window's log
// lines for the chosen port.

#include "uWindowRig.h"

#include "uPortComboBox.h"
#include "uPortWatcher.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyleHints>
#include <QWindow>
#include <QtTest>

namespace {

QStringList Rows(const QComboBox &box)
{
    QStringList rows;
    for (int i = 0; i < box.count(); ++i)
        rows << box.itemText(i);
    return rows;
}

int CountLines(const QString &log, const QString &needle)
{
    int n = 0;
    for (const QString &l : log.split(QLatin1Char('\n')))
        n += l.contains(needle) ? 1 : 0;
    return n;
}

} // namespace

class TstPortBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setPortsKeepsTheText_data();
    void setPortsKeepsTheText();
    void highlightSurvivesChangesWhileDroppedDown();
    void clickOnTheTextOpensTheList();
    void windowFollowsPortsAndLogsTheChosenOne();
};

void TstPortBox::setPortsKeepsTheText_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("after");

    const QString s0 = QStringLiteral("/dev/ttyS0"), u0 = QStringLiteral("/dev/ttyUSB0"),
                  u1 = QStringLiteral("/dev/ttyUSB1"), a0 = QStringLiteral("/dev/ttyACM0");
    QTest::newRow("chosen port goes") << QStringList{s0, u0} << u0 << QStringList{s0};
    QTest::newRow("chosen port comes") << QStringList{s0} << u0 << QStringList{s0, u0};
    QTest::newRow("others come and go") << QStringList{s0, u0} << u0 << QStringList{a0, u0, u1};
    QTest::newRow("all go") << QStringList{s0, u0} << s0 << QStringList{};
    QTest::newRow("order changes") << QStringList{s0, u0, u1} << u1 << QStringList{u1, u0, s0};
    QTest::newRow("no text") << QStringList{s0} << QString() << QStringList{u0, u1};
    QTest::newRow("stored port never present")
        << QStringList{s0} << QStringLiteral("/dev/ttyUSB9") << QStringList{u0};
}

// The rows become the new list; the text stays whatever it was, listed or not.
void TstPortBox::setPortsKeepsTheText()
{
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    QFETCH(QStringList, after);

    TPortComboBox box;
    box.SetPorts(before);
    box.setCurrentText(text);
    QCOMPARE(box.currentText(), text);
    int changes = 0;
    connect(&box, &QComboBox::currentTextChanged, this, [&] { ++changes; });

    box.SetPorts(after);
    QCOMPARE(Rows(box), after);
    QCOMPARE(box.currentText(), text);
    QCOMPARE(box.currentIndex(), int(after.indexOf(text)));
    QCOMPARE(changes, 0);
    // And back again.
    box.SetPorts(before);
    QCOMPARE(Rows(box), before);
    QCOMPARE(box.currentText(), text);
}

// With the list dropped down, ports coming and going around the highlighted
// row leave it highlighted and the list open; only its own going moves it.
void TstPortBox::highlightSurvivesChangesWhileDroppedDown()
{
    QStringList ports{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"),
                      QStringLiteral("/dev/ttyUSB1")};
    TPortComboBox box;
    box.setPortLister([&ports] { return ports; });
    box.setCurrentText(QStringLiteral("/dev/ttyS0"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    QAbstractItemView *list = box.view();
    QTRY_VERIFY(list->isVisible());
    list->setCurrentIndex(list->model()->index(2, 0));
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("/dev/ttyUSB1"));

    const QList<QStringList> steps{
        {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyS0"),
         QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")},
        {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB1")},
        {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("/dev/ttyUSB2")},
    };
    for (const QStringList &s : steps) {
        box.SetPorts(s);
        QCOMPARE(Rows(box), s);
        QVERIFY(list->isVisible());
        QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(box.currentText(), QStringLiteral("/dev/ttyS0"));
    }
    // Picking the highlighted row still works after the changes.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box.currentText(), QStringLiteral("/dev/ttyUSB1"));
}

// A click on the text drops the list down and leaves it down, as a click on
// the arrow does. The events go through the window, so the release reaches
// the list once it is open, as a real one does.
void TstPortBox::clickOnTheTextOpensTheList()
{
    TPortComboBox box;
    box.setPortLister([] { return QStringList{QStringLiteral("/dev/ttyS0")}; });
    box.setMinimumWidth(200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QWindow *window = box.windowHandle();
    const QPoint text = box.lineEdit()->mapTo(&box, box.lineEdit()->rect().center());
    for (int round = 0; round < 2; ++round) {
        QTest::mousePress(window, Qt::LeftButton, {}, text);
        QTest::mouseRelease(window, Qt::LeftButton, {}, text);
        QTest::qWait(50);
        QVERIFY2(box.view()->isVisible(), qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(box.count(), 1);
        box.hidePopup();
        QTRY_VERIFY(!box.view()->isVisible());
        // A double click's second press comes as a double click event.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
}

// The window's box follows its watcher without being dropped down; the
// chosen port's going and coming back are logged once each, other ports'
// not at all, and nothing is opened by itself.
void TstPortBox::windowFollowsPortsAndLogsTheChosenOne()
{
    TWindowRig rig;
    TFrmMain *w = rig.open(11);
    auto *box = qobject_cast<TPortComboBox *>(rig.find<QComboBox>("dxBarComboCommName"));
    QVERIFY(box);
    TPortWatcher *watcher = w->PortWatcher();
    QVERIFY(watcher);
    QVERIFY(watcher->IsRunning());

    QStringList ports{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    watcher->setWatchedDirs({});
    watcher->setStamp([&ports] { return ports.join(QLatin1Char(',')).toUtf8(); });
    watcher->setLister([&ports] { return ports; });
    watcher->setPollInterval(20);
    box->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
    w->LogView()->clear();

    const QString gone = QStringLiteral("Serial port /dev/ttyUSB0 is gone");
    const QString back = QStringLiteral("Serial port /dev/ttyUSB0 is present again");
    struct TStep
    {
        QStringList ports;
        int gone, back; // lines so far
    };
    const TStep steps[] = {
        {{QStringLiteral("/dev/ttyS0")}, 1, 0},
        {{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyACM0")}, 1, 0},
        {{QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB0")}, 1, 1},
        {{QStringLiteral("/dev/ttyUSB0")}, 1, 1},
        {{}, 2, 1},
    };
    for (const TStep &s : steps) {
        ports = s.ports;
        QTRY_COMPARE(Rows(*box), s.ports);
        QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB0"));
        // The view takes its lines in batches.
        QTRY_COMPARE(CountLines(rig.log(), gone), s.gone);
        QTRY_COMPARE(CountLines(rig.log(), back), s.back);
        QVERIFY(!w->MyComm()->OpenStatus());
    }
    QCOMPARE(CountLines(rig.log(), QStringLiteral("ttyACM0")), 0);
}

QTEST_MAIN(TstPortBox)
#include "tst_portbox.moc"
