// Active-report panel driven by its control names against an engine whose
// channel records what is sent.
#include "../engine/uEngineTestKit.h"
#include "uShot.h"

#include "uReportControls.h"
#include "uReportParamPanel.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include <algorithm>
#include <vector>

namespace {

// Operates the report panel's radios and fields by object name and checks either the Modbus
// requests left in the engine's queue or the state of the controls after an answer. TReportRig
// joins a shown panel to an engine for one controller type with voltage or current sensors.
// click() and enter() act as the user and queued() reads the pending requests as hex; answer()
// goes the other way, issuing a read and passing a reply through the engine to the panel. Failures
// reported by the engine collect in errors. The layout table behind the panel is also checked, on
// spoiled copies.
struct TReportRig
{
    TEngineRig eng;
    // Declared after eng and so destroyed before it, because the panel is wired to the engine,
    // values and log that eng holds.
    TReportParamPanel panel;
    QSignalSpy errors;

    TReportRig(int type, bool voltage, bool current)
        : eng(type, voltage, current), errors(eng.engine, &TModbusEngine::unhandledError)
    {
        // Wired first, then laid out for the type. The sensor flags are given twice, so both
        // analog inputs are of the same kind; the mixed case is set up by hand in its test.
        panel.Wire(*eng.engine, eng.values, eng.log);
        panel.ApplyModelLayout(type, voltage, voltage, current, current);
        // High enough for the long column of groups, and shown, because simulated mouse clicks
        // need a visible widget.
        panel.resize(300, 1400);
        panel.show();
    }

    QRadioButton *rb(const char *name) const
    {
        QRadioButton *r = panel.findChild<QRadioButton *>(QLatin1String(name));
        // With assertions on, a misspelt name stops the test with that name and not with a null
        // pointer.
        Q_ASSERT_X(r, "rb", name);
        return r;
    }
    QLineEdit *edit(const char *name) const
    {
        QLineEdit *e = panel.findChild<QLineEdit *>(QLatin1String(name));
        Q_ASSERT_X(e, "edit", name);
        return e;
    }
    // The bytes of the waiting requests in order, without a checksum. In "01 10 00 EB 00 01 02 FF
    // FF", 01 is the unit address, 10 the function "write several registers", 00 EB the register
    // 235, 00 01 the register count, 02 the byte count and FF FF the value.
    QStringList queued() const
    {
        QStringList out;
        for (const TDataBind *r : eng.engine->PendingRequests())
            out << HexOf(r->ToSendBuf);
        return out;
    }
    // A real mouse press, not setChecked(): the panel writes on the mouse alone, and ticking a
    // radio by code or keyboard sends nothing.
    void click(const char *name) const { QTest::mouseClick(rb(name), Qt::LeftButton); }
    void enter(const char *name) const { QTest::keyClick(edit(name), Qt::Key_Return); }
    // An answer to a read of the binding at key, through the engine.
    void answer(quint16 key, const char *data)
    {
        // Waiting requests are dropped first, so the read issued next is the one the reply belongs
        // to. The reply is built for unit 1 and function 3, read holding registers.
        eng.engine->EmptyQueue();
        eng.SendDictRead(key);
        eng.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex(data)));
    }
};

// The groups from top to bottom. From index 8 on they come in pairs: the voltage variant, whose
// name ends in V, has the even index and the current variant the odd one after it. The layout rows
// below rely on these positions.
const char *const cGroupOrder[] = {
    "cxgrpbxDOReportEnable",    "cxgrpbxDIReportEnable",   "cxgrpbxTempReportEnable",
    "cxgrpbxTempReportType",    "cxgrpbxTempValue",        "cxgrpbxTempReportControl",
    "cxgrpbxTempLowest",        "cxgrpbxTempHighest",      "cxgrpbxAIReportEnableV",
    "cxgrpbxAIReportEnable",    "cxgrpbxAI1ReportTypeV",   "cxgrpbxAI1ReportType",
    "cxgrpbxAI1ChangeValueV",   "cxgrpbxAI1ChangeValue",   "cxgrpbxAI1ReportControlV",
    "cxgrpbxAI1ReportControl",  "cxgrpbxAI1LowestV",       "cxgrpbxAI1Lowest",
    "cxgrpbxAI1HighestV",       "cxgrpbxAI1Highest",       "cxgrpbxAI2ReportTypeV",
    "cxgrpbxAI2ReportType",     "cxgrpbxAI2ChangeValueV",  "cxgrpbxAI2ChangeValue",
    "cxgrpbxAI2ReportControlV", "cxgrpbxAI2ReportControl", "cxgrpbxAI2LowestV",
    "cxgrpbxAI2Lowest",         "cxgrpbxAI2HighestV",      "cxgrpbxAI2Highest"};

// Visible groups, by their index in cGroupOrder: "0,1,8,10,…".
QString VisibleGroups(const TReportParamPanel &panel)
{
    QStringList out;
    int i = 0;
    for (const char *name : cGroupOrder) {
        // isHidden() tells whether the group itself was hidden. isVisible() would also depend on
        // whether its parents are on screen.
        if (!panel.findChild<QGroupBox *>(QLatin1String(name))->isHidden())
            out << QString::number(i);
        // Counts hidden groups too, so the number stays the position in cGroupOrder.
        ++i;
    }
    return out.join(QLatin1Char(','));
}

} // namespace

class TstReportPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The C locale fixes the decimal point, which the typed values and expected texts such as
    // "40.5" need on a machine with any regional setting.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void groupsInOrder();
    void everyControlOnceByItsName();
    void wrongTableIsFound_data();
    void wrongTableIsFound();
    void layoutByTypeAndSensor_data();
    void layoutByTypeAndSensor();
    void mouseWrites_data();
    void mouseWrites();
    void pressOnTickedRadioWritesAgain();
    void keyboardWritesNothing();
    void rangeWrites_data();
    void rangeWrites();
    void enterWrites_data();
    void enterWrites();
    void committedTemperatureFields();
    void keyFilter();
    void conversionErrors();
    void closedChannelSendsNothing();
    void missingBindingSendsNothing();
    void answers_data();
    void answers();
    void analogOffAnswerDisablesVariant_data();
    void analogOffAnswerDisablesVariant();
    void temperatureOffAnswer();
    void timedAnswerThenClickWritesNothing();
    void screenshots();
};

void TstReportPanel::groupsInOrder()
{
    // 0 is not a type the panel knows, so no group is hidden and the order of all 30 can be
    // checked.
    TReportRig rig(0, true, true);
    int y = -1;
    for (const char *name : cGroupOrder) {
        auto *g = rig.panel.findChild<QGroupBox *>(QLatin1String(name));
        QVERIFY2(g, name);
        // Each group has to start strictly below the one before; -1 as the start value lets the
        // first one sit at 0.
        QVERIFY2(g->y() > y, name);
        y = g->y();
    }
    // 29 commas separate 30 numbers, so each group is visible.
    QCOMPARE(VisibleGroups(rig.panel).count(QLatin1Char(',')), 29);
}

// Each typed radio and field is the widget of its name, in one group box.
void TstReportPanel::everyControlOnceByItsName()
{
    using namespace reportctl;
    // The table the program uses has to be free of the problems that wrongTableIsFound() provokes
    // in copies of it.
    QCOMPARE(ReportTableProblems(Groups(), GroupCount()), QStringList());
    TReportRig rig(0, true, true);
    for (int r = 0; r < RadioCount; ++r) {
        const char *name = Radio(TRadio(r)).Name;
        // One widget of that name in the whole panel. findChild() returns the first match, so
        // without this a duplicate would go unnoticed in the other tests.
        QCOMPARE(rig.panel.findChildren<QWidget *>(QLatin1String(name)).size(), 1);
        // The panel's typed lookup and a search by object name must lead to the same widget.
        QVERIFY2(rig.panel.Radio(QLatin1String(name)) == rig.rb(name), name);
        // The group box is the direct parent. Qt makes radios exclusive among those with the same
        // parent, so a radio placed elsewhere would no longer untick its neighbours.
        QVERIFY2(qobject_cast<QGroupBox *>(rig.rb(name)->parentWidget()), name);
    }
    for (int f = 0; f < FieldCount; ++f) {
        const char *name = Field(TField(f)).Name;
        QCOMPARE(rig.panel.findChildren<QWidget *>(QLatin1String(name)).size(), 1);
        QVERIFY2(rig.panel.Edit(QLatin1String(name)) == rig.edit(name), name);
    }
}

void TstReportPanel::wrongTableIsFound_data()
{
    using namespace reportctl;
    // The number picks one of the changes in the switch of wrongTableIsFound(); found lists the
    // problems it must cause.
    QTest::addColumn<int>("change");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("a group left out")
        << 0 << QStringList{"rbDOon: in 0 groups", "rbDOoff: in 0 groups"};
    // A doubled entry is reported twice over: its radios belong to two groups, and each widget
    // name it holds, including group box and label, occurs two times.
    QTest::newRow("a group twice") << 1
                                   << QStringList{"rbDIon: in 2 groups",
                                                  "rbDIoff: in 2 groups",
                                                  "cxgrpbxDIReportEnable: named 2 times",
                                                  "cxLabelDIEnable: named 2 times",
                                                  "rbDIon: named 2 times",
                                                  "rbDIoff: named 2 times"};
    // A group holds either radios or one field. The added field also still has its own group,
    // hence the two further problems.
    QTest::newRow("radios and a field")
        << 2
        << QStringList{"cxgrpbxTempReportEnable: needs radios or one field",
                       "cxtxtdtTemChangeValue: in 2 groups",
                       "cxtxtdtTemChangeValue: named 2 times"};
    // Taking the field away leaves a group without a control, and the field without a group.
    QTest::newRow("no control") << 3
                                << QStringList{"cxgrpbxTempValue: needs radios or one field",
                                               "cxtxtdtTemChangeValue: in 0 groups"};
    // Labels share one set of names with the controls, because findChild() looks them all up by
    // object name.
    QTest::newRow("a label named as a radio") << 4 << QStringList{"rbDOon: named 2 times"};
}

// A layout table with a control missing, twice or misnamed is found when the
// panel is built (it stops the program), never left as a null control.
void TstReportPanel::wrongTableIsFound()
{
    using namespace reportctl;
    QFETCH(int, change);
    QFETCH(QStringList, found);
    // A copy, so the changes below never reach the table the panel is built from.
    std::vector<TGroupDef> table(Groups(), Groups() + GroupCount());
    // Finds an entry by the text of its group name. The name has to exist in the table, since the
    // result is used without checking for the end.
    auto at = [&](const char *group) {
        return std::find_if(table.begin(), table.end(),
                            [group](const TGroupDef &g) { return qstrcmp(g.Group, group) == 0; });
    };
    switch (change) {
    case 0:
        table.erase(at("cxgrpbxDOReportEnable"));
        break;
    case 1:
        // Passing push_back() an element of the same vector is allowed; the copy is correct even
        // if the vector has to grow.
        table.push_back(*at("cxgrpbxDIReportEnable"));
        break;
    case 2:
        // The group keeps its radios and gets a field as well, one that already belongs to another
        // group.
        at("cxgrpbxTempReportEnable")->Field = cxtxtdtTemChangeValue;
        break;
    case 3:
        at("cxgrpbxTempValue")->Field = NoField;
        break;
    case 4:
        at("cxgrpbxDIReportEnable")->Label = "rbDOon";
        break;
    }
    QStringList problems = ReportTableProblems(table.data(), int(table.size()));
    // Both lists are sorted, so the order in which problems are found does not matter.
    problems.sort();
    found.sort();
    QCOMPARE(problems, found);
}

void TstReportPanel::layoutByTypeAndSensor_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("visible");
    // Even positions are the voltage groups and odd ones the current groups, as paired in
    // cGroupOrder.
    const QString voltage = "8,10,12,14,16,18,20,22,24,26,28";
    const QString current = "9,11,13,15,17,19,21,23,25,27,29";
    QTest::newRow("13 voltage") << 13 << true << false << "0,1,2,3,4,5,6,7," + voltage;
    QTest::newRow("14 current") << 14 << false << true << "0,1,2,3,4,5,6,7," + current;
    // Type 11 shows the voltage groups when the settings say voltage, while type 12 in the next
    // row stays at 0 and 1 although the settings say current.
    QTest::newRow("11 voltage from settings") << 11 << true << false << "0,1," + voltage;
    QTest::newRow("12 current from settings") << 12 << false << true << "0,1";
    QTest::newRow("11 after the chooser") << 11 << false << false << "0,1";
    // Type 15 has no digital input group, so position 1 is missing.
    QTest::newRow("15 voltage") << 15 << true << false << "0," + voltage;
    QTest::newRow("16") << 16 << false << false << "0";
    // For a type the panel does not know, the sensor flags are not used to hide anything.
    QTest::newRow("unknown type shows all")
        << 7 << false << false
        << "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29";
}

void TstReportPanel::layoutByTypeAndSensor()
{
    QFETCH(int, type);
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(QString, visible);
    // The panel starts with both sensor kinds shown and is then laid out again, so the second
    // layout has to hide groups that were visible.
    TReportRig rig(13, true, true);
    rig.panel.ApplyModelLayout(type, voltage, voltage, current, current);
    QCOMPARE(VisibleGroups(rig.panel), visible);
}

void TstReportPanel::mouseWrites_data()
{
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QStringList>("bodies");
    // 235 is 0x00EB. On is written as FFFF and off as 0, to one register.
    QTest::newRow("rbDOon 235 FFFF")
        << true << false << "rbDOon" << QStringList{"01 10 00 EB 00 01 02 FF FF"};
    QTest::newRow("rbDOoff 235 0")
        << true << false << "rbDOoff" << QStringList{"01 10 00 EB 00 01 02 00 00"};
    QTest::newRow("rbDIon 236 FFFF")
        << true << false << "rbDIon" << QStringList{"01 10 00 EC 00 01 02 FF FF"};
    QTest::newRow("rbTemon 237 FFFF")
        << true << false << "rbTemon" << QStringList{"01 10 00 ED 00 01 02 FF FF"};
    QTest::newRow("rbTemoff 237 0")
        << true << false << "rbTemoff" << QStringList{"01 10 00 ED 00 01 02 00 00"};
    // Register 238 has a byte for each sensor kind: current inputs are switched on with 00FF and
    // voltage inputs, in the row below, with FF00. Off is 0 for both.
    QTest::newRow("rbAI1on current 238 00FF")
        << false << true << "rbAI1on" << QStringList{"01 10 00 EE 00 01 02 00 FF"};
    QTest::newRow("rbAI1onV voltage 238 FF00")
        << true << false << "rbAI1onV" << QStringList{"01 10 00 EE 00 01 02 FF 00"};
    QTest::newRow("rbAI1offV 238 0")
        << true << false << "rbAI1offV" << QStringList{"01 10 00 EE 00 01 02 00 00"};
    // The report type is 1 for "on change" and 2 for "by range", in register 248 for the
    // temperature and 249 and 250 for the two analog inputs.
    QTest::newRow("rbChangeReport 248 1")
        << true << false << "rbChangeReport" << QStringList{"01 10 00 F8 00 01 02 00 01"};
    QTest::newRow("rbRangeReport 248 2")
        << true << false << "rbRangeReport" << QStringList{"01 10 00 F8 00 01 02 00 02"};
    QTest::newRow("rbAI1ChangeReportV 249 1")
        << true << false << "rbAI1ChangeReportV" << QStringList{"01 10 00 F9 00 01 02 00 01"};
    QTest::newRow("rbAI1RangeReport 249 2")
        << false << true << "rbAI1RangeReport" << QStringList{"01 10 00 F9 00 01 02 00 02"};
    QTest::newRow("rbAI2ChangeReport 250 1")
        << false << true << "rbAI2ChangeReport" << QStringList{"01 10 00 FA 00 01 02 00 01"};
    QTest::newRow("rbAI2RangeReportV 250 2")
        << true << false << "rbAI2RangeReportV" << QStringList{"01 10 00 FA 00 01 02 00 02"};
    // The four timed radios can be ticked, but a click on them sends nothing.
    QTest::newRow("rbOntime nothing") << true << false << "rbOntime" << QStringList{};
    QTest::newRow("cxRadioButton3 nothing") << true << false << "cxRadioButton3" << QStringList{};
    QTest::newRow("rbontimeAI1 nothing") << false << true << "rbontimeAI1" << QStringList{};
    QTest::newRow("rbOntimeAI2 nothing") << false << true << "rbOntimeAI2" << QStringList{};
}

void TstReportPanel::mouseWrites()
{
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(QString, radio);
    QFETCH(QStringList, bodies);
    TReportRig rig(13, voltage, current);
    // The temporary byte array lives until the end of the statement, so the pointer stays valid
    // for the whole call.
    rig.click(radio.toLatin1().constData());
    QVERIFY(rig.rb(radio.toLatin1().constData())->isChecked());
    // Comparing the complete list also catches an extra request, and the rows with an empty list
    // require that none was queued.
    QCOMPARE(rig.queued(), bodies);
    QCOMPARE(rig.errors.count(), 0);
}

// A second press on a ticked radio does not change it, yet it has to write again. That rules out a
// handler that reacts to the ticked state changing.
void TstReportPanel::pressOnTickedRadioWritesAgain()
{
    TReportRig rig(13, true, false);
    rig.click("rbTemon");
    rig.click("rbTemon");
    QCOMPARE(rig.queued(),
             (QStringList{"01 10 00 ED 00 01 02 FF FF", "01 10 00 ED 00 01 02 FF FF"}));

    // Mixed sensors: the analog switch writes nothing.
    TReportRig mixed(13, true, false);
    // Changed after the layout, so the voltage radio is still there to click while the settings
    // now call the second input something else. One switch value cannot serve both kinds, so
    // nothing is sent.
    mixed.eng.values.IsVoltage2 = false;
    mixed.click("rbAI1onV");
    QVERIFY(mixed.queued().isEmpty());
}

// Space ticks a radio and an arrow key moves the tick to a neighbour. Both change what the panel
// shows, and neither may reach the controller.
void TstReportPanel::keyboardWritesNothing()
{
    TReportRig rig(13, true, false);
    QTest::keyClick(rig.rb("rbDOon"), Qt::Key_Space);
    QVERIFY(rig.rb("rbDOon")->isChecked());
    // Gives the radio the focus before the key presses, as arrow keys move on from the focused
    // radio.
    rig.rb("rbInRange")->setFocus();
    QTest::keyClick(rig.rb("rbInRange"), Qt::Key_Space);
    QTest::keyClick(rig.rb("rbInRange"), Qt::Key_Right);
    QVERIFY(rig.queued().isEmpty());
}

void TstReportPanel::rangeWrites_data()
{
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("lowField");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("highField");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("body");
    // A range write covers three registers in one request: trigger, lowest, highest. The trigger
    // is 2 for outside and 1 for inside. A temperature goes out as (t + 100) * 100, so 10 becomes
    // 11000 = 0x2AF8 and 40.5 becomes 14050 = 0x36E2.
    QTest::newRow("temperature outside 10..40.5") << true << false << "cxtxtdtLowestTemp"
                                                  << "10"
                                                  << "cxtxtdtHighestTemp"
                                                  << "40.5"
                                                  << "rbOutRange"
                                                  << "01 10 00 EF 00 03 06 00 02 2A F8 36 E2";
    // The offset keeps temperatures below zero positive on the line: -20 becomes 8000 = 0x1F40 and
    // 0 becomes 10000 = 0x2710.
    QTest::newRow("temperature inside -20..0") << true << false << "cxtxtdtLowestTemp"
                                               << "-20"
                                               << "cxtxtdtHighestTemp"
                                               << "0"
                                               << "rbInRange"
                                               << "01 10 00 EF 00 03 06 00 01 1F 40 27 10";
    // Analog limits are sent in thousandths without an offset: 1.5 becomes 1500 = 0x05DC and 9
    // becomes 9000 = 0x2328. Register 242 is 0x00F2.
    QTest::newRow("voltage 1 inside 1.5..9") << true << false << "cxtxtdtLowestAI1V"
                                             << "1.5"
                                             << "cxtxtdtHighestAI1V"
                                             << "9"
                                             << "rbInRangeAI1V"
                                             << "01 10 00 F2 00 03 06 00 01 05 DC 23 28";
    QTest::newRow("current 1 outside 4..20") << false << true << "cxtxtdtLowestAI1"
                                             << "4"
                                             << "cxtxtdtHighestAI1"
                                             << "20"
                                             << "rbOutRangeAI1"
                                             << "01 10 00 F2 00 03 06 00 02 0F A0 4E 20";
    // An empty limit counts as 0 and does not stop the write.
    QTest::newRow("current 2 empty fields") << false << true << "cxtxtdtLowestAI2"
                                            << ""
                                            << "cxtxtdtHighestAI2"
                                            << ""
                                            << "rbOutRangeAI2"
                                            << "01 10 00 F5 00 03 06 00 02 00 00 00 00";
    // 4.35 has no exact binary form, so this row needs 4350 = 0x10FE to come out; cutting off a
    // result just below it would give 0x10FD.
    QTest::newRow("voltage 2 inside 0.5..4.35") << true << false << "cxtxtdtLowestAI2V"
                                                << "0.5"
                                                << "cxtxtdtHighestAI2V"
                                                << "4.35"
                                                << "rbInRangeAI2V"
                                                << "01 10 00 F5 00 03 06 00 01 01 F4 10 FE";
}

void TstReportPanel::rangeWrites()
{
    QFETCH(bool, voltage);
    QFETCH(bool, current);
    QFETCH(QString, lowField);
    QFETCH(QString, low);
    QFETCH(QString, highField);
    QFETCH(QString, high);
    QFETCH(QString, radio);
    QFETCH(QString, body);
    TReportRig rig(13, voltage, current);
    // Setting the text by code sends nothing. The click on the radio is what gathers both limits
    // and the trigger into one request.
    rig.edit(lowField.toLatin1().constData())->setText(low);
    rig.edit(highField.toLatin1().constData())->setText(high);
    rig.click(radio.toLatin1().constData());
    QCOMPARE(rig.queued(), QStringList{body});
}

void TstReportPanel::enterWrites_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("tick");
    QTest::addColumn<QString>("body");
    // A change amount is a difference, so the temperature offset is not added: 25.5 becomes 2550 =
    // 0x09F6, written alone to register 251.
    QTest::newRow("temperature change 25.5") << false << "cxtxtdtTemChangeValue"
                                             << "25.5"
                                             << ""
                                             << "01 10 00 FB 00 01 02 09 F6";
    QTest::newRow("current 1 change 4.35") << true << "cxtxtdtAI1ChangeValue"
                                           << "4.35"
                                           << ""
                                           << "01 10 00 FC 00 01 02 10 FE";
    // 0.1 becomes 100 = 0x0064, in thousandths as for the analog limits.
    QTest::newRow("voltage 2 change 0.1") << false << "cxtxtdtAI2ChangeValueV"
                                          << "0.1"
                                          << ""
                                          << "01 10 00 FD 00 01 02 00 64";
    // Enter in a limit field writes the whole range. Unless the inside radio is ticked the trigger
    // goes out as 2, even with the timed radio ticked. The empty highest field is sent as a plain
    // 0, not as the 0x2710 that stands for 0 degrees.
    QTest::newRow("timed trigger writes 2") << false << "cxtxtdtLowestTemp"
                                            << "10"
                                            << "rbOntime"
                                            << "01 10 00 EF 00 03 06 00 02 2A F8 00 00";
    QTest::newRow("inside trigger writes 1") << false << "cxtxtdtHighestTemp"
                                             << "40.5"
                                             << "rbInRange"
                                             << "01 10 00 EF 00 03 06 00 01 00 00 36 E2";
    // -1000 goes out as its 16-bit two's complement.
    QTest::newRow("voltage 1 lowest") << false << "cxtxtdtLowestAI1V"
                                      << "-1"
                                      << ""
                                      << "01 10 00 F2 00 03 06 00 02 FC 18 00 00";
    // 12 becomes 12000 = 0x2EE0 in the third register, and the empty lowest field goes out as 0.
    QTest::newRow("current 2 highest") << true << "cxtxtdtHighestAI2"
                                       << "12"
                                       << "rbInRangeAI2"
                                       << "01 10 00 F5 00 03 06 00 01 00 00 2E E0";
}

void TstReportPanel::enterWrites()
{
    QFETCH(bool, current);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, tick);
    QFETCH(QString, body);
    TReportRig rig(13, !current, current);
    // Ticked by code, which prepares the trigger without a write of its own. The queue is emptied
    // as well, so it holds nothing but what Enter sends.
    if (!tick.isEmpty())
        rig.rb(tick.toLatin1().constData())->setChecked(true);
    rig.eng.engine->EmptyQueue();
    QLineEdit *e = rig.edit(field.toLatin1().constData());
    QTest::keyClicks(e, typed);
    // Shows that the key filter let the complete text through; otherwise a wrong request could
    // come from a missing character.
    QCOMPARE(e->text(), typed);
    QVERIFY2(rig.queued().isEmpty(), "only Enter sends");
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(rig.queued(), QStringList{body});
    QCOMPARE(rig.errors.count(), 0);
}

void TstReportPanel::committedTemperatureFields()
{
    TReportRig rig(13, true, false);
    QLineEdit *change = rig.edit("cxtxtdtTemChangeValue");
    QTest::keyClicks(change, "3");
    // The event is sent directly to the field, so the test does not depend on the desktop giving
    // this window the focus.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(change, &out);
    QCoreApplication::sendEvent(change, &out); // unchanged: no second write
    // 3 becomes 300 = 0x012C. Leaving the field a second time finds nothing new to write.
    QCOMPARE(rig.queued(), QStringList{"01 10 00 FB 00 01 02 01 2C"});

    // Enter then leaving writes once.
    QLineEdit *low = rig.edit("cxtxtdtLowestTemp");
    QTest::keyClicks(low, "5");
    QTest::keyClick(low, Qt::Key_Return);
    QCoreApplication::sendEvent(low, &out);
    // One request from the change field above and one from Enter here. Enter has to count as
    // committing the value, or leaving the field would add a third.
    QCOMPARE(rig.queued().size(), 2);

    // A value shown from an answer is not a change of the user's.
    rig.answer(251, "00 64");
    // Removes what is left of the read, so the queue shows only what leaving the field would add.
    rig.eng.engine->EmptyQueue();
    QCoreApplication::sendEvent(change, &out);
    QVERIFY(rig.queued().isEmpty());

    // The analog fields write on Enter only.
    QLineEdit *ai = rig.edit("cxtxtdtLowestAI1V");
    QTest::keyClicks(ai, "2");
    QCoreApplication::sendEvent(ai, &out);
    QVERIFY(rig.queued().isEmpty());
}

void TstReportPanel::keyFilter()
{
    TReportRig rig(13, true, false);
    // The temperature fields and the analog change amounts are filtered. The analog limits are not
    // in this list and are tried at the end.
    for (const char *name : {"cxtxtdtTemChangeValue", "cxtxtdtLowestTemp", "cxtxtdtHighestTemp",
                             "cxtxtdtAI1ChangeValue", "cxtxtdtAI1ChangeValueV",
                             "cxtxtdtAI2ChangeValue", "cxtxtdtAI2ChangeValueV"}) {
        QLineEdit *e = rig.edit(name);
        // Minus, letters, comma and space are dropped and digits and the point stay, so "-a1,2.
        // x3e" leaves "12.3".
        QTest::keyClicks(e, "-a1,2. x3e");
        QCOMPARE(e->text(), QStringLiteral("12.3"));
        // Backspace passes the filter and leaves "12.".
        QTest::keyClick(e, Qt::Key_Backspace);
        // Were Ctrl+A let through, the 4 typed next would replace the whole text, leaving "4"
        // where "12.4" is expected.
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier); // select-all is char 1: refused
        QTest::keyClick(e, Qt::Key_4);
        QCOMPARE(e->text(), QStringLiteral("12.4"));
        // Moves the cursor in front of the 4, which Delete then removes. Both keys have to pass
        // the filter.
        QTest::keyClick(e, Qt::Key_Left);
        QTest::keyClick(e, Qt::Key_Delete);
        QCOMPARE(e->text(), QStringLiteral("12."));
        // Text from an input method does not arrive as ordinary key presses and would get past the
        // filter, so it is turned off for these fields.
        QVERIFY(!e->testAttribute(Qt::WA_InputMethodEnabled));
    }
    // The analog range fields take anything.
    QTest::keyClicks(rig.edit("cxtxtdtLowestAI1V"), "-1");
    // The minus sign gets through here, which the negative limit in enterWrites() depends on.
    QCOMPARE(rig.edit("cxtxtdtLowestAI1V")->text(), QStringLiteral("-1"));
}

void TstReportPanel::conversionErrors()
{
    TReportRig rig(13, true, false);
    // "1..2" can be typed; each release while it is no number reports it.
    QLineEdit *change = rig.edit("cxtxtdtTemChangeValue");
    QTest::keyClicks(change, "1..2");
    QCOMPARE(rig.errors.count(), 2); // "1." is a number; "1.." and "1..2" are not
    QCOMPARE(rig.errors.last().at(0).toString(),
             QStringLiteral("'1..2' is not a valid floating point value"));
    // Enter on a text that is no number sends nothing, so the controller never gets a value the
    // user did not mean.
    QTest::keyClick(change, Qt::Key_Return);
    QVERIFY(rig.queued().isEmpty());

    rig.errors.clear();
    // Set by code, so there is no key release and no error yet. It appears when the limits are
    // converted for a write.
    rig.edit("cxtxtdtHighestAI1V")->setText(QStringLiteral("abc"));
    // Enter in the lowest field converts both limits, so the bad text in the other one is reported
    // and the request dropped as a whole.
    rig.enter("cxtxtdtLowestAI1V");
    QCOMPARE(rig.errors.count(), 1);
    QCOMPARE(rig.errors.at(0).at(0).toString(),
             QStringLiteral("'abc' is not a valid floating point value"));
    // A click on the trigger radio takes the same path: one more error and still nothing queued.
    rig.click("rbInRangeAI1V");
    QCOMPARE(rig.errors.count(), 2);
    QVERIFY(rig.queued().isEmpty());

    // Clearing the field again makes Enter in it quiet.
    change->clear();
    rig.errors.clear();
    // An empty change amount is passed over: no error and no write. The limit fields differ here,
    // where empty is sent as 0.
    QTest::keyClick(change, Qt::Key_Return);
    QCOMPARE(rig.errors.count(), 0);
    QVERIFY(rig.queued().isEmpty());
}

void TstReportPanel::closedChannelSendsNothing()
{
    TReportRig rig(13, true, false);
    // Closes the channel under the wired panel, as if the port had been closed after the panel was
    // set up.
    rig.eng.serial.open = false;
    rig.click("rbTemon");
    rig.edit("cxtxtdtLowestTemp")->setText(QStringLiteral("1"));
    rig.enter("cxtxtdtLowestTemp");
    QVERIFY(rig.queued().isEmpty());
    // One "serial port not open" warning for each of the two attempts, the click and Enter.
    QCOMPARE(rig.eng.serialWarnings(), (QStringList{"串口未打开", "串口未打开"}));
}

void TstReportPanel::missingBindingSendsNothing()
{
    // Type 11 has no 238 binding; the voltage groups show from the settings.
    TReportRig rig(11, true, false);
    // The radio is there to click although the engine has no entry for its register. The attempt
    // has to end in a reported error, not in a request.
    rig.click("rbAI1onV");
    QVERIFY(rig.queued().isEmpty());
    QCOMPARE(rig.errors.count(), 1);
    QCOMPARE(rig.errors.at(0).at(0).toString(), QStringLiteral("Item not found"));
}

void TstReportPanel::answers_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QStringList>("texts"); // field=text

    // 00FF is not zero, yet it shows as off, whereas 0100 in the 237 row shows as on.
    QTest::newRow("235 00FF shows off")
        << false << 235 << "00 FF" << QStringList{"rbDOoff"} << QStringList{};
    QTest::newRow("236 FFFF") << false << 236 << "FF FF" << QStringList{"rbDIon"} << QStringList{};
    QTest::newRow("237 0100") << false << 237 << "01 00" << QStringList{"rbTemon"} << QStringList{};
    // The same halves as in writing: FF00 means voltage inputs on, 00FF current inputs on.
    QTest::newRow("238 voltage FF00")
        << false << 238 << "FF 00" << QStringList{"rbAI1onV"} << QStringList{};
    QTest::newRow("238 current 00FF")
        << true << 238 << "00 FF" << QStringList{"rbAI1on"} << QStringList{};
    // The reverse of the range write: 0x2AF8 is 11000, and 11000 / 100 - 100 = 10. A trigger of 3
    // ticks the timed radio, a value the panel shows but does not write itself.
    QTest::newRow("239 timed 10..40.5")
        << false << 239 << "00 03 2A F8 36 E2" << QStringList{"rbOntime"}
        << QStringList{"cxtxtdtLowestTemp=10", "cxtxtdtHighestTemp=40.5"};
    QTest::newRow("239 outside") << false << 239 << "00 02 1F 40 27 10" << QStringList{"rbOutRange"}
                                 << QStringList{"cxtxtdtLowestTemp=-20", "cxtxtdtHighestTemp=0"};
    // The entry with nothing after '=' requires the current variant's field to stay empty, so the
    // answer went to the voltage variant alone.
    QTest::newRow("242 voltage inside")
        << false << 242 << "00 01 05 DC 23 28" << QStringList{"rbInRangeAI1V"}
        << QStringList{"cxtxtdtLowestAI1V=1.5", "cxtxtdtHighestAI1V=9", "cxtxtdtLowestAI1="};
    QTest::newRow("242 current timed")
        << true << 242 << "00 03 0F A0 4E 20" << QStringList{"rbontimeAI1"}
        << QStringList{"cxtxtdtLowestAI1=4", "cxtxtdtHighestAI1=20", "cxtxtdtLowestAI1V="};
    // The lowest limit is not compared here; the row checks the trigger and the scale of the
    // second input, 0x4E20 = 20000 = 20.
    QTest::newRow("245 current outside")
        << true << 245 << "00 02 00 00 4E 20" << QStringList{"rbOutRangeAI2"}
        << QStringList{"cxtxtdtHighestAI2=20"};
    QTest::newRow("248 by range") << false << 248 << "00 02" << QStringList{"rbRangeReport"}
                                  << QStringList{};
    QTest::newRow("249 voltage on change")
        << false << 249 << "00 01" << QStringList{"rbAI1ChangeReportV"} << QStringList{};
    QTest::newRow("250 current by range")
        << true << 250 << "00 02" << QStringList{"rbAI2RangeReport"} << QStringList{};
    QTest::newRow("251 25.5") << false << 251 << "09 F6" << QStringList{}
                              << QStringList{"cxtxtdtTemChangeValue=25.5"};
    QTest::newRow("252 voltage 4.35")
        << false << 252 << "10 FE" << QStringList{}
        << QStringList{"cxtxtdtAI1ChangeValueV=4.35", "cxtxtdtAI1ChangeValue="};
    // A change amount is read as unsigned: FFFF is 65535 and shows as 65.535, not as a negative
    // number.
    QTest::newRow("253 current 65.535")
        << true << 253 << "FF FF" << QStringList{} << QStringList{"cxtxtdtAI2ChangeValue=65.535"};
    // No control is bound to this answer, so it must leave the panel as it was.
    QTest::newRow("254 nothing shown") << false << 254 << "12 34" << QStringList{} << QStringList{};
}

void TstReportPanel::answers()
{
    QFETCH(bool, current);
    QFETCH(int, key);
    QFETCH(QString, data);
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, texts);
    TReportRig rig(13, !current, current);
    rig.answer(quint16(key), data.toLatin1().constData());
    QStringList isTicked;
    // Goes through all radios of the panel, so a wrongly ticked one in another group fails the
    // test as well.
    for (QRadioButton *r : rig.panel.findChildren<QRadioButton *>()) {
        if (r->isChecked())
            isTicked << r->objectName();
    }
    QCOMPARE(isTicked, ticked);
    for (const QString &t : texts) {
        // Splits "field=text" at the first '='. A text left empty is compared as empty.
        const QString field = t.section(QLatin1Char('='), 0, 0);
        QCOMPARE(rig.edit(field.toLatin1().constData())->text(), t.section(QLatin1Char('='), 1));
    }
    // Nothing is written back.
    QCOMPARE(rig.eng.serial.frames.size(), 1);
    // The single frame counted above is the read made by answer() itself. Showing a value ticks
    // radios and fills fields, and none of that may be taken for user input and queued.
    QCOMPARE(rig.eng.queued(), 0);
}

void TstReportPanel::analogOffAnswerDisablesVariant_data()
{
    QTest::addColumn<bool>("current");
    QTest::newRow("voltage") << false;
    QTest::newRow("current") << true;
}

void TstReportPanel::analogOffAnswerDisablesVariant()
{
    QFETCH(bool, current);
    TReportRig rig(13, !current, current);
    // Voltage controls have the names of the current ones plus "V", so one list of base names
    // serves both rows.
    const QString v = current ? QString() : QStringLiteral("V");
    // Looks for a radio first and for a field second, since the lists below mix the two kinds.
    auto w = [&](const char *base) -> QWidget * {
        const QString name = QLatin1String(base) + v;
        if (QWidget *x = rig.panel.findChild<QRadioButton *>(name))
            return x;
        return rig.panel.findChild<QLineEdit *>(name);
    };
    // Off is 0 for both sensor kinds and has to disable the type radios, amounts, triggers and
    // limits of both inputs, since one register switches them together.
    rig.answer(238, "00 00");
    QVERIFY(rig.rb(current ? "rbAI1off" : "rbAI1offV")->isChecked());
    for (const char *n :
         {"rbAI1ChangeReport", "rbAI1RangeReport", "rbAI2ChangeReport", "rbAI2RangeReport",
          "cxtxtdtAI1ChangeValue", "cxtxtdtAI2ChangeValue", "rbInRangeAI1", "rbOutRangeAI1",
          "rbInRangeAI2", "rbOutRangeAI2", "cxtxtdtLowestAI1", "cxtxtdtHighestAI1",
          "cxtxtdtLowestAI2", "cxtxtdtHighestAI2"})
        QVERIFY2(!w(n)->isEnabled(), n);

    // Switched on by range: type radios, triggers and ranges enabled, the
    // change amounts not.
    rig.answer(238, current ? "00 FF" : "FF 00");
    // The report type of each input comes from its own register. Until these answers arrive, the
    // panel cannot tell which controls apply.
    rig.answer(249, "00 02");
    rig.answer(250, "00 02");
    for (const char *n : {"rbAI1ChangeReport", "rbAI2RangeReport", "rbInRangeAI1", "rbOutRangeAI2",
                          "cxtxtdtLowestAI1", "cxtxtdtHighestAI2"})
        QVERIFY2(w(n)->isEnabled(), n);
    QVERIFY(!w("cxtxtdtAI1ChangeValue")->isEnabled());
    QVERIFY(!w("cxtxtdtAI2ChangeValue")->isEnabled());

    // On change: the amounts enabled, the ranges not.
    rig.answer(249, "00 01");
    // The first input has changed from range to change, so its amount and its limits swap roles.
    // The second keeps its range, which shows that the inputs are handled separately.
    QVERIFY(w("cxtxtdtAI1ChangeValue")->isEnabled());
    QVERIFY(!w("cxtxtdtLowestAI1")->isEnabled());
    QVERIFY(w("cxtxtdtLowestAI2")->isEnabled());
}

void TstReportPanel::temperatureOffAnswer()
{
    TReportRig rig(13, true, false);
    // Switched on and reporting on change: the amount can be edited, while limits and triggers
    // belong to the other type and stay disabled.
    rig.answer(237, "FF FF");
    rig.answer(248, "00 01");
    QVERIFY(rig.rb("rbChangeReport")->isEnabled());
    QVERIFY(rig.edit("cxtxtdtTemChangeValue")->isEnabled());
    QVERIFY(!rig.edit("cxtxtdtLowestTemp")->isEnabled());
    QVERIFY(!rig.rb("rbOntime")->isEnabled());

    // Off overrules the report type received before, so the amount that was enabled above is
    // disabled too.
    rig.answer(237, "00 00");
    QVERIFY(rig.rb("rbTemoff")->isChecked());
    QVERIFY(!rig.rb("rbChangeReport")->isEnabled());
    QVERIFY(!rig.rb("rbRangeReport")->isEnabled());
    QVERIFY(!rig.edit("cxtxtdtTemChangeValue")->isEnabled());
    QVERIFY(!rig.edit("cxtxtdtLowestTemp")->isEnabled());
    QVERIFY(!rig.rb("rbInRange")->isEnabled());

    // The user switching it on again enables the type radios.
    rig.click("rbTemon");
    // The radios are enabled by the click itself; no answer from the controller is fed in between.
    QVERIFY(rig.rb("rbChangeReport")->isEnabled());
}

void TstReportPanel::timedAnswerThenClickWritesNothing()
{
    TReportRig rig(13, true, false);
    rig.answer(239, "00 03 27 10 27 10");
    QVERIFY(rig.rb("rbOntime")->isChecked());
    // Drops what is left of the read, so the check after the click sees nothing but the click's
    // effect.
    rig.eng.engine->EmptyQueue();
    rig.click("rbOntime");
    QVERIFY(rig.queued().isEmpty());
    // A trigger of 0 unticks both range radios.
    rig.rb("rbInRange")->setChecked(true);
    // Neither inside nor outside applies to a trigger of 0. Qt refuses to untick the ticked radio
    // of an exclusive group with a plain setChecked(false), so the panel has to take care of this
    // case specially.
    rig.answer(239, "00 00 27 10 27 10");
    QVERIFY(!rig.rb("rbInRange")->isChecked());
    QVERIFY(!rig.rb("rbOutRange")->isChecked());
}

void TstReportPanel::screenshots()
{
    // Builds three typical panels for pictures and compares nothing. The answers come in the order
    // switch, type, value, so the enabled controls match the values shown.
    TReportRig volt(13, true, false);
    volt.answer(237, "FF FF");
    volt.answer(248, "00 01");
    // 0x0064 is 100 and shows as a change amount of 1.
    volt.answer(251, "00 64");
    volt.answer(238, "FF 00");
    volt.answer(249, "00 02");
    // The first input is set to report inside 1.5 to 9, with its limits enabled by the range type
    // from the line before.
    volt.answer(242, "00 01 05 DC 23 28");
    Shot(&volt.panel, QStringLiteral("report-13-voltage"));
    TReportRig cur(14, false, true);
    // Shows the current variant switched off, with its dependent controls disabled.
    cur.answer(238, "00 00");
    Shot(&cur.panel, QStringLiteral("report-14-current"));
    // Gets no answers, so the picture shows the panel as it is laid out before anything has been
    // read.
    TReportRig d3(15, true, false);
    Shot(&d3.panel, QStringLiteral("report-15-voltage"));
}

// Supplies main() with a QApplication, without which the panel's widgets could not be created.
QTEST_MAIN(TstReportPanel)
#include "tst_reportpanel.moc"
