/*
 * Moves options between an INI file and two places: the AT settings held here and the shared
 * program values held by reference. Loading reads each key with a default and overwrites the
 * current values. Saving reads the file afresh, sets its keys in that copy and writes it back, so
 * lines it does not know are kept.
 */
#include "uIniOpt.h"

#include "uIniFile.h"

namespace {
const QString SecAT = QStringLiteral("AT");
const QString SecDevice = QStringLiteral("Device");
const QString SecCloud = QStringLiteral("Cloud");
const QString SecSelect = QStringLiteral("Select");
const QString SecNET = QStringLiteral("NET");
} // namespace

// Only the reference is kept, so App must outlive this object.
TIniOpt::TIniOpt(TAppValues &App) : FApp(App)
{}

// A key absent from the file puts its default in place of the current value; for ShowStream that
// default is the program's own flag.
void TIniOpt::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    FATUartSendIntervalMs = Ini->ReadInteger(SecAT, QStringLiteral("ATUartSendIntervalMs"), 1200);
    FATUdpSendIntervalMs = Ini->ReadInteger(SecAT, QStringLiteral("ATUdpSendIntervalMs"), 1000);
    FATMaxReSendNum = Ini->ReadInteger(SecAT, QStringLiteral("ATMaxReSendNum"), 3);
    FATWaitModuleRespond = Ini->ReadBool(SecAT, QStringLiteral("WaitModuleRespond"), true);
    // The program flag itself is never taken from the file.
    FATShowStream = Ini->ReadBool(SecAT, QStringLiteral("ShowStream"), FApp.ShowStream);

    // Goes through the setter, so a changed address is announced here, before the fields below are
    // loaded.
    FApp.Device.SetDevId(Ini->ReadInteger(SecDevice, QStringLiteral("DevId"), 0));
    FApp.IsEletric1 = Ini->ReadBool(SecDevice, QStringLiteral("IsEletric1"), false);
    FApp.IsEletric2 = Ini->ReadBool(SecDevice, QStringLiteral("IsEletric2"), false);
    FApp.IsVoltage1 = Ini->ReadBool(SecDevice, QStringLiteral("IsVoltage1"), true);
    FApp.IsVoltage2 = Ini->ReadBool(SecDevice, QStringLiteral("IsVoltage2"), true);

    FApp.UserName = Ini->ReadString(SecCloud, QStringLiteral("UserName"), QString());
    FApp.SelectType = Ini->ReadInteger(SecSelect, QStringLiteral("SelectType"), 0);
    // The port is held in 16 bits: 65536 loads as 0.
    FApp.NETPort = quint16(Ini->ReadInteger(SecNET, QStringLiteral("NETPort"), 28899));
}

void TIniOpt::SaveSettings(TIniFile *Ini) const
{
    if (!Ini)
        return;
    Ini->WriteInteger(SecAT, QStringLiteral("ATUartSendIntervalMs"), FATUartSendIntervalMs);
    Ini->WriteInteger(SecAT, QStringLiteral("ATUdpSendIntervalMs"), FATUdpSendIntervalMs);
    Ini->WriteInteger(SecAT, QStringLiteral("ATMaxReSendNum"), FATMaxReSendNum);
    // WaitModuleRespond is read but never written: its line stays as it is.
    Ini->WriteBool(SecAT, QStringLiteral("ShowStream"), FApp.ShowStream);

    Ini->WriteInteger(SecDevice, QStringLiteral("DevId"), FApp.Device.DevId());
    Ini->WriteBool(SecDevice, QStringLiteral("IsEletric1"), FApp.IsEletric1);
    Ini->WriteBool(SecDevice, QStringLiteral("IsEletric2"), FApp.IsEletric2);
    Ini->WriteBool(SecDevice, QStringLiteral("IsVoltage1"), FApp.IsVoltage1);
    Ini->WriteBool(SecDevice, QStringLiteral("IsVoltage2"), FApp.IsVoltage2);

    Ini->WriteString(SecCloud, QStringLiteral("UserName"), FApp.UserName);
    Ini->WriteInteger(SecSelect, QStringLiteral("SelectType"), FApp.SelectType);
    Ini->WriteInteger(SecNET, QStringLiteral("NETPort"), FApp.NETPort);
}

bool TIniOpt::LoadFromFile(const QString &FileName)
{
    const TIniFile Ini(FileName);
    LoadSettings(&Ini);
    // The defaults are already applied even when this gives false, because an unreadable file
    // holds no lines.
    return Ini.LoadStatus() != TIniFile::lsUnreadable;
}

bool TIniOpt::SaveToFile(const QString &FileName, QString *ErrorString) const
{
    // The existing content must be loaded first, or saving would drop the other lines. If no value
    // differs, UpdateFile succeeds without writing.
    TIniFile Ini(FileName);
    SaveSettings(&Ini);
    const bool Ok = Ini.UpdateFile();
    if (ErrorString)
        *ErrorString = Ini.ErrorString();
    return Ok;
}
