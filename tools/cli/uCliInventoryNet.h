#pragma once

#include "uInventory.h"

class TLogSink;

// The controllers that answer one network search within waitMs, as
// inventory rows (source "network"). Kept apart from the serial scan: the
// discovery layer has headers of its own.
QList<TInventoryRow> SearchNetworkInventory(const QString &word, quint16 port, int waitMs,
                                            TLogSink &sink);
