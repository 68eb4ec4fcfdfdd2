#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TDataBind;
class TParamGrid;
struct TAppValues;
struct TGridRow;

// One grid row of a profile: the row's control name and its editor values,
// as the grid shows them.
struct TProfileRow
{
    QString name;
    QStringList values;
};

// A controller's settings as a file: the writable grid rows of one type with
// their editor values, the analog sensor flags the rows were laid out for,
// and which program wrote it when.
//
// The file is JSON (UTF-8, indented):
//   {
//     "format": "qelio-profile", "version": 1,
//     "type": 13,
//     "sensor": {"voltage1": true, "voltage2": true, "current1": false, "current2": false},
//     "program": "1.0.0", "saved": "2026-12-15T07:00:00Z", "secrets": false,
//     "rows": [ {"row": "cxMultiEditorRowDevname", "values": ["IO-1"]},
//               {"row": "cxMultiEditorRow485Param", "values": ["9600", "EVEN", "8", "1"]}, ... ]
//   }
// Rows keep the grid's order; every value is a string, one per editor.
struct TProfile
{
    static constexpr int cVersion = 1;
    static constexpr qint64 cMaxFileBytes = 1 << 20;

    int type = 0;
    bool isVoltage1 = true;
    bool isVoltage2 = true;
    bool isEletric1 = false;
    bool isEletric2 = false;
    QString program;
    QDateTime saved; // UTC
    bool secrets = false;
    QList<TProfileRow> rows;

    const TProfileRow *row(const QString &name) const;
};

// Rows holding passwords: in a profile only when asked for.
bool IsSecretRow(const QString &name);
// Rows that identify one controller on its line (the slave address): never
// in a profile, since applying one to many controllers would put them all at
// the same address.
bool IsPerDeviceRow(const QString &name);

// The rows of a grid (laid out for a type) that a profile carries, in order.
QList<TGridRow *> ProfileGridRows(const TParamGrid &grid, bool withSecrets);

// A profile of the grid's current values.
TProfile ProfileFromGrid(const TParamGrid &grid, const TAppValues &values, bool withSecrets,
                         const QDateTime &now);

QByteArray ProfileToJson(const TProfile &profile);
// False, with the reason, for anything that is not a profile of this format.
bool ProfileFromJson(const QByteArray &bytes, TProfile &out, QString &error);

// Written through a temporary file, readable and writable by the owner only.
bool SaveProfileFile(const QString &path, const TProfile &profile, QString &error);
bool LoadProfileFile(const QString &path, TProfile &out, QString &error);

// What keeps a profile from a controller whose grid is laid out as grid for
// selectType: the wrong type, rows the type does not have, values the grid
// would refuse. One line per problem, each naming its row; empty when none.
QStringList CheckProfile(const TProfile &profile, const TParamGrid &grid, int selectType);

// Whether two sets of editor values of row t put the same bytes into the
// controller (192.168.001.020 and 192.168.1.20 do); values that do not encode
// are compared as text.
bool SameRowValues(const TDataBind &t, const QStringList &a, const QStringList &b);

// Values for a listing: a secret row's values as "***".
QStringList ShownValues(const QString &rowName, const QStringList &values);
