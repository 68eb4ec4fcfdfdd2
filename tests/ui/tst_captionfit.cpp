// Captions of the main window show in full in both languages: the module
// information bar, the parameter page's command bar and the gauge titles;
// every row of the parameter grid shows its whole value as a controller
// reports it. (Run once more at twice the scale: see tests/CMakeLists.txt.)

#include "uAppValues.h"
#include "uIniSys.h"
#include "uIoPage.h"
#include "uLanguageRes.h"
#include "uWindowRig.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uParamGridEditorRow.h"
#include "uParamGridView.h"
#include "uProfileDialog.h"
#include "uProfileText.h"
#include "uSimProcess.h"
#include "uStatusBitWidget.h"
#include "uThermometer.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace {

// A private settings folder and one main window over it, in English or
// Chinese.
struct TFixture : TWindowRig
{
    TFixture(int selectType, bool english, bool logShown = true)
    {
        // LogShow 1 is the state in which the log area is hidden.
        sys.SetSystemLogShow(logShown ? 0 : 1);
        open(selectType);
        setLanguage(english);
    }
    void settle() const
    {
        w->layout()->activate();
        QApplication::processEvents();
    }
};

// Why w does not show its whole text, or empty if it does: narrower than
// it asks for, or cut off by one of its parents.
QString Clipped(const QWidget *w)
{
    const QString name = w->objectName();
    if (w->width() < w->sizeHint().width())
        return QStringLiteral("%1 is %2 wide, needs %3")
            .arg(name)
            .arg(w->width())
            .arg(w->sizeHint().width());
    const QWidget *top = w->window();
    const QRect mine(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect room(p->mapTo(top, QPoint(0, 0)), p->size());
        if (!room.contains(mine))
            return QStringLiteral("%1 is cut off by %2").arg(name, p->objectName());
        if (p == top)
            break;
    }
    return {};
}

// The visible labels, buttons and switches inside the named container.
QList<QWidget *> Captioned(const QWidget *bar)
{
    QList<QWidget *> out;
    for (QWidget *c : bar->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(bar->window()))
            continue;
        if (qobject_cast<QLabel *>(c) || qobject_cast<QAbstractButton *>(c) ||
            c->objectName() == QLatin1String("dxToggleSwitch1"))
            out << c;
    }
    return out;
}

// The text a control shows, or empty for one without a caption.
QString CaptionOf(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (auto *s = qobject_cast<const TStatusBitWidget *>(w))
        return s->caption();
    return {};
}

// Why a captioned control does not show its whole caption, or empty if it
// does: narrower than it needs, or cut off by a parent. Inside a scroll area
// only the width counts: scrolling down is how its rows are reached, but
// nothing may need scrolling sideways.
QString CaptionClipped(const QWidget *w)
{
    const QString text = CaptionOf(w);
    const QString name = QStringLiteral("%1 \"%2\"").arg(w->objectName(), text);
    int need = w->sizeHint().width();
    if (auto *b = qobject_cast<const QPushButton *>(w)) {
        // A push button's hint has a floor of its own; the text counts.
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        const int text = b->fontMetrics().horizontalAdvance(b->text()) +
                         (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
        need = w->width() - room.width() + text;
    } else if (auto *g = qobject_cast<const QGroupBox *>(w))
        need = g->fontMetrics().horizontalAdvance(g->title()) + 16;
    else if (auto *l = qobject_cast<const QLabel *>(w); l && l->wordWrap())
        need = 0;
    if (w->width() < need)
        return QStringLiteral("%1 is %2 wide, needs %3").arg(name).arg(w->width()).arg(need);
    const QWidget *top = w->window();
    const QRect mine(w->mapTo(top, QPoint(0, 0)), w->size());
    bool scrolled = false;
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        scrolled = scrolled || qobject_cast<const QAbstractScrollArea *>(p);
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        const QRect room(p->mapTo(top, QPoint(0, 0)), p->size());
        const bool fits = scrolled ? mine.left() >= room.left() && mine.right() <= room.right()
                                   : room.contains(mine);
        if (!fits)
            return QStringLiteral("%1 at %2,%3 %4x%5 is cut off by %6 (%7,%8 %9x%10)")
                .arg(name)
                .arg(mine.x())
                .arg(mine.y())
                .arg(mine.width())
                .arg(mine.height())
                .arg(p->objectName().isEmpty() ? QLatin1String(p->metaObject()->className())
                                               : p->objectName())
                .arg(room.x())
                .arg(room.y())
                .arg(room.width())
                .arg(room.height());
    }
    return {};
}

// Every visible captioned control of the window that does not show its
// caption in full, and every toolbar entry pushed out of sight.
QStringList ClippedCaptions(const QWidget *window)
{
    QStringList out;
    for (const QWidget *c : window->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(window) || CaptionOf(c).isEmpty())
            continue;
        const QString why = CaptionClipped(c);
        if (!why.isEmpty())
            out << why;
    }
    for (const QToolBar *bar : window->findChildren<QToolBar *>())
        for (QAction *a : bar->actions()) {
            const QWidget *b = bar->widgetForAction(a);
            if (a->isVisible() && b && !b->isVisibleTo(window))
                out << QStringLiteral("%1 is not shown on the toolbar").arg(b->objectName());
        }
    return out;
}

// The grid's values as a controller of each type reports them: read from
// the simulator once per type and kept for the other cases of that type.
using TRowValues = QList<QPair<QString, QStringList>>;

QString ReadFromSim(TFrmMain *w, int type, TRowValues &out)
{
    TSimProcess sim;
    if (!sim.Start({"--type", QString::number(type), "--address", "1"}))
        return sim.Error;
    w->findChild<QComboBox *>(QStringLiteral("dxBarComboCommName"))->setCurrentText(sim.Path);
    w->ActionUartOpenExecute();
    auto *address = w->findChild<QLineEdit *>(QStringLiteral("cxTextEditUart"));
    address->setText(QStringLiteral("1"));
    w->findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonQuery"))->click();
    if (!SimWaitFor([w] { return w->Engine()->IsIdle(); }, 20000))
        return QStringLiteral("the read did not end");
    w->ActionUartCloseExecute();
    for (const auto &r : w->Grid()->rows())
        if (!r->isCategory && !r->isNull)
            out.append({r->name, r->values});
    if (out.isEmpty())
        return QStringLiteral("nothing was read");
    return {};
}

// Why a grid editor does not show its whole text, or empty if it does.
QString EditorClipped(const QWidget *e)
{
    if (const auto *le = qobject_cast<const QLineEdit *>(e)) {
        const QMargins m = le->textMargins();
        const int room = le->width() - m.left() - m.right() - 4; // the edit's own margins
        const int need = le->fontMetrics().horizontalAdvance(le->text());
        if (need > room)
            return QStringLiteral("%1 \"%2\" has %3 px for %4").arg(e->objectName(), le->text()).arg(room).arg(need);
    } else if (const auto *cb = qobject_cast<const QComboBox *>(e)) {
        QStyleOptionComboBox opt;
        opt.initFrom(cb);
        opt.frame = cb->hasFrame();
        opt.editable = false;
        opt.currentText = cb->currentText();
        const QRect field =
            cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
        const int need = cb->fontMetrics().horizontalAdvance(cb->currentText());
        if (need > field.width())
            return QStringLiteral("%1 \"%2\" has %3 px for %4")
                .arg(e->objectName(), cb->currentText())
                .arg(field.width())
                .arg(need);
    }
    return {};
}

// Every fault of the visible grid rows: an editor that does not show its
// whole value or lies outside the grid's width, a further caption cut, a
// first caption whose tool tip is not its whole text.
QStringList GridRowFaults(const TParamGridView *view)
{
    QStringList out;
    const int viewportRight = view->viewport()->mapTo(view, QPoint(view->viewport()->width(), 0)).x();
    for (const auto &r : view->grid().rows()) {
        auto *row = qobject_cast<TParamGridEditorRow *>(view->rowWidget(r->name));
        if (!row || !row->isVisibleTo(view))
            continue;
        if (row->mapTo(view, QPoint(row->width(), 0)).x() > viewportRight)
            out << QStringLiteral("%1 is wider than the grid").arg(r->name);
        for (int k = 0; k < row->editorCount(); ++k) {
            const QWidget *e = row->editor(k);
            if (!row->rect().contains(e->geometry()))
                out << QStringLiteral("%1 lies outside its row").arg(e->objectName());
            const QString why = EditorClipped(e);
            if (!why.isEmpty())
                out << why;
            if (k > 0 && row->captionRect(k).width() <
                             row->fontMetrics().horizontalAdvance(row->caption(k)))
                out << QStringLiteral("%1 caption \"%2\" is cut").arg(r->name, row->caption(k));
        }
        const QRect first = row->captionRect(0);
        QHelpEvent help(QEvent::ToolTip, first.center(), row->mapToGlobal(first.center()));
        QApplication::sendEvent(row, &help);
        if (QToolTip::text() != row->caption(0))
            out << QStringLiteral("%1: tool tip \"%2\"").arg(r->name, QToolTip::text());
        QToolTip::hideText();
    }
    return out;
}

} // namespace

class TstCaptionFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void titleFont_data();
    void titleFont();
    void barsShowWholeCaptions_data();
    void barsShowWholeCaptions();
    void moduleGroupFollowsLanguage();
    void noCaptionClipped_data();
    void noCaptionClipped();
    void profileCaptionsFit_data();
    void profileCaptionsFit();
    void startCaptionsDrawable_data();
    void startCaptionsDrawable();
};

void TstCaptionFit::initTestCase()
{
    // The scaled run must really be scaled.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
}

void TstCaptionFit::titleFont_data()
{
    QTest::addColumn<double>("share"); // of the width the title needs
    QTest::addColumn<bool>("shrinks");
    QTest::addColumn<bool>("fits");
    QTest::newRow("room to spare") << 1.5 << false << true;
    QTest::newRow("exact") << 1.0 << false << true;
    QTest::newRow("a little short") << 0.85 << true << true;
    QTest::newRow("far too short: smallest size") << 0.3 << true << false;
}

void TstCaptionFit::titleFont()
{
    QFETCH(double, share);
    QFETCH(bool, shrinks);
    QFETCH(bool, fits);
    for (const bool pixels : {false, true}) {
        TThermometer t;
        QFont base = t.font();
        if (pixels)
            base.setPixelSize(14);
        else
            base.setPointSizeF(10);
        t.setFont(base);
        t.setTitle(QStringLiteral("temperature(℃)"));
        const double need = QFontMetricsF(base).horizontalAdvance(t.title());
        const QFont f = t.titleFont(need * share);
        const double got = QFontMetricsF(f).horizontalAdvance(t.title());
        const double size = pixels ? f.pixelSize() : f.pointSizeF();
        const double full = pixels ? base.pixelSize() : base.pointSizeF();
        QCOMPARE(size < full, shrinks);
        QCOMPARE(got <= need * share + 0.01, fits);
        // Never below the smallest readable size.
        QVERIFY2(size >= std::floor(full * TScaleGauge::MinTitleScale),
                 qPrintable(QString::number(size)));
    }
}

void TstCaptionFit::barsShowWholeCaptions_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("english");
    for (const int type : {11, 13, 15})
        for (const bool english : {true, false})
            QTest::addRow("%d %s", type, english ? "en" : "zh") << type << english;
}

void TstCaptionFit::barsShowWholeCaptions()
{
    QFETCH(int, type);
    QFETCH(bool, english);
    TFixture f(type, english);
    TFrmMain *w = f.w.get();
    QCOMPARE(w->size(), QSize(1080, 713));

    // Captions with values as the controller reports them.
    TIoPage *io = w->IoPage();
    io->InfoLabel(3)->setText(io->InfoLabel(3)->text() + QStringLiteral("IO-13-WIFI"));
    io->InfoLabel(1)->setText(io->InfoLabel(1)->text() + QStringLiteral(":V1.2.3"));
    io->InfoLabel(6)->setText(io->InfoLabel(6)->text() + QStringLiteral(":V1.2"));
    io->InfoLabel(5)->setText(io->InfoLabel(5)->text() + QStringLiteral("123456789012345678"));
    io->InfoLabel(4)->setText(io->InfoLabel(4)->text() + QStringLiteral("IO-13"));
    f.settle();
    const QWidget *info = io->findChild<QWidget *>(QStringLiteral("RzToolbar1"));
    QVERIFY(info);
    const QList<QWidget *> infoItems = Captioned(info);
    QCOMPARE(infoItems.size(), 8); // five labels, the refresh switch, trend and record
    for (const QWidget *c : infoItems)
        QVERIFY2(Clipped(c).isEmpty(), qPrintable(Clipped(c)));

    w->findChild<QAction *>(QStringLiteral("actionTab2"))->trigger();
    auto *date = w->findChild<QLabel *>(QStringLiteral("cxLabelDateTime"));
    date->setText(QStringLiteral("2026-12-15 03:22:24 2"));
    f.settle();
    const QWidget *bar = w->findChild<QWidget *>(QStringLiteral("RzToolbar2"));
    QVERIFY(bar);
    const QList<QWidget *> barItems = Captioned(bar);
    QVERIFY(barItems.contains(date));
    QVERIFY(barItems.contains(w->findChild<QWidget *>(QStringLiteral("cxButtonRestore"))));
    for (const QWidget *c : barItems)
        QVERIFY2(Clipped(c).isEmpty(), qPrintable(Clipped(c)));
}

void TstCaptionFit::moduleGroupFollowsLanguage()
{
    TFixture f(13, true);
    auto *group = f.w->IoPage()->findChild<QGroupBox *>(QStringLiteral("GroupBoxModule"));
    QVERIFY(group);
    QCOMPARE(group->title(), BuiltInResStr(resCptcxGroupBoxDevs));
    QMenu *menu = f.w->findChild<QMenu *>(QStringLiteral("dxBarPopupMenuLang"));
    const int zh = f.w->FindLanguageIndex(2052);
    QVERIFY(zh >= 0);
    f.w->LanguageItemClick(menu->actions().at(zh + 1));
    QCOMPARE(group->title(), QStringLiteral("模块信息"));
}

void TstCaptionFit::noCaptionClipped_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("logShown");
    for (int type = 11; type <= 16; ++type)
        for (const bool english : {true, false})
            for (const bool logShown : {true, false})
                QTest::addRow("%d %s log %s", type, english ? "en" : "zh",
                              logShown ? "shown" : "hidden")
                    << type << english << logShown;
}

void TstCaptionFit::noCaptionClipped()
{
    QFETCH(int, type);
    QFETCH(bool, english);
    QFETCH(bool, logShown);
    TFixture f(type, english, logShown);
    TFrmMain *w = f.w.get();
    QCOMPARE(w->width(), logShown ? 1080 : TFrmMain::cLeftPanelWidth);
    // Values as a controller reports them, at their longest.
    TIoPage *io = w->IoPage();
    io->InfoLabel(3)->setText(io->InfoLabel(3)->text() + QStringLiteral("IO-13-WIFI"));
    io->InfoLabel(1)->setText(io->InfoLabel(1)->text() + QStringLiteral(":V1.2.3"));
    io->InfoLabel(5)->setText(io->InfoLabel(5)->text() + QStringLiteral("123456789012345678"));
    w->findChild<QLabel *>(QStringLiteral("cxLabelDateTime"))
        ->setText(QStringLiteral("2026-12-15 03:22:24 2"));
    w->findChild<QLabel *>(QStringLiteral("cxLabel7"))->setText(QStringLiteral("253"));
    // The grid's values as the simulated controller gives them, read once
    // per type.
    static QHash<int, TRowValues> read;
    if (TSimProcess::Executable().isEmpty()) {
        qWarning("qelio-sim is not built: the grid is checked without values");
    } else if (!read.contains(type)) {
        TRowValues values;
        const QString why = ReadFromSim(w, type, values);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        read.insert(type, values);
    } else {
        for (const auto &v : read.value(type))
            w->Grid()->setValues(v.first, v.second);
    }
    f.settle();
    QStringList io0 = ClippedCaptions(w);
    QVERIFY2(io0.isEmpty(), qPrintable(io0.join(QLatin1Char('\n'))));

    w->findChild<QAction *>(QStringLiteral("actionTab2"))->trigger();
    if (auto *condition = w->findChild<QCheckBox *>(QStringLiteral("cxCheckBoxCondition"));
        condition && condition->isVisible() && !condition->isChecked())
        condition->click();
    f.settle();
    const QStringList params = ClippedCaptions(w);
    QVERIFY2(params.isEmpty(), qPrintable(params.join(QLatin1Char('\n'))));
    const auto *grid = w->findChild<TParamGridView *>(QStringLiteral("cxVerticalGridParams"));
    QVERIFY(grid);
    const QStringList rows = GridRowFaults(grid);
    QVERIFY2(rows.isEmpty(), qPrintable(rows.join(QLatin1Char('\n'))));
    // With QELIO_SHOT_DIR set: the RS485 row of type 13 after the read.
    const QString shots = qEnvironmentVariable("QELIO_SHOT_DIR");
    if (!shots.isEmpty() && type == 13 && logShown) {
        const_cast<TParamGridView *>(grid)->ensureWidgetVisible(
            grid->rowWidget(QStringLiteral("cxMultiEditorRow485Param")));
        f.settle();
        QVERIFY(w->grab().save(shots + QStringLiteral("/fault1-rs485-after-%1.png")
                                           .arg(english ? QStringLiteral("en")
                                                        : QStringLiteral("zh"))));
    }
    // The condition rows follow the language too.
    for (const QPushButton *b : w->findChildren<QPushButton *>(QStringLiteral("cxButtonLogic")))
        QCOMPARE(b->text(), english ? QStringLiteral("Set") : QStringLiteral("设置"));
}

void TstCaptionFit::profileCaptionsFit_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("en") << true;
    QTest::newRow("zh") << false;
}

void TstCaptionFit::profileCaptionsFit()
{
    QFETCH(bool, english);
    TFixture f(14, english, false);
    const int locale = english ? 1033 : 2052;
    // The drop-down of the read button shows each entry whole.
    auto *query = f.w->findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonQuery"));
    QVERIFY(query && query->menu());
    QMenu *menu = query->menu();
    menu->popup(query->mapToGlobal(QPoint(0, query->height())));
    f.settle();
    QCOMPARE(menu->actions().size(), 3);
    for (QAction *a : menu->actions()) {
        QVERIFY(!a->text().isEmpty());
        QVERIFY2(menu->actionGeometry(a).width() > menu->fontMetrics().horizontalAdvance(a->text()),
                 qPrintable(a->text()));
    }
    QCOMPARE(menu->actions().first()->text(), proftext::Save.in(locale));
    menu->hide();

    // The preview: heading, column titles and both buttons in full.
    TProfileDialog d(TProfileDialog::pkPreview, locale, f.w.get());
    TProfileRowResult r;
    r.name = QStringLiteral("cxMultiEditorRowOutStick");
    r.state = rsFailed;
    r.device = {QStringLiteral("1")};
    r.profile = {QStringLiteral("3")};
    r.reason = QStringLiteral("did not take: the device kept another value");
    d.setRows(proftext::PreviewHead.in(locale).arg(QStringLiteral("address 1"),
                                                   QStringLiteral("plant.json"), "1", "0", "1"),
              {r}, *f.w->Grid());
    d.show();
    QApplication::processEvents();
    const QStringList clipped = ClippedCaptions(&d);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    QHeaderView *head = d.Table()->horizontalHeader();
    for (int c = 0; c < d.Table()->columnCount(); ++c) {
        const QString title = d.Table()->horizontalHeaderItem(c)->text();
        QVERIFY2(head->sectionSize(c) >= head->fontMetrics().horizontalAdvance(title),
                 qPrintable(title));
    }
}

void TstCaptionFit::startCaptionsDrawable_data()
{
    QTest::addColumn<int>("locale");
    QTest::newRow("en") << 0;
    QTest::newRow("zh") << 2052;
}

// A window started in a language draws every caption it shows: the fonts
// it was built with fall back to the fonts that have the glyphs again.
void TstCaptionFit::startCaptionsDrawable()
{
    QFETCH(int, locale);
    TWindowRig rig;
    rig.sys.SetSystemLocale(locale);
    TFrmMain *w = rig.open(13);
    QCOMPARE(w->Localizer()->ActiveLocale(), locale);
    QApplication::processEvents();
    QStringList missing;
    bool sawChinese = false;
    for (const QWidget *c : w->findChildren<QWidget *>()) {
        const QString text = CaptionOf(c);
        if (!c->isVisibleTo(w) || text.isEmpty())
            continue;
        const QFontMetrics fm(c->font());
        for (const QChar ch : text) {
            sawChinese = sawChinese || ch.script() == QChar::Script_Han;
            if (!ch.isSpace() && ch.isPrint() && !fm.inFont(ch)) {
                missing << QStringLiteral("%1 \"%2\"").arg(c->objectName(), text);
                break;
            }
        }
    }
    QVERIFY(sawChinese || locale != 2052);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String("; "))));
}

QTEST_MAIN(TstCaptionFit)
#include "tst_captionfit.moc"
