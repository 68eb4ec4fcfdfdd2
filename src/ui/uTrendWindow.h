#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QToolBar;
class TTrendChart;
class TTrendSampler;

// The trend window: the chart of the sampler's buffer and its tool bar
// (pause/resume, zoom, show all, export of the shown range).
class TTrendWindow : public QWidget
{
    Q_OBJECT
public:
    // Asks for a file name to save to (caption, filter); empty = cancelled.
    using TChooseFile = std::function<QString(const QString &caption, const QString &filter)>;

    explicit TTrendWindow(TTrendSampler &sampler, QWidget *parent = nullptr);

    TTrendChart *Chart() const { return FChart; }
    QAction *PauseAction() const { return FPause; }
    void setChooseFile(TChooseFile choose) { FChooseFile = std::move(choose); }
    // Errors go here (a message box unless replaced).
    void setShowError(std::function<void(const QString &)> show) { FShowError = std::move(show); }
    // 2052 Chinese, anything else English.
    void Retranslate(int localeId);

    void ExportCsv();
    void ExportPng();

private:
    void Track(bool paused);

    TTrendSampler &FSampler;
    TTrendChart *FChart = nullptr;
    QToolBar *FBar = nullptr;
    QAction *FPause = nullptr;
    QAction *FZoomIn = nullptr;
    QAction *FZoomOut = nullptr;
    QAction *FShowAll = nullptr;
    QAction *FExportCsv = nullptr;
    QAction *FExportPng = nullptr;
    int FLocale = 2052;
    TChooseFile FChooseFile;
    std::function<void(const QString &)> FShowError;
};
