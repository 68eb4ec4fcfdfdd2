#pragma once

#include "uTrendSample.h"

#include <QByteArray>
#include <QString>

// Writes auto-refresh samples to a CSV file, one line per sample:
//   time,DI1..DIn,DO1..DOn,<name> (<unit>)...
// Time is local ISO 8601 with milliseconds and the UTC offset; bits are 0/1;
// a value that was not read in that pass is an empty cell.
//
// Each line is written with one write() and synced to the disk before the
// next sample, so a crash or power cut loses at most the line being written.
// Starting again never truncates: a file whose first line is the same header
// is appended to, an empty one gets the header, any other gets a new name
// beside it ("log-1.csv", "log-2.csv" ...).
//
// Any failure (cannot open, write error such as a full disk, the file
// deleted while recording) closes the file; the caller stops recording and
// shows errorString().
class TCsvRecorder
{
public:
    enum TError { ceNone, ceOpen, ceWrite, ceGone };

    TCsvRecorder() = default;
    ~TCsvRecorder();
    TCsvRecorder(const TCsvRecorder &) = delete;
    TCsvRecorder &operator=(const TCsvRecorder &) = delete;

    static QByteArray HeaderLine(const TTrendLayout &layout);
    static QByteArray SampleLine(const TTrendLayout &layout, const TTrendSample &sample);
    // "2026-12-15T07:01:02.345+01:00"
    static QString IsoTime(const QDateTime &time);

    // Opens path (or the free name beside it) for appending. False on
    // failure, with error() and errorString() set.
    bool start(const QString &path, const TTrendLayout &layout);
    // Appends one sample and syncs it; false (and closed) on failure.
    bool write(const TTrendSample &sample);
    void stop();

    bool isRecording() const { return FFd >= 0; }
    // The file actually written (may differ from the path asked for).
    QString fileName() const { return FFileName; }
    qint64 linesWritten() const { return FLines; }
    // Turns off the sync after each line (benchmarks only).
    void setSyncEachLine(bool on) { FSync = on; }

    TError error() const { return FError; }
    // The operating system's reason, e.g. "No space left on device".
    QString errorString() const { return FErrorString; }

private:
    bool fail(TError error, int err);
    bool fail(TError error, const QString &reason);
    bool writeAll(const QByteArray &bytes);

    int FFd = -1;
    QString FFileName;
    TTrendLayout FLayout;
    qint64 FLines = 0;
    bool FSync = true;
    TError FError = ceNone;
    QString FErrorString;
};
