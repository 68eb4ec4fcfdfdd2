// The product model chooser: what it refuses, what it sets, what it returns.

#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uSelect.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

// Drives TFrmSelect through its own widgets and checks three results side by side: the messages
// handed to its hook, the dialog's result code, and the fields it leaves in TAppValues. The cases
// that use TFixture pick entries by index, press a button by mouse or key, and then compare. When
// the form closes by a choice, its result equals SelectType; when it closes by Close, both are 0.
// A refused choice leaves the form visible, so visibility tells the two outcomes apart.
class TstSelect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showClearsFlagsAndCaptions();
    void sure_data();
    void sure();
    void accessoryFollowsProduct();
    void closeGivesZero();
    void enterChooses_data();
    void enterChooses();
};

namespace {

struct TFixture
{
    // Must stay above form: it is constructed first and destroyed last, and form writes its choice
    // into it.
    TAppValues values;
    TFrmSelect form{values};
    QStringList messages;
    QComboBox *product = nullptr;
    QComboBox *transducer = nullptr;

    TFixture()
    {
        // The hook captures this, so a fixture must stay at the address where it was built.
        // Refusals are collected in order in messages.
        form.setMessageHook([this](const QString &t) { messages << t; });
        form.show();
        product = form.findChild<QComboBox *>(QStringLiteral("cbbProductType"));
        transducer = form.findChild<QComboBox *>(QStringLiteral("cbbTransducerType"));
    }
    // Looks the button up by object name. An unknown name gives a null widget, so the strings
    // passed in must match the form's names exactly.
    void click(const char *name)
    {
        QTest::mouseClick(form.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
    }
};

} // namespace

void TstSelect::showClearsFlagsAndCaptions()
{
    TAppValues values; // voltage flags start true
    TFrmSelect form(values);
    form.show();
    QVERIFY(!values.IsVoltage1 && !values.IsVoltage2 && !values.IsEletric1 && !values.IsEletric2);
    QCOMPARE(form.windowTitle(), GetResStr(resCptFrmSelect));
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("cxButtonSure"))->text(),
             GetResStr(resCptcxButtonSure));
    auto *product = form.findChild<QComboBox *>(QStringLiteral("cbbProductType"));
    // The six entries map in order to types 11 to 16, so index 3, checked next, is type 14.
    QCOMPARE(product->count(), 6);
    QCOMPARE(product->itemText(3), QStringLiteral("PX-B2-C"));
    QCOMPARE(product->currentIndex(), -1);
    QVERIFY(!form.findChild<QComboBox *>(QStringLiteral("cbbTransducerType"))->isEnabled());
    QCOMPARE(form.size(), QSize(704, 281));
}

// Product index i stands for type 11 + i. Only indexes 2 and 3 need a transducer, where 0 means
// current and 1 means voltage.
void TstSelect::sure_data()
{
    QTest::addColumn<int>("product");    // -1 = none
    QTest::addColumn<int>("transducer"); // -1 = none
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("result"); // 0 = stays open
    QTest::addColumn<int>("selectType");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("voltage");

    const QString noProduct = QStringLiteral("请选择产品型号\rPlease select production type");
    const QString noSensor = QStringLiteral("请选择传感器配件\rPlease select transducer");
    QTest::newRow("no product") << -1 << -1 << noProduct << 0 << 0 << false << false;
    QTest::newRow("PX-A1-L") << 0 << -1 << QString() << 11 << 11 << false << false;
    QTest::newRow("PX-A1-C") << 1 << -1 << QString() << 12 << 12 << false << false;
    // SelectType is already 13 although the choice is refused: the product is stored before the
    // transducer is checked.
    QTest::newRow("PX-B2-L no sensor") << 2 << -1 << noSensor << 0 << 13 << false << false;
    QTest::newRow("PX-B2-L current") << 2 << 0 << QString() << 13 << 13 << true << false;
    QTest::newRow("PX-B2-L voltage") << 2 << 1 << QString() << 13 << 13 << false << true;
    QTest::newRow("PX-B2-C no sensor") << 3 << -1 << noSensor << 0 << 14 << false << false;
    QTest::newRow("PX-B2-C voltage") << 3 << 1 << QString() << 14 << 14 << false << true;
    QTest::newRow("PX-D3-L") << 4 << -1 << QString() << 15 << 15 << false << false;
    QTest::newRow("PX-D3-C") << 5 << -1 << QString() << 16 << 16 << false << false;
}

void TstSelect::sure()
{
    QFETCH(int, product);
    QFETCH(int, transducer);
    QFETCH(QString, message);
    QFETCH(int, result);
    QFETCH(int, selectType);
    QFETCH(bool, current);
    QFETCH(bool, voltage);

    TFixture f;
    // The product goes first because choosing index 2 or 3 fills the transducer box. An index set
    // on an empty box would fall back to -1.
    f.product->setCurrentIndex(product);
    f.transducer->setCurrentIndex(transducer);
    f.click("cxButtonSure");

    // The whole list is compared, so a second message would fail the case as well as a wrong one.
    if (message.isEmpty())
        QVERIFY(f.messages.isEmpty());
    else
        QCOMPARE(f.messages, QStringList{message});
    QCOMPARE(f.form.isVisible(), result == 0);
    if (result != 0)
        QCOMPARE(f.form.result(), result);
    QCOMPARE(f.values.SelectType, selectType);
    QCOMPARE(f.values.IsEletric1, current);
    QCOMPARE(f.values.IsEletric2, current);
    QCOMPARE(f.values.IsVoltage1, voltage);
    QCOMPARE(f.values.IsVoltage2, voltage);
}

void TstSelect::accessoryFollowsProduct()
{
    TFixture f;
    f.product->setCurrentIndex(2);
    QVERIFY(f.transducer->isEnabled());
    QCOMPARE(f.transducer->count(), 2);
    QCOMPARE(f.transducer->itemText(0), GetResStr(resCptcomboSensorE) + QStringLiteral("*2"));
    QCOMPARE(f.transducer->itemText(1), GetResStr(resCptcomboSensorV) + QStringLiteral("*2"));
    // Voltage is picked here so that the later check can show that this old choice no longer
    // counts.
    f.transducer->setCurrentIndex(1);

    // A relay type keeps the box as it is, but its text is cleared and Sure
    // ignores it.
    f.product->setCurrentIndex(4);
    QVERIFY(f.transducer->isEnabled());
    QCOMPARE(f.transducer->count(), 2);
    QCOMPARE(f.transducer->currentIndex(), -1);
    f.click("cxButtonSure");
    QCOMPARE(f.form.result(), 15);
    QVERIFY(!f.values.IsVoltage1 && !f.values.IsEletric1);

    // A new fixture is needed because the box in f is already filled. Going from index 3 to 0 must
    // empty and disable it again.
    TFixture g;
    g.product->setCurrentIndex(3);
    g.product->setCurrentIndex(0);
    QVERIFY(!g.transducer->isEnabled());
    QCOMPARE(g.transducer->count(), 0);
}

void TstSelect::closeGivesZero()
{
    TFixture f;
    // Set after the form is shown, so the final 0 proves that Close overwrites an earlier type.
    // Sure would have given 12 for this product.
    f.values.SelectType = 13;
    f.product->setCurrentIndex(1);
    f.click("cxButtonClose");
    QVERIFY(!f.form.isVisible());
    QCOMPARE(f.form.result(), 0);
    QCOMPARE(f.values.SelectType, 0);
}

void TstSelect::enterChooses_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("selectType"); // 0: closed by Close
    QTest::newRow("Enter on Sure") << "cxButtonSure" << int(Qt::Key_Return) << 11;
    QTest::newRow("keypad Enter on Sure") << "cxButtonSure" << int(Qt::Key_Enter) << 11;
    QTest::newRow("Space on Sure") << "cxButtonSure" << int(Qt::Key_Space) << 11;
    QTest::newRow("Enter in the product box") << "cbbProductType" << int(Qt::Key_Return) << 11;
    QTest::newRow("Enter on Close") << "cxButtonClose" << int(Qt::Key_Return) << 0;
}

// The keyboard chooses as the mouse does: Enter takes the focused button,
// and Sure from anywhere else.
void TstSelect::enterChooses()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, selectType);
    TFixture f;
    // Focus and key events need an exposed window, so this wait comes before setFocus.
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    f.product->setCurrentIndex(0);
    auto *target = f.form.findChild<QWidget *>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(!f.form.isVisible());
    QCOMPARE(f.values.SelectType, selectType);
    // The same column serves both checks, since the result code equals SelectType, 0 included.
    QCOMPARE(f.form.result(), selectType);
}

QTEST_MAIN(TstSelect)
#include "tst_select.moc"
