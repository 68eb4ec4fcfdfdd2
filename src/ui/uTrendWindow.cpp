/*
 * Builds a top-level window that puts a tool bar over a trend chart and wires both to a sampler it
 * does not own. The sampler's signals tell the chart when to look again, while the chart reads the
 * buffer and layout through pointers, so the sampler has to outlive the window. Pause can change
 * from either side: the button tells the chart, and the chart's report comes back through Track.
 * The exports go through replaceable callbacks that ask for a file name and show errors.
 */
#include "uTrendWindow.h"

#include "uSaveFileDialog.h"
#include "uTrendChart.h"
#include "uTrendSampler.h"
#include "uWorkbenchText.h"

#include <QAction>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>

TTrendWindow::TTrendWindow(TTrendSampler &sampler, QWidget *parent)
    : QWidget(parent, Qt::Window), FSampler(sampler)
{
    setObjectName(QStringLiteral("FrmTrend"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    FBar = new QToolBar(this);
    FBar->setObjectName(QStringLiteral("TrendBar"));
    v->addWidget(FBar);
    FChart = new TTrendChart(this);
    v->addWidget(FChart, 1);
    FChart->setSource(&sampler.buffer(), &sampler.layout());

    // The actions start without text; Retranslate fills it in once they all exist.
    auto add = [&](const char *name) {
        QAction *a = FBar->addAction(QString());
        a->setObjectName(QLatin1String(name));
        return a;
    };
    FPause = add("ActionTrendPause");
    FPause->setCheckable(true);
    FZoomIn = add("ActionTrendZoomIn");
    FZoomOut = add("ActionTrendZoomOut");
    FShowAll = add("ActionTrendShowAll");
    FBar->addSeparator();
    FExportCsv = add("ActionTrendExportCsv");
    FExportPng = add("ActionTrendExportPng");

    connect(FPause, &QAction::toggled, FChart, &TTrendChart::setPaused);
    connect(FChart, &TTrendChart::pausedChanged, this, &TTrendWindow::Track);
    connect(FZoomIn, &QAction::triggered, FChart, &TTrendChart::zoomIn);
    connect(FZoomOut, &QAction::triggered, FChart, &TTrendChart::zoomOut);
    connect(FShowAll, &QAction::triggered, FChart, &TTrendChart::showAll);
    connect(FExportCsv, &QAction::triggered, this, &TTrendWindow::ExportCsv);
    connect(FExportPng, &QAction::triggered, this, &TTrendWindow::ExportPng);
    // The chart is the context object of both lambdas, so Qt drops these connections when the
    // chart is destroyed.
    connect(&sampler, &TTrendSampler::sampleTaken, FChart, [this] { FChart->sampleAppended(); });
    connect(&sampler, &TTrendSampler::layoutChanged, FChart, [this] { FChart->layoutChanged(); });

    FChooseFile = [this](const QString &caption, const QString &filter) {
        return ChooseSaveFileName(this, caption, filter);
    };
    FShowError = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };
    // Has to come after the actions and the chart are created, because it sets text on all of
    // them.
    Retranslate(FLocale);
    // Opens on the samples it holds, however long they span.
    FChart->showAll();
    resize(960, 560);
}

void TTrendWindow::Track(bool paused)
{
    // Setting the button would emit toggled and call setPaused again, so its signals are blocked
    // while it catches up with the chart. When both already agree, only the caption is set.
    if (FPause->isChecked() != paused) {
        const QSignalBlocker block(FPause);
        FPause->setChecked(paused);
    }
    FPause->setText((paused ? wbtext::Resume : wbtext::Pause).in(FLocale));
}

void TTrendWindow::Retranslate(int localeId)
{
    FLocale = localeId;
    setWindowTitle(wbtext::TrendTitle.in(localeId));
    Track(FChart->isPaused());
    FZoomIn->setText(wbtext::ZoomIn.in(localeId));
    FZoomOut->setText(wbtext::ZoomOut.in(localeId));
    FShowAll->setText(wbtext::ShowAll.in(localeId));
    FExportCsv->setText(wbtext::ExportCsv.in(localeId));
    FExportPng->setText(wbtext::ExportPng.in(localeId));
    FChart->setEmptyText(wbtext::NoAnalog.in(localeId));
    // The name is split at its last space: "Voltage 1" gives the kind "Voltage" and the number
    // "1", which then replaces %1 in the translated text. A name of another kind is returned
    // unchanged. The locale is captured by value, so each Retranslate has to install a new
    // function.
    FChart->setLegendName([localeId](const TTrendChannel &c) {
        // "Voltage 1" and the like, in the window's language.
        const qsizetype space = c.name.lastIndexOf(QLatin1Char(' '));
        const QString kind = c.name.left(space);
        const QString number = c.name.mid(space + 1);
        for (const auto &[en, text] : {std::pair{"Voltage", wbtext::SeriesVoltage},
                                       std::pair{"Current", wbtext::SeriesCurrent},
                                       std::pair{"Temperature", wbtext::SeriesTemperature}})
            if (kind == QLatin1String(en))
                return text.in(localeId).arg(number);
        return c.name;
    });
}

void TTrendWindow::ExportCsv()
{
    const QString path = FChooseFile(wbtext::ExportCsv.in(FLocale), wbtext::CsvFiles.in(FLocale));
    if (path.isEmpty())
        return;
    QString error;
    if (!FChart->exportCsv(path, &error))
        FShowError(wbtext::ExportFailed.in(FLocale).arg(path + QStringLiteral(": ") + error));
}

void TTrendWindow::ExportPng()
{
    const QString path = FChooseFile(wbtext::ExportPng.in(FLocale), wbtext::PngFiles.in(FLocale));
    if (path.isEmpty())
        return;
    QString error;
    if (!FChart->exportPng(path, &error))
        FShowError(wbtext::ExportFailed.in(FLocale).arg(path));
}
