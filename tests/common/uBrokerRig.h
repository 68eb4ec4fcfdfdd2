/*
 * Prepares and runs a password-protected TLS broker in a temporary directory. Make() comes first:
 * it writes the certificates, the password files and a configuration with a port fixed in it.
 * Start() then launches the broker on that configuration and returns once the port accepts
 * connections, and Stop() ends it. Since the files and the port outlast a stop, Stop() and Start()
 * can alternate to imitate an outage.
 */
#pragma once

// A mosquitto broker behind TLS with a password file, for tests: a test CA
// and a server certificate for 127.0.0.1 made with openssl at run time, the
// broker on a free loopback port, stopped and started again on the same
// port through its own process object (by its PID, never by name).

#include "uLoopback.h"
#include "uSimProcess.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

class TBrokerRig
{
public:
    // Gives the broker a chance to end on SIGTERM before the process object and then the directory
    // with its files are destroyed.
    ~TBrokerRig() { Stop(); }

    static QString Mosquitto()
    {
        // With directories given, findExecutable() searches only those and not PATH; sbin is often
        // absent from an ordinary user's PATH.
        return QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {"/usr/sbin", "/usr/bin"});
    }
    // Why the rig cannot run here; empty when it can.
    static QString Missing()
    {
        for (const char *tool : {"openssl", "mosquitto_passwd"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QStringLiteral("%1 is missing (scripts/install-deps.sh installs it)").arg(tool);
        if (Mosquitto().isEmpty())
            return QStringLiteral("mosquitto is missing (scripts/install-deps.sh installs it)");
        return QString();
    }

    QString Dir() const { return FDir.path(); }
    QString Ca() const { return FDir.filePath(QStringLiteral("ca.pem")); }
    QString Credentials() const { return FDir.filePath(QStringLiteral("credentials")); }
    quint16 Port = 0;
    // User and Password go into both the password file and the credentials file, so a change takes
    // effect only if made before Make().
    QString User = QStringLiteral("gateway");
    QString Password = QStringLiteral("s3cret-Pw");
    // Filled with the output of a failed tool or broker; nothing here clears it on a later
    // success, so read it only after a failure.
    QString Error;

    // CA, server certificate, password file, credentials file (user and
    // password on two lines, owner only) and the broker's configuration.
    bool Make()
    {
        const QString d = FDir.path();
        QFile ext(FDir.filePath("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        // Both names are listed so that a client can verify the certificate whether it connects to
        // localhost or to 127.0.0.1.
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        const QList<QStringList> steps{
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=qelio test CA"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"},
            {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"}};
        // The order matters: the last step signs the second step's request with the CA key made by
        // the first.
        for (const QStringList &s : steps)
            if (!Run(QStringLiteral("openssl"), s))
                return false;
        if (!Run(QStringLiteral("mosquitto_passwd"), {"-b", "-c", d + "/passwd", User, Password}))
            return false;
        QFile cred(Credentials());
        if (!cred.open(QIODevice::WriteOnly))
            return false;
        cred.write((User + '\n' + Password + '\n').toUtf8());
        cred.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        cred.close();
        // Chosen once and written into the configuration below, which is why a restart finds the
        // same port. Changing Port later would not move the listener.
        Port = FreeLoopbackPort();
        QFile conf(FDir.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // "user root" keeps a broker started as root from switching to another account, which
        // could not read the owner-only temporary directory. Logging to stderr lets Start() put
        // the broker's own words into Error.
        conf.write(QStringLiteral("user root\npersistence false\nlog_dest stderr\n"
                                  "allow_anonymous false\npassword_file %1/passwd\n"
                                  "listener %2 127.0.0.1\ncafile %1/ca.pem\ncertfile %1/server.pem\n"
                                  "keyfile %1/server.key\n")
                       .arg(d)
                       .arg(Port)
                       .toUtf8());
        return true;
    }

    // Needs a successful Make() before it. A broker that is still running is stopped first, so
    // calling this again is a restart.
    bool Start()
    {
        Stop();
        FProc.setProcessChannelMode(QProcess::MergedChannels);
        FProc.start(Mosquitto(), {QStringLiteral("-c"), FDir.filePath("mosquitto.conf")});
        if (!FProc.waitForStarted(10000))
            return false;
        const bool up = SimWaitFor(
            [&] {
                // A broker that has already exited ends the wait at once instead of using up the
                // 20 seconds; the check after the wait tells this case from a listening one.
                if (FProc.state() != QProcess::Running)
                    return true;
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, Port);
                // Only the TCP connection is tried, with a new socket on each poll; no TLS
                // handshake or login takes place.
                return s.waitForConnected(200);
            },
            20000);
        if (!up || FProc.state() != QProcess::Running) {
            Error = QStringLiteral("mosquitto: ") + QString::fromUtf8(FProc.readAll());
            return false;
        }
        return true;
    }

    void Stop()
    {
        // Makes repeated calls harmless, such as the one from Start() before the first launch.
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.terminate();
        // Allows 10 seconds for an orderly exit, then kills the process and waits up to 5 more, so
        // that the port is normally free before a restart.
        if (!FProc.waitForFinished(10000)) {
            FProc.kill();
            FProc.waitForFinished(5000);
        }
    }

    bool Running() const { return FProc.state() == QProcess::Running; }

private:
    bool Run(const QString &tool, const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool, args);
        // A tool that cannot be started fails here too, as does one that runs longer than a
        // minute.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            Error = tool + QStringLiteral(": ") + QString::fromUtf8(p.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir FDir;
    QProcess FProc;
};
