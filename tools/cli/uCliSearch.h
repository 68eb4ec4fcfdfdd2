#pragma once

#include <QStringList>

// qelio-cli search [--word NET-IO] [--port 48899] [--wait MS] [--json]
// One network search through the transceiver; lists the controllers that
// answered within MS milliseconds. Exit status 0, 1 when the search port
// could not be bound, 2 on a bad command line.
int RunSearchCommand(const QStringList &args);

// qelio-cli at --ip IP [--word W] [--port P] [--wait MS] [--json] ORDER
// Finds the controller at IP by a search, then sends ORDER ("CMD" a query,
// "CMD=params" a save) through the device's order queue and prints its
// outcome and queried values. Exit status 0 on success, 1 on failure, time-out
// or no such controller, 2 on a bad command line or a refused order.
int RunAtCommand(const QStringList &args);
