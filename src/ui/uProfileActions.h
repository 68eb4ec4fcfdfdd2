#pragma once

#include "uProfileRun.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TDeviceView;
class TLocalizer;
class TModbusEngine;
class TParamGrid;
class TProfileDialog;
struct TAppValues;

// The window's profile actions: save the connected controller's settings to
// a file, compare it with one, apply one after a preview. The reads, the
// checks and the writes are TProfileRun's and the profile file's; this asks
// the user, shows the rows and keeps one run at a time.
class TProfileActions : public QObject
{
    Q_OBJECT
public:
    struct TParts
    {
        TModbusEngine *engine = nullptr;
        TParamGrid *grid = nullptr; // laid out for values->SelectType
        TAppValues *values = nullptr;
        TLocalizer *localizer = nullptr; // may be null (English)
        TDeviceView *view = nullptr;     // its progress bar follows a run; may be null
        QWidget *window = nullptr;       // parent of the dialogs
        // Whether the serial port is open (serial mode).
        std::function<bool()> serialOpen;
    };
    // A file to read ("" = cancelled).
    using TChooseOpen = std::function<QString(const QString &caption, const QString &filter)>;
    // A file to write and whether passwords go in ("" = cancelled).
    using TChooseSave =
        std::function<QString(const QString &caption, const QString &filter, bool &withSecrets)>;
    // Shows the rows; true when a preview was confirmed.
    using TShowRows = std::function<bool(TProfileDialog &dialog)>;

    TProfileActions(const TParts &parts, QObject *parent = nullptr);
    ~TProfileActions() override;

    QMenu *Menu() const { return FMenu.get(); }
    QAction *SaveAction() const { return FSave; }
    QAction *CompareAction() const { return FCompare; }
    QAction *ApplyAction() const { return FApply; }
    bool IsBusy() const { return FBusy; }

    // Dialogs, replaced by tests. Messages are plain text.
    void setChooseOpen(TChooseOpen choose) { FChooseOpen = std::move(choose); }
    void setChooseSave(TChooseSave choose) { FChooseSave = std::move(choose); }
    void setShowRows(TShowRows show) { FShowRows = std::move(show); }
    void setShowMessage(std::function<void(const QString &)> show)
    {
        FShowMessage = std::move(show);
    }

    void SaveClicked();
    void CompareClicked();
    void ApplyClicked();
    void Retranslate();

Q_SIGNALS:
    void busyChanged(bool busy);
    // A run and whatever it showed have ended.
    void finished();

private:
    enum TStep { stNone, stSave, stCompare, stPreview, stApply };

    int Locale() const;
    QString NotReady() const;
    QString DeviceLabel() const;
    // Marks a run as started; false when one is going or the window is not
    // ready (the reason shown).
    bool Begin();
    bool LoadChecked(const QString &caption, TProfile &profile);
    void RunWithFile(const QString &caption, TStep step);
    void Run(TStep step, const TProfile &profile);
    void RunEnded();
    void AfterSave(const TProfileDeviceResult &r);
    void AfterCompare(const TProfileDeviceResult &r);
    void AfterPreview(const TProfileDeviceResult &r);
    void AfterApply(const TProfileDeviceResult &r);
    bool Show(int kind, const QString &heading, const QList<TProfileRowResult> &rows);
    void SetBusy(bool busy);
    void End();

    TParts FParts;
    std::unique_ptr<QMenu> FMenu;
    QAction *FSave = nullptr;
    QAction *FCompare = nullptr;
    QAction *FApply = nullptr;
    TProfileRun *FRun = nullptr;
    TStep FStep = stNone;
    bool FBusy = false;
    TProfile FProfile; // compare, apply: the profile chosen
    QString FFile;
    TChooseOpen FChooseOpen;
    TChooseSave FChooseSave;
    TShowRows FShowRows;
    std::function<void(const QString &)> FShowMessage;
};
