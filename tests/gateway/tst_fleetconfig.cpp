// The fleet file: what it reads, and that every refusal names the line to fix.
#include "uFleetConfig.h"
#include "uJsonLocator.h"

#include <QtTest>

// Parses JSON texts held in string literals and compares the TFleetConfig they give, or the error
// they are refused with. The first test checks the path-to-line lookup by itself, the next three
// check accepted files, and refusals runs once for each row that refusals_data adds. Errors begin
// with a line number, so the line breaks inside the literals are part of the tests: moving one
// changes the expected number.
class TstFleetConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void locatorPaths();
    void fullFile();
    void defaults();
    void inventoryOutput();
    void refusals_data();
    void refusals();
};

void TstFleetConfig::locatorPaths()
{
    // The string under "b" holds a comma, a bracket, a brace and an escaped quote. A locator that
    // took these for structure would lose its place before "c/d".
    const QByteArray text = "{\n"
                            "  \"a\": [1,\n"
                            "        {\"b\": \"x,]}\\\"\", \"c/d\": [\n"
                            "          true]}],\n"
                            "  \"e\\u0041\": null\n"
                            "}\n";
    const TJsonLocator loc(text);
    QCOMPARE(loc.Line(QString()), 1);
    QCOMPARE(loc.Line("/a"), 2);
    QCOMPARE(loc.Line("/a/0"), 2);
    QCOMPARE(loc.Line("/a/1"), 3);
    QCOMPARE(loc.Line("/a/1/b"), 3);
    QCOMPARE(loc.Line("/a/1/c~1d"), 3);
    QCOMPARE(loc.Line("/a/1/c~1d/0"), 4);
    QCOMPARE(loc.Line("/eA"), 5);
    // Lines count from 1, which leaves 0 free to mean that the path was not found.
    QCOMPARE(loc.Line("/nothing"), 0);
    QCOMPARE(TJsonLocator::LineOfOffset(text, 0), 1);
    QCOMPARE(TJsonLocator::LineOfOffset(text, text.indexOf("\"e")), 5);
}

void TstFleetConfig::fullFile()
{
    const QByteArray text = R"({
  "period_ms": 2000, "retry_max_ms": 30000,
  "prometheus": {"listen": "127.0.0.1:9500"},
  "mqtt": {"host": "broker.plant", "ca": "/etc/qelio/ca.pem",
           "credentials": "/etc/qelio/mqtt.cred", "prefix": "plant/io", "republish_s": 30},
  "serial": [
    {"port": "/dev/ttyUSB0", "baud": 19200, "parity": "even", "stop_bits": 2,
     "devices": [
       {"address": 1, "type": 13, "sensor": "current", "name": "boiler"},
       {"address": 2, "type": 15, "period_ms": 5000}
     ]}
  ],
  "tcp": [
    {"host": "010.0.0.5", "address": 7, "type": 11, "id": "hall-1"},
    {"host": "10.0.0.6", "port": 502, "address": 1, "type": 14}
  ],
  "discover": {"interfaces": ["eth1", "eth2"], "every_min": 5, "type": 13}
})";
    TFleetConfig cfg;
    QString error;
    // The second argument holds the types given on the command line. It can be empty here because
    // the file names a type for each controller.
    QVERIFY2(ParseFleet(text, {}, cfg, error), qPrintable(error));
    QCOMPARE(cfg.periodMs, 2000);
    QCOMPARE(cfg.retryMaxMs, 30000);
    QCOMPARE(cfg.prometheus.host, QString("127.0.0.1"));
    QCOMPARE(cfg.prometheus.port, quint16(9500));
    QVERIFY(cfg.mqtt.enabled);
    // The file does not mention "tls": encryption is the default, and port 8883 comes with it.
    // With "tls": false the expected port is 1883, see defaults().
    QVERIFY(cfg.mqtt.tls);
    QCOMPARE(cfg.mqtt.port, quint16(8883));
    QCOMPARE(cfg.mqtt.prefix, QString("plant/io"));
    QCOMPARE(cfg.mqtt.republishS, 30);
    QCOMPARE(cfg.buses.size(), 1);
    QCOMPARE(cfg.buses[0].baud, 19200u);
    QCOMPARE(cfg.buses[0].parity, ptEven);
    QCOMPARE(cfg.buses[0].stopBits, _2);
    // Not given in the file, unlike the baud rate, parity and stop bits above.
    QCOMPARE(cfg.buses[0].dataBits, _8);
    // Two controllers on the serial line come first, at 0 and 1, then the two TCP ones at 2 and 3.
    QCOMPARE(cfg.devices.size(), 4);

    const TFleetDevice &boiler = cfg.devices[0];
    QCOMPARE(boiler.bus, 0);
    QCOMPARE(boiler.type, 13);
    QVERIFY(boiler.current);
    QCOMPARE(boiler.name, QString("boiler"));
    // Without an "id" a serial controller is named by its port, less the "/dev/", and its address.
    QCOMPARE(boiler.id, QString("ttyUSB0:1"));
    // Taken from the file's own "period_ms"; the next device sets 5000 for itself.
    QCOMPARE(boiler.periodMs, 2000);
    QCOMPARE(boiler.line, 9);
    QCOMPARE(cfg.devices[1].periodMs, 5000);
    QVERIFY(cfg.devices[1].name.isEmpty()); // no name label

    const TFleetDevice &hall = cfg.devices[2];
    QVERIFY(hall.isTcp());
    // The file says 010.0.0.5. The first part has to be read as decimal 10, not as octal 8.
    QCOMPARE(hall.host, QString("10.0.0.5")); // written back plain
    QCOMPARE(hall.port, quint16(28899));
    QCOMPARE(hall.id, QString("hall-1"));
    // The default id of a TCP controller is host, port and address.
    QCOMPARE(cfg.devices[3].id, QString("10.0.0.6:502:1"));
    QVERIFY(!cfg.devices[3].current); // type 14 defaults to voltages

    QVERIFY(cfg.discover.enabled);
    QCOMPARE(cfg.discover.interfaces, QStringList({"eth1", "eth2"}));
    QCOMPARE(cfg.discover.everyMin, 5);
    QCOMPARE(cfg.discover.type, 13);
    QCOMPARE(cfg.discover.tcpPort, quint16(28899));
    QVERIFY(cfg.warnings.isEmpty());
}

void TstFleetConfig::defaults()
{
    TFleetConfig cfg;
    QString error;
    // Neither the entry nor the file names a type, so the 13 of the second argument is used.
    QVERIFY2(ParseFleet(R"({"tcp": [{"host": "127.0.0.1", "address": 1}]})", {13}, cfg, error),
             qPrintable(error));
    QVERIFY(cfg.prometheus.enabled);
    QCOMPARE(cfg.prometheus.host, QString("127.0.0.1"));
    QCOMPARE(cfg.prometheus.port, quint16(9464));
    QVERIFY(!cfg.mqtt.enabled);
    QVERIFY(!cfg.discover.enabled);
    QCOMPARE(cfg.devices.size(), 1);
    QCOMPARE(cfg.devices[0].type, 13);
    QCOMPARE(cfg.devices[0].periodMs, 1000);
    QCOMPARE(cfg.retryMaxMs, 60000);

    // The file's type wins over the command line's.
    QVERIFY(ParseFleet(R"({"type": 15, "tcp": [{"host": "127.0.0.1", "address": 1}]})", {13}, cfg,
                       error));
    QCOMPARE(cfg.devices[0].type, 15);
    // A file without a single controller is accepted, and then no type is needed either.
    QVERIFY(ParseFleet(R"({"prometheus": false})", {}, cfg, error));
    QVERIFY(!cfg.prometheus.enabled);
    QVERIFY(ParseFleet(R"({"mqtt": {"host": "127.0.0.1", "tls": false}})", {}, cfg, error));
    QCOMPARE(cfg.mqtt.port, quint16(1883));
}

// Three rows with three outcomes: the first becomes a TCP controller, the second has address 0 and
// is passed over with a warning, and the third becomes a controller on a serial line made from its
// "source".
void TstFleetConfig::inventoryOutput()
{
    // Exactly what `qelio-cli inventory --json` prints: network rows carry
    // no type, serial rows the scan's.
    const QByteArray text =
        R"({"devices":[{"address":1,"flags":[],"hardware":"V1.2","ip":"10.77.1.2","mac":"AABBCCDDEE01","name":"IO-1","note":"","software":"V1.2.3","source":"network","type":0},)"
        "\n"
        R"({"address":0,"flags":[],"hardware":"","ip":"10.77.1.3","mac":"AABBCCDDEE02","name":"IO-x","note":"no Modbus address in the search reply","software":"","source":"network","type":0},)"
        "\n"
        R"({"address":5,"flags":[],"hardware":"V1.2","ip":"","mac":"","name":"IO-5","note":"","software":"V1.2.3","source":"serial /dev/ttyUSB1","type":13}]})"
        "\n";
    TFleetConfig cfg;
    QString error;
    // Type 0 in a network row counts as no type, so without one from the command line the first
    // row is refused.
    QVERIFY(!ParseFleet(text, {}, cfg, error));
    QVERIFY2(error.startsWith("1: no \"type\""), qPrintable(error));

    // The 11 fills in for the network row only; the serial row keeps its own 13.
    QVERIFY2(ParseFleet(text, {11}, cfg, error), qPrintable(error));
    QCOMPARE(cfg.devices.size(), 2);
    QCOMPARE(cfg.devices[0].host, QString("10.77.1.2"));
    QCOMPARE(cfg.devices[0].port, quint16(28899));
    QCOMPARE(cfg.devices[0].address, 1);
    QCOMPARE(cfg.devices[0].type, 11);
    QCOMPARE(cfg.devices[0].name, QString("IO-1"));
    QCOMPARE(cfg.devices[1].type, 13);
    QCOMPARE(cfg.buses.size(), 1);
    QCOMPARE(cfg.buses[0].port, QString("/dev/ttyUSB1"));
    // The row carries no baud rate, so this is the default.
    QCOMPARE(cfg.buses[0].baud, 9600u);
    QCOMPARE(cfg.warnings.size(), 1);
    QVERIFY2(cfg.warnings[0].startsWith("2: passed over"), qPrintable(cfg.warnings[0]));
}

// Each row pairs a faulty text with the beginning of its error. Many texts break the line just
// before the faulty member, so that the number of the object's first line would not match.
void TstFleetConfig::refusals_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // the error's beginning: "LINE: text"

    QTest::newRow("syntax") << QByteArray("{\n \"tcp\": [\n  {\"host\": \"10.0.0.1\",}\n ]\n}")
                            << "3: not valid JSON";
    // The leading line break shows that the number is that of the array, not of the start of the
    // text.
    QTest::newRow("not an object") << QByteArray("\n[1, 2]") << "2: a fleet file is one JSON object";
    QTest::newRow("unknown member")
        << QByteArray("{\n \"tcp\": [\n  {\"host\": \"10.0.0.1\", \"address\": 1,\n"
                      "   \"type\": 11, \"perod_ms\": 5}]}")
        << "4: unknown member \"perod_ms\"";
    QTest::newRow("type out of range")
        << QByteArray("{\"tcp\": [\n{\"host\": \"10.0.0.1\", \"address\": 1,\n \"type\": 17}]}")
        << "3: \"type\" must be a whole number from 11 to 16";
    // A missing member has no line of its own, so the line of its object is named.
    QTest::newRow("no address")
        << QByteArray("{\"tcp\": [\n{\"host\": \"10.0.0.1\", \"type\": 11}]}")
        << "2: a controller needs its \"address\"";
    QTest::newRow("address 254")
        << QByteArray("{\"tcp\": [{\"host\": \"10.0.0.1\", \"type\": 11,\n\"address\": 254}]}")
        << "2: \"address\" must be a whole number from 1 to 253";
    QTest::newRow("fractional period")
        << QByteArray("{\n\"period_ms\": 1000.5}") << "2: \"period_ms\" must be a whole number";
    QTest::newRow("host name")
        << QByteArray("{\"tcp\": [{\"address\": 1, \"type\": 11,\n\"host\": \"plc.local\"}]}")
        << "2: \"host\" must be an IPv4 address";
    QTest::newRow("no type anywhere")
        << QByteArray("{\"tcp\": [\n{\"host\": \"10.0.0.1\", \"address\": 1}]}") << "2: no \"type\"";
    // Another type and another id do not make it another controller: host and address are the
    // same, and both take the default port.
    QTest::newRow("same controller twice")
        << QByteArray("{\"tcp\": [\n{\"host\": \"10.0.0.1\", \"address\": 1, \"type\": 11},\n"
                      "{\"host\": \"10.0.0.1\", \"address\": 1, \"type\": 13, \"id\": \"b\"}]}")
        << "3: the same controller as at line 2";
    QTest::newRow("same id twice")
        << QByteArray("{\"type\": 11, \"tcp\": [\n{\"host\": \"10.0.0.1\", \"address\": 1, \"id\": \"x\"},\n"
                      "{\"host\": \"10.0.0.2\", \"address\": 1, \"id\": \"x\"}]}")
        << "3: id \"x\" is already used at line 2";
    // The id is one level of the MQTT topics, and a slash would split it in two.
    QTest::newRow("bad id")
        << QByteArray("{\"type\": 11, \"tcp\": [{\"host\": \"10.0.0.1\", \"address\": 1,\n\"id\": \"a/b\"}]}")
        << "2: \"id\" must be 1 to 64";
    QTest::newRow("sensor on a type without analog inputs")
        << QByteArray("{\"tcp\": [{\"host\": \"10.0.0.1\", \"address\": 1, \"type\": 11,\n"
                      "\"sensor\": \"current\"}]}")
        << "2: \"sensor\" is for types 13 and 14 only";
    QTest::newRow("parity")
        << QByteArray("{\"serial\": [{\"port\": \"/dev/ttyS0\",\n\"parity\": \"o\"}]}")
        << "2: \"parity\" must be none, odd, even";
    // The error stands at the second entry and points back to the first.
    QTest::newRow("serial line twice")
        << QByteArray("{\"serial\": [{\"port\": \"/dev/ttyS0\"},\n{\"port\": \"/dev/ttyS0\"}]}")
        << "2: port /dev/ttyS0 is already a line at line 1";
    QTest::newRow("discover everywhere")
        << QByteArray("{\"type\": 13,\n\"discover\": true}") << "2: \"discover\" must be false or";
    QTest::newRow("discover without interfaces")
        << QByteArray("{\"type\": 13,\n\"discover\": {\"every_min\": 5}}")
        << "2: \"discover\" searches only on the \"interfaces\"";
    QTest::newRow("password in the clear")
        << QByteArray("{\"mqtt\": {\"host\": \"10.1.1.1\", \"tls\": false,\n"
                      "\"credentials\": \"/etc/c\"}}")
        << "2: a password goes to a broker only over TLS";
    // In MQTT # is a wildcard for subscriptions and may not stand in a topic that is published to.
    QTest::newRow("wildcard prefix")
        << QByteArray("{\"mqtt\": {\"host\": \"b\",\n\"prefix\": \"a/#\"}}") << "2: \"prefix\" must be";
    QTest::newRow("listen")
        << QByteArray("{\"prometheus\": {\n\"listen\": \"9464\"}}") << "2: \"listen\" must be";
}

void TstFleetConfig::refusals()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    TFleetConfig cfg;
    // A value that no row contains, set beforehand to show that a refused file leaves the caller's
    // configuration as it was.
    cfg.periodMs = 4242;
    QString error;
    QVERIFY(!ParseFleet(text, {}, cfg, error));
    // The rows hold just the beginning of the error, so the rest of its wording can change freely.
    QVERIFY2(error.startsWith(expected), qPrintable(error));
    QCOMPARE(cfg.periodMs, 4242); // untouched
}

QTEST_GUILESS_MAIN(TstFleetConfig)
#include "tst_fleetconfig.moc"
