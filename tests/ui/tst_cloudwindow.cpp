// The cloud window offscreen: frames by kind, values from answers and
// pushes, keys, plain text, paging buttons, set-value dialogs without a
// connection, both languages, and the main window's way in.
#include "uAppValues.h"
#include "uCloud.h"
#include "uCloudSettings.h"
#include "uEditFrame.h"
#include "uIniSys.h"
#include "uLabelFrame.h"
#include "uLanguageRes.h"
#include "uLocalizer.h"
#include "uWindowRig.h"
#include "uQelCloudLib.h"
#include "uRadioButtonFrame.h"
#include "uSwitchFrame.h"
#include "uTitleFrame.h"
#include "uToggleSwitch.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

struct TCloudFixture
{
    TAppValues values;
    TCloudSettings settings;
    // Declared after values and settings so that it is destroyed before them: the window keeps
    // using both after construction, for example when closing writes the user name back to values.
    std::unique_ptr<TFrmCloud> w;
    int confirms = 0;
    int asks = 0;
    bool confirmAnswer = true;
    // An empty optional plays the user pressing Cancel, which is different from entering an empty
    // text.
    std::optional<QString> askAnswer;

    TCloudFixture()
    {
        // A loopback address, so a request from a test cannot leave the machine.
        settings.ApiUrl = QStringLiteral("https://127.0.0.1:1");
        w = std::make_unique<TFrmCloud>(values, settings);
        w->SetConfirm([this](const QString &text, const QString &caption) {
            ++confirms;
            lastConfirm = caption + '|' + text;
            return confirmAnswer;
        });
        w->SetAskValue([this](const QString &caption, const QString &prompt, const QString &current) {
            ++asks;
            lastAsk = caption + '|' + prompt + '|' + current;
            return askAnswer;
        });
    }
    QString log() const { return w->findChild<QPlainTextEdit *>("cxRichEdit1")->toPlainText(); }
    // Object names of the frame area's widgets, top to bottom.
    QStringList frameOrder() const
    {
        // Sorting the pairs compares y first and the object name second, so widgets at the same
        // height come out by name. The result reflects the layout only once pending events have
        // run. Only direct children are taken, which leaves out the labels and edits inside each
        // frame.
        QStringList names;
        QWidget *area = w->findChild<QScrollArea *>("cxScrollBox1")->widget();
        QList<QPair<int, QString>> found;
        for (QWidget *c : area->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            found << qMakePair(c->y(), c->objectName());
        std::sort(found.begin(), found.end());
        for (const auto &p : found)
            names << p.second;
        return names;
    }
    QString lastConfirm, lastAsk;
};

// Adds one title and five points of device D1, slave 1. The first two arguments choose the frame:
// 0,0 gives a label, 0,1 an edit box, 1,0 a radio button and 1,1 a switch. The pair 1,2 has no
// frame type, so point 27 gets a key but no widget. The tests rely on the point numbers 23 to 27.
void AddSample(TFrmCloud &w)
{
    w.AddTitleFrame("D1", "Pump <b>1</b>");
    w.AddPointFrame(0, 0, "℃", "Temp", "Main", "1", "D1", 23);
    w.AddPointFrame(0, 1, "bar", "Set", "Main", "1", "D1", 24);
    w.AddPointFrame(1, 0, "", "Alarm", "Main", "1", "D1", 25);
    w.AddPointFrame(1, 1, "", "Pump", "Main", "1", "D1", 26);
    w.AddPointFrame(1, 2, "", "Odd", "Main", "1", "D1", 27);
}

} // namespace

// QtTest runs each private slot as a separate test, except values_data, which by its name supplies
// the rows for values. The tests build their own windows, so they share no window state and can
// run singly.
class TstCloudWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framesByKind();
    void values_data();
    void values();
    void keysAndDuplicates();
    void plainText();
    void pushHandler();
    void dialogsWithoutConnection();
    void pagingStartState();
    void languages();
    void mainWindowButton();
    void enterInTheLoginLogsIn();
};

void TstCloudWindow::framesByKind()
{
    TCloudFixture f;
    f.w->show();
    AddSample(*f.w);
    // Lets the layout place the new frames before frameOrder reads their y positions.
    QApplication::processEvents();
    // The names join a kind letter, device, slave and point: LD1123 is the label for D1, 1 and 23.
    // The order is the order of adding, with no entry for point 27.
    QCOMPARE(f.frameOrder(), QStringList({"TD1", "LD1123", "ED1124", "RD1125", "SD1126"}));
    QCOMPARE(f.w->KeyCount(), 5); // the odd point is registered without a frame
    QVERIFY(!f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "27")));
    auto *s = qobject_cast<TSwitchFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "26")));
    QVERIFY(s);
    QCOMPARE(s->Kind(), 11);
    QCOMPARE(s->FDevId, "D1");
    QCOMPARE(s->FSlaveIndex, "1");
    QCOMPARE(s->FPointId, "26");
    QVERIFY(f.w->findChild<QRadioButton *>("cxRadioButton1"));
    QVERIFY(f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "25"))->findChild<QLabel *>("cxLabPointIdC"));
    auto *label = qobject_cast<TLabelFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("d1", "1", "23")));
    QVERIFY(label); // keys ignore letter case
    QCOMPARE(label->ValueText(), "--");
    QCOMPARE(label->findChild<QLabel *>("cxLabUnit")->text(), "℃");
    // Frames are as wide as the area.
    QCOMPARE(label->width(), f.w->findChild<QScrollArea *>("cxScrollBox1")->widget()->width() - 4);

    // Clearing the page frees frames and titles.
    f.w->ClearPage();
    // The keys are gone as soon as ClearPage returns, while the widgets are checked only after
    // pending events have run.
    QCOMPARE(f.w->KeyCount(), 0);
    QApplication::processEvents();
    QVERIFY(f.frameOrder().isEmpty());
}

// Answers and pushes read on/off values differently, hence the push column. In these rows an
// answer is off only for the text 0, so even "false" shows as on. A push is also off for "FALSE"
// and "0.0", while 2 and "true" are on.
void TstCloudWindow::values_data()
{
    QTest::addColumn<int>("point"); // 24 edit, 25 radio, 26 switch, 23 label
    QTest::addColumn<bool>("push");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown"); // text, or "on"/"off"
    QTest::newRow("label answer") << 23 << false << "21.5" << "21.5";
    QTest::newRow("label push markup") << 23 << true << "<i>x</i>" << "<i>x</i>";
    QTest::newRow("edit answer") << 24 << false << "3.2" << "3.2";
    QTest::newRow("edit push") << 24 << true << "7" << "7";
    QTest::newRow("radio answer 1") << 25 << false << "1" << "on";
    QTest::newRow("radio answer false is not 0") << 25 << false << "false" << "on";
    QTest::newRow("radio answer 0") << 25 << false << "0" << "off";
    QTest::newRow("radio push false") << 25 << true << "FALSE" << "off";
    QTest::newRow("radio push 2") << 25 << true << "2" << "on";
    QTest::newRow("switch answer 0") << 26 << false << "0" << "off";
    QTest::newRow("switch push true") << 26 << true << "true" << "on";
    QTest::newRow("switch push 0.0") << 26 << true << "0.0" << "off";
}

void TstCloudWindow::values()
{
    QFETCH(int, point);
    QFETCH(bool, push);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    TCloudFixture f;
    AddSample(*f.w);
    const QString key = TFrmCloud::PointKey("D1", "1", QString::number(point));
    // Start from the other state for on/off points.
    if (shown == "on")
        f.w->ShowValue(key, "0", false);
    else if (shown == "off")
        f.w->ShowValue(key, "1", false);
    f.w->ShowValue(key, value, push);
    TPointFrame *fr = f.w->FrameByKey(key);
    // The cast finds the frame type that the point number led to. A null frame fails every cast
    // and ends in QFAIL, so a missing frame cannot pass unnoticed.
    if (auto *l = qobject_cast<TLabelFrame *>(fr))
        QCOMPARE(l->ValueText(), shown);
    else if (auto *e = qobject_cast<TEditFrame *>(fr))
        QCOMPARE(e->ValueText(), shown);
    else if (auto *r = qobject_cast<TRadioButtonFrame *>(fr))
        QCOMPARE(r->IsOn() ? "on" : "off", shown);
    else if (auto *s = qobject_cast<TSwitchFrame *>(fr))
        QCOMPARE(s->IsOn() ? "on" : "off", shown);
    else
        QFAIL("no frame");
}

void TstCloudWindow::keysAndDuplicates()
{
    TCloudFixture f;
    // Simply joining the parts would make these equal: 1 and 23 give D123, and so do 12 and 3. The
    // next pair does the same across the device and slave boundary. The key has to keep the parts
    // apart.
    QVERIFY(TFrmCloud::PointKey("D", "1", "23") != TFrmCloud::PointKey("D", "12", "3"));
    QVERIFY(TFrmCloud::PointKey("D1", "2", "3") != TFrmCloud::PointKey("D", "12", "3"));
    f.w->AddPointFrame(0, 0, "", "first", "S", "1", "D", 23);
    f.w->AddPointFrame(0, 0, "", "other", "S", "12", "D", 3);
    QCOMPARE(f.w->KeyCount(), 2);
    // The value must reach only the second point; the first still shows its initial dashes.
    f.w->ShowValue(TFrmCloud::PointKey("D", "12", "3"), "x", true);
    QCOMPARE(qobject_cast<TLabelFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D", "1", "23")))->ValueText(), "--");
    // A duplicate keeps the first frame and is logged.
    f.w->AddPointFrame(1, 1, "", "dup", "S", "1", "D", 23);
    QCOMPARE(f.w->KeyCount(), 2);
    // The duplicate asked for a switch (1,1), so finding a label here proves that the first frame
    // was kept.
    QVERIFY(qobject_cast<TLabelFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D", "1", "23"))));
    QVERIFY(f.log().contains("数据点重复"));
}

void TstCloudWindow::plainText()
{
    TCloudFixture f;
    // Markup and percent markers go in together. The markup must show as typed, and %1 or %2
    // inside a name must not be taken for a placeholder when texts are put together.
    f.w->AddTitleFrame("D%1", "<b>Pump</b> %2");
    f.w->AddPointFrame(0, 0, "<u>u</u>", "<img src=x>", "%s", "1", "D%1", 1);
    const auto labels = f.w->findChildren<QLabel *>();
    for (QLabel *l : labels)
        QCOMPARE(l->textFormat(), Qt::PlainText);
    QCOMPARE(f.w->findChild<QLabel *>("cxLabDevName")->text(), "<b>Pump</b> %2");
    QCOMPARE(f.w->findChild<QLabel *>("cxLabPointName")->text(), "<img src=x>");
    // The device text holds %2 and the result text is %1. Filling a template one argument at a
    // time could replace these markers inside text already inserted; the log must show both
    // unchanged.
    f.w->SubscribeAckHandler(3, "QEL_SubscribeDevParsed", "D%2<br>", "%1");
    QVERIFY(f.log().contains("设备ID(或用户名):D%2<br>\n结果分别是:%1"));
}

void TstCloudWindow::pushHandler()
{
    TCloudFixture f;
    AddSample(*f.w);
    // Three points arrive in one push. The first two update their frames; slave 9, point 9 has no
    // frame but is still written to the log.
    f.w->DataPointPushHandler(
        7, "D1", R"({"dataPoints":[{"slaveIndex":"1","pointId":"23","value":"30"},{"slaveIndex":"1","pointId":"26","value":"1"},{"slaveIndex":"9","pointId":"9","value":"1"}]})");
    QCOMPARE(qobject_cast<TLabelFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "23")))->ValueText(), "30");
    QVERIFY(qobject_cast<TSwitchFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "26")))->IsOn());
    QVERIFY(f.log().contains("【设备数据点推送事件】\nMessageID:7\n设备ID:D1\nJSON数据:"));
    QVERIFY(f.log().contains("【设备数据点推送事件:数据解析】从机序号:9, 数据点:9,值:1"));
    // Not an object with dataPoints: only the first line.
    const int before = f.log().count("数据解析");
    f.w->DataPointPushHandler(8, "D1", "[1,2]");
    QCOMPARE(f.log().count("数据解析"), before);
    QVERIFY(f.log().contains("MessageID:8"));
    // Return code 0 logs success; the non-zero code 5 logs the reason followed by the failure
    // line.
    f.w->ConnAckHandler(5, "not authorised");
    QVERIFY(f.log().endsWith("【连接事件】\n ReturnCode:5 ;not authorised\n连接失败"));
    f.w->ConnAckHandler(0, "ok");
    QVERIFY(f.log().endsWith("连接成功"));
    f.w->PubAckHandler(4);
    QVERIFY(f.log().endsWith("【推送事件】\nMessageID: 4"));
}

void TstCloudWindow::dialogsWithoutConnection()
{
    TCloudFixture f;
    f.w->show();
    AddSample(*f.w);
    auto *s = qobject_cast<TSwitchFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "26")));
    auto *e = qobject_cast<TEditFrame *>(f.w->FrameByKey(TFrmCloud::PointKey("D1", "1", "24")));
    // Gives the edit box a value, so that the ask callback has a current text to receive and the
    // later checks can see that it was kept.
    e->ShowValue("3.2", false);
    QApplication::processEvents();

    // Cancel: nothing sent, nothing changed.
    f.confirmAnswer = false;
    QTest::mouseClick(s->Switch(), Qt::LeftButton);
    QCOMPARE(f.confirms, 1);
    QCOMPARE(f.lastConfirm, "确认信息框|确认修改该参数？");
    QVERIFY(!s->IsOn());
    // OK without a connection: the publish is not sent, the switch stays, the log says why.
    f.confirmAnswer = true;
    QTest::mouseClick(s->Switch(), Qt::LeftButton);
    QCOMPARE(f.confirms, 2);
    QVERIFY(!s->IsOn());
    QVERIFY(f.log().contains("开关保持原状态"));
    // The keyboard does not get around the confirmation.
    s->Switch()->setFocus();
    QTest::keyClick(s->Switch(), Qt::Key_Space);
    QVERIFY(!s->IsOn());
    // Still two: the space key neither flips the switch nor opens another question.
    QCOMPARE(f.confirms, 2);

    // The edit box: cancel sends nothing and keeps the text.
    f.askAnswer = std::nullopt;
    QTest::mouseClick(e->Edit(), Qt::LeftButton);
    QCOMPARE(f.asks, 1);
    QCOMPARE(f.lastAsk, "修改数据点值|修改为:|3.2");
    QCOMPARE(e->ValueText(), "3.2");
    f.askAnswer = QString("9");
    QTest::mouseClick(e->Edit(), Qt::LeftButton);
    QCOMPARE(e->ValueText(), "3.2"); // not sent, not shown
    QVERIFY(f.log().contains("未发送"));
}

void TstCloudWindow::pagingStartState()
{
    TCloudFixture f;
    f.w->show();
    // Calls the timer handler directly instead of waiting for the timer to fire.
    f.w->Timer1Timer();
    // Before any login there is no page: neither direction is offered.
    QVERIFY(!f.w->findChild<QPushButton *>("cxButtonPrevious")->isEnabled());
    QVERIFY(!f.w->findChild<QPushButton *>("cxButtonNext")->isEnabled());
    f.w->cxButtonPreviousClick(); // no effect, no crash
    f.w->cxButtonNextClick();
    QCOMPARE(f.w->size(), QSize(1116, 752));
    QVERIFY(f.w->isWindow());
    QVERIFY(!f.w->parentWidget());
}

void TstCloudWindow::languages()
{
    TLocalizer loc;
    QVERIFY(loc.LoadBuiltInTranslation());
    struct TRow
    {
        int locale;
        QStringList texts; // title, login, prev, next, group 2, point name caption
    };
    const QList<TRow> rows{
        {1033, {"QEL Cloud", "register", "Previous ", "Next ", "Device List", "Node name"}},
        {2052, {"Qel云", "登录", "上一页", "下一页", "设备列表", "数据点名称"}},
    };
    for (const TRow &r : rows) {
        // Chosen before the fixture builds its window, so the window is created under the language
        // being tested. 1033 is US English and 2052 is simplified Chinese.
        loc.SelectLanguageByLocale(r.locale);
        TCloudFixture f;
        // Set after the window was constructed but before it is shown; the name must still appear
        // in the field.
        f.values.UserName = "remembered";
        AddSample(*f.w);
        f.w->show();
        QCOMPARE(f.w->windowTitle(), r.texts.at(0));
        QCOMPARE(f.w->findChild<QPushButton *>("cxButtonEnter")->text(), r.texts.at(1));
        QCOMPARE(f.w->findChild<QPushButton *>("cxButtonPrevious")->text(), r.texts.at(2));
        QCOMPARE(f.w->findChild<QPushButton *>("cxButtonNext")->text(), r.texts.at(3));
        // Found by type and child order, not by name, so creating another group box earlier would
        // break this check.
        QCOMPARE(f.w->findChildren<QGroupBox *>().first()->title(), r.texts.at(4));
        QCOMPARE(f.w->findChild<QLabel *>("cxLabPointNameC")->text(), r.texts.at(5));
        QCOMPARE(f.w->findChild<QLineEdit *>("LabeledEdit_UserName")->text(), "remembered");
        QCOMPARE(f.w->findChild<QLineEdit *>("LabeledEdit_password")->echoMode(), QLineEdit::Password);
        // Closing remembers the user name for Cfg.ini.
        f.w->findChild<QLineEdit *>("LabeledEdit_UserName")->setText("bob");
        f.w->close();
        QCOMPARE(f.values.UserName, "bob");
    }
    loc.SelectLanguageByLocale(1033);
}

void TstCloudWindow::mainWindowButton()
{
    for (bool configured : {false, true}) {
        TWindowRig rig;
        TAppValues &values = rig.values;
        TCloudSettings settings;
        if (configured)
            settings.ApiUrl = "https://127.0.0.1:1";
        TFrmCloud cloud(values, settings);
        TFrmMain &w = *rig.open(11);
        // The second argument decides whether the main window shows its cloud button. The action
        // called below opens the cloud window in both passes, even with the button hidden.
        w.setCloudForm(&cloud, settings.Configured());
        QCOMPARE(w.CloudButtonVisible(), configured);
        w.ActionUseCloudExecute();
        QVERIFY(cloud.isVisible());
        QVERIFY(values.ShowStream);
        cloud.close();
        w.close();
        // Locals are destroyed in reverse order, so cloud would go before rig and leave the main
        // window pointing at a destroyed form. The explicit reset turns that order round.
        rig.w.reset(); // before the cloud window it knows
    }
}

// Enter in the user or password field logs in as the button does (here the
// missing API address is what the login reports).
void TstCloudWindow::enterInTheLoginLogsIn()
{
    for (const char *field : {"LabeledEdit_password", "LabeledEdit_UserName"}) {
        TCloudFixture f;
        f.settings.ApiUrl.clear();
        // A second window, built after the address was cleared. The log is therefore read from w,
        // because the fixture's log() looks at its own window.
        TFrmCloud w(f.values, f.settings);
        w.show();
        auto *edit = w.findChild<QLineEdit *>(QLatin1String(field));
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("secret"));
        QTest::keyClick(edit, Qt::Key_Return);
        const QString log = w.findChild<QPlainTextEdit *>("cxRichEdit1")->toPlainText();
        // The field name is passed as the failure message, which tells the two passes of the loop
        // apart.
        QVERIFY2(log.contains(QStringLiteral("云接口地址未设置")), field);
    }
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstCloudWindow)
#include "tst_cloudwindow.moc"
