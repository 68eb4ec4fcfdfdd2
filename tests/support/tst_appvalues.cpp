/*
 * Replays scripted calls on the line mode and on the chosen device and checks which change signals
 * come out. Each table row pairs the calls with the announcements expected, and a lambda connected
 * to the signal collects the real ones, so a repeated value must add nothing to the list. The
 * lambdas also read the object back during the signal, which requires the new state to be stored
 * before it is announced.
 */
#include "uAppValues.h"

#include <QTest>

namespace {

// "id 5", "ip 10.0.0.5", "both 5 10.0.0.5": one call on the chosen device.
void Apply(TChosenDevice &device, const QString &op)
{
    // Empty parts are kept: "ip " splits into "ip" and "" and so passes an empty IP, and "both 0 "
    // passes 0 with an empty IP.
    const QStringList w = op.split(QLatin1Char(' '));
    if (w.at(0) == QLatin1String("id"))
        device.SetDevId(w.at(1).toInt());
    else if (w.at(0) == QLatin1String("ip"))
        device.SetDevIp(w.value(1));
    else
        device.Choose(w.at(1).toInt(), w.value(2));
}

} // namespace

class TestAppValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineModeAnnouncesChanges_data();
    void lineModeAnnouncesChanges();
    void chosenDeviceAnnouncesChanges_data();
    void chosenDeviceAnnouncesChanges();
};

void TestAppValues::lineModeAnnouncesChanges_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QList<int>>("announced");

    QTest::newRow("starts in Modbus, the same again is silent") << QList<int>{1} << QList<int>{};
    QTest::newRow("scan and back") << QList<int>{0, 0, 1} << QList<int>{0, 1};
    QTest::newRow("upgrade stages") << QList<int>{2, 2, 4, 4, 3, 3, 1} << QList<int>{2, 4, 3, 1};
    QTest::newRow("upgrade aborted while waking") << QList<int>{2, 1, 1} << QList<int>{2, 1};
}

void TestAppValues::lineModeAnnouncesChanges()
{
    QFETCH(QList<int>, states);
    QFETCH(QList<int>, announced);

    TLineMode line;
    QCOMPARE(line.CommState(), csModbus);
    QList<int> seen;
    connect(&line, &TLineMode::commStateChanged, this, [&](TCommState s) {
        // On a mismatch QCOMPARE leaves only the lambda, so the state is not appended and the
        // final list differs too.
        QCOMPARE(line.CommState(), s); // listeners read the new mode
        seen << int(s);
    });
    for (int s : states)
        line.SetCommState(TCommState(s));
    QCOMPARE(seen, announced);
    // last() needs a non-empty list, so a row must hold at least one state.
    QCOMPARE(int(line.CommState()), states.last());
}

void TestAppValues::chosenDeviceAnnouncesChanges_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("announced"); // "devId ip" per signal

    QTest::newRow("none at first, choosing none is silent")
        << QStringList{"id 0", "ip ", "both 0 "} << QStringList{};
    QTest::newRow("an address once") << QStringList{"id 5", "id 5"} << QStringList{"5 "};
    QTest::newRow("address and IP together: one announcement")
        << QStringList{"both 7 10.0.0.7", "both 7 10.0.0.7"} << QStringList{"7 10.0.0.7"};
    QTest::newRow("the IP alone keeps the address")
        << QStringList{"id 3", "ip 10.0.0.3", "ip 10.0.0.3"} << QStringList{"3 ", "3 10.0.0.3"};
    // Address 0 does not reset the IP: 3, 0 and 4 are each announced with 10.0.0.3.
    QTest::newRow("the address alone keeps the IP")
        << QStringList{"both 3 10.0.0.3", "id 0", "id 4"}
        << QStringList{"3 10.0.0.3", "0 10.0.0.3", "4 10.0.0.3"};
    QTest::newRow("another controller at the same address")
        << QStringList{"both 1 10.0.0.1", "both 1 10.0.0.2"}
        << QStringList{"1 10.0.0.1", "1 10.0.0.2"};
}

void TestAppValues::chosenDeviceAnnouncesChanges()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, announced);

    TAppValues values;
    TChosenDevice &device = values.Device;
    QCOMPARE(device.DevId(), 0);
    QVERIFY(device.DevIp().isEmpty());
    QStringList seen;
    connect(&device, &TChosenDevice::deviceChosen, this, [&](int devId, const QString &ip) {
        QCOMPARE(device.DevId(), devId);
        QCOMPARE(device.DevIp(), ip);
        // An empty IP leaves the trailing space, which is why rows expect "5 " and "3 ".
        seen << QString::number(devId) + QLatin1Char(' ') + ip;
    });
    for (const QString &call : calls)
        Apply(device, call);
    QCOMPARE(seen, announced);
}

QTEST_GUILESS_MAIN(TestAppValues)
#include "tst_appvalues.moc"
