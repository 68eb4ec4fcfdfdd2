#pragma once

#include <QList>
#include <QString>

// Reads a list of slave addresses such as "1,2,5-9": numbers and ascending
// ranges separated by commas, each within [min, max]. Order is kept, repeats
// are dropped. False (and why in error) for anything else; out is then empty.
bool ParseAddressList(const QString &text, int min, int max, QList<int> &out, QString &error);
