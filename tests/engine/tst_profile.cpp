// Profiles: the file format, the rows a type carries, the checks against a
// controller's grid, and comparing values by what they put on the wire.

#include "uAppValues.h"
#include "uDataBind.h"
#include "uParamGrid.h"
#include "uProfile.h"
#include "uRegisterMap.h"
#include "uTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A grid laid out and bound for a type, as the window and the CLI build it.
struct TLayout
{
    // Members are destroyed in reverse order, so the map goes first, then the grid, then the
    // values.
    TAppValues values;
    TParamGrid grid;
    TRegisterMap map;
    // One flag covers both inputs of a kind, so a layout has either both voltage inputs or
    // neither, and likewise for current. The default is voltage only.
    TLayout(int type, bool voltage = true, bool current = false)
    {
        // The type and sensor flags are filled in before BuildRegisterMap receives them, and the
        // same flags go to ApplyModelRows so that the values and the visible rows agree.
        values.SelectType = type;
        values.IsVoltage1 = values.IsVoltage2 = voltage;
        values.IsEletric1 = values.IsEletric2 = current;
        grid.ApplyModelRows(type, voltage, voltage, current, current);
        map.BuildRegisterMap(values, grid);
    }
};

// A valid value for every editor of a row, different per row.
QStringList SampleValues(const TGridRow &r, int n)
{
    // The row must already be bound, since the kind of value is taken from its bind. The number of
    // strings returned has to match the row's editors: four for TRFC2217, two for TCalibration,
    // one otherwise.
    switch (r.bind->DataType) {
    case Tstring:
        // The character outside ASCII makes the text longer in UTF-8 bytes than in characters, so
        // the round trip covers encoding as well.
        return {QStringLiteral("v%1-名").arg(n)};
    case Tip:
        // For n = 4 this gives 10.0.4.5. Each arg() call replaces the lowest numbered marker still
        // left.
        return {QStringLiteral("10.0.%1.%2").arg(n).arg(n + 1)};
    case Tchoice:
        // Stays within 1 to 3, so choices repeat after three rows: n = 2 gives 3 and n = 3 gives 1
        // again.
        return {QString::number(1 + n % 3)};
    case TRFC2217:
        return {QStringLiteral("19200"), QStringLiteral("ODD"), QStringLiteral("8"),
                QStringLiteral("2")};
    case TCalibration:
        return {QString::number(1000 + n), QString::number(n)};
    default:
        return {QString::number(1000 + n)};
    }
}

void FillGrid(TLayout &l)
{
    // n counts the visible bound rows in display order, which makes the sample values the same on
    // every run. Hidden rows are left null.
    int n = 0;
    for (TGridRow *r : l.grid.visibleBoundRows())
        l.grid.setValues(r->name, SampleValues(*r, n++));
}

QStringList Names(const TProfile &p)
{
    // Keeps the profile's order, so comparing two results checks the sequence as well as the set
    // of rows.
    QStringList out;
    for (const TProfileRow &r : p.rows)
        out << r.name;
    return out;
}

// A profile document with the given rows (JSON array text).
QByteArray Doc(int type, const QByteArray &rows)
{
    // The rows text is inserted as it stands, without any check, so a test can also pass in rows
    // that are malformed. Doc(17, "[]") differs from a good document only in its type.
    return "{\"format\":\"qelio-profile\",\"version\":1,\"type\":" + QByteArray::number(type) +
           ",\"rows\":" + rows + "}";
}

// The first three rows are visible on types 11, 13 and 15, the last on types 12, 14 and 16, so no
// single type shows all four.
const QStringList kSecrets = {"cxMultiEditorRowpassword", "cxMultiEditorRowwifipwd",
                              "cxMultiEditorRowstapwd", "cxMultiEditorRowAPNcode"};

} // namespace

// Works on whole layouts instead of bare grids, because saving, checking and comparing values all
// depend on rows being bound. Tests ending in _data supply the table for the test of the same
// name.
class TstProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripPerType_data();
    void roundTripPerType();
    void secretsOnlyWhenAsked();
    void refusedFiles_data();
    void refusedFiles();
    void checkAgainstGrid_data();
    void checkAgainstGrid();
    void sameValues_data();
    void sameValues();
    void fileIsOwnerOnly();
    void shownValuesMaskSecrets();
};

void TstProfile::roundTripPerType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    // The sensor flags change the visible rows only for types 13 and 14, but they are stored for
    // the others too, and the test compares them for every type.
    for (int t = 11; t <= 16; ++t)
        QTest::addRow("type %d", t) << t << true << false;
    QTest::newRow("type 13 current") << 13 << false << true;
    // With both kinds of sensor all four V and A calibration rows are visible, the widest set for
    // type 14.
    QTest::newRow("type 14 both") << 14 << true << true;
}

void TstProfile::roundTripPerType()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    TLayout l(type, voltage, current);
    FillGrid(l);
    // A fixed UTC time gives the saved stamp a known value to compare exactly after the trip
    // through JSON.
    const QDateTime now(QDate(2026, 12, 15), QTime(7, 0, 0), Qt::UTC);
    // Secrets are included, so the password rows need no exception in the expected list.
    const TProfile saved = ProfileFromGrid(l.grid, l.values, true, now);

    // Every writable row but the slave address, in grid order.
    QStringList expected;
    for (TGridRow *r : l.grid.visibleBoundRows()) {
        if (r->name != QLatin1String("cxMultiEditorRowmodbusaddr"))
            expected << r->name;
    }
    QCOMPARE(Names(saved), expected);
    // The slave address row is visible here, so its absence from the profile is a rule of
    // ProfileFromGrid and not a side effect of hiding.
    QVERIFY(l.grid.row(QStringLiteral("cxMultiEditorRowmodbusaddr"))->visible);

    TProfile back;
    QString error;
    QVERIFY2(ProfileFromJson(ProfileToJson(saved), back, error), qPrintable(error));
    QCOMPARE(back.type, type);
    // Both flags of a pair were set from the same argument, so one voltage flag and one current
    // flag are compared.
    QCOMPARE(back.isVoltage1, voltage);
    QCOMPARE(back.isEletric2, current);
    QCOMPARE(back.saved, now);
    QCOMPARE(back.program, QStringLiteral(QELIO_VERSION));
    QCOMPARE(Names(back), expected);
    for (const TProfileRow &r : back.rows)
        QCOMPARE(r.values, l.grid.row(r.name)->values);
    // What was saved from a controller's grid passes the checks for that grid.
    QCOMPARE(CheckProfile(back, l.grid, type), QStringList());
}

void TstProfile::secretsOnlyWhenAsked()
{
    // Type 11 shows three of the secret rows and type 12 only cxMultiEditorRowAPNcode; between
    // them each entry of kSecrets is exercised.
    for (int type : {11, 12}) {
        TLayout l(type);
        FillGrid(l);
        const TProfile plain = ProfileFromGrid(l.grid, l.values, false, QDateTime());
        const TProfile all = ProfileFromGrid(l.grid, l.values, true, QDateTime());
        QVERIFY(!plain.secrets);
        QVERIFY(all.secrets);
        int secretRows = 0;
        for (const QString &s : kSecrets) {
            QVERIFY2(!plain.row(s), qPrintable(s));
            if (l.grid.row(s)->visible) {
                QVERIFY2(all.row(s), qPrintable(s));
                ++secretRows;
                // Not even the bytes of the value in the file.
                QVERIFY(!ProfileToJson(plain).contains(l.grid.row(s)->values.first().toUtf8()));
            }
        }
        // Guards against the loop passing without having found a visible secret row.
        QVERIFY(secretRows > 0);
        // The two profiles may differ by the secret rows alone; anything else left out of the
        // plain one breaks this sum.
        QCOMPARE(plain.rows.size() + secretRows, all.rows.size());
        // User names are settings, not secrets.
        if (type == 11)
            QVERIFY(plain.row(QStringLiteral("cxMultiEditorRowusername")));
    }
}

void TstProfile::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Only a part of the message is given, so its wording may change around that part.
    QTest::addColumn<QString>("reason");
    const QByteArray good = Doc(11, "[{\"row\":\"cxMultiEditorRowDevname\",\"values\":[\"a\"]}]");
    // Dropping nine bytes ends the text straight after the key "values", before its colon.
    QTest::newRow("truncated") << good.left(good.size() - 9) << "not a profile";
    // The length is passed because the data contains zero bytes, which would otherwise end it
    // early. The literal is split because E is a hex digit and would be read as part of the
    // escape.
    QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << "not a profile";
    QTest::newRow("empty") << QByteArray() << "not a profile";
    // This is valid JSON with the wrong top level, so it gets a different reason from text that
    // cannot be parsed.
    QTest::newRow("array") << QByteArray("[1,2]") << "no JSON object";
    QTest::newRow("other format")
        << QByteArray("{\"format\":\"x\",\"version\":1,\"type\":11,\"rows\":[]}") << "\"format\"";
    QTest::newRow("newer version")
        << QByteArray("{\"format\":\"qelio-profile\",\"version\":2,\"type\":11,\"rows\":[]}")
        << "newer";
    QTest::newRow("no version") << QByteArray("{\"format\":\"qelio-profile\",\"type\":11,\"rows\":[]}")
                                << "version";
    // One above the highest type the other tests use, 16.
    QTest::newRow("type 17") << Doc(17, "[]") << "type";
    QTest::newRow("type as text")
        << QByteArray("{\"format\":\"qelio-profile\",\"version\":1,\"type\":\"11\",\"rows\":[]}")
        << "type";
    QTest::newRow("no rows") << QByteArray("{\"format\":\"qelio-profile\",\"version\":1,\"type\":11}")
                             << "rows";
    QTest::newRow("row twice")
        << Doc(11, "[{\"row\":\"cxMultiEditorRowDevname\",\"values\":[\"a\"]},"
                   "{\"row\":\"cxMultiEditorRowDevname\",\"values\":[\"b\"]}]")
        << "cxMultiEditorRowDevname: given twice";
    // A bare number is refused even where the row holds a number; "502" in quotes would be the
    // accepted form.
    QTest::newRow("number value")
        << Doc(11, "[{\"row\":\"cxMultiEditorRowtcpcPort\",\"values\":[502]}]")
        << "cxMultiEditorRowtcpcPort: every value must be a string";
    QTest::newRow("no values") << Doc(11, "[{\"row\":\"cxMultiEditorRowtcpcPort\"}]")
                               << "cxMultiEditorRowtcpcPort: no \"values\"";
    // With no name to report, the message gives the position, counted from 1.
    QTest::newRow("nameless row") << Doc(11, "[{\"values\":[\"1\"]}]") << "row 1";
    QTest::newRow("sensor not bool")
        << QByteArray("{\"format\":\"qelio-profile\",\"version\":1,\"type\":13,"
                      "\"sensor\":{\"voltage1\":1},\"rows\":[]}")
        << "voltage1";
    // One byte over the limit and nothing but spaces. Expecting "larger" instead of "not a
    // profile" shows that the size is tested before the text is parsed.
    QTest::newRow("too large") << QByteArray(TProfile::cMaxFileBytes + 1, ' ') << "larger";
}

void TstProfile::refusedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    TProfile p;
    // A row from earlier use is put in first, so the final check proves that a failed read clears
    // it instead of leaving old settings behind.
    p.rows.append(TProfileRow{QStringLiteral("left over"), {}});
    QString error;
    QVERIFY(!ProfileFromJson(bytes, p, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(p.rows.isEmpty());
}

void TstProfile::checkAgainstGrid_data()
{
    QTest::addColumn<int>("gridType");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("problems"); // each must appear in its line

    // values is JSON array text and goes in unquoted, while the name is wrapped in quotes.
    auto row = [](const char *name, const QByteArray &values) {
        return "{\"row\":\"" + QByteArray(name) + "\",\"values\":" + values + "}";
    };
    // An address part above 255 is not a problem for CheckProfile; sameValues_data shows how such
    // a part is compared. An empty device name is accepted as well.
    QTest::newRow("fine") << 11 << false
                          << Doc(11, "[" + row("cxMultiEditorRowWanIP", "[\"192.168.1.300\"]") + "," +
                                         row("cxMultiEditorRowDevname", "[\"\"]") + "]")
                          << QStringList();
    QTest::newRow("other type") << 11 << false << Doc(13, "[]")
                                << QStringList{"the profile is for type 13"};
    QTest::newRow("unknown row") << 11 << false << Doc(11, "[" + row("cxMultiEditorRowFoo", "[\"1\"]") + "]")
                                 << QStringList{"cxMultiEditorRowFoo: no such row"};
    // The heading does exist in the grid, but it holds no values, so it is reported just like an
    // unknown name.
    QTest::newRow("category row")
        << 11 << false << Doc(11, "[" + row("cxVerticalGridPCatRowWAN", "[\"1\"]") + "]")
        << QStringList{"cxVerticalGridPCatRowWAN: no such row"};
    // This row exists but is hidden for type 11, which gives a different message from a name the
    // grid has never had.
    QTest::newRow("APN row on an L type")
        << 11 << false << Doc(11, "[" + row("cxMultiEditorRowAPNaddr", "[\"cmnet\"]") + "]")
        << QStringList{"cxMultiEditorRowAPNaddr: type 11 has no such row"};
    // The current flag turns voltage off in this layout, so V1 is hidden and A1 is fine: two rows,
    // one problem.
    QTest::newRow("voltage calibration with current sensors")
        << 13 << true
        << Doc(13, "[" + row("cxMultiEditorRowCalibrationV1", "[\"1\",\"2\"]") + "," +
                       row("cxMultiEditorRowCalibrationA1", "[\"1\",\"2\"]") + "]")
        << QStringList{"cxMultiEditorRowCalibrationV1: type 13 has no such row"};
    QTest::newRow("slave address")
        << 12 << false << Doc(12, "[" + row("cxMultiEditorRowmodbusaddr", "[\"5\"]") + "]")
        << QStringList{"cxMultiEditorRowmodbusaddr: the slave address is set per controller"};
    QTest::newRow("editor count")
        << 15 << false << Doc(15, "[" + row("cxMultiEditorRow485Param", "[\"9600\",\"EVEN\"]") + "]")
        << QStringList{"cxMultiEditorRow485Param: takes 4 value(s), the profile gives 2"};
    // Five bad rows must give five lines in the order of the document, so checking goes on after
    // the first refusal. 70000 is a number but lies above 65535, hence its different reason.
    QTest::newRow("values the grid refuses")
        << 11 << false
        << Doc(11, "[" + row("cxMultiEditorRowtcpcPort", "[\"abc\"]") + "," +
                   row("cxMultiEditorRowtcpMonitor", "[\"70000\"]") + "," +
                   row("cxMultiEditorRowWanIP", "[\"192.168.1\"]") + "," +
                   row("cxMultiEditorRowWanLan", "[\"\"]") + "," +
                   row("cxMultiEditorRow485Param", "[\"fast\",\"EVEN\",\"8\",\"1\"]") + "]")
        << QStringList{"cxMultiEditorRowtcpcPort: refused (not a number)",
                       "cxMultiEditorRowtcpMonitor: refused (empty or above 65535)",
                       "cxMultiEditorRowWanIP: refused (not an IP address of four parts)",
                       "cxMultiEditorRowWanLan: refused (not a number)",
                       "cxMultiEditorRow485Param: refused (not a number)"};
    // The text has 16 characters and the editor takes 15, so it is over by exactly one.
    QTest::newRow("longer than the editor takes")
        << 11 << false
        << Doc(11, "[" + row("cxMultiEditorRowusername", "[\"sixteen-chars-xx\"]") + "]")
        << QStringList{"cxMultiEditorRowusername: value 1 is longer than 15 characters"};
}

void TstProfile::checkAgainstGrid()
{
    QFETCH(int, gridType);
    QFETCH(bool, current);
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, problems);
    TProfile p;
    QString error;
    QVERIFY2(ProfileFromJson(doc, p, error), qPrintable(error));
    // The table's single flag selects one kind of sensor, so voltage is on exactly when current is
    // off.
    TLayout l(gridType, !current, current);
    const QStringList got = CheckProfile(p, l.grid, gridType);
    // Comparing the sizes first keeps at(i) within range below and also catches problems nobody
    // expected.
    QCOMPARE(got.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(got.at(i).contains(problems.at(i)), qPrintable(got.join('\n')));
}

void TstProfile::sameValues_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("ip leading zeros") << "cxMultiEditorRowWanIP" << QStringList{"192.168.001.020"}
                                      << QStringList{"192.168.1.20"} << true;
    // Only the low 8 bits of a part count: 300 - 256 = 44.
    QTest::newRow("ip parts wrap at 8 bits") << "cxMultiEditorRowWanIP" << QStringList{"192.168.1.300"}
                                             << QStringList{"192.168.1.44"} << true;
    QTest::newRow("ip differs") << "cxMultiEditorRowWanIP" << QStringList{"192.168.1.20"}
                                << QStringList{"192.168.1.21"} << false;
    QTest::newRow("choice 01") << "cxMultiEditorRowWanLan" << QStringList{"01"} << QStringList{"1"}
                               << true;
    // 17 letters against the first 16 of them: the last one does not fit the block. The block
    // holds one character more than the 15 the editor accepts.
    QTest::newRow("text cut to the block")
        << "cxMultiEditorRowusername" << QStringList{"abcdefghijklmnopq"}
        << QStringList{"abcdefghijklmnop"} << true;
    QTest::newRow("text case") << "cxMultiEditorRowDevname" << QStringList{"IO-1"}
                               << QStringList{"io-1"} << false;
    // The rate is compared as a number, so the leading zero does not matter.
    QTest::newRow("rs485 same") << "cxMultiEditorRow485Param"
                                << QStringList{"9600", "EVEN", "8", "1"}
                                << QStringList{"09600", "EVEN", "8", "1"} << true;
    QTest::newRow("rs485 stop bits")
        << "cxMultiEditorRow485Param" << QStringList{"9600", "EVEN", "8", "1"}
        << QStringList{"9600", "EVEN", "8", "2"} << false;
    // Neither side can be turned into a number, so the strings themselves decide.
    QTest::newRow("unencodable compared as text")
        << "cxMultiEditorRowtcpcPort" << QStringList{"x"} << QStringList{"x"} << true;
    // An empty value does not count as 0, although a lenient conversion would make them equal.
    QTest::newRow("unencodable against a number")
        << "cxMultiEditorRowtcpcPort" << QStringList{""} << QStringList{"0"} << false;
}

void TstProfile::sameValues()
{
    QFETCH(QString, row);
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    // Type 11 shows and binds each row named in the table, so bind can be dereferenced below.
    TLayout l(11);
    QCOMPARE(SameRowValues(*l.grid.row(row)->bind, a, b), same);
    // The same pair the other way round: the answer must not depend on which value comes first.
    QCOMPARE(SameRowValues(*l.grid.row(row)->bind, b, a), same);
}

void TstProfile::fileIsOwnerOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.json"));
    // An existing file readable by everyone is replaced, not reused.
    WriteAll(path, "old");
    // Read access for group and others is granted beforehand, so the test would notice if saving
    // kept the old permissions.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadOther | QFileDevice::ReadGroup));
    TLayout l(11);
    FillGrid(l);
    const TProfile p = ProfileFromGrid(l.grid, l.values, true, QDateTime::currentDateTimeUtc());
    QString error;
    QVERIFY2(SaveProfileFile(path, p, error), qPrintable(error));
    // The User flags describe the access of whoever runs the test and are reported along with the
    // Owner ones, so they are masked out. What is left must be exactly owner read and write.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TProfile back;
    QVERIFY2(LoadProfileFile(path, back, error), qPrintable(error));
    QCOMPARE(Names(back), Names(p));

    // The message has to name the file, so that a user can see which path failed.
    QVERIFY(!LoadProfileFile(dir.filePath(QStringLiteral("missing.json")), back, error));
    QVERIFY(error.contains(QStringLiteral("missing.json")));
    // Saving does not create missing parent directories; it fails and returns false.
    QVERIFY(!SaveProfileFile(dir.filePath(QStringLiteral("no/such/dir/p.json")), p, error));
}

void TstProfile::shownValuesMaskSecrets()
{
    // The row name decides what is masked, not the value. Seven characters become three stars, so
    // the length does not show either.
    QCOMPARE(ShownValues(QStringLiteral("cxMultiEditorRowwifipwd"), {"hunter2"}),
             QStringList{"***"});
    QCOMPARE(ShownValues(QStringLiteral("cxMultiEditorRowwifissid"), {"plant-3"}),
             QStringList{"plant-3"});
}

QTEST_GUILESS_MAIN(TstProfile)
#include "tst_profile.moc"
