#pragma once

// The local test cloud for tests: a test CA and certificates made at run
// time, tools/cloud-sim serving the REST API over HTTPS, and a mosquitto
// broker with TLS and a password file, all on free loopback ports. Each
// process is stopped through its own process object (by its PID).

#include "uSimProcess.h"

#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

class TCloudRig
{
public:
    TCloudRig()
    {
        QObject::connect(&FSim, &QProcess::readyReadStandardError, &FSim,
                         [this] { FSimErr += FSim.readAllStandardError(); });
    }
    ~TCloudRig()
    {
        StopSim();
        StopBroker();
        for (auto &b : FOthers)
            Stop(*b);
    }
    TCloudRig(const TCloudRig &) = delete;
    TCloudRig &operator=(const TCloudRig &) = delete;

    static QString Python() { return QStringLiteral("/usr/bin/python3"); }
    static QString Script() { return QStringLiteral(QELIO_SOURCE_DIR "/tools/cloud-sim/cloud-sim.py"); }
    static QString DataFile() { return QStringLiteral(QELIO_SOURCE_DIR "/tools/cloud-sim/data.json"); }

    static QString Mosquitto()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        return exe.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {"/usr/sbin", "/usr/bin"})
                             : exe;
    }

    // Why the rig cannot run here; empty when it can.
    static QString Missing(bool broker)
    {
        if (!QFileInfo(Python()).isExecutable())
            return QStringLiteral("/usr/bin/python3 is missing");
        if (broker && Mosquitto().isEmpty())
            return QStringLiteral("mosquitto is missing (scripts/install-deps.sh installs it)");
        return QString();
    }

    QString Certs() const { return FDir.path(); }
    QString Ca() const { return FDir.filePath(QStringLiteral("ca.pem")); }
    QString OtherCa() const { return FDir.filePath(QStringLiteral("other-ca.pem")); }

    bool MakeCerts()
    {
        QProcess p;
        p.start(Python(), {Script(), QStringLiteral("certs"), FDir.path()});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            Error = QStringLiteral("certs: ") + QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        return true;
    }

    static quint16 FreePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    static bool PortOpen(quint16 Port)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, Port);
        const bool ok = s.waitForConnected(500);
        s.abort();
        return ok;
    }

    // Starts the broker (on the port it had before when Port is 0 and it ran
    // once), with broker-conf options ConfArgs.
    bool StartBroker(quint16 Port = 0, const QStringList &ConfArgs = {})
    {
        StopBroker();
        for (int attempt = 0; attempt < 5; ++attempt) {
            BrokerPort = Port ? Port : (BrokerPort && attempt == 0 ? BrokerPort : FreePort());
            if (RunBroker(FBroker, BrokerPort, ConfArgs, QStringLiteral("mosquitto.conf")))
                return true;
            StopBroker();
            if (Port)
                SimSpin(500); // the old listener may still be going away
        }
        return false;
    }

    void StopBroker() { Stop(FBroker); }
    // A crash: SIGKILL, no goodbye to the clients.
    void KillBroker()
    {
        FBroker.kill();
        FBroker.waitForFinished(5000);
    }

    // Another broker beside the main one, with broker-conf options such as
    // {"--cert-name", "expired"} or {"--plain"}; its port, 0 on failure.
    quint16 StartOtherBroker(const QStringList &ConfArgs)
    {
        FOthers.push_back(std::make_unique<QProcess>());
        const QString name = QStringLiteral("mosquitto-%1.conf").arg(FOthers.size());
        for (int attempt = 0; attempt < 3; ++attempt) {
            const quint16 port = FreePort();
            if (RunBroker(*FOthers.back(), port, ConfArgs, name))
                return port;
            Stop(*FOthers.back());
        }
        return 0;
    }

    // Starts cloud-sim; with Bridge, its bridge on the running broker too.
    bool StartSim(const QStringList &Extra = {}, bool Bridge = false)
    {
        StopSim();
        FSimErr.clear();
        QStringList args{Script(), QStringLiteral("serve"), QStringLiteral("--certs"), FDir.path()};
        if (Bridge)
            args << QStringLiteral("--broker") << QString::number(BrokerPort);
        args << Extra;
        FSim.start(Python(), args);
        if (!FSim.waitForStarted(10000)) {
            Error = QStringLiteral("cloud-sim did not start");
            return false;
        }
        if (!SimWaitFor([&] { return FSim.canReadLine() || FSim.state() != QProcess::Running; }, 30000) ||
            !FSim.canReadLine()) {
            Error = QStringLiteral("cloud-sim printed no address: ") + SimStderr();
            StopSim();
            return false;
        }
        SimUrl = QUrl(QString::fromUtf8(FSim.readLine()).trimmed());
        if (Bridge && !SimWaitFor([&] { return SimStderr().contains(QLatin1String("bridge ready")); }, 30000)) {
            Error = QStringLiteral("bridge not ready: ") + SimStderr();
            return false;
        }
        return SimUrl.isValid();
    }

    void StopSim() { Stop(FSim); }

    QString SimStderr()
    {
        FSimErr += FSim.readAllStandardError();
        return QString::fromUtf8(FSimErr);
    }
    bool WaitForSimLine(const QString &Needle, int Ms = 60000)
    {
        return SimWaitFor([&] { return SimStderr().contains(Needle); }, Ms);
    }
    // Waits until cloud-sim has written Needle Count times in all.
    bool WaitForSimLines(const QString &Needle, int Count, int Ms = 60000)
    {
        return SimWaitFor([&] { return SimStderr().count(Needle) >= Count; }, Ms);
    }
    // "push DEVID SLAVE POINT VALUE [retain]", "status DEVID 0|1" or
    // "flood DEVID COUNT SIZE" (COUNT pushes counting up over points 100..109).
    void SimCommand(const QByteArray &Line) { FSim.write(Line + '\n'); }
    qint64 BrokerPid() const { return FBroker.processId(); }
    bool BrokerRunning() const { return FBroker.state() == QProcess::Running; }

    QUrl SimUrl;
    quint16 BrokerPort = 0;
    QString Error;

private:
    bool RunBroker(QProcess &Broker, quint16 Port, const QStringList &ConfArgs, const QString &Name)
    {
        QProcess conf;
        conf.start(Python(), QStringList{Script(), QStringLiteral("broker-conf"), FDir.path(), QStringLiteral("--port"),
                                         QString::number(Port), QStringLiteral("--name"), Name} +
                                 ConfArgs);
        if (!conf.waitForFinished(30000) || conf.exitCode() != 0) {
            Error = QStringLiteral("broker-conf: ") + QString::fromUtf8(conf.readAllStandardError());
            return false;
        }
        Broker.setProcessChannelMode(QProcess::MergedChannels);
        Broker.start(Mosquitto(), {QStringLiteral("-c"), FDir.filePath(Name)});
        if (!Broker.waitForStarted(10000))
            return false;
        const bool up =
            SimWaitFor([&] { return Broker.state() != QProcess::Running || PortOpen(Port); }, 20000);
        if (up && Broker.state() == QProcess::Running)
            return true;
        Error = QStringLiteral("mosquitto: ") + QString::fromUtf8(Broker.readAll());
        return false;
    }

    static void Stop(QProcess &Proc)
    {
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.terminate();
        if (!Proc.waitForFinished(10000)) {
            Proc.kill();
            Proc.waitForFinished(5000);
        }
    }

    QTemporaryDir FDir;
    QProcess FBroker;
    std::vector<std::unique_ptr<QProcess>> FOthers;
    QProcess FSim;
    QByteArray FSimErr;
};
