/*
 * Checks what is worked out for and from inventory rows: duplicate flags, CSV and JSON output, the
 * note on missing versions and the version cut out of a label. The rows are built in memory, so no
 * device or network is needed. FlagDuplicates writes into the rows themselves, and the two output
 * functions then turn the flags into a cell or an array.
 */
#include "uInventory.h"

#include <QJsonObject>
#include <QtTest>

namespace {

TInventoryRow Net(const QString &ip, const QString &mac, const QString &name = QString())
{
    TInventoryRow r;
    r.source = QStringLiteral("network");
    r.ip = ip;
    r.mac = mac;
    r.name = name;
    return r;
}

} // namespace

class TstInventory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void duplicates_data();
    void duplicates();
    void csvQuotesAndDefusesFormulas();
    void versionNote_data();
    void versionNote();
    void versionFromLabel_data();
    void versionFromLabel();
};

void TstInventory::duplicates_data()
{
    QTest::addColumn<QList<TInventoryRow>>("rows");
    QTest::addColumn<QStringList>("flags"); // per row, joined by "|"
    // Shares its IP with a network row and stands twice in the last data row, so a comparison that
    // took in serial rows would flag it.
    TInventoryRow serial;
    serial.source = QStringLiteral("serial /dev/ttyUSB0");
    serial.address = 5;
    serial.ip = QStringLiteral("10.0.0.1"); // never compared with network rows
    QTest::newRow("all different")
        << QList<TInventoryRow>{Net("10.0.0.1", "D8B04CFC0A1B"), Net("10.0.0.2", "D8B04CFC0A1C")}
        << QStringList{"", ""};
    QTest::newRow("same IP")
        << QList<TInventoryRow>{Net("10.0.0.1", "D8B04CFC0A1B"), Net("10.0.0.1", "D8B04CFC0A1C"),
                                Net("10.0.0.3", "D8B04CFC0A1D")}
        << QStringList{"duplicate IP", "duplicate IP", ""};
    // MACs match regardless of case, and both rows get the flag, not just the later one.
    QTest::newRow("same MAC, other case")
        << QList<TInventoryRow>{Net("10.0.0.1", "d8b04cfc0a1b"), Net("10.0.0.2", "D8B04CFC0A1B")}
        << QStringList{"duplicate MAC", "duplicate MAC"};
    // The IP flag comes before the MAC flag, and a row can carry both.
    QTest::newRow("both") << QList<TInventoryRow>{Net("10.0.0.1", "AA"), Net("10.0.0.1", "AA")}
                          << QStringList{"duplicate IP|duplicate MAC", "duplicate IP|duplicate MAC"};
    QTest::newRow("serial rows left alone")
        << QList<TInventoryRow>{serial, Net("10.0.0.1", "AA"), serial} << QStringList{"", "", ""};
}

void TstInventory::duplicates()
{
    QFETCH(QList<TInventoryRow>, rows);
    QFETCH(QStringList, flags);
    FlagDuplicates(rows);
    FlagDuplicates(rows); // flags are not repeated
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).flags.join(QLatin1Char('|')), flags.at(i));
}

// Spreadsheet programs run a cell that begins with "=" as a formula, so the CSV puts an apostrophe
// before it. Quotes inside a cell are doubled: =HYPERLINK("x") becomes "'=HYPERLINK(""x"")". JSON
// has no such readers, so there the name must come back unchanged.
void TstInventory::csvQuotesAndDefusesFormulas()
{
    TInventoryRow r = Net("10.0.0.1", "D8B04CFC0A1B", QStringLiteral("=HYPERLINK(\"x\")"));
    r.address = 3;
    r.type = 13;
    r.software = QStringLiteral("V1.2.3");
    r.flags = {QStringLiteral("duplicate IP"), QStringLiteral("duplicate MAC")};
    // Leaves address, ip, mac and type unset: they must give empty cells, not zeros. The comma in
    // the name must stay inside its quotes and not start a new column.
    TInventoryRow s;
    s.source = QStringLiteral("serial /dev/pts/4");
    s.name = QStringLiteral("泵站, 3");
    s.note = QLatin1String(invnote::Refused);
    const QByteArray csv = InventoryCsv({r, s});
    // Lines end in CRLF, so splitting at "\n" leaves the "\r" at the end of each expected line.
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.at(0),
             QByteArray("source,address,ip,mac,name,type,software,hardware,flags,note\r"));
    QCOMPARE(lines.at(1), QByteArray("\"network\",\"3\",\"10.0.0.1\",\"D8B04CFC0A1B\","
                                     "\"'=HYPERLINK(\"\"x\"\")\",\"13\",\"V1.2.3\",\"\","
                                     "\"duplicate IP; duplicate MAC\",\"\"\r"));
    QCOMPARE(lines.at(2), QString::fromUtf8("\"serial /dev/pts/4\",\"\",\"\",\"\",\"泵站, 3\",\"\","
                                            "\"\",\"\",\"\",\"TCP connection refused\"\r")
                              .toUtf8());
    const QJsonArray json = InventoryJson({r});
    QCOMPARE(json.at(0).toObject().value(QStringLiteral("name")).toString(), r.name);
    // The CSV joins the flags with "; " into one cell, while JSON keeps them as two array entries.
    QCOMPARE(json.at(0).toObject().value(QStringLiteral("flags")).toArray().size(), 2);
    QCOMPARE(InventoryJson({s}).at(0).toObject().value(QStringLiteral("note")).toString(),
             QStringLiteral("TCP connection refused"));
}

void TstInventory::versionNote_data()
{
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("note");
    QTest::newRow("both") << "V1.2.3" << "V1.2" << "";
    // With neither version read there is one note for no answer, instead of one of the two notes
    // for a single missing version.
    QTest::newRow("none") << "" << "" << invnote::NoAnswer;
    QTest::newRow("software missing") << "" << "V1.2" << invnote::NoSoftware;
    QTest::newRow("hardware missing") << "V1.2.3" << "" << invnote::NoHardware;
}

void TstInventory::versionNote()
{
    QFETCH(QString, software);
    QFETCH(QString, hardware);
    QFETCH(QString, note);
    QCOMPARE(VersionNote(software, hardware), note);
}

// The version is the part after the colon: "MCU Software Version:V1.2.3" gives V1.2.3. The words
// before it depend on the language, so they cannot be used to find it. An empty label gives an
// empty version.
void TstInventory::versionFromLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("version");
    QTest::newRow("software") << "MCU Software Version:V1.2.3" << "V1.2.3";
    QTest::newRow("hardware zh") << "MCU硬件版本:V1.2" << "V1.2";
    QTest::newRow("not read") << "" << "";
}

void TstInventory::versionFromLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, version);
    QCOMPARE(VersionFromLabel(label), version);
}

QTEST_GUILESS_MAIN(TstInventory)
#include "tst_inventory.moc"
