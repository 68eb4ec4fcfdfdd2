// The cloud window end to end: the test cloud over HTTPS and a real mosquitto
// broker with TLS and a password file, both on loopback. Log in, page through
// three pages, frames of every kind, a push changes a frame, writes from a
// switch and from an edit box reach the cloud and come back as pushes, and a
// publish that cannot go out leaves the switch as it was.
//
// With QELIO_CLOUD_SHOTS=DIR it also saves the window as cloud-zh.png and
// cloud-en.png there (the README's screenshots).
#include "uCloud.h"
#include "uCloudClient.h"
#include "uCloudRig.h"
#include "uEditFrame.h"
#include "uLabelFrame.h"
#include "uLocalizer.h"
#include "uQelCloudLib.h"
#include "uRadioButtonFrame.h"
#include "uSwitchFrame.h"
#include "uToggleSwitch.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

class TstCloudE2e : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loginPagesPushesWrites();

private:
    TCloudRig Rig;
};

void TstCloudE2e::initTestCase()
{
    const QString missing = TCloudRig::Missing(true);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(Rig.MakeCerts(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartBroker(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartSim({}, true), qPrintable(Rig.Error));
}

void TstCloudE2e::loginPagesPushesWrites()
{
    TLocalizer loc;
    QVERIFY(loc.LoadBuiltInTranslation());
    loc.SelectLanguageByLocale(2052);

    TAppValues values;
    values.UserName = "alice";
    TCloudSettings s;
    s.ApiUrl = Rig.SimUrl.toString();
    s.ApiCaFile = Rig.Ca();
    s.BrokerHost = "127.0.0.1";
    s.BrokerPort = Rig.BrokerPort;
    s.BrokerCaFile = Rig.Ca();
    s.RequestTimeoutMs = 30000;
    s.ConnectTimeoutMs = 30000;
    TFrmCloud w(values, s);
    bool confirm = true;
    std::optional<QString> answer;
    w.SetConfirm([&](const QString &, const QString &) { return confirm; });
    w.SetAskValue([&](const QString &, const QString &, const QString &) { return answer; });
    w.show();
    auto *list = w.findChild<QTreeWidget *>("cxListViewDev");
    auto *prev = w.findChild<QPushButton *>("cxButtonPrevious");
    auto *next = w.findChild<QPushButton *>("cxButtonNext");
    auto *pages = w.findChild<QComboBox *>("cbbPage");
    auto *log = w.findChild<QPlainTextEdit *>("cxRichEdit1");
    QCOMPARE(w.findChild<QLineEdit *>("LabeledEdit_UserName")->text(), "alice");
    w.findChild<QLineEdit *>("LabeledEdit_password")->setText("alice-test-pass");

    auto key = [](const char *d, const char *sl, const char *p) { return TFrmCloud::PointKey(d, sl, p); };
    auto label = [&](const QString &k) { return qobject_cast<TLabelFrame *>(w.FrameByKey(k)); };
    auto loaded = [&](const QString &k, const QString &v) {
        return SimWaitFor([&] { return label(k) && label(k)->ValueText() == v; }, 60000);
    };

    // A stale copy the broker keeps of a push; it must not overwrite the last data.
    Rig.SimCommand("push QD0001 1 23 99.9 retain");
    QVERIFY(Rig.WaitForSimLine("pushed QD0001 1 23 99.9 retain"));

    // Log in: page 1 with its frames and last values, the push channel up.
    QTest::mouseClick(w.findChild<QPushButton *>("cxButtonEnter"), Qt::LeftButton);
    QVERIFY2(loaded(key("QD0001", "1", "23"), "21.5"), qPrintable(log->toPlainText()));
    QVERIFY(SimWaitFor([&] { return w.PushLib()->Connected(); }, 60000));
    QVERIFY(log->toPlainText().contains("初始化成功"));
    QVERIFY(log->toPlainText().contains("连接已发起"));
    QCOMPARE(list->topLevelItemCount(), 12);
    QCOMPARE(list->topLevelItem(0)->text(1), "泵站 <b>1</b>");
    QCOMPARE(pages->count(), 3);
    w.Timer1Timer();
    QVERIFY(!prev->isEnabled());
    QVERIFY(next->isEnabled());
    QCOMPARE(pages->currentText(), "1");
    auto *radio = qobject_cast<TRadioButtonFrame *>(w.FrameByKey(key("QD0001", "1", "25")));
    auto *sw = qobject_cast<TSwitchFrame *>(w.FrameByKey(key("QD0001", "1", "26")));
    auto *edit = qobject_cast<TEditFrame *>(w.FrameByKey(key("QD0001", "1", "24")));
    QVERIFY(radio && sw && edit);
    QVERIFY(!radio->IsOn());
    QVERIFY(sw->IsOn());
    QCOMPARE(edit->ValueText(), "3.2");
    // Slave 1 point 23 and slave 12 point 3 are different frames.
    QCOMPARE(label(key("QD0001", "12", "3"))->ValueText(), "7");
    // The device whose first slave is incomplete still gets its title before its frames.
    QVERIFY(w.findChild<QWidget *>("TQD0002"));
    QVERIFY(SimWaitFor([&] { return log->toPlainText().contains("【订阅事件】"); }, 60000));
    QVERIFY(SimWaitFor([&] { return log->toPlainText().contains("忽略保留消息 qel/dev/QD0001/points"); }, 60000));
    SimSpin(300);
    QCOMPARE(label(key("QD0001", "1", "23"))->ValueText(), "21.5");
    // writeRead 2: the point is known, but has no frame; its values go nowhere.
    QVERIFY(!w.FrameByKey(key("QD0002", "2", "6")));
    QVERIFY(!w.findChild<QWidget *>("RQD000226") && !w.findChild<QWidget *>("SQD000226"));

    // A push changes its frame in place.
    Rig.SimCommand("push QD0001 1 23 30.25");
    QVERIFY(loaded(key("QD0001", "1", "23"), "30.25"));
    Rig.SimCommand("push QD0002 2 5 true");
    QVERIFY(SimWaitFor([&] {
        auto *v = qobject_cast<TSwitchFrame *>(w.FrameByKey(key("QD0002", "2", "5")));
        return v && v->IsOn();
    }, 60000));

    if (!qEnvironmentVariableIsEmpty("QELIO_CLOUD_SHOTS")) {
        const QDir dir(qEnvironmentVariable("QELIO_CLOUD_SHOTS"));
        QVERIFY(w.grab().save(dir.filePath("cloud-zh.png")));
        loc.SelectLanguageByLocale(1033);
        w.Retranslate();
        SimSpin(200); // let the layouts settle on the new texts
        QVERIFY(w.grab().save(dir.filePath("cloud-en.png")));
        loc.SelectLanguageByLocale(2052);
        w.Retranslate();
    }

    // A write from the switch: confirmed, published, acknowledged, pushed back.
    QTest::mouseClick(sw->Switch(), Qt::LeftButton);
    QVERIFY(!sw->IsOn());
    QVERIFY(Rig.WaitForSimLine("set QD0001 1 26 = 0 ok"));
    QVERIFY(SimWaitFor([&] { return log->toPlainText().contains("【设备数据点推送事件:数据解析】从机序号:1, 数据点:26,值:0"); }, 60000));
    QVERIFY(SimWaitFor([&] { return log->toPlainText().contains("【 设备数据点操作应答推送事件】"); }, 60000));
    QVERIFY(!sw->IsOn());
    // Cancel sends nothing.
    confirm = false;
    QTest::mouseClick(sw->Switch(), Qt::LeftButton);
    // A write from the edit box.
    answer = QString("5.5");
    QTest::mouseClick(edit->Edit(), Qt::LeftButton);
    QVERIFY(Rig.WaitForSimLine("set QD0001 1 24 = 5.5 ok"));
    QCOMPARE(edit->ValueText(), "5.5");
    QVERIFY(!Rig.SimStderr().contains("set QD0001 1 26 = 1"));

    // Pages 2 and 3, then back to 1 through the chooser.
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(loaded(key("QF0011", "1", "1"), "11"));
    QCOMPARE(list->topLevelItemCount(), 12);
    QCOMPARE(list->topLevelItem(0)->text(2), "QF0011");
    QVERIFY(!w.FrameByKey(key("QD0001", "1", "23")));
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(loaded(key("QF0025", "1", "1"), "25"));
    QCOMPARE(list->topLevelItemCount(), 3);
    w.Timer1Timer();
    QVERIFY(prev->isEnabled());
    QVERIFY(!next->isEnabled());
    QCOMPARE(pages->currentText(), "3");
    QVERIFY(SimWaitFor([&] { return log->toPlainText().contains("QEL_UnSubscribeDevParsed 取消订阅已发起"); }, 1000));
    w.cbbPageChange(0);
    QVERIFY(loaded(key("QD0001", "1", "23"), "30.25"));
    QCOMPARE(list->topLevelItemCount(), 12);

    // Logging in again with frames shown empties list and frames first and
    // sets the push channel up anew.
    const int inits = log->toPlainText().count("初始化成功");
    QTest::mouseClick(w.findChild<QPushButton *>("cxButtonEnter"), Qt::LeftButton);
    QCOMPARE(w.KeyCount(), 0);
    QCOMPARE(log->toPlainText().count("初始化成功"), inits + 1);
    QVERIFY(loaded(key("QD0001", "1", "23"), "30.25"));
    QCOMPARE(list->topLevelItemCount(), 12);
    QVERIFY(SimWaitFor([&] { return w.PushLib()->Connected(); }, 60000));

    // No broker: the switch's publish is not sent and the switch stays.
    sw = qobject_cast<TSwitchFrame *>(w.FrameByKey(key("QD0001", "1", "26")));
    QVERIFY(SimWaitFor([&] { return sw && !sw->IsOn(); }, 60000));
    Rig.StopBroker();
    QVERIFY(SimWaitFor([&] { return !w.PushLib()->Connected(); }, 60000));
    confirm = true;
    QTest::mouseClick(sw->Switch(), Qt::LeftButton);
    QVERIFY(!sw->IsOn());
    QVERIFY(log->toPlainText().contains("开关保持原状态"));

    // Nothing secret in the log.
    QVERIFY(!log->toPlainText().contains("alice-test-pass"));
    w.close();
    QCOMPARE(values.UserName, "alice");
}

QTEST_MAIN(TstCloudE2e)
#include "tst_cloud_e2e.moc"
