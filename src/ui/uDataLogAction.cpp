/*
 * Records trend samples to a file while a checkable action is on. Checking the action asks for a
 * path and goes through Start, unchecking it goes through Stop, and the sampler's signal feeds
 * Write in between. The recorder holds the true state; the action's check mark is brought in line
 * with it under a signal blocker, so these corrections do not come back as user clicks.
 */
#include "uDataLogAction.h"

#include "uRichEditCtrl.h"
#include "uSaveFileDialog.h"
#include "uTrendSampler.h"
#include "uWorkbenchText.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

TDataLogAction::TDataLogAction(TTrendSampler &sampler, TRichEditCtrl *log, QObject *parent)
    : QObject(parent), FSampler(sampler), FLog(log)
{
    FAction = new QAction(this);
    FAction->setObjectName(QStringLiteral("ActionRecordToFile"));
    FAction->setCheckable(true);
    connect(FAction, &QAction::toggled, this, &TDataLogAction::Toggled);
    connect(&sampler, &TTrendSampler::sampleTaken, this, &TDataLogAction::Write);
    FChooseFile = [](const QString &caption, const QString &filter) {
        return ChooseSaveFileName(QApplication::activeWindow(), caption, filter,
                                  QFileDialog::DontConfirmOverwrite);
    };
    FShowError = [](const QString &text) {
        QMessageBox::warning(QApplication::activeWindow(), QString(), text);
    };
    Retranslate(FLocale);
}

TDataLogAction::~TDataLogAction() = default;

void TDataLogAction::Retranslate(int localeId)
{
    FLocale = localeId;
    FAction->setText(wbtext::Record.in(localeId));
}

void TDataLogAction::Toggled(bool on)
{
    // Nothing to do when the recorder is already in the state asked for.
    if (on == FRecorder.isRecording())
        return;
    if (!on) {
        Stop();
        return;
    }
    const QString path = FChooseFile(wbtext::Record.in(FLocale), wbtext::CsvFiles.in(FLocale));
    // A cancelled dialog gives an empty path and ends quietly; a failed Start has already shown
    // its message. Both take the check mark back.
    if (path.isEmpty() || !Start(path)) {
        const QSignalBlocker block(FAction);
        FAction->setChecked(false);
    }
}

bool TDataLogAction::Start(const QString &path)
{
    // Must run before layout() is read, because the recorder is started with the columns found at
    // that moment.
    if (FBeforeStart)
        FBeforeStart();
    if (!FRecorder.start(path, FSampler.layout())) {
        Fail(wbtext::RecordOpenFailed.in(FLocale).arg(FRecorder.fileName(),
                                                      FRecorder.errorString()));
        return false;
    }
    {
        const QSignalBlocker block(FAction);
        FAction->setChecked(true);
    }
    if (FLog)
        FLog->AddOk(wbtext::RecordStarted.in(FLocale).arg(FRecorder.fileName()));
    Q_EMIT recordingChanged(true);
    return true;
}

void TDataLogAction::Stop()
{
    // Remembered before stop() changes it. Stopping while idle still clears the check mark, but
    // logs nothing and emits no signal.
    const bool was = FRecorder.isRecording();
    FRecorder.stop();
    {
        const QSignalBlocker block(FAction);
        FAction->setChecked(false);
    }
    if (!was)
        return;
    // Name and line count are read after stop(), so the recorder has to keep them until the next
    // start.
    if (FLog)
        FLog->AddHint(wbtext::RecordStopped.in(FLocale).arg(
            FRecorder.fileName(), QString::number(FRecorder.linesWritten())));
    Q_EMIT recordingChanged(false);
}

void TDataLogAction::Write(const TTrendSample &sample)
{
    // Samples arrive whether or not a recording runs. After a failed write stop() is not called
    // here: the recorder is expected to have closed itself.
    if (!FRecorder.isRecording() || FRecorder.write(sample))
        return;
    const QString text = FRecorder.error() == TCsvRecorder::ceGone
                             ? wbtext::RecordGone.in(FLocale).arg(FRecorder.fileName())
                             : wbtext::RecordWriteFailed.in(FLocale).arg(FRecorder.fileName(),
                                                                         FRecorder.errorString());
    {
        const QSignalBlocker block(FAction);
        FAction->setChecked(false);
    }
    // Emitted before Fail, whose message box waits for the user, so listeners learn of the end at
    // once.
    Q_EMIT recordingChanged(false);
    Fail(text);
}

void TDataLogAction::Fail(const QString &message)
{
    if (FLog)
        FLog->AddWarn(message);
    // The message box runs its own event loop; samples arriving meanwhile
    // find the recorder closed.
    FShowError(message);
}
