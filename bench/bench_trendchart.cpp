// Trend chart cost: a full-width redraw of 4 series x 86,400 samples (a day
// at 1 s) and the append of one sample to a full buffer with the chart
// shown. With Qt Charts installed, the same with QChart/QLineSeries for
// comparison. Usage: bench_trendchart [--samples N] [--width W] [--rounds R]

#include "uTrendBuffer.h"
#include "uTrendChart.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#ifdef QELIO_HAVE_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this thread: leaves out the time the thread was preempted,
// which on a shared machine dwarfs a redraw.
double CpuMs()
{
    // Thread time also leaves out work done on other threads, so two readings are comparable only
    // when both are taken on the thread that does the drawing.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values: 30 timings yield index 15, the 16th smallest. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Depends on nothing but its arguments, so the appends continue the same curve and both charts
// plot equal data. Values stay within 5 ± 4.3, that is 0.7 to 9.3. The slow sine repeats after
// about 6283 samples for series 0 and four times as often for series 3; the fast one adds ripple
// from sample to sample.
double Wave(int series, int i)
{
    return 5 + 4 * std::sin(i * 0.001 * (series + 1)) + 0.3 * std::sin(i * 0.37 + series);
}

TTrendLayout Layout4()
{
    TTrendLayout l;
    // Four entries, to match the four values in each appended row.
    l.channels = {{"Ab120Meter1", "Voltage 1", "V", 0.001, 0, 3},
                  {"Ab120Meter4", "Voltage 2", "V", 0.001, 0, 3},
                  {"Ab120Meter5", "Current 1", "mA", 0.001, 0, 3},
                  {"AbThermometer4", "Temperature 1", "℃", 0.01, -100, 2}};
    return l;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"samples", "Samples per series.", "n", "86400"});
    cli.addOption({"width", "Chart width in pixels.", "px", "1600"});
    cli.addOption({"rounds", "Redraws measured.", "n", "30"});
    cli.process(app);
    const int samples = cli.value("samples").toInt();
    const int width = cli.value("width").toInt();
    const int rounds = cli.value("rounds").toInt();
    const qint64 t0 = 1'760'000'000'000;

    const TTrendLayout layout = Layout4();
    // The capacity equals the sample count, so the loop below fills the buffer exactly and each
    // later append meets a full one.
    TTrendBuffer buffer(4, samples);
    std::vector<double> v(4);
    for (int i = 0; i < samples; ++i) {
        for (int s = 0; s < 4; ++s)
            v[size_t(s)] = Wave(s, i);
        buffer.append(t0 + qint64(i) * 1000, v);
    }

    TTrendChart chart;
    // The chart is given addresses; buffer and layout are declared before it and so are destroyed
    // after it.
    chart.setSource(&buffer, &layout);
    chart.resize(width, 600);
    chart.show();
    chart.showAll(); // a full-width view of every sample
    QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> redraw;
    // The first two redraws are warm-up and go unrecorded: 30 rounds render 32 times and keep 30
    // timings.
    for (int k = 0; k < rounds + 2; ++k) {
        const double start = CpuMs();
        chart.render(&img);
        if (k >= 2)
            redraw.push_back(CpuMs() - start);
    }
    std::printf(
        "own painting: redraw %d x %d samples at %d px (CPU): median %.2f ms, max %.2f ms\n", 4,
        samples, width, Median(redraw), *std::max_element(redraw.begin(), redraw.end()));

    // Append to the full ring while shown and following.
    const int appends = 100000;
    // Sample numbers run on from the fill, so time keeps rising by 1000 ms a row. The figure
    // includes computing the waves, but the loop never returns to the event loop, so a repaint
    // that is only scheduled is not counted.
    const double appendStart = CpuMs();
    for (int i = 0; i < appends; ++i) {
        for (int s = 0; s < 4; ++s)
            v[size_t(s)] = Wave(s, samples + i);
        buffer.append(t0 + qint64(samples + i) * 1000, v);
        chart.sampleAppended();
    }
    std::printf("own painting: append one sample (4 series, full ring): %.3f us\n",
                (CpuMs() - appendStart) * 1e3 / appends);

#ifdef QELIO_HAVE_QTCHARTS
    {
        auto *qc = new QChart;
        QList<QLineSeries *> series;
        QElapsedTimer fill;
        fill.start();
        for (int s = 0; s < 4; ++s) {
            auto *ls = new QLineSeries;
            QList<QPointF> pts;
            pts.reserve(samples);
            for (int i = 0; i < samples; ++i)
                pts.append(QPointF(double(t0 + qint64(i) * 1000), Wave(s, i)));
            // Hands over the whole list in one step; appending point by point would notify the
            // chart for each one.
            ls->replace(pts);
            // The chart takes ownership of the series; the list keeps plain pointers for the
            // append loop.
            qc->addSeries(ls);
            series << ls;
        }
        // Default axes are derived from the series already in the chart, so this must follow the
        // adding.
        qc->createDefaultAxes();
        const double fillMs = fill.nsecsElapsed() / 1e6;
        QChartView view(qc);
        view.resize(width, 600);
        view.show();
        QImage qimg(view.size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> qredraw;
        // A fifth of the rounds but at least 3: 30 gives 6, after one warm-up redraw.
        const int qrounds = std::max(3, rounds / 5);
        for (int k = 0; k < qrounds + 1; ++k) {
            const double start = CpuMs();
            QPainter painter(&qimg);
            view.render(&painter);
            painter.end();
            if (k >= 1)
                qredraw.push_back(CpuMs() - start);
        }
        std::printf("Qt Charts: fill %.1f ms, redraw (CPU) median %.2f ms, max %.2f ms\n", fillMs,
                    Median(qredraw), *std::max_element(qredraw.begin(), qredraw.end()));
        const int qappends = 20;
        const double qAppendStart = CpuMs();
        for (int i = 0; i < qappends; ++i)
            for (int s = 0; s < 4; ++s) {
                // Removing first keeps the point count constant, like a full ring.
                series[s]->remove(0);
                series[s]->append(double(t0 + qint64(samples + i) * 1000), Wave(s, samples + i));
            }
        std::printf("Qt Charts: append one sample (4 series, remove oldest): %.1f us\n",
                    (CpuMs() - qAppendStart) * 1e3 / qappends);
    }
#endif
    return 0;
}
