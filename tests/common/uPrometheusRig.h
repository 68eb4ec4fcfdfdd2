#pragma once

// A real Prometheus server for tests, scraping one target every second: its
// own configuration and storage in a temporary folder, a free loopback port,
// stopped through its own process object. Query() asks its HTTP API.

#include "uLoopback.h"
#include "uSimProcess.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

class TPrometheusRig
{
public:
    ~TPrometheusRig() { Stop(); }

    static QString Executable() { return QStandardPaths::findExecutable(QStringLiteral("prometheus")); }
    static QString Missing()
    {
        return Executable().isEmpty()
                   ? QStringLiteral("prometheus is missing (scripts/install-deps.sh installs it)")
                   : QString();
    }

    bool Start(const QString &target)
    {
        Port = FreeLoopbackPort();
        QFile conf(FDir.filePath("prometheus.yml"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                  "scrape_configs:\n  - job_name: qelio\n    static_configs:\n"
                                  "      - targets: ['%1']\n")
                       .arg(target)
                       .toUtf8());
        conf.close();
        FProc.setProcessChannelMode(QProcess::MergedChannels);
        FProc.start(Executable(), {"--config.file=" + FDir.filePath("prometheus.yml"),
                                   "--storage.tsdb.path=" + FDir.filePath("data"),
                                   QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(Port)});
        if (!FProc.waitForStarted(10000))
            return false;
        return SimWaitFor([&] { return FProc.state() != QProcess::Running || !Get("/-/ready").isEmpty(); },
                          30000) &&
               FProc.state() == QProcess::Running;
    }

    void Stop()
    {
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.terminate();
        if (!FProc.waitForFinished(15000)) {
            FProc.kill();
            FProc.waitForFinished(5000);
        }
    }

    // The value of an instant query that yields one sample; NaN when it
    // yields none (or more than one).
    double Query(const QString &promql)
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("query"), promql);
        const QByteArray body = Get("/api/v1/query?" + q.toString(QUrl::FullyEncoded).toLatin1());
        const QJsonArray result =
            QJsonDocument::fromJson(body).object().value("data").toObject().value("result").toArray();
        if (result.size() != 1)
            return qQNaN();
        return result.at(0).toObject().value("value").toArray().at(1).toString().toDouble();
    }

    quint16 Port = 0;

private:
    // The body of a GET, empty on failure.
    QByteArray Get(const QByteArray &path)
    {
        const QByteArray all = HttpGet(Port, path);
        const int body = int(all.indexOf("\r\n\r\n"));
        if (!all.startsWith("HTTP/1.0 200") && !all.startsWith("HTTP/1.1 200"))
            return {};
        return body < 0 ? QByteArray() : all.mid(body + 4);
    }

    QTemporaryDir FDir;
    QProcess FProc;
};
