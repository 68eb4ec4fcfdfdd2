// qelio-gateway in the network lab (namespaces and veth pairs; needs root):
// controllers over TCP found by the network search on the interfaces the
// fleet file names (and only those), beside a serial line of simulated
// controllers on a pseudo-terminal; a reload that names a second interface
// finds the controllers behind it.
#include "uLoopback.h"
#include "uNetLab.h"
#include "uSimProcess.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QString Gateway()
{
    return QStringLiteral(QELIO_BIN_DIR "/tools/gateway/qelio-gateway");
}

// The gateway's /metrics (in the namespace this thread is in).
QByteArray Metrics(quint16 port)
{
    return HttpGet(port, "/metrics");
}

bool Up(const QByteArray &metrics, const QString &device)
{
    for (const QByteArray &line : metrics.split('\n'))
        if (line.startsWith("qelio_up{") && line.contains(("device=\"" + device + "\"").toUtf8()))
            return line.endsWith(" 1");
    return false;
}

} // namespace

class TstGatewayLab : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void discoveryAndSerialLine();
};

void TstGatewayLab::discoveryAndSerialLine()
{
    if (!TNetLab::IsRoot())
        QSKIP(qPrintable(TNetLab::SkipReason()));
    QVERIFY2(QFileInfo(Gateway()).isExecutable(), "build the qelio-gateway target");
    QTemporaryDir dir;
    // A serial line of two controllers (pseudo-terminals know no namespaces).
    TSimProcess bus;
    QVERIFY2(bus.Start({"--type", "11", "--address", "3-4"}), qPrintable(bus.Error));

    TNetLab lab(2);
    QVERIFY2(lab.Up(), qPrintable(lab.Error));
    const QString sim = TSimProcess::Executable();
    // Two controllers behind link 0, one behind link 1; each answers the
    // search and serves TCP at its own address.
    struct TCtrl
    {
        int link, i, address;
    };
    const QList<TCtrl> ctrls{{0, 0, 5}, {0, 1, 6}, {1, 0, 7}};
    for (const TCtrl &c : ctrls) {
        const QString ip = lab.ControllerIp(c.link, c.i);
        QProcess *p = lab.Start(lab.ControllerNs(c.link), sim,
                                {"--type", "13", "--udp", ip, "--tcp", "28899", "--address",
                                 QString::number(c.address)});
        QByteArray err;
        QVERIFY2(p && TNetLab::WaitForStderr(p, QStringLiteral("udp %1:48899").arg(ip), 15000, &err),
                 err.constData());
    }
    auto id = [&](const TCtrl &c) {
        return QStringLiteral("%1:28899:%2").arg(lab.ControllerIp(c.link, c.i)).arg(c.address);
    };

    QVERIFY2(lab.Enter(), qPrintable(lab.Error));
    const quint16 port = 19464;
    const QString fleet = dir.filePath("fleet.json");
    auto write = [&](const QString &interfaces) {
        QFile f(fleet);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral(R"({"type": 13, "period_ms": 200, "retry_max_ms": 1000,
  "prometheus": {"listen": "127.0.0.1:%1"},
  "serial": [{"port": "%2", "devices": [{"address": 3, "type": 11}, {"address": 4, "type": 11}]}],
  "discover": {"interfaces": [%3], "every_min": 60, "wait_ms": 1000}})")
                    .arg(port)
                    .arg(bus.Path, interfaces)
                    .toUtf8());
    };
    write(QStringLiteral("\"p0\""));
    QProcess gw;
    gw.setProcessChannelMode(QProcess::MergedChannels);
    gw.start(Gateway(), {"--config", fleet});
    QVERIFY(gw.waitForStarted(5000));
    QByteArray page;
    const QString serial3 = QFileInfo(bus.Path).filePath().mid(5).replace('/', '_') + ":3";
    QVERIFY2(SimWaitFor(
                 [&] {
                     page = Metrics(port);
                     return Up(page, id(ctrls[0])) && Up(page, id(ctrls[1])) && Up(page, serial3);
                 },
                 20000),
             gw.readAll().constData());
    // Not searched behind the interface the file does not name.
    QVERIFY(!page.contains(id(ctrls[2]).toUtf8()));
    QVERIFY(page.contains(("qelio_digital_output{channel=\"8\",device=\"" + serial3 + "\",type=\"11\"}").toUtf8()));
    QVERIFY(page.contains(("qelio_temperature_celsius{channel=\"1\",device=\"" + id(ctrls[0]) + "\"").toUtf8()));

    write(QStringLiteral("\"p0\", \"p1\""));
    ::kill(pid_t(gw.processId()), SIGHUP);
    QVERIFY2(SimWaitFor([&] { return Up(Metrics(port), id(ctrls[2])); }, 20000), gw.readAll().constData());
    // The ones found before are polled on, not found twice.
    page = Metrics(port);
    QCOMPARE(page.count(("qelio_up{device=\"" + id(ctrls[0]) + "\"").toUtf8()), 1);
    QVERIFY(Up(page, id(ctrls[0])));

    ::kill(pid_t(gw.processId()), SIGTERM);
    QVERIFY(gw.waitForFinished(10000));
    QCOMPARE(gw.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstGatewayLab)
#include "tst_gatewaylab.moc"
