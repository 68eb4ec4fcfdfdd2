#pragma once

#include <QString>

// Process holding a local UDP port (IPv4 or IPv6 table of the calling
// thread's network namespace): its id, 0 when no socket has the port (or its
// owner cannot be seen), -1 when the table cannot be read.
int GetPortOwnerPid(quint16 APort);

// Full path of a process's executable; empty when it cannot be read.
QString GetProcessPathByPid(int APid);
