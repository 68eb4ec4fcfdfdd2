// The trend chart: view (follow, pause, zoom, pan), what a day of samples
// looks like at full width, gaps, and export of the shown range; the trend
// window's actions.
#include "uAppValues.h"
#include "uDeviceView.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"
#include "uTestFiles.h"
#include "uTrendBuffer.h"
#include "uTrendChart.h"
#include "uTrendSampler.h"
#include "uTrendWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// A fixed start, so that expected view edges are exact sums: sample i lies at T0 + i * 1000.
constexpr qint64 T0 = 1'760'000'000'000; // ms

// Two channels with different units, which gives the chart two lanes. The last number of each
// entry shows up as the decimals in the CSV: 3.580 for the first, 20.50 for the second.
TTrendLayout Layout2()
{
    TTrendLayout l;
    l.channels = {{"Ab120Meter1", "Voltage 1", "V", 0.001, 0, 3},
                  {"AbThermometer4", "Temperature 1", "℃", 0.01, -100, 2}};
    return l;
}

// Pixels of a colour in a column range of an image.
int CountColour(const QImage &img, const QColor &c, int x0, int x1, int y0 = 0, int y1 = -1)
{
    // The default -1 means down to the last row. Both ends of each range are inclusive.
    if (y1 < 0)
        y1 = img.height() - 1;
    int n = 0;
    // Columns are clamped to the image, rows are not, so callers must pass rows that lie inside
    // it. The match is exact, so pixels blended at a line's edge don't count.
    for (int x = std::max(0, x0); x <= std::min(x1, img.width() - 1); ++x)
        for (int y = y0; y <= y1; ++y)
            if (QColor(img.pixel(x, y)).rgb() == c.rgb())
                ++n;
    return n;
}

// Topmost row of a colour within columns x0..x1, or -1.
int TopOf(const QImage &img, const QColor &c, int x0, int x1)
{
    // Rows are the outer loop, so the first hit is the topmost. Rows count downwards: a smaller
    // result is higher up. Columns are not clamped.
    for (int y = 0; y < img.height(); ++y)
        for (int x = x0; x <= x1; ++x)
            if (QColor(img.pixel(x, y)).rgb() == c.rgb())
                return y;
    return -1;
}

// The chart takes pointers to buffer and layout, so a TFilled has to outlive it. The tests declare
// it before the chart, which makes the chart go first at the end of the scope.
struct TFilled
{
    TTrendLayout layout = Layout2();
    // Two series with room for 86400 samples, a full day at one a second.
    TTrendBuffer buffer{2, 86400};
    // n samples, one a second; f gives (series, index) -> value.
    template <typename F> void Fill(int n, F f)
    {
        for (int i = 0; i < n; ++i) {
            // One value per series in layout order; NaN stands for a missing reading.
            const double v[2] = {f(0, i), f(1, i)};
            buffer.append(T0 + qint64(i) * 1000, v);
        }
    }
};

// A type 13 sampler holding n samples, one a second from T0.
struct TSampled
{
    TAppValues values;
    TParamGrid grid;
    TRegisterMap map;
    TDeviceView view;
    // The order of the members matters: engine is built from the four above it, and sampler from
    // engine and view.
    TModbusEngine engine{values, grid, map, view, nullptr};
    TTrendSampler sampler{engine, view};

    explicit TSampled(int n)
    {
        values.SelectType = 13;
        values.Device.SetDevId(1);
        // The order of setup matters: the map is built from the type and the grid rows, and the
        // sampler's layout is then taken from the map.
        grid.ApplyModelRows(13, true, true, false, false);
        map.BuildRegisterMap(values, grid);
        sampler.configure(TTrendSampler::LayoutOf(map), 1000);
        for (int i = 0; i < n; ++i) {
            TTrendSample s;
            s.time = QDateTime::fromMSecsSinceEpoch(T0 + i * 1000);
            // The order is voltage 1, voltage 2, temperature 1, temperature 2, as in the CSV
            // header checked in windowActions. Only the first value changes: sample 119 holds
            // 2.19.
            s.analog = {1.0 + i / 100.0, 2.0, 25.0, 20.0};
            sampler.addSample(s);
        }
    }
};

// Answers the next save dialog with a name typed into it, then Enter.
void TypeIntoSaveDialog(const QString &name)
{
    // Call this before the action that opens the dialog. The dialog blocks in its own event loop,
    // and the timer fires inside that loop. The name is captured by copy because the lambda runs
    // after this function has returned.
    QTimer::singleShot(0, [name] {
        QFileDialog *d = nullptr;
        // Polls until the dialog is the active modal widget, since the timer may fire before it is
        // up.
        QTRY_VERIFY((d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
        // This is the object name of the name field in Qt's own widget dialog, so the helper
        // depends on that dialog being used.
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

} // namespace

// Tests at three depths: view arithmetic on a chart fed straight from a buffer, drawing judged by
// counting series colours in a rendered image, and the window with its actions on top of a
// sampler.
class TstTrendChart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsNewest();
    void pauseHoldsView();
    void zoomAndPan_data();
    void zoomAndPan();
    void keysAndWheel();
    void spikeSurvivesFullWidth();
    void gapsAreNotBridged();
    void lanesPerUnit();
    void exportShownRange();
    void exportFailures();
    void windowActions();
    void windowOpensOnItsData();
    void savedFilesGetTheirExtension();
};

void TstTrendChart::followsNewest()
{
    TFilled f;
    f.Fill(600, [](int, int i) { return double(i); });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    QVERIFY(!chart.isPaused());
    // 600 samples have indexes 0 to 599, so the newest lies at 599 s.
    QCOMPARE(chart.viewEnd(), T0 + 599000);
    QCOMPARE(chart.viewSpan(), TTrendChart::cDefaultSpanMs);
    const double v[2] = {1, 2};
    f.buffer.append(T0 + 600000, v);
    // The buffer is filled directly here, so the chart has to be told about the new sample. A live
    // view then moves its right edge by that one second.
    chart.sampleAppended();
    QCOMPARE(chart.viewEnd(), T0 + 600000);
}

void TstTrendChart::pauseHoldsView()
{
    TFilled f;
    f.Fill(100, [](int, int i) { return double(i); });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    // Attached before the first pause, so it counts both changes: 1 after pausing, 2 after
    // resuming.
    QSignalSpy paused(&chart, &TTrendChart::pausedChanged);
    chart.setPaused(true);
    QCOMPARE(paused.size(), 1);
    const qint64 end = chart.viewEnd();
    // The exported text stands for everything in view, so comparing it later also catches a moved
    // left edge or a changed value.
    const QByteArray before = chart.shownCsv();
    const double v[2] = {7, 8};
    for (int i = 0; i < 10; ++i)
        f.buffer.append(T0 + 100000 + i * 1000, v);
    QCOMPARE(chart.viewEnd(), end);
    QCOMPARE(chart.shownCsv(), before); // data goes on arriving, the view stays
    // Resuming alone jumps to the newest sample, at 100 + 9 = 109 s; no sampleAppended call is
    // needed.
    chart.setPaused(false);
    QCOMPARE(chart.viewEnd(), T0 + 109000);
    QCOMPARE(paused.size(), 2);
}

void TstTrendChart::zoomAndPan_data()
{
    QTest::addColumn<bool>("pausedFirst");
    QTest::addColumn<QString>("op");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<bool>("paused");
    // 3600 samples, the last with index 3599.
    const qint64 last = T0 + 3599000;
    // Start: 10 min ending at the newest sample.
    QTest::newRow("zoom in live keeps right edge")
        << false << "in" << qint64(300000) << last << false;
    QTest::newRow("zoom out live") << false << "out" << qint64(1200000) << last << false;
    // The middle of the 10 minutes is last - 300000. Half of the new 300000 span is added to it,
    // which puts the right edge at last - 150000.
    QTest::newRow("zoom in paused around middle")
        << true << "in" << qint64(300000) << last - 150000 << true;
    QTest::newRow("pan back pauses") << false << "back" << qint64(600000) << last - 60000 << true;
    // The span runs from the first sample to the last, so it is 3599 s and not 3600. Showing
    // everything also ends the pause.
    QTest::newRow("show all follows") << true << "all" << qint64(3599000) << last << false;
    // Eight halvings of 600000 give about 2343 ms; a ninth would give 1171, below the limit, so
    // the span stays at 2000 for the remaining steps.
    QTest::newRow("zoom in stops at 2 s") << false << "in x20" << qint64(2000) << last << false;
}

void TstTrendChart::zoomAndPan()
{
    QFETCH(bool, pausedFirst);
    QFETCH(QString, op);
    QFETCH(qint64, span);
    QFETCH(qint64, end);
    QFETCH(bool, paused);
    TFilled f;
    f.Fill(3600, [](int, int i) { return double(i % 100); });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    chart.setPaused(pausedFirst);
    // An op that matches none of the names, such as "in x20", reaches the last branch and zooms in
    // twenty times.
    if (op == "in")
        chart.zoomIn();
    else if (op == "out")
        chart.zoomOut();
    else if (op == "back")
        chart.pan(-60000);
    else if (op == "all")
        chart.showAll();
    else
        for (int k = 0; k < 20; ++k)
            chart.zoomIn();
    QCOMPARE(chart.viewSpan(), span);
    QCOMPARE(chart.viewEnd(), end);
    QCOMPARE(chart.isPaused(), paused);
}

void TstTrendChart::keysAndWheel()
{
    TFilled f;
    f.Fill(3600, [](int, int i) { return double(i % 100); });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    chart.resize(800, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // Minus doubles the default 600000 ms span.
    QTest::keyClick(&chart, Qt::Key_Minus);
    QCOMPARE(chart.viewSpan(), qint64(1200000));
    QTest::keyClick(&chart, Qt::Key_Space);
    QVERIFY(chart.isPaused());
    // Wheel forward over the left edge of the plot: the time there stays put.
    const QRect plot = chart.plotRect();
    // A point well off the middle, because zooming around the centre would look correct at the
    // centre itself.
    const QPoint at(plot.left() + 10, plot.center().y());
    const qint64 before = chart.timeAtX(at.x());
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    QVERIFY(chart.viewSpan() < 1200000);
    // Positions are whole pixels, so the time may be off by one pixel's worth of the new span,
    // plus 2 ms for rounding.
    QVERIFY(std::abs(chart.timeAtX(at.x()) - before) < chart.viewSpan() / plot.width() + 2);
    // Dragging right shows earlier times.
    const qint64 end = chart.viewEnd();
    // The drag is 100 pixels to the right. The time under the pointer moves with it, so the right
    // edge of the view falls back.
    QTest::mousePress(&chart, Qt::LeftButton, {}, plot.center());
    QTest::mouseMove(&chart, plot.center() + QPoint(100, 0));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, plot.center() + QPoint(100, 0));
    QVERIFY(chart.viewEnd() < end);
    // Home acts like showAll: it ends the pause and spans all 3599 s.
    QTest::keyClick(&chart, Qt::Key_Home);
    QVERIFY(!chart.isPaused());
    QCOMPARE(chart.viewSpan(), qint64(3599000));
}

void TstTrendChart::spikeSurvivesFullWidth()
{
    // A day of a flat 1 V with one sample at 9 V: at 86 samples a pixel the
    // spike must still reach the top of the lane.
    TFilled f;
    f.Fill(86400, [](int s, int i) { return s == 0 ? (i == 50000 ? 9.0 : 1.0) : 20.0; });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    chart.resize(1000, 500);
    chart.showAll();
    // The chart is never shown in this test; rendering needs only its size and its view.
    const QImage img = chart.renderImage();
    const QRect plot = chart.plotRect();
    // There are 86399 intervals between 86400 samples, so the spike sits at about 0.579 of the
    // width. In a plot 900 pixels wide that would be column 520. The search below allows two
    // columns either side for rounding.
    const int x = plot.left() + int(double(50000) / 86399 * plot.width());
    const QColor c = TTrendChart::SeriesColour(0);
    const int top = TopOf(img, c, x - 2, x + 2);
    QVERIFY(top >= 0);
    // The reference height of the flat line, taken far to the left of the spike.
    const int flatTop = TopOf(img, c, plot.left() + 100, plot.left() + 200);
    QVERIFY(flatTop >= 0);
    // Rows count downwards, so the difference is how far the spike rises. The two lanes share the
    // plot height, so a quarter of it is a large part of one lane.
    QVERIFY2(flatTop - top > plot.height() / 4,
             qPrintable(QStringLiteral("spike top %1, flat %2").arg(top).arg(flatTop)));
    // Away from the spike nothing rises above the flat line.
    QCOMPARE(TopOf(img, c, x + 20, plot.right() - 5), flatTop);
}

void TstTrendChart::gapsAreNotBridged()
{
    // Samples 0..299 and 600..899 read, 300..599 missing.
    for (int total : {900, 86400}) {
        TFilled f;
        // k maps the index onto 900 steps whatever the total. For 900 samples k equals i; for
        // 86400 it is i / 96, so samples 28800 to 57599 are missing. The gap is the middle third
        // both times, once with about one sample a pixel and once with many, where a column's
        // samples have to be combined.
        f.Fill(total, [total](int, int i) {
            const int k = i * 900 / total;
            return k >= 300 && k < 600 ? std::nan("") : 5.0;
        });
        TTrendChart chart;
        chart.setSource(&f.buffer, &f.layout);
        chart.resize(900, 400);
        chart.showAll();
        const QImage img = chart.renderImage();
        const QRect plot = chart.plotRect();
        const QColor c = TTrendChart::SeriesColour(0);
        const int third = plot.width() / 3;
        QVERIFY(CountColour(img, c, plot.left() + 5, plot.left() + third - 5) > 0);
        // Five pixels at each border are left out for rounding and line width; between them not
        // one pixel of the series may appear.
        QCOMPARE(CountColour(img, c, plot.left() + third + 5, plot.left() + 2 * third - 5), 0);
        QVERIFY(CountColour(img, c, plot.left() + 2 * third + 5, plot.right() - 5) > 0);
    }
}

void TstTrendChart::lanesPerUnit()
{
    // Voltage in the upper lane, temperature in the lower one.
    TFilled f;
    f.Fill(100, [](int s, int) { return s == 0 ? 5.0 : 25.0; });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    chart.resize(600, 400);
    chart.showAll();
    const QImage img = chart.renderImage();
    const QRect plot = chart.plotRect();
    // This row is counted in both halves because the ranges are inclusive, so the voltage line may
    // not touch it.
    const int mid = plot.center().y();
    QVERIFY(CountColour(img, TTrendChart::SeriesColour(0), plot.left() + 200, plot.right() - 5,
                        plot.top(), mid) > 0);
    QCOMPARE(CountColour(img, TTrendChart::SeriesColour(0), plot.left() + 200, plot.right() - 5,
                         mid, plot.bottom()),
             0);
    QVERIFY(CountColour(img, TTrendChart::SeriesColour(1), plot.left() + 200, plot.right() - 5, mid,
                        plot.bottom()) > 0);
}

void TstTrendChart::exportShownRange()
{
    TFilled f;
    // Each voltage is its index divided by 1000, so a row in the file names its own sample: 3.580
    // is sample 3580. One temperature is missing, at 3590.
    f.Fill(3600,
           [](int s, int i) { return s == 0 ? i / 1000.0 : (i == 3590 ? std::nan("") : 20.5); });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    chart.resize(640, 360);
    // Both ends are included, so a range 19 s long holds 20 samples. Row r of the file is sample
    // 3579 + r, which puts the missing temperature in row 11.
    chart.setView(T0 + 3580000, T0 + 3599000); // 20 s: samples 3580..3599
    QTemporaryDir dir;
    QVERIFY(chart.exportCsv(dir.filePath("shown.csv")));
    const QList<QByteArray> lines = ReadAll(dir.filePath("shown.csv")).split('\n');
    QCOMPARE(lines.first(), QByteArray("time,Voltage 1 (V),Temperature 1 (℃)"));
    QCOMPARE(lines.size(), 1 + 20 + 1); // header, rows, the empty piece after the last '\n'
    QVERIFY(lines[1].endsWith(",3.580,20.50"));
    QVERIFY(lines[11].endsWith(",3.590,")); // a missing value is an empty cell
    QVERIFY(lines[20].endsWith(",3.599,20.50"));
    // The expected text goes through the same local time conversion, so the check holds in any
    // time zone.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(T0 + 3580000);
    QVERIFY(lines[1].startsWith(t.toString("yyyy-MM-ddTHH:mm:ss.zzz").toLatin1()));

    QVERIFY(chart.exportPng(dir.filePath("shown.png")));
    QImage png(dir.filePath("shown.png"));
    // The picture has the size of the chart widget, not a fixed export size.
    QCOMPARE(png.size(), QSize(640, 360));
    QVERIFY(CountColour(png, TTrendChart::SeriesColour(0), 0, 639) > 0);
}

void TstTrendChart::exportFailures()
{
    TFilled f;
    f.Fill(10, [](int, int) { return 1.0; });
    TTrendChart chart;
    chart.setSource(&f.buffer, &f.layout);
    chart.resize(200, 200);
    QString error;
    // The directory doesn't exist, so the file can't be opened. The export returns false and puts
    // the reason in error.
    QVERIFY(!chart.exportCsv("/nonexistent-dir/x.csv", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!chart.exportPng("/nonexistent-dir/x.png", &error));
}

void TstTrendChart::windowActions()
{
    TSampled rig(120);
    TTrendWindow w(rig.sampler);
    QTemporaryDir dir;
    QStringList asked;
    QStringList errors;
    // Stands in for the file dialog. The caption is added before the size is read, so the first
    // call gives t.csv, the second t.png, and later ones a path in a folder that doesn't exist.
    w.setChooseFile([&](const QString &caption, const QString &) {
        asked << caption;
        return dir.filePath(asked.size() == 1 ? "t.csv" : asked.size() == 2 ? "t.png" : "no/t.png");
    });
    w.setShowError([&](const QString &e) { errors << e; });
    // Sets English first, because the titles and action texts below are compared as English
    // strings.
    w.Retranslate(1033);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("Trend of the analog inputs"));

    w.findChild<QAction *>("ActionTrendPause")->trigger();
    QVERIFY(w.Chart()->isPaused());
    QCOMPARE(w.PauseAction()->text(), QString("Resume"));
    // Show all resumes the chart from outside the pause action, so the action's check mark and
    // text must follow the chart.
    w.findChild<QAction *>("ActionTrendShowAll")->trigger();
    QVERIFY(!w.Chart()->isPaused());
    QVERIFY(!w.PauseAction()->isChecked());
    QCOMPARE(w.PauseAction()->text(), QString("Pause"));
    w.findChild<QAction *>("ActionTrendZoomIn")->trigger();
    // 120 samples span 119 s, so one zoom leaves 59.5 s.
    QCOMPARE(w.Chart()->viewSpan(), qint64(119000 / 2));

    w.findChild<QAction *>("ActionTrendExportCsv")->trigger();
    const QByteArray csv = ReadAll(dir.filePath("t.csv"));
    QVERIFY(
        csv.startsWith("time,Voltage 1 (V),Voltage 2 (V),Temperature 1 (℃),Temperature 2 (℃)\n"));
    // The view runs from 59.5 s to 119 s and so holds samples 60 to 119: 60 rows and the header.
    QCOMPARE(csv.count('\n'), 1 + 60); // the newest minute
    w.findChild<QAction *>("ActionTrendExportPng")->trigger();
    QVERIFY(!QImage(dir.filePath("t.png")).isNull());
    QVERIFY(errors.isEmpty());
    // The third request gets the path in the missing folder, so this export fails and the error
    // must name that path.
    w.findChild<QAction *>("ActionTrendExportPng")->trigger();
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("no/t.png"));

    // Changes the language of a window that is already open; its title and actions must be updated
    // in place.
    w.Retranslate(2052);
    QCOMPARE(w.windowTitle(), QString("模拟量趋势图"));
    QCOMPARE(w.findChild<QAction *>("ActionTrendExportCsv")->text(), QString("导出CSV"));
}

// Opened on two minutes of samples, the window shows those two minutes, not
// the data squeezed into the right edge of a longer span; the span grows
// with the samples that follow until the user zooms.
void TstTrendChart::windowOpensOnItsData()
{
    TSampled rig(120);
    TTrendWindow w(rig.sampler);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Chart()->viewStart(), T0);
    QCOMPARE(w.Chart()->viewEnd(), T0 + 119000);
    QVERIFY(!w.Chart()->isPaused());

    TTrendSample s;
    s.time = QDateTime::fromMSecsSinceEpoch(T0 + 130000);
    s.analog = {1.0, 2.0, 25.0, 20.0};
    // Only the sampler is told; the window has to pass the sample on to its chart. The start stays
    // at T0 and the span grows from 119 s to 130 s.
    rig.sampler.addSample(s);
    QCOMPARE(w.Chart()->viewStart(), T0);
    QCOMPARE(w.Chart()->viewEnd(), T0 + 130000);

    // Half of 130 s is 65 s. From here on the span is the user's, so the next sample must not
    // widen it.
    w.findChild<QAction *>("ActionTrendZoomIn")->trigger();
    QCOMPARE(w.Chart()->viewSpan(), qint64(65000));
    s.time = s.time.addSecs(1);
    rig.sampler.addSample(s);
    QCOMPARE(w.Chart()->viewSpan(), qint64(65000));

    // A window opened on nothing yet shows the usual span.
    TSampled empty(0);
    TTrendWindow none(empty.sampler);
    none.show();
    QCOMPARE(none.Chart()->viewSpan(), TTrendChart::cDefaultSpanMs);
}

// "trend1" typed into the save dialog is saved as trend1.png or trend1.csv,
// as the chosen file type says; a name with its own extension keeps it.
void TstTrendChart::savedFilesGetTheirExtension()
{
    TSampled rig(30);
    TTrendWindow w(rig.sampler);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTemporaryDir dir;
    const struct
    {
        const char *action, *typed, *saved;
    } cases[] = {
        {"ActionTrendExportPng", "trend1", "trend1.png"},
        {"ActionTrendExportCsv", "trend1", "trend1.csv"},
        {"ActionTrendExportCsv", "data.txt", "data.txt"},
    };
    // The first two cases type the same name and differ only in the action, so the extension must
    // come from the kind of export. The third has an extension that is not .csv and must keep it.
    for (const auto &c : cases) {
        // Queued before the trigger, which doesn't return until the dialog has been answered.
        TypeIntoSaveDialog(dir.filePath(QLatin1String(c.typed)));
        w.findChild<QAction *>(c.action)->trigger();
        QVERIFY2(QFile::exists(dir.filePath(QLatin1String(c.saved))), c.saved);
    }
    // The bare name must not be left behind beside the files with extensions.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("trend1"))));
}

QTEST_MAIN(TstTrendChart)
#include "tst_trendchart.moc"
