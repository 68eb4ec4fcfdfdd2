#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// One controller found by a network search or a serial scan.
struct TInventoryRow
{
    QString source;  // "network", or "serial /dev/ttyUSB0"
    int address = 0; // Modbus slave address, 0 when not known
    QString ip;
    QString mac;
    QString name;
    int type = 0;      // 11..16, 0 when not known
    QString software;  // MCU software version, e.g. "V1.2.3"
    QString hardware;  // MCU hardware version, e.g. "V1.2"
    QStringList flags; // "duplicate IP", "duplicate MAC", "address clash: corrupted answers"
    QString note;      // why the versions are missing (one of the invnote texts), else empty
};

// Why a controller's versions are missing. Fixed texts, so a window can show
// them in its own language; NoConnectionError is followed by a number.
namespace invnote {
inline constexpr const char *NoAddress = "no Modbus address in the search reply";
inline constexpr const char *NotIPv4 = "no IPv4 address";
inline constexpr const char *Refused = "TCP connection refused";
inline constexpr const char *ConnectTimeout = "no TCP connection in time";
inline constexpr const char *NoConnectionError = "no TCP connection, error ";
inline constexpr const char *Closed = "connection closed before the answer";
inline constexpr const char *NoAnswer = "no answer to the version reads";
inline constexpr const char *NoSoftware = "no answer for the software version";
inline constexpr const char *NoHardware = "no answer for the hardware version";
inline constexpr const char *NotProbed = "not probed: the version reads ran out of time";
} // namespace invnote

// The note for a controller that answered the version reads with these
// values (empty when both came).
QString VersionNote(const QString &software, const QString &hardware);

// Marks the rows that share an IP or a MAC with another network row. A
// serial address clash is flagged by the scan itself (its answers arrive
// corrupted: two controllers answer at once).
void FlagDuplicates(QList<TInventoryRow> &rows);

// Comma-separated, one header line, every field quoted; the note is the last column. Text that
// would start a spreadsheet formula (=, +, -, @) is prefixed with an apostrophe.
QByteArray InventoryCsv(const QList<TInventoryRow> &rows);
QJsonArray InventoryJson(const QList<TInventoryRow> &rows);

// "MCU Software Version:V1.2.3" -> "V1.2.3": the version label's value.
QString VersionFromLabel(const QString &label);
