#pragma once

#include "uAppValues.h"
#include "uCloudSettings.h"
#include "uIniOpt.h"
#include "uIniSys.h"

#include <QString>

#include <memory>

class TFrmMain;
class TFrmSelect;
class TFrmCloud;

// One run of the program: the settings loaded from Cfg.ini before any window
// exists, the windows in their creation order, and Cfg.ini written back when
// the message loop has ended.
class TMainSession
{
public:
    TMainSession();
    ~TMainSession();

    // Loads TIniOpt and TIniSys from Cfg.ini.
    void LoadSettings();
    // Writes both back; false when the file could not be written.
    bool SaveSettings(QString *error = nullptr);
    // Creates the main window and the chooser (not shown yet).
    void CreateWindows();
    // Shows the main window once the message loop runs.
    void ShowMainWindowLater();
    // After the message loop: Cfg.ini written, then the windows destroyed.
    void Finish();

    // Start, loop, finish.
    int Run();

    TAppValues &Values() { return FValues; }
    TIniOpt &Opt() { return FOpt; }
    TIniSys &Sys() { return FSys; }
    TFrmMain *MainWindow() const { return FMain.get(); }
    TFrmSelect *SelectForm() const { return FSelect.get(); }
    TFrmCloud *CloudForm() const { return FCloud.get(); }
    TCloudSettings &CloudSettings() { return FCloudSettings; }
    QString CfgPath() const { return FCfgPath; }

private:
    static void RunAutotestHook(TFrmMain &w);

    TAppValues FValues;
    TIniOpt FOpt;
    TIniSys FSys;
    QString FCfgPath;
    std::unique_ptr<TFrmMain> FMain;
    std::unique_ptr<TFrmSelect> FSelect;
    TCloudSettings FCloudSettings;
    std::unique_ptr<TFrmCloud> FCloud;
};
