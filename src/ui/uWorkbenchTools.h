#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QWidget;
class TDataLogAction;
class TDeviceView;
class TLocalizer;
class TLogFindBar;
class TLogView;
class TModbusEngine;
class TRegisterMap;
class TRichEditCtrl;
class TTrendSampler;
class TTrendWindow;

// The trend chart, the data log, and the log's find box and save action,
// built around the window's engine and log. The main window creates one and
// places its controls; the work happens here and in the engine.
class TWorkbenchTools : public QObject
{
    Q_OBJECT
public:
    struct TParts
    {
        TModbusEngine *engine = nullptr;
        TDeviceView *view = nullptr;
        TRegisterMap *map = nullptr;
        TRichEditCtrl *log = nullptr;
        TLogView *logView = nullptr;
        TLocalizer *localizer = nullptr; // may be null (English)
        QWidget *window = nullptr;       // parent of the trend window
    };
    using TChooseFile = std::function<QString(const QString &caption, const QString &filter)>;

    explicit TWorkbenchTools(const TParts &parts, QObject *parent = nullptr);
    ~TWorkbenchTools() override;

    TTrendSampler *Sampler() const { return FSampler; }
    TDataLogAction *DataLog() const { return FDataLog; }
    TLogFindBar *FindBar() const { return FFindBar; }
    // Opens (creating on first use) the trend window.
    QAction *TrendAction() const { return FTrendAction; }
    QAction *RecordAction() const;
    TTrendWindow *TrendWindow() const;
    TTrendWindow *ShowTrend();

    // File choosers and the error box, replaced by tests.
    void setChooseFile(TChooseFile choose);
    void setShowError(std::function<void(const QString &)> show);

    // Saves the whole log view; false (and the error shown) on failure.
    bool SaveLog(const QString &path);
    void SaveLogClicked();

    void Retranslate();

private:
    int Locale() const;
    void Configure();

    TParts FParts;
    TTrendSampler *FSampler = nullptr;
    TDataLogAction *FDataLog = nullptr;
    TLogFindBar *FFindBar = nullptr;
    QAction *FTrendAction = nullptr;
    QPointer<TTrendWindow> FTrendWindow;
    TChooseFile FChooseFile;
    std::function<void(const QString &)> FShowError;
};
