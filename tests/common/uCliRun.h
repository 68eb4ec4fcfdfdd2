#pragma once
// Runs qelio-cli from the build and collects what it said.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct TCliRun
{
    int code = -1; // -1: crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

inline TCliRun RunCli(const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli"), args);
    TCliRun r;
    // Waits with the event loop running would not help: the child is on its own.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
