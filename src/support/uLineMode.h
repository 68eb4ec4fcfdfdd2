#pragma once

#include <QObject>
#include <QtGlobal>

// What the serial line carries at the moment; the channel parses what comes
// in by it and the send timer sends by it. The numbers are the program's own.
enum TCommState : quint8 {
    csScan = 0,        // address scan: frames go out without waiting for answers
    csModbus = 1,      // requests and their answers
    csBootWait = 2,    // upgrade: "H" each second until the boot loader's menu
    csTransfer = 3,    // upgrade: the XModem transfer itself
    csBootConfirm = 4, // upgrade: "F" sent, the confirmation or 'C' awaited
};

// Owner of the line mode. Everyone reads it; a change goes through
// SetCommState and is announced once.
class TLineMode : public QObject
{
    Q_OBJECT
public:
    TCommState CommState() const { return FCommState; }
    void SetCommState(TCommState state);

signals:
    void commStateChanged(TCommState state);

private:
    TCommState FCommState = csModbus;
};
