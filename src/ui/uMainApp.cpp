/*
 * Carries one program session from start to exit. Run loads the settings from one file, creates
 * the windows on the session's shared values, queues the first show and enters the event loop;
 * afterwards Finish saves the settings and destroys the windows. The main window also gets a
 * callback to save in mid-session.
 */
#include "uMainApp.h"

#include "uCloud.h"
#include "uMain.h"
#include "uProFun.h"
#include "uSelect.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <cstdio>

TMainSession::TMainSession() : FOpt(FValues)
{}

TMainSession::~TMainSession()
{
    // The main window keeps a plain pointer to the cloud window, so it goes first. After Finish
    // these pointers are already empty and the resets do nothing.
    FSelect.reset();
    FMain.reset();
    FCloud.reset();
}

void TMainSession::LoadSettings()
{
    FCfgPath = GetCfgIniPath();
    FOpt.LoadFromFile(FCfgPath);
    FSys.LoadFromFile(FCfgPath);
    FCloudSettings.LoadFromFile(FCfgPath);
}

bool TMainSession::SaveSettings(QString *error)
{
    if (FCfgPath.isEmpty())
        FCfgPath = GetCfgIniPath();
    const bool a = FOpt.SaveToFile(FCfgPath, error);
    // Both parts are saved even if the first fails. The second then gets no error string, so the
    // first message is kept.
    const bool b = FSys.SaveToFile(FCfgPath, a ? error : nullptr);
    return a && b;
}

void TMainSession::CreateWindows()
{
    FMain = std::make_unique<TFrmMain>(FValues, FSys);
    FMain->setSaveSettings([this] { SaveSettings(); });
    FSelect = std::make_unique<TFrmSelect>(FValues);
    FMain->setSelectForm(FSelect.get());
    FCloud = std::make_unique<TFrmCloud>(FValues, FCloudSettings);
    FMain->setCloudForm(FCloud.get(), FCloudSettings.Configured());
}

void TMainSession::ShowMainWindowLater()
{
    TFrmMain *w = FMain.get();
    // The zero timer fires once the event loop runs. With w as context, the call is dropped if the
    // window is destroyed before that.
    QTimer::singleShot(0, w, [w] {
        w->show();
        RunAutotestHook(*w);
    });
}

// For the screenshot script only: QELIO_AUTOTEST_PORT names a serial port
// that is opened once the window is shown, after which the parameters are
// read (slave address from Cfg.ini); QELIO_AUTOTEST_PAGE=1 then shows the
// parameter page.
void TMainSession::RunAutotestHook(TFrmMain &w)
{
    const QString port = qEnvironmentVariable("QELIO_AUTOTEST_PORT");
    if (port.isEmpty() || !w.isVisible())
        return;
    if (auto *name = w.findChild<QComboBox *>(QStringLiteral("dxBarComboCommName")))
        name->setCurrentText(port);
    w.ActionUartOpenExecute();
    w.dxBarLargeButtonQueryClick();
    if (qEnvironmentVariable("QELIO_AUTOTEST_PAGE") == QLatin1String("1"))
        w.actionTab2Execute();
}

void TMainSession::Finish()
{
    QString error;
    if (!SaveSettings(&error))
        std::fprintf(stderr, "qelio: %s\n", qPrintable(error));
    FSelect.reset();
    FMain.reset();
    FCloud.reset();
}

int TMainSession::Run()
{
    LoadSettings();
    CreateWindows();
    ShowMainWindowLater();
    const int rc = QApplication::exec();
    Finish();
    return rc;
}
