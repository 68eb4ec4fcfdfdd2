/*
 * Copies two integers between the object and one INI section, with file wrappers that build a
 * temporary TIniFile around the same two routines.
 */
#include "uIniSys.h"

#include "uIniFile.h"

namespace {
const QString SecSystem = QStringLiteral("System");
}

void TIniSys::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    // The fallbacks repeat the member initialisers in the header, so change both together.
    FSystemLocale = Ini->ReadInteger(SecSystem, QStringLiteral("Locale"), -1);
    FSystemLogShow = Ini->ReadInteger(SecSystem, QStringLiteral("LogShow"), 0);
}

void TIniSys::SaveSettings(TIniFile *Ini) const
{
    if (!Ini)
        return;
    Ini->WriteInteger(SecSystem, QStringLiteral("Locale"), FSystemLocale);
    Ini->WriteInteger(SecSystem, QStringLiteral("LogShow"), FSystemLogShow);
}

bool TIniSys::LoadFromFile(const QString &FileName)
{
    const TIniFile Ini(FileName);
    LoadSettings(&Ini);
    // The fields have been overwritten even when this is false.
    return Ini.LoadStatus() != TIniFile::lsUnreadable;
}

bool TIniSys::SaveToFile(const QString &FileName, QString *ErrorString) const
{
    TIniFile Ini(FileName);
    SaveSettings(&Ini);
    const bool Ok = Ini.UpdateFile();
    if (ErrorString)
        *ErrorString = Ini.ErrorString();
    return Ok;
}
