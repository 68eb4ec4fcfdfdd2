#include "uMainApp.h"

#include "uMain.h"
#include "uProFun.h"
#include "uSelect.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

TMainSession::TMainSession() : FOpt(FValues)
{}

TMainSession::~TMainSession()
{
    FSelect.reset();
    FMain.reset();
}

void TMainSession::LoadSettings()
{
    FCfgPath = GetCfgIniPath();
    FOpt.LoadFromFile(FCfgPath);
    FSys.LoadFromFile(FCfgPath);
}

bool TMainSession::SaveSettings(QString *error)
{
    if (FCfgPath.isEmpty())
        FCfgPath = GetCfgIniPath();
    const bool a = FOpt.SaveToFile(FCfgPath, error);
    const bool b = FSys.SaveToFile(FCfgPath, a ? error : nullptr);
    return a && b;
}

void TMainSession::CreateWindows()
{
    FMain = std::make_unique<TFrmMain>(FValues, FSys);
    FMain->setSaveSettings([this] { SaveSettings(); });
    FSelect = std::make_unique<TFrmSelect>(FValues);
    FMain->setSelectForm(FSelect.get());
}

void TMainSession::ShowMainWindowLater()
{
    TFrmMain *w = FMain.get();
    QTimer::singleShot(0, w, [w] { w->show(); });
}

void TMainSession::Finish()
{
    QString error;
    if (!SaveSettings(&error))
        std::fprintf(stderr, "qelio: %s\n", qPrintable(error));
    FSelect.reset();
    FMain.reset();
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
