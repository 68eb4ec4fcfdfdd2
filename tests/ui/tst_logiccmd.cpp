// Condition-command rows driven by their control names against an engine
// whose channel records what is sent.
#include "../engine/uEngineTestKit.h"
#include "uShot.h"

#include "uFrameLogicCmd.h"
#include "uLanguageRes.h"
#include "uLogicCmdPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// Chinese texts for the keys the rows use; the rest fall back to English.
class TChineseTexts : public TResStringSource
{
public:
    TChineseTexts()
    {
        FTexts = {
            {"resFrameConditionItems0", "DO正向跟随DI的状态"},
            {"resFrameConditionItems1", "DO反向跟随DI的状态"},
            {"resFrameConditionItems2", "大于或等于阈值动作"},
            {"resFrameConditionItems3", "小于或等于阈值动作"},
            {"resFrameConditionItems4", "按键动作"},
            {"resFrameInputItems0", "温度"},
            {"resFrameInputItems1", "电压1"},
            {"resFrameInputItems2", "电压2"},
            {"resFrameInputItems3", "电流1"},
            {"resFrameInputItems4", "电流2"},
            {"resFrameOutputaction1", "断开"},
            {"resFrameOutputaction2", "闭合"},
            {"resFrameOutputaction3", "翻转"},
            {"resFrameInptButton4", "按键4"},
            {"resCptButtonLogicSet", "设置"},
            {"resCptlabelCondition", "条件"},
        };
    }
    // On an unknown key this returns false and leaves *Text untouched, which lets the caller fall
    // back to its English text.
    bool FindTranslation(const TResString &Key, QString *Text) const override
    {
        const auto it = FTexts.constFind(QString::fromLatin1(Key.Name));
        if (it == FTexts.constEnd())
            return false;
        *Text = it.value();
        return true;
    }

private:
    QHash<QString, QString> FTexts;
};

// Joins an engine rig of the given device type to a shown panel, and offers the user's steps on a
// row: tick, fill, press. Tests then compare the queued frames, the recorded warnings and the
// state of the boxes.
struct TLogicRig
{
    TEngineRig eng;
    // Declared after eng, so it is destroyed first and the engine it is wired to still exists
    // while it goes.
    TLogicCmdPanel panel;

    explicit TLogicRig(int type, TResStringSource *texts = nullptr) : eng(type)
    {
        // The text source is set before the rows are built, because the lists take their words
        // from it at that time. Null means English.
        SetResStringSource(texts);
        panel.Wire(*eng.engine, eng.values, eng.log, eng.serialLog.get());
        panel.BuildLogicCmdRows();
        panel.resize(760, 340);
        panel.show();
    }
    // The source is global and may point to an object local to a test. That object is declared
    // before the rig, so this reset runs while it is still alive and leaves no dangling pointer
    // for the next test.
    ~TLogicRig() { SetResStringSource(nullptr); }

    TFrameLogicCmd *row(int n) const { return panel.Row(n); }
    // Gives the pending requests as hex text, oldest first. Reading does not remove them, so in a
    // test with several writes the later frames follow the earlier ones.
    QStringList queued() const
    {
        QStringList out;
        for (const TDataBind *r : eng.engine->PendingRequests())
            out << HexOf(r->ToSendBuf);
        return out;
    }
    // A click on the box's indicator.
    static void ClickBox(QCheckBox *box)
    {
        // Aims 8 pixels from the left edge at half height; the middle of a wide box could lie
        // beside the part that reacts to clicks.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Clicks only when the box is not ticked yet. A second click would untick it, and unticking
    // with the mouse queues a frame that erases the row.
    void tick(int n) const
    {
        if (!row(n)->cxCheckBoxEnable->isChecked())
            ClickBox(row(n)->cxCheckBoxEnable);
    }
    // Fills row n as the user would and presses its button.
    void fill(int n, int condition, int input, const QString &threshold, int output, int action,
              const QString &reserved = QString()) const
    {
        // The order matters: ticking enables the boxes, and the condition must come before the
        // input because changing it refills the input list and clears the choice. An index of -1
        // leaves a list without a choice.
        TFrameLogicCmd *r = row(n);
        tick(n);
        r->cxComboBoxCondition->setCurrentIndex(condition);
        r->cxComboBoxInput->setCurrentIndex(input);
        r->cxTextEditThreshold->setText(threshold);
        r->cxComboBoxOutput->setCurrentIndex(output);
        r->cxComboBoxOutputAction->setCurrentIndex(action);
        r->cxTextEditReserved->setText(reserved);
    }
    void press(int n) const { QTest::mouseClick(row(n)->cxButtonLogic, Qt::LeftButton); }
};

QStringList Items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Enabled state of condition, input, output, action, threshold: "11010".
QString Enabled(const TFrameLogicCmd *r)
{
    // One digit per box, in the fixed order of the list below, so a failed comparison shows at
    // once which box is wrong.
    QString s;
    for (const QWidget *w : {static_cast<const QWidget *>(r->cxComboBoxCondition),
                             static_cast<const QWidget *>(r->cxComboBoxInput),
                             static_cast<const QWidget *>(r->cxComboBoxOutput),
                             static_cast<const QWidget *>(r->cxComboBoxOutputAction),
                             static_cast<const QWidget *>(r->cxTextEditThreshold)})
        s += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

} // namespace

class TstLogicCmd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. The C locale fixes the decimal point, so texts such as "25.5" do
    // not depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void buildRows_data();
    void buildRows();
    void conditionChange_data();
    void conditionChange();
    void tickingEnables();
    void writeTemperatureThreshold();
    void writeDigitalFollow();
    void writeButtonWithoutAction();
    void rangeWarnings_data();
    void rangeWarnings();
    void thresholdNotANumber();
    void untickedRowIgnoresButton();
    void closedChannelSendsNothing();
    void untickWithMouseErases();
    void untickWithKeyboardWritesNothing();
    void untickWithMouseChannelClosed();
    void languageSwitchKeepsInputNames();
    void answerFillsRow_data();
    void answerFillsRow();
    void queryButton();
    void wheelOverListScrollsInstead();
    void screenshot();
};

void TstLogicCmd::buildRows_data()
{
    // Types 11 and 12 offer 3 conditions and 8 outputs, types 13 and 14 offer 5 and 4: the latter
    // add the two threshold conditions but have half the outputs.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("conditions");
    QTest::addColumn<int>("outputs");
    QTest::newRow("11") << 11 << 3 << 8;
    QTest::newRow("12") << 12 << 3 << 8;
    QTest::newRow("13") << 13 << 5 << 4;
    QTest::newRow("14") << 14 << 5 << 4;
    QTest::newRow("other type keeps design lists") << 0 << 1 << 4;
}

void TstLogicCmd::buildRows()
{
    QFETCH(int, type);
    QFETCH(int, conditions);
    QFETCH(int, outputs);
    TLogicRig rig(type);
    // The keys are the first registers of the rows. A row takes four registers, so row n starts at
    // 142 + 4 * n, and row 7 at 170.
    QCOMPARE(rig.panel.FLogicDictionary().keys(),
             (QList<quint16>{142, 146, 150, 154, 158, 162, 166, 170}));
    // Starts below zero so that a first row placed at y = 0 still passes the strict comparison.
    int y = -1;
    for (int n = 0; n < 8; ++n) {
        TFrameLogicCmd *r = rig.row(n);
        QCOMPARE(r->objectName(), QStringLiteral("C%1").arg(n));
        QCOMPARE(r->tag(), n);
        QCOMPARE(r->height(), 34);
        QVERIFY2(r->y() > y, "rows stack top to bottom");
        y = r->y();
        QVERIFY(!r->cxCheckBoxEnable->isChecked());
        // An unticked row has its five boxes disabled, and no condition is chosen until the user
        // or an answer from the device sets one.
        QCOMPARE(Enabled(r), QStringLiteral("00000"));
        QCOMPARE(r->cxComboBoxCondition->count(), conditions);
        QCOMPARE(r->cxComboBoxCondition->currentIndex(), -1);
        QCOMPARE(r->cxComboBoxOutput->count(), outputs);
        QCOMPARE(Items(r->cxComboBoxOutputAction),
                 (QStringList{"Disconnect", "Close", "Reversal"}));
        QCOMPARE(r->cxButtonLogic->text(), QStringLiteral("Set"));
    }
    if (type == 11)
        QCOMPARE(Items(rig.row(0)->cxComboBoxCondition),
                 (QStringList{"Forward direction output follow", "Backward direction output follow",
                              "Button Control"}));
}

void TstLogicCmd::conditionChange_data()
{
    // The position is the index in the condition list, and its meaning depends on the type: the
    // button condition is at 2 for types 11 and 12, but at 4 for 13 and 14, where the threshold
    // conditions take 2 and 3.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<bool>("action");
    QTest::addColumn<bool>("threshold");
    const QStringList di8{"DI-1", "DI-2", "DI-3", "DI-4", "DI-5", "DI-6", "DI-7", "DI-8"};
    const QStringList di4{"DI-1", "DI-2", "DI-3", "DI-4"};
    const QStringList buttons8{"Button1", "Button2", "Button3", "Button4",
                               "Button5", "Button6", "Button7", "Button8"};
    const QStringList analog{"temperature", "voltage1", "voltage2", "electricity1", "electricity2"};
    QTest::newRow("11 follow") << 11 << 0 << di8 << false << false;
    QTest::newRow("12 inverted") << 12 << 1 << di8 << false << false;
    QTest::newRow("11 button") << 11 << 2 << buttons8 << true << false;
    QTest::newRow("13 follow") << 13 << 0 << di4 << false << false;
    QTest::newRow("14 inverted") << 14 << 1 << di4 << false << false;
    // Threshold conditions list measured values instead of DI numbers or buttons, and are the ones
    // that enable the threshold box.
    QTest::newRow("13 >=") << 13 << 2 << analog << true << true;
    QTest::newRow("14 <=") << 14 << 3 << analog << true << true;
    // Types 13 and 14 have four buttons, so the first four names of the longer list are expected.
    QTest::newRow("13 button") << 13 << 4 << buttons8.mid(0, 4) << true << false;
}

void TstLogicCmd::conditionChange()
{
    QFETCH(int, type);
    QFETCH(int, position);
    QFETCH(QStringList, inputs);
    QFETCH(bool, action);
    QFETCH(bool, threshold);
    TLogicRig rig(type);
    TFrameLogicCmd *r = rig.row(3);
    rig.tick(3);
    // Start from another list with an input chosen: the change clears it.
    r->cxComboBoxCondition->setCurrentIndex(position == 0 ? 1 : 0);
    // Choosing an input first makes the check for -1 below meaningful; an input list never touched
    // would have no choice anyway.
    r->cxComboBoxInput->setCurrentIndex(1);
    r->cxComboBoxCondition->setCurrentIndex(position);
    QCOMPARE(Items(r->cxComboBoxInput), inputs);
    QCOMPARE(r->cxComboBoxInput->currentIndex(), -1);
    QCOMPARE(r->cxComboBoxOutputAction->isEnabled(), action);
    QCOMPARE(r->cxTextEditThreshold->isEnabled(), threshold);
}

void TstLogicCmd::tickingEnables()
{
    TLogicRig rig(13);
    TFrameLogicCmd *r = rig.row(0);
    // No condition yet: the action box and (13, 14) the threshold are enabled.
    rig.tick(0);
    // All five boxes are open here; choosing the follow condition next closes the action and
    // threshold boxes, which it does not use.
    QCOMPARE(Enabled(r), QStringLiteral("11111"));
    r->cxComboBoxCondition->setCurrentIndex(0);
    QCOMPARE(Enabled(r), QStringLiteral("11100"));
    QTest::keyClick(r->cxCheckBoxEnable, Qt::Key_Space);
    QCOMPARE(Enabled(r), QStringLiteral("00000"));
    QTest::keyClick(r->cxCheckBoxEnable, Qt::Key_Space);
    // Ticking again brings back the state that fits the condition still chosen, not the fully
    // enabled state of a row without one.
    QCOMPARE(Enabled(r), QStringLiteral("11100"));

    TLogicRig digital(11);
    digital.tick(1);
    // Types 11 and 12 have no threshold conditions, so the last digit stays 0 even before a
    // condition is chosen.
    QCOMPARE(Enabled(digital.row(1)), QStringLiteral("11110"));
    // The tick was made with the mouse, and ticking alone must not write to the device.
    QVERIFY(digital.queued().isEmpty());
}

void TstLogicCmd::writeTemperatureThreshold()
{
    TLogicRig rig(13);
    // Condition 2 (greater or equal), input 0 (temperature), threshold 25.5, output 1 and action
    // 1, which are DO-2 and Close.
    rig.fill(0, 2, 0, QStringLiteral("25.5"), 1, 1);
    rig.press(0);
    // A Modbus write of several registers: unit 01, function 10, first register 008E (142), 0004
    // registers, 08 data bytes. The action goes out as its index plus one, 02 here. The threshold
    // word 3106 is 12550, which equals (25.5 + 100) * 100.
    QCOMPARE(rig.queued(), QStringList{"01 10 00 8E 00 04 08 50 01 02 03 31 06 00 00"});
    // The channel has recorded the same bytes, so the frame was sent at once while its request
    // still waits for an answer.
    QCOMPARE(rig.eng.serial.bodies(), rig.queued());

    // Reserved values, on another row.
    rig.fill(2, 3, 4, QStringLiteral("20"), 3, 2, QStringLiteral("300"));
    rig.press(2);
    rig.fill(3, 3, 4, QStringLiteral("20"), 3, 2, QStringLiteral("-1"));
    rig.press(3);
    // Rows 2 and 3 start at 142 + 8 = 150 (0096) and 142 + 12 = 154 (009A). For this current input
    // the threshold 20 is sent as 4E20, which is 20000. The last word is the reserved value: 300
    // gives 012C, and -1 gives 00FF.
    QCOMPARE(rig.queued().mid(1), (QStringList{"01 10 00 96 00 04 08 61 03 03 04 4E 20 01 2C",
                                               "01 10 00 9A 00 04 08 61 03 03 04 4E 20 00 FF"}));
    // 20 is the upper end of the range for currents and is still accepted.
    QVERIFY(rig.eng.mainWarnings().isEmpty());
}

void TstLogicCmd::writeDigitalFollow()
{
    TLogicRig rig(11);
    rig.fill(7, 0, 2, QString(), 7, -1);
    // The follow condition takes no action, so a missing choice (-1) in the disabled box must not
    // stop the write.
    QVERIFY(!rig.row(7)->cxComboBoxOutputAction->isEnabled());
    rig.press(7);
    // Row 7 starts at register 170 (00AA) and output index 7 is sent as 07. Although no action was
    // chosen, the action byte is 01, and the threshold and reserved words are zero.
    QCOMPARE(rig.queued(), QStringList{"01 10 00 AA 00 04 08 22 07 01 01 00 00 00 00"});

    // No condition and no input chosen.
    TLogicRig none(11);
    none.fill(1, -1, -1, QString(), 1, 0);
    none.press(1);
    // A row without condition and input is still written: the first data byte is 00, while output
    // and action are sent as usual.
    QCOMPARE(none.queued(), QStringList{"01 10 00 92 00 04 08 00 01 01 00 00 00 00 00"});
}

void TstLogicCmd::writeButtonWithoutAction()
{
    TLogicRig rig(13);
    rig.fill(0, 4, 3, QString(), 0, -1);
    rig.press(0);
    QVERIFY(rig.queued().isEmpty());
    // The missing action is reported through the serial warnings, whereas the range checks below
    // use the main warnings. The tests look at both lists so that a message in the wrong place
    // shows up.
    QCOMPARE(rig.eng.serialWarnings(), QStringList{"请先选择输出动作"});
    QVERIFY(rig.eng.mainWarnings().isEmpty());
}

void TstLogicCmd::rangeWarnings_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("warning");
    // The values lie just outside the limits or well beyond them, and both ends of the temperature
    // range are tried.
    QTest::newRow("temperature 200.5") << 0 << "200.5"
                                       << "温度范围为-100~200，请重新输入";
    QTest::newRow("temperature -101") << 0 << "-101"
                                      << "温度范围为-100~200，请重新输入";
    QTest::newRow("voltage1 10.5") << 1 << "10.5"
                                   << "电压范围为0~10V，请重新输入";
    QTest::newRow("voltage2 -1") << 2 << "-1"
                                 << "电压范围为0~10V，请重新输入";
    QTest::newRow("current1 20.5") << 3 << "20.5"
                                   << "电流范围为0~20mA，请重新输入";
    QTest::newRow("current2 99") << 4 << "99"
                                 << "电流范围为0~20mA，请重新输入";
}

void TstLogicCmd::rangeWarnings()
{
    QFETCH(int, input);
    QFETCH(QString, threshold);
    QFETCH(QString, warning);
    TLogicRig rig(14);
    // No action either: the range is tested first.
    rig.fill(5, 2, input, threshold, 0, -1);
    rig.press(5);
    QVERIFY(rig.queued().isEmpty());
    // Besides the empty queue, the channel itself must have seen no frame at all.
    QVERIFY(rig.eng.serial.frames.isEmpty());
    QCOMPARE(rig.eng.mainWarnings(), QStringList{warning});
    QVERIFY(rig.eng.serialWarnings().isEmpty());
    // The refused text stays in the box, so the user can correct it instead of typing it again.
    QCOMPARE(rig.row(5)->cxTextEditThreshold->text(), threshold);
}

void TstLogicCmd::thresholdNotANumber()
{
    TLogicRig rig(13);
    // A text that cannot be converted does not end in a warning: the failure reaches the engine,
    // which reports it through this signal. The spy must exist before the button is pressed to
    // catch it.
    QSignalSpy errors(rig.eng.engine, &TModbusEngine::unhandledError);
    rig.fill(0, 2, 0, QStringLiteral("2x"), 1, 1);
    rig.press(0);
    QVERIFY(rig.queued().isEmpty());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("'2x' is not a valid floating point value"));
    // The row still works once the text is a number.
    rig.row(0)->cxTextEditThreshold->setText(QStringLiteral("2"));
    rig.press(0);
    // Exactly one request: the failed press left nothing behind in the queue.
    QCOMPARE(rig.queued().size(), 1);
}

void TstLogicCmd::untickedRowIgnoresButton()
{
    TLogicRig rig(13);
    rig.fill(0, 2, 0, QStringLiteral("25.5"), 1, 1);
    // Unticked with the keyboard on purpose. The mouse would queue an erasing frame, and the queue
    // could no longer show that the button did nothing.
    QTest::keyClick(rig.row(0)->cxCheckBoxEnable, Qt::Key_Space);
    rig.press(0);
    QVERIFY(rig.queued().isEmpty());
    QVERIFY(rig.eng.serialWarnings().isEmpty());
}

void TstLogicCmd::closedChannelSendsNothing()
{
    TLogicRig rig(13);
    rig.fill(0, 2, 0, QStringLiteral("25.5"), 1, 1);
    // Closed only after the row is filled, so the warning below can come from the button alone.
    rig.eng.serial.open = false;
    rig.press(0);
    QVERIFY(rig.queued().isEmpty());
    QCOMPARE(rig.eng.serialWarnings(), QStringList{"串口未打开"});
}

void TstLogicCmd::untickWithMouseErases()
{
    TLogicRig rig(13);
    rig.fill(1, 2, 0, QStringLiteral("25.5"), 1, 1);
    TLogicRig::ClickBox(rig.row(1)->cxCheckBoxEnable);
    QVERIFY(!rig.row(1)->cxCheckBoxEnable->isChecked());
    // Unticking by mouse writes eight zero bytes to the row's four registers, here from 146
    // (0092), so the condition is erased in the device too. The values in the boxes play no part
    // in this frame.
    QCOMPARE(rig.queued(), QStringList{"01 10 00 92 00 04 08 00 00 00 00 00 00 00 00"});
    QCOMPARE(Enabled(rig.row(1)), QStringLiteral("00000"));
    // Ticking again with the mouse writes nothing.
    TLogicRig::ClickBox(rig.row(1)->cxCheckBoxEnable);
    QVERIFY(rig.row(1)->cxCheckBoxEnable->isChecked());
    QCOMPARE(rig.queued().size(), 1);
}

void TstLogicCmd::untickWithKeyboardWritesNothing()
{
    TLogicRig rig(11);
    rig.fill(4, 0, 0, QString(), 0, -1);
    // The space key changes the box without the mouse click that triggers erasing, so the row is
    // disabled on screen while the device keeps its condition.
    QTest::keyClick(rig.row(4)->cxCheckBoxEnable, Qt::Key_Space);
    QVERIFY(!rig.row(4)->cxCheckBoxEnable->isChecked());
    QVERIFY(rig.queued().isEmpty());
    QCOMPARE(Enabled(rig.row(4)), QStringLiteral("00000"));
}

void TstLogicCmd::untickWithMouseChannelClosed()
{
    TLogicRig rig(11);
    rig.fill(4, 0, 0, QString(), 0, -1);
    rig.eng.serial.open = false;
    TLogicRig::ClickBox(rig.row(4)->cxCheckBoxEnable);
    // The box is unticked and the row disabled even though the erasing frame could not be sent;
    // the user learns of it from the warning.
    QVERIFY(!rig.row(4)->cxCheckBoxEnable->isChecked());
    QVERIFY(rig.queued().isEmpty());
    QCOMPARE(Enabled(rig.row(4)), QStringLiteral("00000"));
    QCOMPARE(rig.eng.serialWarnings(), QStringList{"串口未打开"});
}

void TstLogicCmd::languageSwitchKeepsInputNames()
{
    // Declared before the rig, because the rig's destructor must drop the global pointer to it
    // first.
    TChineseTexts chinese;
    TLogicRig rig(13, &chinese);
    rig.fill(0, 2, 0, QStringLiteral("25.5"), 1, 1);
    QCOMPARE(rig.row(0)->cxComboBoxInput->currentText(), QStringLiteral("温度"));

    // The source must change before Retranslate, which fetches the texts anew from whatever source
    // is set.
    SetResStringSource(nullptr); // English
    rig.panel.Retranslate();
    TFrameLogicCmd *r = rig.row(0);
    QCOMPARE(r->cxComboBoxCondition->currentText(),
             QStringLiteral("Greater than or equal to the threshold action"));
    QCOMPARE(r->cxComboBoxOutputAction->currentText(), QStringLiteral("Close"));
    QCOMPARE(r->cxButtonLogic->text(), QStringLiteral("Set"));
    // Condition, action and button are translated, but the input list keeps its old words until
    // the condition changes. A refill would also lose the chosen input.
    QCOMPARE(Items(r->cxComboBoxInput), (QStringList{"温度", "电压1", "电压2", "电流1", "电流2"}));
    QCOMPARE(r->cxComboBoxInput->currentText(), QStringLiteral("温度"));
    QCOMPARE(rig.panel.findChild<QLabel *>("cxLabelCondition")->text(),
             QStringLiteral("Condition"));

    // The old name still stands for the temperature input.
    rig.press(0);
    // The frame is the same as for a row filled in English, so the input is recognised by its name
    // in either language.
    QCOMPARE(rig.queued(), QStringList{"01 10 00 8E 00 04 08 50 01 02 03 31 06 00 00"});

    // Choosing the condition again brings the new names.
    r->cxComboBoxCondition->setCurrentIndex(3);
    QCOMPARE(r->cxComboBoxInput->itemText(0), QStringLiteral("temperature"));
}

void TstLogicCmd::answerFillsRow_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("row");
    // The eight data bytes of a row's four registers as the device answers them; the columns after
    // it are what the row must then show.
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("reserved");
    QTest::addColumn<QString>("enabled");

    // The reverse of the frame in writeTemperatureThreshold: 01 selects DO-2, action 02 the second
    // entry, and 3106 reads as 25.5 again.
    QTest::newRow("13 50 01 02 03 31 06 at 142")
        << 13 << 0 << "50 01 02 03 31 06 00 00" << true << "大于或等于阈值动作"
        << "温度"
        << "DO-2"
        << "闭合"
        << "25.5"
        << "0"
        << "11111";
    // The last word 012C is 300 and lands in the reserved box. A button condition has no
    // threshold, so that box stays empty and disabled.
    QTest::newRow("13 FF 33 button 4 at 146")
        << 13 << 1 << "33 03 01 FF 00 00 01 2C" << true << "按键动作"
        << "按键4"
        << "DO-4"
        << "断开"
        << ""
        << "300"
        << "11110";
    // With a first byte of 00 the row is unticked and shows no input, yet the FF in the fourth
    // byte still selects the button condition.
    QTest::newRow("13 FF 00 unticked at 150")
        << 13 << 2 << "00 00 01 FF 00 00 00 00" << false << "按键动作"
        << ""
        << "DO-1"
        << "断开"
        << ""
        << "0"
        << "00000";
    QTest::newRow("11 follow DI-3 DO-8 at 170")
        << 11 << 7 << "22 07 01 01 00 00 00 00" << true << "DO正向跟随DI的状态"
        << "DI-3"
        << "DO-8"
        << "断开"
        << ""
        << "0"
        << "11100";
    // Output 00 is the first entry, DO-1, but actions count from 01, so action 00 selects nothing.
    // An erased row reads back like this.
    QTest::newRow("11 all zero at 166") << 11 << 6 << "00 00 00 00 00 00 00 00" << false << ""
                                        << ""
                                        << "DO-1"
                                        << ""
                                        << ""
                                        << "0"
                                        << "00000";
}

void TstLogicCmd::answerFillsRow()
{
    QFETCH(int, type);
    QFETCH(int, row);
    QFETCH(QString, data);
    QFETCH(bool, ticked);
    QFETCH(QString, condition);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, action);
    QFETCH(QString, threshold);
    QFETCH(QString, reserved);
    QFETCH(QString, enabled);

    TChineseTexts chinese;
    TLogicRig rig(type, &chinese);
    // The read is sent first so that a request is waiting for the answer; the row is picked by its
    // register, for example 142 + 4 * 7 = 170 for row 7.
    rig.eng.SendDictRead(quint16(142 + 4 * row));
    rig.eng.engine->ReceiveDataAndShow(ReadAnswer(1, 3, Hex(data.toLatin1().constData())));
    // The answer was matched to the request and took it off the queue.
    QCOMPARE(rig.eng.queued(), 0);

    TFrameLogicCmd *r = rig.row(row);
    QCOMPARE(r->cxCheckBoxEnable->isChecked(), ticked);
    QCOMPARE(r->cxComboBoxCondition->currentText(), condition);
    QCOMPARE(r->cxComboBoxInput->currentText(), input);
    QCOMPARE(r->cxComboBoxOutput->currentText(), output);
    QCOMPARE(r->cxComboBoxOutputAction->currentText(), action);
    QCOMPARE(r->cxTextEditThreshold->text(), threshold);
    QCOMPARE(r->cxTextEditReserved->text(), reserved);
    QCOMPARE(Enabled(r), enabled);
    // Nothing was written back.
    QCOMPARE(rig.eng.serial.frames.size(), 1);
}

void TstLogicCmd::queryButton()
{
    TLogicRig rig(12);
    QTest::mouseClick(rig.panel.findChild<QPushButton *>("cxButton2"), Qt::LeftButton);
    // One request for four registers from 008E (142), which covers the first row alone; function
    // 03 reads registers.
    QCOMPARE(rig.queued(), QStringList{"01 03 00 8E 00 04"});
}

void TstLogicCmd::wheelOverListScrollsInstead()
{
    TLogicRig rig(13);
    rig.tick(0);
    QComboBox *box = rig.row(0)->cxComboBoxOutput;
    // Starts at the first entry so that a wheel step downwards would have somewhere to go.
    box->setCurrentIndex(0);
    // An angle of -120 is one notch downwards, which a plain QComboBox would answer by moving to
    // the next entry even while its list is closed.
    QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &wheel);
    QCOMPARE(box->currentIndex(), 0);
}

void TstLogicCmd::screenshot()
{
    TChineseTexts chinese;
    TLogicRig rig(13, &chinese);
    // Three rows show the three kinds of condition side by side: threshold, button and follow.
    // Nothing is compared here; the picture is for looking at.
    rig.fill(0, 2, 0, QStringLiteral("25.5"), 1, 1);
    rig.fill(1, 4, 3, QString(), 3, 2, QStringLiteral("300"));
    rig.fill(2, 0, 1, QString(), 0, -1);
    Shot(&rig.panel, QStringLiteral("logic-13"));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TstLogicCmd)
#include "tst_logiccmd.moc"
