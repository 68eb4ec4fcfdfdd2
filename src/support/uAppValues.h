#pragma once

#include "uChosenDevice.h"
#include "uLineMode.h"

#include <QString>
#include <QtGlobal>

// The program-wide values. The application owns one instance and hands it by
// reference to whatever reads or writes it; tests make their own. The line
// mode and the chosen controller are objects of their own that announce a
// change; the instance cannot be copied.
struct TAppValues
{
    int SelectType = 0;      // controller type 11..16, 0 = not chosen
    quint8 UseUart = 1;      // 1 = serial port, 0 = TCP
    TLineMode Line;          // CommState: what the serial line carries
    TChosenDevice Device;    // DevId, DevIp: the controller requests go to
    QString UserName;        // cloud login name
    quint16 NETPort = 28899; // controller's TCP port
    int TimeoutCount = 0;    // consecutive request time-outs
    quint8 AddCrc = 0;       // console appends a CRC
    bool IsEletric1 = false; // analog input 1 measures current
    bool IsEletric2 = false;
    bool IsVoltage1 = true; // analog input 1 measures voltage
    bool IsVoltage2 = true;
    int InstanceCount = 0;  // running copies when the main window was created
    bool ShowStream = true; // Tx/Rx lines are logged
};
