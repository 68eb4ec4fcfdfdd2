#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// One controller found by a network search or a serial scan.
struct TInventoryRow
{
    QString source; // "network", or "serial /dev/ttyUSB0"
    int address = 0; // Modbus slave address, 0 when not known
    QString ip;
    QString mac;
    QString name;
    int type = 0; // 11..16, 0 when not known
    QString software; // MCU software version, e.g. "V1.2.3"
    QString hardware; // MCU hardware version, e.g. "V1.2"
    QStringList flags; // "duplicate IP", "duplicate MAC", "address clash: corrupted answers"
};

// Marks the rows that share an IP or a MAC with another network row. A
// serial address clash is flagged by the scan itself (its answers arrive
// corrupted: two controllers answer at once).
void FlagDuplicates(QList<TInventoryRow> &rows);

// Comma-separated, one header line, every field quoted. Text that would start
// a spreadsheet formula (=, +, -, @) is prefixed with an apostrophe.
QByteArray InventoryCsv(const QList<TInventoryRow> &rows);
QJsonArray InventoryJson(const QList<TInventoryRow> &rows);

// "MCU Software Version:V1.2.3" -> "V1.2.3": the version label's value.
QString VersionFromLabel(const QString &label);
