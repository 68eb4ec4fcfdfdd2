#pragma once

#include <QString>

class TIniFile;

// System settings kept in the System section of Cfg.ini.
class TIniSys
{
public:
    // Language id in use; -1 = take the system's default language at start.
    int SystemLocale() const { return FSystemLocale; }
    void SetSystemLocale(int Value) { FSystemLocale = Value; }
    // 1 when the log area is hidden, 0 when shown.
    int SystemLogShow() const { return FSystemLogShow; }
    void SetSystemLogShow(int Value) { FSystemLogShow = Value; }

    // Both do nothing when Ini is null.
    void LoadSettings(const TIniFile *Ini);
    void SaveSettings(TIniFile *Ini) const;

    // A missing file or key gives the defaults. False only when the file
    // exists but could not be read.
    bool LoadFromFile(const QString &FileName);
    // False when the file could not be written; the old file is then left as
    // it was.
    bool SaveToFile(const QString &FileName, QString *ErrorString = nullptr) const;

private:
    int FSystemLocale = -1;
    int FSystemLogShow = 0;
};
