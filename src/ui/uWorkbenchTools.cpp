/*
 * Ties one sampler to the trend window and the data log, and the log view to its find bar and save
 * command. Configure passes the register map's layout and the engine's refresh interval to the
 * sampler, at construction and again at the points where either may have changed. The chooser and
 * error callbacks are stored here as well as handed on, so a trend window created later gets the
 * same ones. Engine, view and map must not be null, as the constructor uses them straight away.
 */
#include "uWorkbenchTools.h"

#include "uDataLogAction.h"
#include "uDeviceView.h"
#include "uLocalizer.h"
#include "uLogFindBar.h"
#include "uLogView.h"
#include "uModbusEngine.h"
#include "uRegisterMap.h"
#include "uRichEditCtrl.h"
#include "uSaveFileDialog.h"
#include "uTrendSampler.h"
#include "uTrendWindow.h"
#include "uWorkbenchText.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

TWorkbenchTools::TWorkbenchTools(const TParts &parts, QObject *parent)
    : QObject(parent), FParts(parts)
{
    FSampler = new TTrendSampler(*parts.engine, *parts.view, this);
    FDataLog = new TDataLogAction(*FSampler, parts.log, this);
    FDataLog->setBeforeStart([this] { Configure(); });
    FTrendAction = new QAction(this);
    FTrendAction->setObjectName(QStringLiteral("ActionTrend"));
    connect(FTrendAction, &QAction::triggered, this, [this] { ShowTrend(); });
    if (parts.logView) {
        FFindBar = new TLogFindBar(*parts.logView);
        connect(FFindBar, &TLogFindBar::saveRequested, this, &TWorkbenchTools::SaveLogClicked);
    }
    // The layout follows the register map and the refresh period in force
    // when auto refresh starts.
    connect(parts.view, &TDeviceView::autoRefreshChanged, this, [this](bool on) {
        if (on)
            Configure();
    });
    if (parts.localizer)
        connect(parts.localizer, &TLocalizer::TranslationChanged, this,
                &TWorkbenchTools::Retranslate);

    // Both setters pass their callback on to FDataLog, so it has to exist by now. The active
    // window is looked up at each call, so a dialog gets whichever window is in front at that
    // moment as its parent.
    setChooseFile([](const QString &caption, const QString &filter) {
        return ChooseSaveFileName(QApplication::activeWindow(), caption, filter);
    });
    setShowError([](const QString &text) {
        QMessageBox::warning(QApplication::activeWindow(), QString(), text);
    });
    Configure();
    Retranslate();
}

TWorkbenchTools::~TWorkbenchTools()
{
    // The window is handed FParts.window as parent but reads from FSampler, a child of this object
    // that is destroyed after this body, so the window has to go first. If its parent has already
    // destroyed it, the QPointer is null and delete does nothing.
    delete FTrendWindow.data();
}

QAction *TWorkbenchTools::RecordAction() const
{
    return FDataLog->Action();
}

TTrendWindow *TWorkbenchTools::TrendWindow() const
{
    return FTrendWindow.data();
}

int TWorkbenchTools::Locale() const
{
    // Without a localizer the result is 0, which is not 2052, so the captions come out in English.
    return FParts.localizer ? FParts.localizer->ActiveLocale() : 0;
}

void TWorkbenchTools::Configure()
{
    FSampler->configure(TTrendSampler::LayoutOf(*FParts.map),
                        FParts.engine->refreshInterval());
}

void TWorkbenchTools::setChooseFile(TChooseFile choose)
{
    FChooseFile = std::move(choose);
    FDataLog->setChooseFile(FChooseFile);
    if (FTrendWindow)
        FTrendWindow->setChooseFile(FChooseFile);
}

void TWorkbenchTools::setShowError(std::function<void(const QString &)> show)
{
    FShowError = std::move(show);
    FDataLog->setShowError(FShowError);
    if (FTrendWindow)
        FTrendWindow->setShowError(FShowError);
}

TTrendWindow *TWorkbenchTools::ShowTrend()
{
    // The sampler is configured here only for a new window; an existing one is just brought to the
    // front.
    if (!FTrendWindow) {
        Configure();
        FTrendWindow = new TTrendWindow(*FSampler, FParts.window);
        // Closing only hides the window, so the next call shows the same one again.
        FTrendWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        FTrendWindow->setChooseFile(FChooseFile);
        FTrendWindow->setShowError(FShowError);
        FTrendWindow->Retranslate(Locale());
    }
    FTrendWindow->show();
    FTrendWindow->raise();
    FTrendWindow->activateWindow();
    return FTrendWindow;
}

bool TWorkbenchTools::SaveLog(const QString &path)
{
    // A null log counts as a failed save and is reported in the same way.
    if (FParts.log && FParts.log->Save2File(path))
        return true;
    FShowError(wbtext::SaveLogFailed.in(Locale()).arg(path));
    return false;
}

void TWorkbenchTools::SaveLogClicked()
{
    const QString path = FChooseFile(wbtext::SaveLog.in(Locale()), wbtext::TextFiles.in(Locale()));
    if (!path.isEmpty())
        SaveLog(path);
}

void TWorkbenchTools::Retranslate()
{
    const int locale = Locale();
    FTrendAction->setText(wbtext::Trend.in(locale));
    FDataLog->Retranslate(locale);
    if (FFindBar)
        FFindBar->Retranslate(locale);
    if (FTrendWindow)
        FTrendWindow->Retranslate(locale);
}
