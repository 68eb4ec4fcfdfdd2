#pragma once

#include <QString>
#include <QStringList>

// qelio-cli --serial PATH upgrade FILE [--wait S]: the firmware upgrade of the
// upgrade window without widgets. Status texts and progress on standard
// error; 0 once the controller acknowledged the end of the transfer, 1 when
// the upgrade failed, 2 for a bad command line.
int RunUpgrade(const QString &serial, const QStringList &args);
