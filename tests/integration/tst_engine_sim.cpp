// The engine and the real serial channel against qelio-sim on a
// pseudo-terminal: read-all passes of every type, writes read back, device
// commands, the address change, the clock sync, output switching, auto
// refresh and input that must send nothing.

#include "uSimEngineRig.h"
#include "uSimProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 2 x len bytes of the simulator's registers start.., high byte first.
QByteArray RegisterBytes(const QJsonObject &regs, int start, int len)
{
    // An empty result means that at least one register is absent, so a caller never gets a partly
    // filled array. A full result holds two bytes per register: 0x0A01 becomes 0A 01.
    QByteArray b;
    for (int a = start; a < start + len; ++a) {
        // toInt(-1) turns a missing key into a value no 16-bit register can hold, which keeps an
        // absent register apart from one that holds 0.
        const int v = regs.value(QString::number(a)).toInt(-1);
        if (v < 0)
            return {};
        b.append(char(v >> 8)).append(char(v & 0xFF));
    }
    return b;
}

// Joins bytes i and i + 1, high byte first, so b must reach at least to i + 1. 04 D2 gives 0x04D2
// = 1234.
quint16 Word(const QByteArray &b, int i)
{
    // The casts to quint8 come before the shift and the OR because char may be signed: a low byte
    // of D2 would otherwise be sign-extended and overwrite the high byte with ones.
    return quint16(quint8(b.at(i)) << 8 | quint8(b.at(i + 1)));
}

// What a grid row must show for these register contents, worked out here
// from the registers and not by the engine's decoder.
QStringList ExpectedEditors(const TDataBind &t, const QJsonObject &regs)
{
    // Len counts registers, so v holds 2 x Len bytes and the byte offsets below are twice the
    // register offsets.
    const QByteArray v = RegisterBytes(regs, t.StartAddr, t.Len);
    // The text returned here matches no real row value, so the caller's comparison fails and its
    // message names the register range that was not in the state file.
    if (v.isEmpty())
        return {QStringLiteral("<simulator lacks %1..%2>")
                    .arg(t.StartAddr)
                    .arg(t.StartAddr + t.Len - 1)};
    switch (t.DataType) {
    case Tstring: {
        // A text shorter than its field ends at the first zero byte; one that fills the field has
        // no terminator and is taken whole.
        const int nul = v.indexOf('\0');
        return {QString::fromUtf8(nul >= 0 ? v.left(nul) : v)};
    }
    case Tdata:
    case TTCPPort:
        return {QString::number(Word(v, 0))};
    case Tchoice:
        // Only the low byte of the register carries the choice; the high byte is left out of the
        // comparison.
        return {QString::number(quint8(v.at(1)))};
    case Tip:
        return {QStringLiteral("%1.%2.%3.%4")
                    .arg(quint8(v[0]))
                    .arg(quint8(v[1]))
                    .arg(quint8(v[2]))
                    .arg(quint8(v[3]))};
    case TRFC2217: {
        // The first three bytes are the baud rate and the fourth holds the line settings. 004B
        // 000F gives 0x004B00 = 19200 baud; in 0F the bit 08 is set and 10 is not, so parity is
        // ODD, 5 + 3 = 8 data bits, and bit 04 means 2 stop bits. 01C2 001A gives 115200, EVEN, 7,
        // 1 in the same way.
        const quint8 l = quint8(v[3]);
        const char *parity = !(l & 0x08) ? "NONE" : ((l & 0x10) ? "EVEN" : "ODD");
        return {QString::number((quint8(v[0]) << 16) | (quint8(v[1]) << 8) | quint8(v[2])),
                QLatin1String(parity), QString::number(5 + (l & 3)),
                QString::number((l & 4) ? 2 : 1)};
    }
    case TCalibration:
        // Two independent 16-bit values in consecutive registers: 04D2 0038 reads as 1234 and 56.
        return {QString::number(Word(v, 0)), QString::number(Word(v, 2))};
    default:
        // A row type without a case above yields a text that no row shows, so a new type fails the
        // test until its expected value is worked out here.
        return {QStringLiteral("<no row type %1>").arg(int(t.DataType))};
    }
}

// The state file without what changes by itself (inputs, clock, analog
// values): what a request would have to change.
QByteArray SettledState(QJsonObject state)
{
    // The state is passed by value, so removing entries here leaves the caller's object as it was.
    state.remove(QStringLiteral("inputs"));
    QJsonObject regs = state.value(QStringLiteral("registers")).toObject();
    // Drops registers 80 to 109. Comparing them would make two snapshots differ although no
    // request had been sent.
    for (int a = 80; a < 110; ++a)
        regs.remove(QString::number(a));
    // toObject() returned a copy, so the shortened registers must be put back or the removals
    // above would be lost.
    state.insert(QStringLiteral("registers"), regs);
    // QJsonObject keeps its keys sorted, so equal contents give equal bytes and two snapshots can
    // be compared directly.
    return QJsonDocument(state).toJson();
}

} // namespace

// Every test starts its own simulator process and its own rig, so registers, coils and counters do
// not carry over from one data row to the next. Only the temporary directory is shared. The usual
// course is to start the simulator, open its line, let the engine act, wait until it is idle, then
// compare the view with the simulator's log and state file.
class TstEngineSim : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and removes itself with its contents at the end.
    QTemporaryDir FDir;

    QString StateFile() const { return FDir.filePath(QStringLiteral("state.json")); }
    // Starts the simulator or skips when it has not been built.
    bool StartSim(TSimProcess &sim, const QStringList &args)
    {
        // All tests use the same path, so the file of the previous run has to go first; otherwise
        // State() could pick up what an earlier simulator had written.
        QFile::remove(StateFile());
        // False here makes the caller's QVERIFY2 fail. The skip itself is done in initTestCase,
        // which runs before any caller.
        if (TSimProcess::Executable().isEmpty())
            return false;
        return sim.Start(args, StateFile());
    }

private Q_SLOTS:
    void initTestCase();

    void readAllFillsEveryRowAndLabel_data();
    void readAllFillsEveryRowAndLabel();
    void writtenRowReadsBack_data();
    void writtenRowReadsBack();
    void deviceCommandReachesController_data();
    void deviceCommandReachesController();
    void restoreBringsBackSavedDefaults();
    void addressChangeMovesController();
    void clockSyncSetsControllerClock();
    void outputSwitchSetsCoil();
    void autoRefreshFollowsController();
    void rejectedInputSendsNothing_data();
    void rejectedInputSendsNothing();
};

// QtTest runs this before all other slots, and a skip or a failure here keeps every one of them
// from running.
void TstEngineSim::initTestCase()
{
    QVERIFY(FDir.isValid());
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim has not been built");
}

// Types 13 and 14 appear twice because their analog inputs are shown as either voltage or current,
// and the two settings fill different gauges.
void TstEngineSim::readAllFillsEveryRowAndLabel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::newRow("11") << 11 << true << false;
    QTest::newRow("12") << 12 << true << false;
    QTest::newRow("13-voltage") << 13 << true << false;
    QTest::newRow("13-current") << 13 << false << true;
    QTest::newRow("14-voltage") << 14 << true << false;
    QTest::newRow("14-current") << 14 << false << true;
    QTest::newRow("15") << 15 << true << false;
    QTest::newRow("16") << 16 << true << false;
}

void TstEngineSim::readAllFillsEveryRowAndLabel()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);

    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--type"), QString::number(type)}),
             qPrintable(sim.Error));
    TSimEngineRig rig(type, 1, voltage, current);
    QVERIFY(rig.Open(sim.Path));

    const int rows = int(rig.grid.visibleBoundRows().size());
    // A pass sends one request per visible row bound to registers and one per entry of the
    // dictionary order. The sum is worked out before the pass and compared with the answers
    // afterwards.
    const int queued = rows + int(rig.map.FDataDictionaryOrder().size());
    // With no rows the loop over the grid below would compare nothing and still pass.
    QVERIFY(rows > 0);
    QVERIFY2(rig.ReadAll(30000), "read-all pass did not finish");

    QCOMPARE(rig.timedOut, 0);
    QCOMPARE(rig.mismatched, 0);
    // Together with no timeouts and no mismatches this shows that each queued request got its
    // answer: none was dropped and none was sent twice.
    QCOMPARE(rig.answered, queued);
    QCOMPARE(rig.serialWarnings(), QStringList());
    QVERIFY(rig.errors.isEmpty());
    QVERIFY(!rig.view.progressVisible());
    QCOMPARE(rig.view.progressPosition(), 100);

    const QJsonObject state = sim.State();
    const QJsonObject regs = state.value(QStringLiteral("registers")).toObject();
    QVERIFY(!regs.isEmpty());
    // Compares the grid with the simulator's own state file, so a mistake in the engine's decoding
    // cannot hide in the expected value.
    for (TGridRow *row : rig.grid.visibleBoundRows()) {
        const QStringList want = ExpectedEditors(*row->bind, regs);
        QVERIFY2(!row->isNull, qPrintable(row->name));
        // Only as many values are compared as the row type defines; a row may hold further ones
        // behind them.
        QCOMPARE(row->values.mid(0, want.size()), want);
    }

    // The software version is packed into one register: the high byte is the first number and the
    // two halves of the low byte are the others. 0x0123 would be shown as V1.2.3.
    const QByteArray sw = RegisterBytes(regs, 180, 1);
    const QByteArray hw = RegisterBytes(regs, 181, 1);
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel1")),
             QStringLiteral("MCU Software Version:V%1.%2.%3")
                 .arg(quint8(sw[0]))
                 .arg(quint8(sw[1]) >> 4)
                 .arg(quint8(sw[1]) & 0xF));
    // The hardware version has two numbers only, so the lower half of the low byte is not shown:
    // 0x0120 would be V1.2.
    QCOMPARE(
        rig.view.label(QStringLiteral("cxLabel6")),
        QStringLiteral("MCU Hardware Version:V%1.%2").arg(quint8(hw[0])).arg(quint8(hw[1]) >> 4));
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-1"));

    // The simulator's clock runs on the PC's local time.
    const QString clock = rig.view.label(QStringLiteral("cxLabelDateTime"));
    // The label ends with the weekday as one digit from 1 to 7, which is also how
    // QDate::dayOfWeek() counts, Monday being 1.
    const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) ([1-7])$"));
    const QRegularExpressionMatch m = re.match(clock);
    QVERIFY2(m.hasMatch(), qPrintable(clock));
    const QDateTime shown =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The 30 seconds cover the time between reading the clock in the pass and this comparison.
    QVERIFY2(qAbs(shown.secsTo(QDateTime::currentDateTime())) < 30, qPrintable(clock));
    // The weekday is checked against the date in the label and not against today, so a pass that
    // runs across midnight does not fail.
    QCOMPARE(m.captured(2).toInt(), shown.date().dayOfWeek());

    // Outputs as the simulator holds them (all off after start).
    const QJsonArray coils = state.value(QStringLiteral("coils")).toArray();
    // Types 11 and 12 have 8 outputs, 13 and 14 have 4, and 15 and 16 have 16.
    QCOMPARE(coils.size(), type <= 12 ? 8 : (type <= 14 ? 4 : 16));
    // Switches count from 1 and the array from 0, so switch k belongs to element k - 1.
    for (int k = 1; k <= coils.size(); ++k)
        QCOMPARE(rig.view.switchOn(k), coils.at(k - 1).toBool());

    if (type == 13 || type == 14) {
        // (degrees + 100) x 100 around 25 and 20 degrees.
        QVERIFY(qAbs(rig.view.gaugeRaw(QStringLiteral("AbThermometer4")) - 12500) <= 600);
        QVERIFY(qAbs(rig.view.gaugeRaw(QStringLiteral("AbThermometer3")) - 12000) <= 300);
        // Only the meters of the chosen kind may be filled. The first meter of the other kind must
        // still read -1, which shows that its readings did not land in the wrong gauges.
        if (voltage) {
            QVERIFY(qAbs(rig.view.gaugeRaw(QStringLiteral("Ab120Meter1")) - 5000) <= 2100);
            QVERIFY(qAbs(rig.view.gaugeRaw(QStringLiteral("Ab120Meter4")) - 3300) <= 600);
            QCOMPARE(rig.view.gaugeRaw(QStringLiteral("Ab120Meter5")), -1);
        } else {
            QVERIFY(qAbs(rig.view.gaugeRaw(QStringLiteral("Ab120Meter5")) - 12000) <= 6100);
            QVERIFY(qAbs(rig.view.gaugeRaw(QStringLiteral("Ab120Meter8")) - 8000) <= 2100);
            QCOMPARE(rig.view.gaugeRaw(QStringLiteral("Ab120Meter1")), -1);
        }
    }
}

void TstEngineSim::writtenRowReadsBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("editors");
    // Holds just the start of the logged write for long fields, so a row need not spell out all
    // its registers.
    QTest::addColumn<QString>("simLine"); // what the simulator logs for the write
    QTest::addColumn<QStringList>("readBack");

    QTest::newRow("wan-ip") << 11 << "cxMultiEditorRowWanIP" << QStringList{"10.1.2.3"}
                            << "write 4171 = 0A01 0203" << QStringList{"10.1.2.3"};
    // Each part of the address keeps its low byte only: 300 is 0x012C, so 2C is written and 44 is
    // read back.
    QTest::newRow("wan-ip-300") << 11 << "cxMultiEditorRowWanIP" << QStringList{"192.168.1.300"}
                                << "write 4171 = C0A8 012C" << QStringList{"192.168.1.44"};
    // 19200 is 0x004B00 and fills the first three bytes; the last byte, 0F, stands for ODD, 8 data
    // bits and 2 stop bits.
    QTest::newRow("rs485") << 11 << "cxMultiEditorRow485Param"
                           << QStringList{"19200", "ODD", "8", "2"} << "write 174 = 004B 000F"
                           << QStringList{"19200", "ODD", "8", "2"};
    QTest::newRow("rs485-even") << 15 << "cxMultiEditorRow485Param"
                                << QStringList{"115200", "EVEN", "7", "1"}
                                << "write 174 = 01C2 001A"
                                << QStringList{"115200", "EVEN", "7", "1"};
    // Nine characters end in the middle of a register, and the rest is filled with zeros: 7400
    // 0000 is the final t and its padding. The zeros also end the text when it is read back.
    QTest::newRow("name") << 11 << "cxMultiEditorRowDevname" << QStringList{"Pumpe-Ost"}
                          << "write 4232 = 5075 6D70 652D 4F73 7400 0000"
                          << QStringList{"Pumpe-Ost"};
    // Eleven three-byte characters do not fit 32 bytes: cut after the tenth.
    QTest::newRow("name-cut") << 12 << "cxMultiEditorRowDevname"
                              << QStringList{QString::fromUtf8("一二三四五六七八九十百")}
                              << "write 4232 = E4B8 80E4 BA8C"
                              << QStringList{QString::fromUtf8("一二三四五六七八九十")};
    // 1234 is 0x04D2 and 56 is 0x0038; both go out in a single write.
    QTest::newRow("calibration") << 13 << "cxMultiEditorRowtemperatureCalibration"
                                 << QStringList{"1234", "56"} << "write 183 = 04D2 0038"
                                 << QStringList{"1234", "56"};
    QTest::newRow("apn") << 14 << "cxMultiEditorRowAPNaddr" << QStringList{"iot.example"}
                         << "write 4096 = 696F 742E" << QStringList{"iot.example"};
    QTest::newRow("tcpc-port") << 16 << "cxMultiEditorRowtcpcPort" << QStringList{"502"}
                               << "write 4213 = 01F6" << QStringList{"502"};
}

// Checks each write twice: in the simulator's log, for the exact registers sent, and by reading
// the row again, for the way back through the decoder.
void TstEngineSim::writtenRowReadsBack()
{
    QFETCH(int, type);
    QFETCH(QString, row);
    QFETCH(QStringList, editors);
    QFETCH(QString, simLine);
    QFETCH(QStringList, readBack);

    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--type"), QString::number(type)}),
             qPrintable(sim.Error));
    TSimEngineRig rig(type);
    QVERIFY(rig.Open(sim.Path));
    // A row hidden for this type could not be edited by a user, so the data row would be testing
    // the wrong type.
    QVERIFY(rig.grid.isVisible(row));

    rig.EditRow(row, editors);
    // One edit is one request, however many editors the row has.
    QCOMPARE(rig.engine->Pending(), 1);
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.answered, 1);
    QVERIFY2(sim.WaitForStderr(simLine, 3000), qPrintable(sim.Stderr()));

    // Forget what was typed and read the row from the controller.
    rig.grid.setValues(row, QStringList(editors.size(), QString()));
    QVERIFY(rig.ReadRow(row));
    // The write and the read: a second answer proves that the values came from the controller.
    QCOMPARE(rig.answered, 2);
    QCOMPARE(rig.grid.row(row)->values, readBack);
    QCOMPARE(rig.serialWarnings(), QStringList());
}

void TstEngineSim::deviceCommandReachesController_data()
{
    // The button picks the engine call, value is the number expected in the state file, and
    // simLine is the log entry, which prints that number in hex.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("simLine");
    QTest::newRow("restart") << "restart" << 0x0001 << "command 1 (restart)";
    QTest::newRow("set-default") << "set" << 0xAAAA << "command AAAA (save default)";
    QTest::newRow("restore-default") << "restore" << 0x0002 << "command 2 (restore default)";
    QTest::newRow("factory-reset") << "reset" << 0x5555 << "command 5555 (factory reset)";
}

void TstEngineSim::deviceCommandReachesController()
{
    QFETCH(QString, button);
    QFETCH(int, value);
    QFETCH(QString, simLine);

    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--address"), QStringLiteral("3")}),
             qPrintable(sim.Error));
    // The rig must use the address the simulator was started with, or the command would go to a
    // controller that is not there.
    TSimEngineRig rig(11, 3);
    QVERIFY(rig.Open(sim.Path));

    if (button == QLatin1String("restart"))
        rig.engine->RunCommand(dcRestart);
    else if (button == QLatin1String("set"))
        rig.engine->RunCommand(dcSetAsDefault);
    else if (button == QLatin1String("restore"))
        rig.engine->RunCommand(dcRestoreDefaults);
    else
        rig.engine->RunCommand(dcFactoryReset);
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.answered, 1);
    QVERIFY2(sim.WaitForStderr(simLine, 3000), qPrintable(sim.Stderr()));
    const QJsonArray commands = sim.State().value(QStringLiteral("commands")).toArray();
    // The list must hold exactly one entry, so a command sent twice fails here too.
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).toInt(), value);
}

// The order of steps matters: the name is saved as default before it is changed again, so
// restoring has something different to bring back. Each step waits until the engine is idle, so
// the commands reach the controller in this order.
void TstEngineSim::restoreBringsBackSavedDefaults()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {}), qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));
    const QString row = QStringLiteral("cxMultiEditorRowDevname");

    rig.EditRow(row, {QStringLiteral("Saved")});
    QVERIFY(rig.WaitIdle(10000));
    rig.engine->RunCommand(dcSetAsDefault);
    QVERIFY(rig.WaitIdle(10000));
    rig.EditRow(row, {QStringLiteral("Changed")});
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY(rig.ReadRow(row));
    // Proves that the second write took effect; otherwise finding "Saved" after the restore would
    // say nothing.
    QCOMPARE(rig.grid.row(row)->values, QStringList{QStringLiteral("Changed")});

    rig.engine->RunCommand(dcRestoreDefaults);
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY(rig.ReadRow(row));
    QCOMPARE(rig.grid.row(row)->values, QStringList{QStringLiteral("Saved")});

    // The factory reset must go back past the saved default, to the name the simulator starts
    // with.
    rig.engine->RunCommand(dcFactoryReset);
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY(rig.ReadRow(row));
    QCOMPARE(rig.grid.row(row)->values, QStringList{QStringLiteral("IO-1")});
    // Neither counter goes below zero, so a sum of 0 means that both are 0.
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
}

// Moving a controller takes two requests, the new address and then a restart, and both must reach
// it at its old address 7.
void TstEngineSim::addressChangeMovesController()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--address"), QStringLiteral("7")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(11, 7);
    QVERIFY(rig.Open(sim.Path));

    rig.engine->ChangeModbusAddress(QStringLiteral("12"));
    // The selected address is cleared at once, while both requests are still waiting, so they
    // cannot depend on the current selection to find the controller.
    QCOMPARE(rig.values.Device.DevId(), 0);
    QCOMPARE(rig.engine->Pending(), 2);
    // Left to the send timer's ticks.
    QVERIFY(rig.WaitIdle(15000));
    QCOMPARE(rig.answered, 2);
    QVERIFY2(sim.WaitForStderr(QStringLiteral("address 7 -> 12"), 3000), qPrintable(sim.Stderr()));
    QVERIFY(sim.WaitForStderr(QStringLiteral("command 1 (restart)"), 3000));
    // A restart that came before the address write would leave the wrong sequence in the log, even
    // though both lines were present.
    QVERIFY(sim.Stderr().indexOf(QStringLiteral("address 7 -> 12")) <
            sim.Stderr().indexOf(QStringLiteral("command 1 (restart)")));
    const QJsonObject state = sim.State();
    QCOMPARE(state.value(QStringLiteral("address")).toInt(), 12);
    QVERIFY(!state.contains(QStringLiteral("oldAddress")));

    // The controller now answers at 12.
    rig.values.Device.SetDevId(12);
    QVERIFY(rig.ReadKey(4232));
    QCOMPARE(rig.answered, 3);
    // The device name keeps the 7 it was started with; changing the address does not rename the
    // controller.
    QCOMPARE(rig.view.label(QStringLiteral("cxLabel3")), QStringLiteral("Dev Name:IO-7"));
}

void TstEngineSim::clockSyncSetsControllerClock()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--type"), QStringLiteral("15")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(15);
    QVERIFY(rig.Open(sim.Path));
    // Sunday 17 March 2024.
    rig.engine->setClock([] { return QDateTime(QDate(2024, 3, 17), QTime(9, 15, 2)); });

    rig.engine->SyncClock();
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.answered, 1);
    QVERIFY2(sim.WaitForStderr(QStringLiteral("clock = 2024-03-17 09:15:02"), 3000),
             qPrintable(sim.Stderr()));

    QVERIFY(rig.ReadKey(106));
    const QString shown = rig.view.label(QStringLiteral("cxLabelDateTime"));
    // The simulator's clock goes on running after it is set, so the last digit of the seconds is
    // left open: 09:15:02 to 09:15:09 all match.
    QVERIFY2(shown.startsWith(QLatin1String("2024-03-17 09:15:0")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QLatin1String(" 7")), qPrintable(shown));
}

// Outputs count from 1 in the engine and coils from 0 on the line, so output n must reach coil n -
// 1 and no other.
void TstEngineSim::outputSwitchSetsCoil()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {}), qPrintable(sim.Error));
    TSimEngineRig rig(11);
    QVERIFY(rig.Open(sim.Path));

    // DO-3 is coil 2.
    QVERIFY(!rig.view.switchOn(3));
    rig.engine->ToggleOutput(3);
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY2(sim.WaitForStderr(QStringLiteral("coil 2 = on"), 3000), qPrintable(sim.Stderr()));
    QVERIFY(rig.view.switchOn(3));
    // The switch must be usable again once the answer has arrived.
    QVERIFY(rig.view.switchEnabled(3));
    QJsonArray coils = sim.State().value(QStringLiteral("coils")).toArray();
    QVERIFY(coils.at(2).toBool());
    // The coils on both sides must stay off, which catches a number that is off by one.
    QVERIFY(!coils.at(1).toBool() && !coils.at(3).toBool());

    // The same call switches off this time, since the engine starts from the state now shown.
    rig.engine->ToggleOutput(3);
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY(sim.WaitForStderr(QStringLiteral("coil 2 = off"), 3000));
    QVERIFY(!rig.view.switchOn(3));
    coils = sim.State().value(QStringLiteral("coils")).toArray();
    QVERIFY(!coils.at(2).toBool());

    // The last output of the type.
    rig.engine->ToggleOutput(8);
    QVERIFY(rig.WaitIdle(10000));
    QVERIFY(sim.WaitForStderr(QStringLiteral("coil 7 = on"), 3000));
    QVERIFY(rig.view.switchOn(8));
    QCOMPARE(rig.answered, 3);
    QCOMPARE(rig.serialWarnings(), QStringList());
}

void TstEngineSim::autoRefreshFollowsController()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--type"), QStringLiteral("13")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(13);
    QVERIFY(rig.Open(sim.Path));

    // DO-2 switched on behind the engine's back, from the console.
    rig.engine->SendRaw(QStringLiteral("01 05 00 01 FF 00"), true);
    QVERIFY(sim.WaitForStderr(QStringLiteral("coil 1 = on"), 3000));
    // A raw request does not update the switch, so only the refresh below can turn it on.
    QVERIFY(!rig.view.switchOn(2));

    // The simulator's inputs count seconds in binary; polled about every
    // two seconds (the send timer's read period), some LED goes on and off.
    QList<bool> changes;
    QObject::connect(&rig.view, &TDeviceView::ledChanged, &rig.view,
                     [&changes](int, bool on) { changes << on; });
    rig.engine->SetAutoRefresh(true);
    QVERIFY(rig.engine->isRefreshRunning());
    QVERIFY(SimWaitFor([&] { return rig.view.switchOn(2); }, 5000));
    QVERIFY(SimWaitFor(
        [&] {
            // Looks for an on that is followed by an off. The changes off, on, off pass, with on
            // at 1 and off at 2; off, on alone does not. Without any on the index is -1, and the
            // test for on >= 0 stops before the second search.
            const qsizetype on = changes.indexOf(true);
            return on >= 0 && changes.indexOf(false, on) > on;
        },
        15000));
    QVERIFY(rig.view.gaugeRaw(QStringLiteral("AbThermometer4")) > 0);
    QVERIFY(rig.view.gaugeRaw(QStringLiteral("Ab120Meter1")) > 0);
    QVERIFY(!rig.view.label(QStringLiteral("cxLabelDateTime")).isEmpty());
    // Only output 2 was switched, so the other three of this type must still be off.
    QVERIFY(!rig.view.switchOn(1) && !rig.view.switchOn(3) && !rig.view.switchOn(4));

    rig.engine->SetAutoRefresh(false);
    QVERIFY(!rig.engine->isRefreshRunning());
    // A request may still be under way when the refresh stops; its answer has to be in before the
    // counters are checked.
    QVERIFY(rig.WaitIdle(10000));
    QCOMPARE(rig.timedOut + rig.mismatched, 0);
    QVERIFY(rig.answered >= 5);
}

void TstEngineSim::rejectedInputSendsNothing_data()
{
    // Selects the way in: raw console text without or with a checksum added, a grid row, or the
    // address change.
    QTest::addColumn<QString>("what"); // console, console-crc, row, address
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QString>("warning"); // empty: none

    const QString badChars = QString::fromUtf8("输入的字符不合理！");
    const QString badFormat = QString::fromUtf8("数据格式错误，请重新输入！");
    const QString badAddress = QString::fromUtf8("输入的数字超出了范围（1-253）！");

    QTest::newRow("console-G") << "console" << QString() << QStringList{"01 0G 00"} << badChars;
    QTest::newRow("console-G-crc") << "console-crc" << QString() << QStringList{"0G01"} << badChars;
    QTest::newRow("console-comma") << "console" << QString() << QStringList{"01,03"} << badChars;
    // Nothing but white space counts as nothing to send, so no warning is expected.
    QTest::newRow("console-empty")
        << "console-crc" << QString() << QStringList{" \r\n "} << QString();
    QTest::newRow("ip-three-parts")
        << "row"
        << "cxMultiEditorRowWanIP" << QStringList{"192.168.1"} << badFormat;
    QTest::newRow("ip-letters") << "row"
                                << "cxMultiEditorRowWanIP" << QStringList{"192.168.x.1"}
                                << badChars;
    QTest::newRow("number-letters")
        << "row"
        << "cxMultiEditorRowmodbusaddr" << QStringList{"abc"} << badChars;
    QTest::newRow("number-empty") << "row"
                                  << "cxMultiEditorRowtcpcPort" << QStringList{QStringLiteral("")}
                                  << badChars;
    // 70000 is above 65535, the most a 16-bit register holds. The value is refused without a
    // warning.
    QTest::newRow("port-70000") << "row"
                                << "cxMultiEditorRowtcpcPort" << QStringList{"70000"} << QString();
    QTest::newRow("rs485-baud-letters")
        << "row"
        << "cxMultiEditorRow485Param" << QStringList{"fast", "NONE", "8", "1"} << badChars;
    // The first value is valid and the second does not fit its register; the row goes out as a
    // whole or not at all.
    QTest::newRow("calibration-70000")
        << "row"
        << "cxMultiEditorRowtemperatureCalibration" << QStringList{"1000", "70000"} << QString();
    // 0 and 254 are the nearest values on either side of the allowed range 1 to 253.
    QTest::newRow("address-0") << "address" << QString() << QStringList{"0"} << badAddress;
    QTest::newRow("address-254") << "address" << QString() << QStringList{"254"} << badAddress;
    QTest::newRow("address-1234") << "address" << QString() << QStringList{"1234"} << badAddress;
}

void TstEngineSim::rejectedInputSendsNothing()
{
    QFETCH(QString, what);
    QFETCH(QString, row);
    QFETCH(QStringList, input);
    QFETCH(QString, warning);

    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--type"), QStringLiteral("13"),
                            QStringLiteral("--verbose")}),
             qPrintable(sim.Error));
    TSimEngineRig rig(13);
    QVERIFY(rig.Open(sim.Path));
    // Taken before the input, so that any register, coil or command changed by it shows up as a
    // difference at the end.
    const QByteArray stateBefore = SettledState(sim.State());
    const QStringList warningsBefore = rig.serialWarnings();

    if (what == QLatin1String("console"))
        rig.engine->SendRaw(input.first(), false);
    else if (what == QLatin1String("console-crc"))
        rig.engine->SendRaw(input.first(), true);
    else if (what == QLatin1String("row"))
        rig.EditRow(row, input);
    else
        rig.engine->ChangeModbusAddress(input.first());

    // There is no wait before this check: refused input must not get as far as the queue.
    QVERIFY(rig.engine->IsIdle());
    // The list of warnings grows, so cutting off those already present leaves just the ones this
    // input caused.
    const QStringList added = rig.serialWarnings().mid(warningsBefore.size());
    QCOMPARE(added, warning.isEmpty() ? QStringList() : QStringList{warning});
    // Counts what went out on the channel, while the simulator's log below shows what came in at
    // the other end.
    QCOMPARE(rig.channel.frames, 0);
    // Give anything that did leave time to arrive, then look at the controller.
    SimSpin(300);
    const QStringList rx = sim.StderrLines().filter(QRegularExpression(QStringLiteral("^rx ")));
    QVERIFY2(rx.isEmpty(), qPrintable(rx.join(QLatin1Char('\n'))));
    QCOMPARE(SettledState(sim.State()), stateBefore);
    // An accepted address change clears the selected address to 0, so 1 shows that a refused one
    // left it alone.
    QCOMPARE(rig.values.Device.DevId(), 1);
}

// Runs with a QCoreApplication: the serial channel and the timers need an event loop, but no
// display.
QTEST_GUILESS_MAIN(TstEngineSim)
#include "tst_engine_sim.moc"
