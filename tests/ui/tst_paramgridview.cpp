/*
 * Drives a parameter grid model and the view that shows it, and checks that the two stay in step.
 * Each test builds its own fixture, changes one side and reads the other: values, captions and
 * visibility go in through the model, while key, mouse and wheel events go in through the editors.
 * A spy on editValueChanged separates the two directions, since a user's entry must emit once and
 * a value set by the model must emit nothing. The last tests read widget geometry and check
 * wrapping, line heights and the shared caption column.
 */
#include "uParamGrid.h"
#include "uParamGridCategoryRow.h"
#include "uParamGridColours.h"
#include "uParamGridEditorRow.h"
#include "uParamGridView.h"
#include "uShot.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

const QString kWanIp = QStringLiteral("cxMultiEditorRowWanIP");
const QString kRs485 = QStringLiteral("cxMultiEditorRow485Param");
const QString kDevname = QStringLiteral("cxMultiEditorRowDevname");

// A grid laid out for a type, with the default analog flags (both inputs
// voltage), and its view shown at a usual size.
struct TFixture
{
    // Declared before the view because the view is initialised from it. Members are destroyed in
    // reverse order, so the view goes first, while the grid is still there.
    TParamGrid grid;
    TParamGridView view{grid};

    explicit TFixture(int selectType = 0)
    {
        // Type 0 skips the row selection and leaves the grid as its constructor made it, which is
        // enough for tests that look up names or typing limits.
        if (selectType)
            grid.ApplyModelRows(selectType, true, true, false, false);
        view.resize(720, 900);
        // A child's isVisible() is true only while its ancestors are shown, so the visibility
        // checks below depend on this call.
        view.show();
        // Keyboard focus counts only in the active window; without activation hasFocus() stays
        // false and moving between editors need not commit anything.
        view.activateWindow();
        QApplication::setActiveWindow(&view);
    }

    QLineEdit *line(const QString &row, int k) const
    {
        // Gives null both when the view has no such editor and when the editor is a list, so a
        // test on a row of uncertain kind checks the pointer first.
        return qobject_cast<QLineEdit *>(view.editor(row, k));
    }
    QComboBox *combo(int k) const { return qobject_cast<QComboBox *>(view.editor(kRs485, k)); }
};

using TEmission = QList<QVariant>;

// Types text as key presses; QTest's own helper takes Latin-1 only.
void Type(QWidget *w, const QString &text)
{
    // The key code is 0 and the character travels in the event's text, which is what a line edit
    // inserts. That is how 泵站1 can be typed. sendEvent delivers at once, so the text is complete
    // when the function returns.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

// QTest runs the private slots in the order declared. Each test makes its own fixture, so none
// relies on values or focus left by another.
class TstParamGridView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsAndEditorsByName();
    void visibilityFollowsModel_data();
    void visibilityFollowsModel();
    void collapsedCategoryKeepsModelVisibility();
    void lineEditCommit_data();
    void lineEditCommit();
    void leavingAnEditorCommitsOnce();
    void escapeRestoresModelValue();
    void comboPickEmits();
    void comboWheelChangesNothing();
    void comboShowsValueOutsideList();
    void modelValuesEmitNothing();
    void maxLength_data();
    void maxLength();
    void longDeviceValueShownWholeAndNotWrittenBack();
    void captionChangeShows();
    void layoutIsATable_data();
    void layoutIsATable();
    void rowsWrapOnlyWhenNarrow_data();
    void rowsWrapOnlyWhenNarrow();
    void captionColumnDrag();
};

// Walks the model's rows and asks the view for the matching widgets, so a row added to the model
// is covered without touching this test. Object names are part of the contract: the row carries
// the model's name and an editor adds its index.
void TstParamGridView::rowsAndEditorsByName()
{
    TFixture f;
    QCOMPARE(f.view.objectName(), QStringLiteral("cxVerticalGridParams"));
    for (const auto &r : f.grid.rows()) {
        QWidget *w = f.view.rowWidget(r->name);
        QVERIFY2(w, qPrintable(r->name));
        QCOMPARE(w->objectName(), r->name);
        // findChild returns a single match from the whole widget tree, so this also fails if
        // another widget found earlier carries the same name.
        QCOMPARE(f.view.findChild<QWidget *>(r->name), w);
        if (r->isCategory) {
            QVERIFY(qobject_cast<TParamGridCategoryRow *>(w));
            // A category is only a band with a caption, so even index 0 has to give null.
            QVERIFY(!f.view.editor(r->name, 0));
            continue;
        }
        for (int k = 0; k < r->values.size(); ++k) {
            QWidget *e = f.view.editor(r->name, k);
            QVERIFY2(e, qPrintable(r->name));
            QCOMPARE(e->objectName(), QStringLiteral("%1_%2").arg(r->name).arg(k));
            QCOMPARE(f.view.findChild<QWidget *>(e->objectName()), e);
            // pickList runs parallel to values, one entry for each editor. An empty entry means
            // free text and a line edit; a filled one means a list that accepts no typing and
            // offers exactly those items in that order.
            if (r->pickList.at(k).isEmpty()) {
                QVERIFY(qobject_cast<QLineEdit *>(e));
            } else {
                auto *cb = qobject_cast<QComboBox *>(e);
                QVERIFY(cb);
                QVERIFY(!cb->isEditable());
                QStringList items;
                for (int i = 0; i < cb->count(); ++i)
                    items << cb->itemText(i);
                QCOMPARE(items, r->pickList.at(k));
            }
        }
        // One past the last index must give null: a row with a single value has editor 0 and
        // nothing at 1.
        QVERIFY(!f.view.editor(r->name, int(r->values.size())));
    }
    // The RS485 row: four lists, shown side by side with their captions.
    for (int k = 0; k < 4; ++k)
        QVERIFY(f.combo(k));
    const auto *rs = qobject_cast<TParamGridEditorRow *>(f.view.rowWidget(kRs485));
    QCOMPARE(rs->caption(1), QStringLiteral("校验位"));
    QVERIFY(!f.view.rowWidget(QStringLiteral("cxNoSuchRow")));
    QVERIFY(!f.view.editor(QStringLiteral("cxNoSuchRow"), 0));
    QVERIFY(!f.view.editor(kWanIp, -1));
}

void TstParamGridView::visibilityFollowsModel_data()
{
    // The last name in the shown column has a second use: the test hides that row and shows it
    // again. For type 11 that is cxMultiEditorRow485Param. It therefore has to be a row that is on
    // screen from the start.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("11") << 11
                        << QStringList{"cxVerticalGridPCatRowWIFI", "cxMultiEditorRowWanIP",
                                       "cxMultiEditorRowCloudRegister", "cxMultiEditorRow485Param"}
                        << QStringList{"cxVerticalGridPCatRowAPN",
                                       "cxMultiEditorRowAPNaddr",
                                       "cxMultiEditorRowCloudRegisterIMEI",
                                       "cxVerticalGridPCatRowCalibration",
                                       "cxMultiEditorRowCalibrationV1",
                                       "cxMultiEditorRowDebug"};
    QTest::newRow("12") << 12
                        << QStringList{"cxVerticalGridPCatRowAPN", "cxMultiEditorRowAPNcode",
                                       "cxMultiEditorRowCloudRegisterIMEI"}
                        << QStringList{"cxVerticalGridPCatRowWIFI", "cxMultiEditorRowWanIP",
                                       "cxMultiEditorRowtcpMonitor",
                                       "cxMultiEditorRowCloudRegister",
                                       "cxMultiEditorRowtemperatureCalibration"};
    QTest::newRow("13") << 13
                        << QStringList{"cxVerticalGridPCatRowCalibration",
                                       "cxMultiEditorRowtemperatureCalibration",
                                       "cxMultiEditorRowCalibrationV1"}
                        << QStringList{"cxMultiEditorRowCalibrationA1", "cxMultiEditorRowAPNuser"};
}

// Compares the view with the model for every row, then with the fixed lists. The second step is
// needed because the first would still pass if the model chose the wrong rows and the view
// followed it.
void TstParamGridView::visibilityFollowsModel()
{
    QFETCH(int, type);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    TFixture f(type);
    // Equality with the model's flag holds only while the categories are unfolded, as they are in
    // a fresh view; folding hides rows whose flag stays true.
    for (const auto &r : f.grid.rows())
        QVERIFY2(f.view.rowWidget(r->name)->isVisible() == r->visible, qPrintable(r->name));
    for (const QString &n : shown)
        QVERIFY2(f.view.rowWidget(n)->isVisible(), qPrintable(n));
    for (const QString &n : hidden)
        QVERIFY2(!f.view.rowWidget(n)->isVisible(), qPrintable(n));

    // Later changes of the model follow as well.
    const QString n = shown.last();
    f.grid.setVisible(n, false);
    // Read straight after the model call, with no event loop in between, so the view has to react
    // within setVisible itself.
    QVERIFY(!f.view.rowWidget(n)->isVisible());
    f.grid.setVisible(n, true);
    QVERIFY(f.view.rowWidget(n)->isVisible());
}

// A row is on screen when the model shows it and its category is unfolded. The two conditions are
// kept apart: folding must not alter the model's flag, and a change of the flag must not break the
// fold.
void TstParamGridView::collapsedCategoryKeepsModelVisibility()
{
    TFixture f(11);
    const QString cat = QStringLiteral("cxVerticalGridPCatRowWAN");
    const QString dns2 = QStringLiteral("cxMultiEditorRowDns2"); // hidden by the model
    f.view.setCategoryExpanded(cat, false);
    QVERIFY(!f.view.rowWidget(kWanIp)->isVisible());
    QVERIFY(f.view.rowWidget(cat)->isVisible());

    // A row the model shows while folded stays folded away.
    f.grid.setVisible(dns2, true);
    QVERIFY(!f.view.rowWidget(dns2)->isVisible());
    // Set back before unfolding, so the unfolding has to use the model's present flag and not the
    // one it had at some moment while folded.
    f.grid.setVisible(dns2, false);

    // A click on the band unfolds it; only rows the model shows come back.
    QTest::mouseClick(f.view.rowWidget(cat), Qt::LeftButton);
    QVERIFY(f.view.isCategoryExpanded(cat));
    QVERIFY(f.view.rowWidget(kWanIp)->isVisible());
    QVERIFY(!f.view.rowWidget(dns2)->isVisible());
}

void TstParamGridView::lineEditCommit_data()
{
    // An empty model list means setValues is not called, which keeps the row in its never-filled
    // state. Empty typed text means the editor is cleared. The two together must stay silent,
    // while clearing a row that held "pump" is a real entry.
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("editor");
    QTest::addColumn<QStringList>("modelValues"); // empty = row never filled
    QTest::addColumn<QString>("typed");           // replaces the whole text
    QTest::addColumn<bool>("emits");
    QTest::newRow("new text") << kWanIp << 0 << QStringList{"10.0.0.1"}
                              << QStringLiteral("192.168.1.10") << true;
    QTest::newRow("same text retyped")
        << kWanIp << 0 << QStringList{"10.0.0.1"} << QStringLiteral("10.0.0.1") << false;
    QTest::newRow("emptied") << kDevname << 0 << QStringList{"pump"} << QString() << true;
    QTest::newRow("nothing typed into a never-filled row")
        << kDevname << 0 << QStringList() << QString() << false;
    QTest::newRow("first entry of a never-filled row")
        << kDevname << 0 << QStringList() << QStringLiteral("泵站1") << true;
    QTest::newRow("offset of a calibration row")
        << QStringLiteral("cxMultiEditorRowCalibrationV1") << 1 << QStringList{"1000", "20"}
        << QStringLiteral("25") << true;
}

void TstParamGridView::lineEditCommit()
{
    QFETCH(QString, row);
    QFETCH(int, editor);
    QFETCH(QStringList, modelValues);
    QFETCH(QString, typed);
    QFETCH(bool, emits);

    // Type 13 shows the calibration rows, and one of the cases types into the second editor of
    // such a row.
    TFixture f(13);
    if (!modelValues.isEmpty())
        f.grid.setValues(row, modelValues);
    // Attached after the model is filled, so the count covers only what the typing causes.
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QLineEdit *le = f.line(row, editor);
    QVERIFY(le);
    le->setFocus();
    le->selectAll();
    // Typing an empty string would send no events and leave the old text standing. Backspace
    // removes the selection made just above.
    if (typed.isEmpty())
        QTest::keyClick(le, Qt::Key_Backspace);
    else
        Type(le, typed);
    QTest::keyClick(le, Qt::Key_Return);

    if (!emits) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    // Taking the emission out empties the spy, so the count of 0 at the end means that the second
    // Enter added nothing.
    const TEmission e = spy.takeFirst();
    QCOMPARE(e.at(0).toString(), row);
    QCOMPARE(e.at(1).toInt(), editor);
    const QString value = e.at(2).toString();
    // A null and an empty QString compare equal, so this line accepts either; telling them apart
    // needs the separate isNull check.
    QCOMPARE(value, typed);
    // An emptied editor is empty text: null would mean "never filled".
    QVERIFY(!value.isNull());
    // The model holds the entry before anyone hears of it.
    QCOMPARE(f.grid.row(row)->values.at(editor), typed);
    QVERIFY(!f.grid.row(row)->isNull);

    // Enter again, or another Enter after retyping the same text: nothing new.
    QTest::keyClick(le, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
}

void TstParamGridView::leavingAnEditorCommitsOnce()
{
    TFixture f(11);
    f.grid.setValues(kWanIp, {QStringLiteral("10.0.0.1")});
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QLineEdit *le = f.line(kWanIp, 0);
    le->setFocus();
    // hasFocus() turns true only once the window is really active, and the focus-out steps below
    // would mean nothing without it.
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    QVERIFY(le->hasFocus());
    le->selectAll();
    QTest::keyClicks(le, QStringLiteral("10.0.0.2"));
    QTest::keyClick(le, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    // Leaving after Enter is not a second entry.
    f.line(kDevname, 0)->setFocus();
    QVERIFY(!le->hasFocus());
    QCOMPARE(spy.count(), 1);

    // Leaving a changed editor without Enter commits it.
    le->setFocus();
    QTest::keyClicks(le, QStringLiteral("9"));
    f.line(kDevname, 0)->setFocus();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(2).toString(), QStringLiteral("10.0.0.29"));
}

// Escape puts back the model's value, so "pumpxyz" becomes "pump" again. The Enter that follows
// then compares equal and stays silent, which shows that no half-made edit is remembered.
void TstParamGridView::escapeRestoresModelValue()
{
    TFixture f(11);
    f.grid.setValues(kDevname, {QStringLiteral("pump")});
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QLineEdit *le = f.line(kDevname, 0);
    le->setFocus();
    QTest::keyClicks(le, QStringLiteral("xyz"));
    QTest::keyClick(le, Qt::Key_Escape);
    QCOMPARE(le->text(), QStringLiteral("pump"));
    QTest::keyClick(le, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
}

void TstParamGridView::comboPickEmits()
{
    TFixture f(11);
    f.grid.setValues(kRs485, {"9600", "NONE", "8", "1"});
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QComboBox *parity = f.combo(1);
    QCOMPARE(parity->currentText(), QStringLiteral("NONE"));

    // On a closed list the Down key picks the next item directly, so no popup has to be opened.
    // One step is one pick and one emission.
    QTest::keyClick(parity, Qt::Key_Down); // NONE -> ODD
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (TEmission{kRs485, 1, QStringLiteral("ODD")}));
    // Only the picked field may change; the other three values of the row keep what the model had.
    QCOMPARE(f.grid.row(kRs485)->values, (QStringList{"9600", "ODD", "8", "1"}));

    // Picking the item already shown is no change.
    QTest::keyClick(f.combo(3), Qt::Key_Up); // already the first item
    QCOMPARE(spy.count(), 1);

    // A never-filled row: the first pick counts.
    TFixture g(11);
    QSignalSpy spy2(&g.view, &TParamGridView::editValueChanged);
    QComboBox *stop = g.combo(3);
    // A never-filled list shows index -1 and not its first item. Down then moves from -1 to 0,
    // which has to count as an entry even though it lands on the first item.
    QCOMPARE(stop->currentIndex(), -1);
    QTest::keyClick(stop, Qt::Key_Down);
    QCOMPARE(spy2.count(), 1);
    QCOMPARE(spy2.at(0).at(1).toInt(), 3);
    QCOMPARE(spy2.at(0).at(2).toString(), stop->currentText());
}

// A list box normally steps through its items under the wheel. In this grid that would change a
// parameter while the user only meant to scroll, so the editor must leave the event without
// effect.
void TstParamGridView::comboWheelChangesNothing()
{
    TFixture f(11);
    f.grid.setValues(kRs485, {"9600", "NONE", "8", "1"});
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QComboBox *baud = f.combo(0);
    const QPoint pos = baud->rect().center();
    // An angle of -120 is one notch downwards, which would move an ordinary list box on to the
    // item after 9600.
    QWheelEvent wheel(pos, baud->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(baud, &wheel);
    QCOMPARE(baud->currentText(), QStringLiteral("9600"));
    QCOMPARE(spy.count(), 0);
}

void TstParamGridView::comboShowsValueOutsideList()
{
    TFixture f(11);
    QComboBox *baud = f.combo(0);
    QComboBox *parity = f.combo(1);
    // Counted before any foreign value arrives, so that the final comparison can show that the
    // added item has been removed again.
    const int items = baud->count();
    f.grid.setValues(kRs485, {"250000", "MARK", "8", "1"});
    QCOMPARE(baud->currentText(), QStringLiteral("250000"));
    QCOMPARE(parity->currentText(), QStringLiteral("MARK"));

    // Choosing the shown value again is no change; a listed one is.
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    // Emitted by hand because a user can open the list and pick the item already shown: activated
    // fires then too, though nothing has changed.
    Q_EMIT baud->activated(baud->currentIndex());
    QCOMPARE(spy.count(), 0);
    // Home goes to the first item. Landing on NONE means that the added MARK was not put in front
    // of the listed items.
    QTest::keyClick(parity, Qt::Key_Home); // NONE
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("NONE"));

    // Once the value is a listed one the extra item goes.
    f.grid.setValues(kRs485, {"9600", "NONE", "8", "1"});
    QCOMPARE(baud->count(), items);
    QCOMPARE(baud->currentText(), QStringLiteral("9600"));
}

void TstParamGridView::modelValuesEmitNothing()
{
    TFixture f(13);
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QLineEdit *ip = f.line(kWanIp, 0);
    // The focus is set before the values arrive, so the test also covers an editor that is being
    // used when the model changes its text.
    ip->setFocus();
    f.grid.setValues(kWanIp, {QStringLiteral("192.168.0.7")});
    f.grid.setValues(kRs485, {"115200", "EVEN", "7", "2"});
    // setValue replaces a single field of a row, unlike setValues, which hands over the whole row;
    // neither may emit.
    f.grid.setValue(QStringLiteral("cxMultiEditorRowtemperatureCalibration"), 1,
                    QStringLiteral("-3"));
    QCOMPARE(ip->text(), QStringLiteral("192.168.0.7"));
    QCOMPARE(f.combo(0)->currentText(), QStringLiteral("115200"));
    QCOMPARE(f.combo(1)->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(f.combo(2)->currentText(), QStringLiteral("7"));
    QCOMPARE(f.combo(3)->currentText(), QStringLiteral("2"));
    QCOMPARE(f.line(QStringLiteral("cxMultiEditorRowtemperatureCalibration"), 1)->text(),
             QStringLiteral("-3"));
    // Neither Enter nor leaving the editor turns a shown value into an entry.
    QTest::keyClick(ip, Qt::Key_Return);
    f.line(kDevname, 0)->setFocus();
    QCOMPARE(spy.count(), 0);
}

void TstParamGridView::maxLength_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("limit");
    QTest::newRow("tcpcIP") << "cxMultiEditorRowtcpcIP" << 64;
    QTest::newRow("tcpcPort") << "cxMultiEditorRowtcpcPort" << 5;
    QTest::newRow("username") << "cxMultiEditorRowusername" << 15;
    QTest::newRow("wifissid") << "cxMultiEditorRowwifissid" << 32;
    QTest::newRow("APNaddr") << "cxMultiEditorRowAPNaddr" << 22;
    QTest::newRow("RegisterUser") << "cxMultiEditorRowRegisterUser" << 40;
    QTest::newRow("Devname") << "cxMultiEditorRowDevname" << 32;
    QTest::newRow("modbusaddr") << "cxMultiEditorRowmodbusaddr" << 3;
}

// Types three characters more than the limit and expects the surplus to be dropped: with a limit
// of 5, eight sevens leave five. The row was never filled, so Enter emits once, with the shortened
// text.
void TstParamGridView::maxLength()
{
    QFETCH(QString, row);
    QFETCH(int, limit);
    TFixture f;
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QLineEdit *le = f.line(row, 0);
    QVERIFY(le);
    QTest::keyClicks(le, QString(limit + 3, QLatin1Char('7')));
    QCOMPARE(le->text(), QString(limit, QLatin1Char('7')));
    QTest::keyClick(le, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toString().size(), limit);
}

// A line edit with a maximum length cuts off text set from code as well as typed text. Sixteen
// characters would then show as fifteen, differ from the model, and go out as an entry on the next
// Enter. The limit therefore has to give way for a longer model value.
void TstParamGridView::longDeviceValueShownWholeAndNotWrittenBack()
{
    // Eight registers give sixteen characters; only fifteen may be typed.
    TFixture f(11);
    const QString user = QStringLiteral("cxMultiEditorRowusername");
    const QString device = QStringLiteral("abcdefghijklmnop");
    f.grid.setValues(user, {device});
    QSignalSpy spy(&f.view, &TParamGridView::editValueChanged);
    QLineEdit *le = f.line(user, 0);
    QCOMPARE(le->text(), device);
    le->setFocus();
    QTest::keyClick(le, Qt::Key_Return);
    f.line(kDevname, 0)->setFocus();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.grid.row(user)->values.at(0), device);

    // A short value brings the limit back.
    f.grid.setValues(user, {QStringLiteral("x")});
    // With the whole text selected, the first u replaces the x, and of the twenty typed only
    // fifteen stay.
    le->selectAll();
    QTest::keyClicks(le, QString(20, QLatin1Char('u')));
    QCOMPARE(le->text().size(), 15);
}

void TstParamGridView::captionChangeShows()
{
    TFixture f(11);
    auto *rs = qobject_cast<TParamGridEditorRow *>(f.view.rowWidget(kRs485));
    // Comparing pictures shows that the row is really repainted; caption() alone would pass even
    // if the new text were stored but not drawn.
    const QImage before = rs->grab().toImage();
    f.grid.setCaption(kRs485, 0, QStringLiteral("RS485 baud rate"));
    f.grid.setCaption(kRs485, 3, QStringLiteral("Stop bits"));
    QCOMPARE(rs->caption(0), QStringLiteral("RS485 baud rate"));
    QCOMPARE(rs->caption(3), QStringLiteral("Stop bits"));
    QVERIFY(rs->grab().toImage() != before);

    const QString cat = QStringLiteral("cxVerticalGridPCatRowMore");
    f.grid.setCaption(cat, 0, QStringLiteral("More"));
    QCOMPARE(qobject_cast<TParamGridCategoryRow *>(f.view.rowWidget(cat))->caption(),
             QStringLiteral("More"));

    // A longer first caption widens the fitted caption column.
    f.view.resize(1600, 900);
    // The view is made very wide first, so that there is room for the column to grow. In a narrow
    // view the column stops early to keep the values visible, and the longer caption might make no
    // difference.
    const int width = f.view.captionWidth();
    f.grid.setCaption(kDevname, 0, QString(100, QLatin1Char('n')));
    QVERIFY(f.view.captionWidth() > width);
}

void TstParamGridView::layoutIsATable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    // Three types at two widths give six cases, named like "11 at 720". The wide view leaves room
    // for single lines, the narrow one forces the RS485 row to wrap.
    for (const int type : {11, 13, 14})
        for (const int width : {720, 380})
            QTest::addRow("%d at %d", type, width) << type << width;
}

void TstParamGridView::layoutIsATable()
{
    QFETCH(int, type);
    QFETCH(int, width);
    TFixture f(type);
    f.view.resize(width, 900);
    f.grid.setValues(kWanIp, {QStringLiteral("192.168.1.100")});
    f.grid.setValues(kRs485, {"115200", "EVEN", "8", "1"});
    f.grid.setValues(kDevname, {QStringLiteral("泵站控制器")});
    f.grid.setValues(QStringLiteral("cxMultiEditorRowtemperatureCalibration"), {"1000", "0"});
    // Resizing and new values can leave layout work queued; running it here makes the geometry
    // read below the final one.
    QApplication::processEvents();
    Shot(&f.view, QStringLiteral("paramgrid-type%1-%2").arg(type).arg(width));

    int line = -1;
    int y = -1;
    for (const auto &r : f.grid.rows()) {
        QWidget *w = f.view.rowWidget(r->name);
        if (!w->isVisible())
            continue;
        // The first visible row sets the unit. It has to be a one-line row, since the heights of
        // all later rows are checked as multiples of it.
        if (line < 0)
            line = w->height();
        // One line height for all rows; a wrapped row takes whole lines.
        QCOMPARE(w->height() % line, 0);
        QVERIFY(w->y() > y); // in the model's order
        y = w->y();
        auto *row = qobject_cast<TParamGridEditorRow *>(w);
        // A category band has no cells, so only its height and position are checked.
        if (!row)
            continue;
        QCOMPARE(row->height(), row->lineCount() * line);
        QCOMPARE(row->captionWidth(), f.view.captionWidth());
        // Cells left to right on each line, lines top to bottom, none
        // overlapping the caption column on the first line.
        int right = row->captionRect(0).right();
        int top = 0;
        for (int k = 0; k < row->editorCount(); ++k) {
            const QRect e = row->editor(k)->geometry();
            // The first caption lives in the caption column, already covered by the starting value
            // of right. Editor 0 therefore stands in for its own caption, which keeps the wrap
            // check below from seeing a difference.
            const QRect c = k > 0 ? row->captionRect(k) : e;
            // A caption lower than the current line means the row has wrapped. It must sit exactly
            // one line further down: with a line of 24, a step from 0 to 24 passes and one to 48
            // fails. Resetting right to -1 lets the new line begin at the left edge.
            if (c.top() > top) {
                QVERIFY2(c.top() == top + line, qPrintable(r->name));
                top = c.top();
                right = -1;
            }
            if (k > 0) {
                QVERIFY2(c.left() > right && c.width() > 0, qPrintable(r->name));
                // A further caption shows whole.
                QVERIFY2(c.width() >= row->fontMetrics().horizontalAdvance(row->caption(k)),
                         qPrintable(r->name));
                right = c.right();
            }
            // A caption and its editor must stay on the same line; wrapping may only happen
            // between such pairs.
            QCOMPARE(e.top(), top);
            QVERIFY2(e.left() > right, qPrintable(r->name));
            // Wide enough for what it holds: a list its widest item and the arrow.
            int need = 40;
            // Text editors need at least 40 pixels. A list needs its widest item plus one font
            // height for the arrow, so that choosing a longer item later does not cut it off.
            if (const auto *cb = qobject_cast<QComboBox *>(row->editor(k))) {
                need = 0;
                for (int i = 0; i < cb->count(); ++i)
                    need = qMax(need, cb->fontMetrics().horizontalAdvance(cb->itemText(i)) +
                                          cb->fontMetrics().height());
            }
            QVERIFY2(e.width() >= need, qPrintable(r->name));
            QVERIFY2(e.bottom() < row->height(), qPrintable(r->name));
            right = e.right();
        }
        QVERIFY(right < row->width());
    }
}

void TstParamGridView::rowsWrapOnlyWhenNarrow_data()
{
    // The narrow case allows a range because the wrapping point depends on font widths. Four is
    // the upper bound, since the row has four editors and each line holds at least one.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("fewest"); // lines of the RS485 row
    QTest::addColumn<int>("most");
    QTest::newRow("wide: one line") << 900 << 1 << 1;
    QTest::newRow("the window's grid: two lines") << 380 << 2 << 2;
    QTest::newRow("narrow") << 240 << 2 << 4;
}

void TstParamGridView::rowsWrapOnlyWhenNarrow()
{
    QFETCH(int, width);
    QFETCH(int, fewest);
    QFETCH(int, most);
    TFixture f(11);
    f.view.resize(width, 900);
    f.grid.setValues(kRs485, {"9600", "EVEN", "8", "1"});
    QApplication::processEvents();
    auto *rs = qobject_cast<TParamGridEditorRow *>(f.view.rowWidget(kRs485));
    QVERIFY2(rs->lineCount() >= fewest && rs->lineCount() <= most,
             qPrintable(QString::number(rs->lineCount())));
    // Every other row stays on one line.
    const int line = f.view.rowWidget(kWanIp)->height();
    QCOMPARE(rs->height(), rs->lineCount() * line);
    for (const auto &r : f.grid.rows()) {
        auto *row = qobject_cast<TParamGridEditorRow *>(f.view.rowWidget(r->name));
        if (row && row != rs && row->isVisible())
            QVERIFY2(row->lineCount() == 1, qPrintable(r->name));
    }
    // Widening the grid puts the row back on one line.
    f.view.resize(900, 900);
    QApplication::processEvents();
    QCOMPARE(rs->lineCount(), 1);
    // The unit was measured in the narrow view, so this also shows that the line height does not
    // depend on the width.
    QCOMPARE(rs->height(), line);
}

void TstParamGridView::captionColumnDrag()
{
    TFixture f(11);
    f.grid.setValues(kRs485, {"9600", "EVEN", "8", "1"});
    QApplication::processEvents();
    auto *row = qobject_cast<TParamGridEditorRow *>(f.view.rowWidget(kWanIp));
    const int x = f.view.captionWidth();
    // The border is drawn where it can be grabbed, darker than the grid lines.
    const QImage image = row->grab().toImage();
    // The grabbed image may have more pixels than the widget on a scaled display, so x is
    // converted. With a scale of 2, a row of 720 and x = 200, the pixel read is 200 * 1440 / 720 =
    // 400.
    const QColor border = image.pixelColor(x * image.width() / row->width(), 4);
    QCOMPARE(border.rgb(), ParamGridColours::ColumnBorder(row->palette()).rgb());
    QVERIFY(border.lightness() < ParamGridColours::GridLine(row->palette()).lightness());

    // Pressed two pixels beside the border, since the grip is wider than the line. The column
    // still ends at exactly 300, so it follows the pointer's position and not the distance moved,
    // which would give 298.
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, 5));
    // The left button is given as held, which makes this a drag and not a hover. The changed
    // button is NoButton, as a move presses nothing.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 5), row->mapToGlobal(QPointF(300, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 5));
    QCOMPARE(f.view.captionWidth(), 300);
    auto *other = qobject_cast<TParamGridEditorRow *>(f.view.rowWidget(kRs485));
    // The drag was made on the WAN IP row, so this shows that the column width belongs to the view
    // and reaches its other rows.
    QCOMPARE(other->captionWidth(), 300);
    QVERIFY(other->editor(0)->geometry().left() > 300);

    // Dragged to the far right, the column stops where the values still show.
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 5));
    // In a view 720 wide, a column of 700 would leave about 20 pixels for the editors, so the view
    // has to stop the column earlier.
    QMouseEvent far(QEvent::MouseMove, QPointF(700, 5), row->mapToGlobal(QPointF(700, 5)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &far);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(700, 5));
    QApplication::processEvents();
    QVERIFY(f.view.captionWidth() < 700);
    for (int k = 0; k < other->editorCount(); ++k) {
        const auto *cb = qobject_cast<QComboBox *>(other->editor(k));
        // Here the measure is the text now shown plus room for the arrow, not the widest item of
        // the list.
        QVERIFY2(cb->width() >= cb->fontMetrics().horizontalAdvance(cb->currentText()) +
                                    cb->fontMetrics().height(),
                 qPrintable(cb->objectName()));
    }
    // The row gives way by taking more lines and not by squeezing its editors below a readable
    // width.
    QVERIFY(other->lineCount() > 1);
}

// The test class is declared in this source file, so its generated meta-object code has to be
// included after it; without that the program does not link.
QTEST_MAIN(TstParamGridView)
#include "tst_paramgridview.moc"
