// A peer that sends every answer again a while later (a retransmitting
// gateway, tests/integration/repeating_proxy.py in front of qelio-sim):
// qelio-cli's read-all, io and profile save through it give what they give
// directly, or leave a value out, never another request's value.
#include "uCliRun.h"
#include "uSimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const char *const cPython = "/usr/bin/python3";

} // namespace

class TstTcpRepeats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (TSimProcess::Executable().isEmpty())
            QSKIP("qelio-sim is not built");
    }
    // One function per command, so that each can run as a test entry of
    // its own (tests/CMakeLists.txt lists them).
    void readAll_data() { Delays(); }
    void readAll() { NeverDecodedAsOthers(QStringLiteral("read-all")); }
    void io_data() { Delays(); }
    void io() { NeverDecodedAsOthers(QStringLiteral("io")); }
    void profile_data() { Delays(); }
    void profile() { NeverDecodedAsOthers(QStringLiteral("profile")); }

private:
    static void Delays();
    void NeverDecodedAsOthers(const QString &command);
};

void TstTcpRepeats::Delays()
{
    QTest::addColumn<int>("delayMs");
    for (int delay : {5, 50, 150, 400})
        QTest::addRow("copy after %d ms", delay) << delay;
}

void TstTcpRepeats::NeverDecodedAsOthers(const QString &command)
{
    QFETCH(int, delayMs);
    QTemporaryDir dir;
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--type"), QStringLiteral("13"), QStringLiteral("--tcp"),
                        QStringLiteral("0")}),
             qPrintable(sim.Error));
    QProcess proxy;
    proxy.start(QString::fromLatin1(cPython),
                {QStringLiteral(QELIO_SOURCE_DIR "/tests/integration/repeating_proxy.py"),
                 QString::number(sim.TcpPort), QString::number(delayMs)});
    QVERIFY(proxy.waitForReadyRead(10000));
    const int proxyPort = QString::fromLatin1(proxy.readLine()).trimmed().toInt();
    QVERIFY(proxyPort > 0);

    // Rows and labels as a command gives them, or the profile's rows.
    const auto read = [&](int port, const QString &tag) -> QJsonObject {
        const QStringList base{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
                               QStringLiteral("--type"), QStringLiteral("13"), QStringLiteral("--dev"),
                               QStringLiteral("1")};
        if (command == QLatin1String("profile")) {
            const QString file = dir.filePath(tag + QStringLiteral(".json"));
            const TCliRun r = RunCli(base + QStringList{QStringLiteral("profile"), QStringLiteral("save"), file}, 240000);
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return QJsonObject{{QStringLiteral("exit"), r.code}};
            return QJsonObject{{QStringLiteral("rows"),
                                QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("rows"))}};
        }
        const TCliRun r = RunCli(base + QStringList{QStringLiteral("--json"), command}, 240000);
        return QJsonDocument::fromJson(r.out).object();
    };
    const QJsonObject direct = read(sim.TcpPort, QStringLiteral("direct"));
    const QJsonObject repeated = read(proxyPort, QStringLiteral("repeated"));
    proxy.kill();
    proxy.waitForFinished(5000);

    if (command == QLatin1String("profile")) {
        // No file at all is allowed, or one without some rows.
        if (!repeated.contains(QStringLiteral("rows")))
            return;
        // A row left out is allowed; a row with another row's value is not.
        QJsonObject want;
        for (const QJsonValue &r : direct.value(QStringLiteral("rows")).toArray())
            want.insert(r.toObject().value(QStringLiteral("row")).toString(), r.toObject().value(QStringLiteral("values")));
        for (const QJsonValue &r : repeated.value(QStringLiteral("rows")).toArray()) {
            const QString name = r.toObject().value(QStringLiteral("row")).toString();
            if (name == QLatin1String("cxMultiEditorRowtcpMonitor"))
                continue;
            QVERIFY2(r.toObject().value(QStringLiteral("values")) == want.value(name), qPrintable(name));
        }
        return;
    }
    QCOMPARE(direct.value(QStringLiteral("timeouts")).toInt(), 0);
    // Every value read through the repeating peer is the direct one (a value
    // left unread stays empty). The clock, the inputs and the analogue values
    // move on their own; so does tcpMonitor (the port the peer sees).
    for (const QString &part : {QStringLiteral("rows"), QStringLiteral("labels")}) {
        const QJsonObject want = direct.value(part).toObject();
        const QJsonObject got = repeated.value(part).toObject();
        for (auto it = got.begin(); it != got.end(); ++it) {
            const QJsonArray values = it.value().toArray();
            const bool unread = it.value() == QJsonValue(QString()) ||
                                (it.value().isArray() &&
                                 std::all_of(values.begin(), values.end(),
                                             [](const QJsonValue &v) { return v.toString().isEmpty(); }));
            if (unread || it.key() == QLatin1String("cxLabelDateTime") ||
                it.key() == QLatin1String("cxMultiEditorRowtcpMonitor"))
                continue;
            QVERIFY2(it.value() == want.value(it.key()),
                     qPrintable(QStringLiteral("%1 %2: %3, directly %4")
                                    .arg(part, it.key(),
                                         QString::fromUtf8(QJsonDocument(QJsonObject{{"v", it.value()}}).toJson(QJsonDocument::Compact)),
                                         QString::fromUtf8(QJsonDocument(QJsonObject{{"v", want.value(it.key())}}).toJson(QJsonDocument::Compact)))));
        }
    }
}

QTEST_GUILESS_MAIN(TstTcpRepeats)
#include "tst_tcp_repeats.moc"
