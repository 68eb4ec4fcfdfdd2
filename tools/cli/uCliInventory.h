#pragma once

#include <QStringList>

// qelio-cli inventory [--serial PATH]... [--baud N] [--type T] [--search
// [--word W] [--port P] [--wait MS]] [--json] [--csv FILE]
// One table of every controller found: a serial scan of each port (with the
// versions of each controller found) and a network search. Exit status 0,
// 1 when a duplicate or an address clash is flagged or a port could not be
// opened, 2 on a bad command line.
int RunInventoryCommand(const QStringList &args);
