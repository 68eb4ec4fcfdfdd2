#pragma once

#include <QStringList>

// qelio-cli cloud ...: the cloud REST client and push library without widgets.
// Args are the words after "cloud". The process exit status: 0 done, 1
// refused or failed (service, network, TLS), 2 a bad command line.
int CloudMain(const QStringList &Args);
