/*
 * Drives three user actions over one TProfileRun: reading the controller into a file, comparing it
 * with a file, and writing a file to it after a preview. A click passes through Begin, which marks
 * the object busy, and Run, which records the step; the run's end comes back queued to RunEnded,
 * which picks the After method by that step. Applying takes two runs, a dry run for the preview
 * and, once confirmed, a second one with the same stored profile. An action that got past Begin
 * stays busy until End clears the step and the busy flag and emits finished.
 */
#include "uProfileActions.h"

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uLocalizer.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uProfile.h"
#include "uProfileDialog.h"
#include "uProfileText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace {

QString Num(int n)
{
    return QString::number(n);
}

// The rows worth showing: all but those the device already holds.
QList<TProfileRowResult> ChangedRows(const TProfileDeviceResult &r)
{
    QList<TProfileRowResult> rows;
    for (const TProfileRowResult &row : r.rows) {
        if (row.state != rsUnchanged)
            rows.append(row);
    }
    return rows;
}

} // namespace

TProfileActions::TProfileActions(const TParts &parts, QObject *parent)
    : QObject(parent), FParts(parts), FMenu(std::make_unique<QMenu>())
{
    FMenu->setObjectName(QStringLiteral("dxBarPopupMenuProfile"));
    // The actions are created without text; the Retranslate call that closes the constructor gives
    // them their captions.
    auto add = [this](const char *name, void (TProfileActions::*clicked)()) {
        QAction *a = FMenu->addAction(QString());
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, clicked);
        return a;
    };
    FSave = add("ActionProfileSave", &TProfileActions::SaveClicked);
    FCompare = add("ActionProfileCompare", &TProfileActions::CompareClicked);
    FApply = add("ActionProfileApply", &TProfileActions::ApplyClicked);

    // The engine, grid and values are dereferenced here, so they must be set, whereas the view and
    // the localizer may be null.
    FRun = new TProfileRun(*parts.engine, *parts.grid, *parts.values, this);
    // Queued: the dialogs that follow a run must not open inside the
    // engine's answer handling.
    connect(FRun, &TProfileRun::finished, this, &TProfileActions::RunEnded, Qt::QueuedConnection);
    if (TDeviceView *view = parts.view) {
        // Each phase (read, write, read-back) fills the bar anew.
        connect(FRun, &TProfileRun::progress, view, [view](const QString &, int done, int total) {
            view->setProgressVisible(true);
            // Multiplying before dividing keeps the integer result useful: with a bar maximum of
            // 100, 3 done of 8 gives 300 / 8 = 37, where 3 / 8 alone would be 0. A total of 0
            // shows an empty bar instead of dividing by zero.
            view->setProgressPosition(total > 0 ? done * view->progressMax() / total : 0);
        });
        // This connection is not forced to be queued, so a run that ends in the view's thread
        // hides the bar before RunEnded opens a dialog.
        connect(FRun, &TProfileRun::finished, view, [view] { view->setProgressVisible(false); });
    }
    if (parts.localizer)
        connect(parts.localizer, &TLocalizer::TranslationChanged, this,
                &TProfileActions::Retranslate);

    FChooseOpen = [](const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(),
                                            filter);
    };
    // An empty path means cancelled, whether in the file dialog or in the question about
    // passwords. withSecrets is written only once both were accepted; until then the caller's
    // value stands.
    FChooseSave = [this](const QString &caption, const QString &filter, bool &withSecrets) {
        QFileDialog files(QApplication::activeWindow(), caption, QString(), filter);
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.setDefaultSuffix(QStringLiteral("json"));
        if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty())
            return QString();
        // Passwords only when asked for: the box starts unticked.
        QMessageBox ask(QMessageBox::Question, caption, QString(),
                        QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
        ask.setTextFormat(Qt::PlainText);
        ask.setText(files.selectedFiles().first());
        auto *box = new QCheckBox(proftext::WithSecrets.in(Locale()), &ask);
        box->setObjectName(QStringLiteral("CheckProfileSecrets"));
        ask.setCheckBox(box);
        if (ask.exec() != QMessageBox::Ok)
            return QString();
        // The box belongs to the message box, so its state is read while that is still in scope.
        withSecrets = box->isChecked();
        return files.selectedFiles().first();
    };
    FShowRows = [](TProfileDialog &dialog) { return dialog.exec() == QDialog::Accepted; };
    FShowMessage = [](const QString &text) {
        QMessageBox box(QMessageBox::Information, QString(), QString(), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.exec();
    };
    Retranslate();
}

TProfileActions::~TProfileActions() = default;

// Asked anew for each text, so a language change in the middle of an action already shows in its
// next message or dialog.
int TProfileActions::Locale() const
{
    return FParts.localizer ? FParts.localizer->ActiveLocale() : 0;
}

void TProfileActions::Retranslate()
{
    const int locale = Locale();
    FSave->setText(proftext::Save.in(locale));
    FCompare->setText(proftext::Compare.in(locale));
    FApply->setText(proftext::Apply.in(locale));
}

// Signals only real changes. Disabling the actions blocks the menu, but the click methods are
// public and can be called directly, which is why Begin tests FBusy as well.
void TProfileActions::SetBusy(bool busy)
{
    if (FBusy == busy)
        return;
    FBusy = busy;
    for (QAction *a : {FSave, FCompare, FApply})
        a->setEnabled(!busy);
    Q_EMIT busyChanged(busy);
}

// The step and the busy flag are cleared before finished goes out, so a slot connected to it can
// start the next action at once.
void TProfileActions::End()
{
    FStep = stNone;
    SetBusy(false);
    Q_EMIT finished();
}

// Gives the translated reason why a run cannot start, or an empty text when it can. The pre-send
// check comes last because it can open a connection, which should not happen when an earlier test
// already refuses. AfterPreview asks again before the writes.
QString TProfileActions::NotReady() const
{
    const TAppValues &v = *FParts.values;
    const int locale = Locale();
    if (v.Line.CommState() != csModbus)
        return proftext::LineBusy.in(locale);
    if (FParts.engine->isRefreshRunning())
        return proftext::RefreshOn.in(locale);
    // In serial mode a missing serialOpen callback counts as a closed port, so the owner has to
    // supply one for serial runs to start.
    if (v.UseUart == 1 && !(FParts.serialOpen && FParts.serialOpen()))
        return proftext::PortClosed.in(locale);
    // The grid's own pre-send check; over TCP it also opens the connection.
    if (!FParts.engine->CheckBeforeSend()) {
        // A failed check is put down to a missing connection only outside serial mode and with no
        // IP set; any other failure is reported as no device.
        if (v.UseUart != 1 && v.Device.DevIp().isEmpty())
            return proftext::NotConnected.in(locale);
        return proftext::NoDevice.in(locale);
    }
    return QString();
}

// In serial mode the address text is enough; otherwise the IP, a colon, the port and a space go
// before it. The run takes this label with it at its start.
QString TProfileActions::DeviceLabel() const
{
    const TAppValues &v = *FParts.values;
    const QString address = proftext::Address.in(Locale()).arg(v.Device.DevId());
    if (v.UseUart == 1)
        return address;
    return v.Device.DevIp() + QLatin1Char(':') + Num(v.NETPort) + QLatin1Char(' ') + address;
}

// Busy is set before the checks, so a click arriving while the reason is on screen is refused.
// After false the caller just returns: either another action holds the busy state, or End has
// already run here.
bool TProfileActions::Begin()
{
    if (FBusy)
        return false;
    SetBusy(true);
    const QString why = NotReady();
    if (why.isEmpty())
        return true;
    FShowMessage(why);
    End();
    return false;
}

void TProfileActions::SaveClicked()
{
    if (!Begin())
        return;
    // Everything is read, passwords included; whether they go into the file
    // is asked once the values are in.
    Run(stSave, TProfile());
}

// A cancelled choice returns false silently, while a file that cannot be loaded or is refused is
// reported here first. The caller still has to call End. FFile keeps the chosen path, whose file
// name later appears in the headings.
bool TProfileActions::LoadChecked(const QString &caption, TProfile &profile)
{
    const int locale = Locale();
    FFile = FChooseOpen(caption, proftext::Files.in(locale));
    if (FFile.isEmpty())
        return false;
    QString error;
    if (!LoadProfileFile(FFile, profile, error)) {
        FShowMessage(proftext::LoadFailed.in(locale).arg(FFile, error));
        return false;
    }
    // The profile is checked against the grid of the selected type before a run starts, so a
    // refused file causes no reads or writes. The message lists the problems one per line.
    const QStringList problems = CheckProfile(profile, *FParts.grid, FParts.values->SelectType);
    if (!problems.isEmpty()) {
        FShowMessage(proftext::Refused.in(locale).arg(FFile, problems.join(QLatin1Char('\n'))));
        return false;
    }
    return true;
}

void TProfileActions::CompareClicked()
{
    RunWithFile(FCompare->text(), stCompare);
}

void TProfileActions::ApplyClicked()
{
    // What would be written is shown first; nothing is written before the
    // user confirms it.
    RunWithFile(FApply->text(), stPreview);
}

// The file is chosen with busy already set, so no second action can start while the file dialog is
// open.
void TProfileActions::RunWithFile(const QString &caption, TStep step)
{
    if (!Begin())
        return;
    TProfile profile;
    if (!LoadChecked(caption, profile)) {
        End();
        return;
    }
    Run(step, profile);
}

// The step has to be stored before Start, because RunEnded has nothing else to tell it which
// action finished.
void TProfileActions::Run(TStep step, const TProfile &profile)
{
    FStep = step;
    // AfterPreview passes FProfile itself by reference, so this assignment must tolerate having
    // the same object on both sides.
    FProfile = profile;
    // Whatever is not named here becomes paApply, the action that writes. A new step therefore
    // needs a branch of its own.
    const TProfileAction action = step == stSave      ? paSave
                                  : step == stCompare ? paDiff
                                  : step == stPreview ? paDryRun
                                                      : paApply;
    FRun->Start(action, profile, step == stSave, DeviceLabel());
}

void TProfileActions::RunEnded()
{
    // Held as a copy, since the handlers open dialogs and AfterPreview can start the next run on
    // the same FRun while r is in scope.
    const TProfileDeviceResult r = FRun->Result();
    const TStep step = FStep;
    if (!r.reached) {
        FShowMessage(proftext::NoAnswer.in(Locale()).arg(r.device));
        End();
        return;
    }
    // Each handler finishes with End, except that a confirmed preview goes on to the apply run and
    // stays busy.
    switch (step) {
    case stSave:
        AfterSave(r);
        break;
    case stCompare:
        AfterCompare(r);
        break;
    case stPreview:
        AfterPreview(r);
        break;
    case stApply:
        AfterApply(r);
        break;
    case stNone:
        End();
        break;
    }
}

void TProfileActions::AfterSave(const TProfileDeviceResult &r)
{
    const int locale = Locale();
    bool withSecrets = false;
    const QString path =
        FChooseSave(proftext::Save.in(locale), proftext::Files.in(locale), withSecrets);
    if (path.isEmpty()) {
        End();
        return;
    }
    // The filter works on a copy of what was read. Without passwords the secret rows are left out
    // altogether, not written as blanks.
    TProfile profile = r.read;
    if (!withSecrets) {
        QList<TProfileRow> kept;
        for (const TProfileRow &row : profile.rows) {
            if (!IsSecretRow(row.name))
                kept.append(row);
        }
        profile.rows = kept;
    }
    profile.secrets = withSecrets;
    QStringList notRead;
    for (const TProfileRowResult &row : r.rows) {
        // A secret row that failed is worth naming only if passwords were wanted; otherwise the
        // file would not contain it anyway.
        if (row.state == rsFailed && (withSecrets || !IsSecretRow(row.name)))
            notRead << row.name;
    }
    QString error;
    // With no rows left SaveProfileFile is not called, so a file already at that path is not
    // replaced by an empty profile.
    if (profile.rows.isEmpty() || !SaveProfileFile(path, profile, error)) {
        FShowMessage(proftext::SaveFailed.in(locale).arg(error));
        End();
        return;
    }
    const QString rows = Num(int(profile.rows.size()));
    FShowMessage(notRead.isEmpty() ? proftext::Saved.in(locale).arg(rows, r.device, path)
                                   : proftext::SavedPartly.in(locale).arg(
                                         rows, r.device, path, notRead.join(QStringLiteral(", "))));
    End();
}

void TProfileActions::AfterCompare(const TProfileDeviceResult &r)
{
    const int locale = Locale();
    const QString file = QFileInfo(FFile).fileName();
    const int differs = r.Count(rsDiffers);
    const int failed = r.Count(rsFailed);
    // Failed rows count too: with 0 differing and 1 failed the table still opens, so a row that
    // could not be compared is not passed off as equal.
    if (differs == 0 && failed == 0) {
        FShowMessage(proftext::NothingDiffers.in(locale).arg(r.device, file));
        End();
        return;
    }
    Show(TProfileDialog::pkCompare,
         proftext::CompareHead.in(locale).arg(r.device, file, Num(differs),
                                              Num(r.Count(rsUnchanged)), Num(failed)),
         ChangedRows(r));
    End();
}

void TProfileActions::AfterPreview(const TProfileDeviceResult &r)
{
    const int locale = Locale();
    const QString file = QFileInfo(FFile).fileName();
    const int writes = r.Count(rsWouldWrite);
    const int failed = r.Count(rsFailed);
    // With 0 writes and 2 failed rows the table still opens, but as a plain comparison that offers
    // no write button.
    if (writes == 0 && failed == 0) {
        FShowMessage(proftext::NothingToWrite.in(locale).arg(r.device, file));
        End();
        return;
    }
    const QString heading = proftext::PreviewHead.in(locale).arg(
        r.device, file, Num(writes), Num(r.Count(rsUnchanged)), Num(failed));
    // Only rows that would be written make a write worth confirming.
    const bool confirmed = Show(writes > 0 ? TProfileDialog::pkPreview : TProfileDialog::pkCompare,
                                heading, ChangedRows(r));
    if (!confirmed || writes == 0) {
        End();
        return;
    }
    // The controller is read again before the writes: only what still
    // differs then is written.
    const QString why = NotReady();
    // The preview may have stayed open for long, and meanwhile the port may have been closed or a
    // refresh started, so the result of Begin's check no longer counts.
    if (!why.isEmpty()) {
        FShowMessage(why);
        End();
        return;
    }
    // There is no End here: the object stays busy across both runs, and AfterApply ends the
    // action.
    Run(stApply, FProfile);
}

// Unlike the comparison and the preview, the result lists the unchanged rows as well, so the user
// sees the outcome of the whole profile.
void TProfileActions::AfterApply(const TProfileDeviceResult &r)
{
    Show(TProfileDialog::pkResult,
         proftext::ResultHead.in(Locale()).arg(r.device, QFileInfo(FFile).fileName(),
                                               Num(r.Count(rsApplied)), Num(r.Count(rsUnchanged)),
                                               Num(r.Count(rsFailed))),
         r.rows);
    End();
}

// The kind is an int because the header only forward-declares TProfileDialog and cannot name its
// nested enum.
bool TProfileActions::Show(int kind, const QString &heading, const QList<TProfileRowResult> &rows)
{
    TProfileDialog dialog(TProfileDialog::TKind(kind), Locale(), FParts.window);
    dialog.setRows(heading, rows, *FParts.grid);
    const bool accepted = FShowRows(dialog);
    // For the other kinds the answer is false whatever FShowRows returns, so only an accepted
    // preview can lead to a write.
    return kind == TProfileDialog::pkPreview && accepted;
}
