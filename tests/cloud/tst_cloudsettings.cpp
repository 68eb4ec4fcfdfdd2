// The [Cloud] keys of Cfg.ini.
#include "uCloudSettings.h"
#include "uIniFile.h"

#include <QtTest>

// Feeds small ini texts through TIniFile into TCloudSettings and compares the loaded result with a
// table. load_data() supplies the rows and load() runs once for each, with fresh objects, so no
// row sees another's settings. The rows cover defaults, derived values and out-of-range input.
class TstCloudSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void load_data();
    void load();
};

void TstCloudSettings::load_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("api");    // Api(), empty when refused
    QTest::addColumn<QString>("broker"); // EffectiveBrokerHost()
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("timeout");
    QTest::newRow("defaults") << QByteArray("[Cloud]\nUserName=x\n") << false << "" << "" << 8883 << 60000;
    // Section and key are in lower case here and must still be found. With no BrokerHost, the
    // broker is the URL's host alone: c.example, without port 8443 or the path.
    QTest::newRow("api only") << QByteArray("[cloud]\napiurl=https://c.example:8443/base\n") << true
                              << "https://c.example:8443/base" << "c.example" << 8883 << 60000;
    // A refused URL still counts as configured, but both the address and the broker host derived
    // from it come out empty.
    QTest::newRow("plain http is refused") << QByteArray("[Cloud]\nApiUrl=http://c.example\n") << true << "" << ""
                                           << 8883 << 60000;
    QTest::newRow("broker and port") << QByteArray("[Cloud]\nApiUrl=https://a\nBrokerHost=mq.example\nBrokerPort=9883\n")
                                     << true << "https://a" << "mq.example" << 9883 << 60000;
    // The two limits act differently: port 70000 falls back to the default 8883, while a time-out
    // of 5 is raised to 1000.
    QTest::newRow("port out of range") << QByteArray("[Cloud]\nApiUrl=https://a\nBrokerPort=70000\nRequestTimeoutMs=5\n")
                                       << true << "https://a" << "a" << 8883 << 1000;
}

void TstCloudSettings::load()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, configured);
    QFETCH(QString, api);
    QFETCH(QString, broker);
    QFETCH(int, port);
    QFETCH(int, timeout);
    TIniFile f;
    f.SetContent(ini);
    TCloudSettings s;
    s.LoadSettings(&f);
    QCOMPARE(s.Configured(), configured);
    QCOMPARE(s.Api().toString(), api);
    QCOMPARE(s.EffectiveBrokerHost(), broker);
    QCOMPARE(s.BrokerPort, port);
    QCOMPARE(s.RequestTimeoutMs, timeout);
}

QTEST_APPLESS_MAIN(TstCloudSettings)
#include "tst_cloudsettings.moc"
