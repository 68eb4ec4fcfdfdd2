#pragma once

#include <QString>

#include "uAppValues.h"

class TIniFile;

// Options kept in Cfg.ini: the AT send settings (held and written back only)
// and the program-wide values of the Device, Cloud, Select and NET sections,
// which are read into and written from the TAppValues given at creation.
class TIniOpt
{
public:
    explicit TIniOpt(TAppValues &App);

    int ATUartSendIntervalMs() const { return FATUartSendIntervalMs; }
    void SetATUartSendIntervalMs(int Value) { FATUartSendIntervalMs = Value; }
    int ATUdpSendIntervalMs() const { return FATUdpSendIntervalMs; }
    void SetATUdpSendIntervalMs(int Value) { FATUdpSendIntervalMs = Value; }
    int ATMaxReSendNum() const { return FATMaxReSendNum; }
    void SetATMaxReSendNum(int Value) { FATMaxReSendNum = Value; }
    bool ATWaitModuleRespond() const { return FATWaitModuleRespond; }
    void SetATWaitModuleRespond(bool Value) { FATWaitModuleRespond = Value; }
    bool ATShowStream() const { return FATShowStream; }
    void SetATShowStream(bool Value) { FATShowStream = Value; }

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
    TAppValues &FApp;
    int FATUartSendIntervalMs = 1200;
    int FATUdpSendIntervalMs = 1000;
    int FATMaxReSendNum = 3;
    bool FATWaitModuleRespond = true;
    bool FATShowStream = true;
};
