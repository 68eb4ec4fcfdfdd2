#pragma once

#include "uCsvRecorder.h"

#include <QObject>

#include <functional>

class QAction;
class TRichEditCtrl;
class TTrendSampler;

// "Record to file": a checkable action that writes every auto-refresh sample
// to a CSV file the user picks. A failure (the file cannot be opened, the
// disk is full, the file was deleted) stops the recording, unchecks the
// action and tells the user once, in the log and in a message.
class TDataLogAction : public QObject
{
    Q_OBJECT
public:
    using TChooseFile = std::function<QString(const QString &caption, const QString &filter)>;

    TDataLogAction(TTrendSampler &sampler, TRichEditCtrl *log, QObject *parent = nullptr);
    ~TDataLogAction() override;

    QAction *Action() const { return FAction; }
    const TCsvRecorder &Recorder() const { return FRecorder; }
    bool isRecording() const { return FRecorder.isRecording(); }

    void setChooseFile(TChooseFile choose) { FChooseFile = std::move(choose); }
    void setShowError(std::function<void(const QString &)> show) { FShowError = std::move(show); }
    // Called before recording starts, to bring the sampler's layout up to date.
    void setBeforeStart(std::function<void()> before) { FBeforeStart = std::move(before); }
    void Retranslate(int localeId);

    // Starts recording to path; false (with the message shown) on failure.
    bool Start(const QString &path);
    void Stop();

Q_SIGNALS:
    void recordingChanged(bool on);

private:
    void Toggled(bool on);
    void Write(const struct TTrendSample &sample);
    void Fail(const QString &message);

    TTrendSampler &FSampler;
    TRichEditCtrl *FLog;
    QAction *FAction = nullptr;
    TCsvRecorder FRecorder;
    int FLocale = 2052;
    TChooseFile FChooseFile;
    std::function<void(const QString &)> FShowError;
    std::function<void()> FBeforeStart;
};
