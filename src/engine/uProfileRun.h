#pragma once

#include "uModbusEngine.h"
#include "uProfile.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class TParamGrid;
struct TAppValues;
struct TGridRow;

enum TProfileAction {
    paSave,  // read every profile row, keep them as a profile
    paDiff,  // read the profile's rows, list those that differ
    paApply, // write the rows that differ, then read each written row back
    paDryRun // as apply, but write nothing: list what would be written
};

enum TProfileRowState {
    rsSaved,     // save: read
    rsUnchanged, // device already holds the profile's value
    rsDiffers,   // diff: device holds another value
    rsWouldWrite,
    rsApplied, // written and read back with the profile's value
    rsFailed   // not read, refused, not answered, or did not take: see reason
};

struct TProfileRowResult
{
    QString name;
    TProfileRowState state = rsFailed;
    QStringList device;  // values the device showed (read back after a write)
    QStringList profile; // values of the profile
    QString reason;      // for rsFailed
};

struct TProfileDeviceResult
{
    QString device;  // "address 7", "10.0.0.5:28899"
    bool reached = false;
    QString error; // why the whole device failed, if it did
    QList<TProfileRowResult> rows;
    TProfile read; // save: the values read, as a profile

    int Count(TProfileRowState s) const;
    // Nothing differs (diff, dry run), everything took (apply), all read (save).
    bool Ok(TProfileAction action) const;
};

// Runs one profile action against one controller through an engine whose
// grid is laid out for the controller's type: the reads, writes and read-back
// go through the engine's queue like any other request, and the writes through
// the grid's own edit path (the same checks, the same warnings). Finishes with
// finished(); the result is then in Result().
class TProfileRun : public QObject
{
    Q_OBJECT
public:
    TProfileRun(TModbusEngine &engine, TParamGrid &grid, TAppValues &values,
                QObject *parent = nullptr);

    // The profile must have passed CheckProfile for this grid (not used by a
    // save). The device label only names the device in the result.
    void Start(TProfileAction action, const TProfile &profile, bool withSecrets,
               const QString &deviceLabel);
    bool IsRunning() const { return FPhase != phIdle; }
    const TProfileDeviceResult &Result() const { return FResult; }

Q_SIGNALS:
    void finished();
    // "read", "write", "verify": done of total requests of that phase.
    void progress(const QString &phase, int done, int total);

private:
    enum TPhase { phIdle, phRead, phWrite, phVerify };

    void OnRequestEnded(const TDataBind *req, TRequestEnd how);
    void StartRead(const QList<TGridRow *> &rows);
    void AfterRead();
    void WriteNext();
    void AfterWrite();
    void AfterVerify();
    void Finish();
    void Next(void (TProfileRun::*step)());
    static QString EndReason(TRequestEnd how);
    TProfileRowResult *RowResult(const QString &name);

    TModbusEngine &FEngine;
    TParamGrid &FGrid;
    TAppValues &FValues;
    TProfileAction FAction = paDiff;
    TProfile FProfile;
    bool FWithSecrets = false;
    TPhase FPhase = phIdle;
    QSet<QString> FPending;              // rows whose request of this phase has not ended
    QMap<QString, TRequestEnd> FEnded;   // how each row's request of this phase ended
    QMap<QString, QStringList> FReadNow; // values read in this phase
    QMap<QString, TRequestEnd> FWriteEnds; // how each row's write ended
    QList<TGridRow *> FToWrite; // rows still to be written, in order
    int FPhaseTotal = 0;
    int FAnswered = 0; // answers from the device so far
    TProfileDeviceResult FResult;
    QMetaObject::Connection FConn;
};
