// qelio-cli cloud ... against the test cloud and a real broker.
#include "uCloudRig.h"
#include "uNetLab.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// The result of one finished run. Code stays -1 if the program did not start, ran out of time or
// crashed, so it can never equal the expected 0, 1 or 2. Json() gives an empty object for output
// that does not parse, which makes the value checks fail instead of stopping the test.
struct TRun
{
    int Code = -1;
    QByteArray Out;
    QString Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out).object(); }
};

// The build passes QELIO_BIN_DIR as a string literal, which the compiler joins with the path after
// it.
QString Cli()
{
    return QStringLiteral(QELIO_BIN_DIR "/tools/cli/qelio-cli");
}

} // namespace

// Most tests share one cloud, broker and password file, set up in initTestCase. Changes stay: a
// point set by one test keeps its value, and a restarted broker serves the tests after it. Tests
// that need a fault, other data or their own network build a separate rig.
class TstCliCloud : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void devicesPageByPage();
    void pointsAndSet();
    void watch();
    void watchAcrossBrokerCrash();
    void watchLostForGood();
    void requestTimeout();
    void hostileNamesEscaped();
    void refused_data();
    void refused();
    void badCommandLine_data();
    void badCommandLine();

private:
    // The options common to the runs against the shared rig; the caller appends the command. "-"
    // as the password file means standard input. The order counts, because refused() replaces the
    // CA path by its position.
    QStringList Base(const QString &passwordFile = QString()) const
    {
        return {"cloud", "--api", Rig.SimUrl.toString(), "--ca", Rig.Ca(), "--user", "alice", "--password-file",
                passwordFile.isEmpty() ? FPassFile : passwordFile, "--broker",
                QStringLiteral("127.0.0.1:%1").arg(Rig.BrokerPort)};
    }
    // Runs the program to its end, or kills it after ms and returns the untouched TRun with Code
    // -1 and no output. It blocks meanwhile, so the watch tests, which have to act while the
    // program runs, drive a QProcess themselves.
    TRun Run(const QStringList &args, const QByteArray &input = QByteArray(), int ms = 60000)
    {
        QProcess p;
        p.start(Cli(), args);
        p.write(input);
        // Closing standard input gives the program an end of file, so a password read from there
        // cannot wait for more.
        p.closeWriteChannel();
        TRun r;
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
        // After a crash exitCode() is not meaningful, so -1 takes its place.
        r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = p.readAllStandardOutput();
        r.Err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    TCloudRig Rig;
    // The directory goes with the test object, so the password file and the altered data file last
    // through all tests.
    QTemporaryDir FDir;
    QString FPassFile;
};

void TstCliCloud::initTestCase()
{
    const QString missing = TCloudRig::Missing(true);
    // A skip in initTestCase skips every test of the class, so none of them has to check for the
    // tools again.
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (!QFileInfo(Cli()).isExecutable())
        QSKIP("qelio-cli is not built");
    // The rigs here start in this order: certificates, then the broker where one is needed, then
    // the cloud. The URL and broker port that Base() reads are taken from the rig afterwards.
    QVERIFY2(Rig.MakeCerts(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartBroker(), qPrintable(Rig.Error));
    QVERIFY2(Rig.StartSim({}, true), qPrintable(Rig.Error));
    FPassFile = FDir.filePath("pw");
    QFile f(FPassFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The line break is part of the file but not of the password. The file object closes at the
    // end of this method, so the text is on disk before the first run.
    f.write("alice-test-pass\n");
}

void TstCliCloud::devicesPageByPage()
{
    QStringList seen;
    // 27 devices at 12 to a page: 12 + 12 + 3.
    const QList<int> sizes{12, 12, 3};
    for (int page = 1; page <= 3; ++page) {
        const TRun r = Run(Base() << "devices" << "--page" << QString::number(page) << "--json");
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QJsonObject o = r.Json();
        QCOMPARE(o.value("total").toInt(), 27);
        QCOMPARE(o.value("pages").toInt(), 3);
        QCOMPARE(o.value("page").toInt(), page);
        const QJsonArray devs = o.value("devices").toArray();
        QCOMPARE(devs.size(), sizes.at(page - 1));
        for (const QJsonValue &d : devs)
            seen << d.toObject().value("devid").toString();
    }
    QCOMPARE(seen.size(), 27);
    // The set has to be as large as the list. A page delivered twice could still add up to 27
    // entries, but not to 27 different ones.
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 27);
    QCOMPARE(seen.first(), "QD0001");

    // The password from standard input; the text form.
    const TRun r = Run(Base("-") << "devices", "alice-test-pass\n");
    QVERIFY2(r.Code == 0, qPrintable(r.Err));
    // The text form is a heading and then one device per line with tabs between the fields. The
    // markup in the name is printed as plain characters.
    QVERIFY(r.Out.startsWith("page 1 of 3, 27 devices\nQD0001\tonline\t泵站 <b>1</b>\n"));
}

void TstCliCloud::pointsAndSet()
{
    TRun r = Run(Base() << "points" << "QD0001" << "--json");
    QVERIFY2(r.Code == 0, qPrintable(r.Err));
    QJsonObject o = r.Json();
    const QJsonArray slaves = o.value("slaves").toArray();
    QCOMPARE(slaves.size(), 2);
    // Slaves and points are taken by position; the first point here is number 23 and the second
    // 24, the two that are set below.
    const QJsonArray points = slaves.at(0).toObject().value("points").toArray();
    QCOMPARE(points.size(), 4);
    QCOMPARE(points.at(0).toObject().value("value").toString(), "21.5");
    QCOMPARE(points.at(0).toObject().value("unit").toString(), "℃");

    // A device on the third page is found.
    r = Run(Base() << "points" << "QF0024");
    QVERIFY2(r.Code == 0, qPrintable(r.Err));
    // The fields are slave, point, name, value with unit, and access. Value and unit are joined by
    // a space, which remains when the unit is empty, hence "24 " before the tab.
    QCOMPARE(r.Out, QByteArray("1\t1\tValue\t24 \tro\n"));

    // The arguments after the device are slave, point and value.
    r = Run(Base() << "set" << "QD0001" << "1" << "24" << "4.5" << "--json");
    QVERIFY2(r.Code == 0, qPrintable(r.Err));
    QCOMPARE(r.Json().value("result").toInt(), 0);
    // Read back in a new run, since a result of 0 alone would not show that the value was stored.
    r = Run(Base() << "points" << "QD0001" << "--json");
    QCOMPARE(r.Json().value("slaves").toArray().at(0).toObject().value("points").toArray().at(1).toObject().value("value").toString(),
             "4.5");

    // A read-only point: the device refuses.
    r = Run(Base() << "set" << "QD0001" << "1" << "23" << "1");
    // A refusal by the device is exit code 1 with a word on standard output; code 2 is kept for a
    // bad command line.
    QCOMPARE(r.Code, 1);
    QCOMPARE(r.Out, QByteArray("refused\n"));

    r = Run(Base() << "points" << "QD0003"); // bob's
    QCOMPARE(r.Code, 1);
}

void TstCliCloud::watch()
{
    QProcess p;
    p.start(Cli(), Base() << "watch" << "QD0002" << "--seconds" << "5");
    QVERIFY(p.waitForStarted(30000));
    QByteArray err;
    // The pushes below must wait for this message, because one sent before the watch is in place
    // could be missed. Reading empties the pipe, so the pieces are collected in err. An early exit
    // of the program also ends the wait, and the next check then shows what it printed.
    QVERIFY(SimWaitFor([&] {
        err += p.readAllStandardError();
        return err.contains("watching QD0002") || p.state() != QProcess::Running;
    }, 30000));
    QVERIFY2(err.contains("watching"), err.constData());
    Rig.SimCommand("push QD0002 2 5 true");
    Rig.SimCommand("status QD0002 1");
    QByteArray out;
    // Events come as one JSON object per line, without --json. Two line breaks mean that both
    // objects are complete and can be parsed.
    QVERIFY(SimWaitFor([&] {
        out += p.readAllStandardOutput();
        return out.count('\n') >= 2;
    }, 30000));
    // The order of the lines follows the two commands: first the points, then the status.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QJsonObject first = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(first.value("type").toString(), "points");
    QCOMPARE(first.value("devid").toString(), "QD0002");
    QCOMPARE(first.value("data").toObject().value("dataPoints").toArray().at(0).toObject().value("value").toString(), "true");
    QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object().value("type").toString(), "status");
    // Nothing stops the program from outside; it ends by itself when its 5 seconds are over, with
    // exit code 0.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
}

// The broker crashes and comes back while a watch runs: the watch goes on,
// with the pushes after the restart. Its handlers outlive the calls that set
// them up, so the child runs with stack-use-after-return detection.
void TstCliCloud::watchAcrossBrokerCrash()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to the options already set, so those of the surrounding test run still hold. It has an
    // effect only if the program was built with AddressSanitizer.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_stack_use_after_return=1");
    p.setProcessEnvironment(env);
    p.start(Cli(), Base() << "watch" << "QD0002" << "--seconds" << "10");
    QVERIFY(p.waitForStarted(30000));
    QByteArray err, out;
    // Every wait below empties both pipes through this, so a text is found even if it arrived
    // during an earlier wait.
    auto collect = [&] {
        err += p.readAllStandardError();
        out += p.readAllStandardOutput();
    };
    QVERIFY(SimWaitFor([&] { collect(); return err.contains("watching QD0002") || p.state() != QProcess::Running; }, 30000));
    QVERIFY2(err.contains("watching"), err.constData());
    // Counted before the broker is killed. The last check waits for one more than this, so the
    // line from the first start cannot satisfy it.
    const int bridgeUps = Rig.SimStderr().count("bridge ready");
    Rig.KillBroker();
    // The restart waits until the program has reported the lost connection, so that the reconnect
    // message which follows belongs to this crash.
    QVERIFY(SimWaitFor([&] { collect(); return err.contains("连接断开"); }, 10000));
    // The same port again, because the running program was given the broker's address at its
    // start.
    QVERIFY2(Rig.StartBroker(Rig.BrokerPort), qPrintable(Rig.Error));
    QVERIFY(SimWaitFor([&] { collect(); return err.contains("已重新连接"); }, 20000));
    // The push is repeated about every 300 ms, since one sent before the whole path is up again
    // may be lost. One that arrives is enough; further copies do no harm.
    QVERIFY(SimWaitFor([&] {
        Rig.SimCommand("push QD0002 2 5 after-restart");
        SimSpin(300);
        collect();
        return out.contains("after-restart");
    }, 20000));
    QVERIFY(p.waitForFinished(30000));
    // Takes what was printed between the last wait and the exit, so a failure shows the full error
    // text.
    collect();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());
    // The cloud has its own link to the broker, and that has to come back too.
    QVERIFY(Rig.WaitForSimLines("bridge ready", bridgeUps + 1, 30000));
}

// The broker dies and its address swallows every connection attempt: the
// watch ends on time, exit 1, whatever the network does.
void TstCliCloud::watchLostForGood()
{
    if (const QString why = TNetLab::CannotDropTcp(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab(1);
    QVERIFY2(lab.Up(), qPrintable(lab.Error));
    // Entered before the rig is built, so that its processes start inside the namespace and the
    // drop rule applies to their traffic.
    QVERIFY2(lab.Enter(), qPrintable(lab.Error));
    TCloudRig rig; // broker and cloud inside the namespace
    QVERIFY2(rig.MakeCerts(), qPrintable(rig.Error));
    QVERIFY2(rig.StartBroker(), qPrintable(rig.Error));
    QVERIFY2(rig.StartSim({}, true), qPrintable(rig.Error));
    QProcess p;
    // Written out because Base() names the shared rig, which runs outside this namespace. The
    // password file is the one thing taken from it.
    p.start(Cli(), {"cloud", "--api", rig.SimUrl.toString(), "--ca", rig.Ca(), "--user", "alice", "--password-file",
                    FPassFile, "--broker", QStringLiteral("127.0.0.1:%1").arg(rig.BrokerPort), "watch", "QD0002",
                    "--seconds", "4"});
    QVERIFY(p.waitForStarted(30000));
    QByteArray err;
    QVERIFY(SimWaitFor([&] { err += p.readAllStandardError(); return err.contains("watching") || p.state() != QProcess::Running; }, 30000));
    QVERIFY2(err.contains("watching"), err.constData());
    QElapsedTimer t;
    t.start();
    // The rule has to be in place before the broker dies. In the other order a reconnect could be
    // refused at once, and the case of an attempt that hangs would not be tested.
    QVERIFY2(lab.DropTcp(lab.ProgramNs(), rig.BrokerPort), qPrintable(lab.Error));
    rig.KillBroker();
    QVERIFY(p.waitForFinished(15000));
    err += p.readAllStandardError();
    // The watch lasts 4 s and began before the timer, so 7 s leaves about 3 s for ending. The wait
    // above is longer, so that a late end fails here with the measured time.
    QVERIFY2(t.elapsed() < 7000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("lost and not regained"), err.constData());
}

// --timeout bounds every REST request, even one whose answer trickles in.
void TstCliCloud::requestTimeout()
{
    TCloudRig rig;
    QVERIFY2(rig.MakeCerts(), qPrintable(rig.Error));
    // The answer to getDevs comes in small pieces. A limit on silence alone would start again with
    // each piece, so only a limit on the whole request can end this run.
    QVERIFY2(rig.StartSim({"--fault", "getDevs=trickle"}), qPrintable(rig.Error));
    QElapsedTimer t;
    t.start();
    // No broker is started and none is named: listing devices uses REST alone.
    const TRun r = Run({"cloud", "--api", rig.SimUrl.toString(), "--ca", rig.Ca(), "--user", "alice",
                        "--password-file", FPassFile, "--timeout", "2000", "devices"},
                       {}, 30000);
    QCOMPARE(r.Code, 1);
    // The limit is 2000 ms per request; the rest of the 8 s is room for starting the program and
    // for other requests.
    QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
    // The message has to name the path and the limit in force, so a user can tell which request
    // was too slow.
    QVERIFY2(r.Err.contains("请求超时 /qelCloud/dev/getDevs: 未在 2000 ms 内完成"), qPrintable(r.Err));
}

// Names from the cloud carrying a terminal sequence, a line break and a tab
// stay one escaped field; JSON carries them as they are.
void TstCliCloud::hostileNamesEscaped()
{
    QFile in(TCloudRig::DataFile());
    QVERIFY(in.open(QIODevice::ReadOnly));
    // Qt's JSON objects and arrays are values, and what is taken out of them is a copy. Each
    // changed level is therefore put back into its parent, from the point up to the whole
    // document; leaving one out would lose the change.
    QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray devs = data.value("devices").toArray();
    QJsonObject dev = devs.at(0).toObject();
    // Printed raw, this would clear the screen and then add a line that looks like another device.
    const QString forged = QStringLiteral("A\x1b[2J\r\nQD9999\tonline\tB");
    dev.insert("name", forged);
    QJsonArray slaves = dev.value("slaves").toArray();
    QJsonObject slave = slaves.at(0).toObject();
    QJsonArray points = slave.value("points").toArray();
    QJsonObject point = points.at(0).toObject();
    point.insert("name", QStringLiteral("T\x1b]0;x\x07"));
    point.insert("unit", QStringLiteral("\r\n"));
    points.replace(0, point);
    slave.insert("points", points);
    slaves.replace(0, slave);
    dev.insert("slaves", slaves);
    devs.replace(0, dev);
    data.insert("devices", devs);
    const QString file = FDir.filePath("hostile.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(data).toJson());
    // Closed before the cloud starts, so that it reads a complete file.
    out.close();

    TCloudRig rig;
    QVERIFY2(rig.MakeCerts(), qPrintable(rig.Error));
    QVERIFY2(rig.StartSim({"--data", file}), qPrintable(rig.Error));
    const QStringList base{"cloud", "--api", rig.SimUrl.toString(), "--ca", rig.Ca(), "--user", "alice",
                           "--password-file", FPassFile};
    TRun r = Run(base + QStringList{"devices"});
    QVERIFY2(r.Code == 0, qPrintable(r.Err));
    QVERIFY(!r.Out.contains('\x1b') && !r.Out.contains('\r'));
    const QList<QByteArray> lines = r.Out.trimmed().split('\n');
    // The heading and the 12 devices of page one. A line break let through from the name would
    // make it 14.
    QCOMPARE(lines.size(), 1 + 12);
    // Control characters appear as visible text: \r, \n and \t by their letters, others as \x with
    // two hex digits. Real tabs remain only between the fields.
    QCOMPARE(lines.at(1), QByteArray("QD0001\tonline\tA\\x1b[2J\\r\\nQD9999\\tonline\\tB"));

    r = Run(base + QStringList{"devices", "--json"});
    // Compared after parsing, so the name has to survive unchanged; JSON's own escapes keep the
    // control characters out of the raw output.
    QCOMPARE(r.Json().value("devices").toArray().at(0).toObject().value("name").toString(), forged);

    r = Run(base + QStringList{"points", "QD0001"});
    QVERIFY2(r.Code == 0, qPrintable(r.Err));
    QVERIFY(!r.Out.contains('\x1b') && !r.Out.contains('\x07') && !r.Out.contains('\r'));
    // The unit is escaped like the name, so its line break shows as four characters after the
    // space.
    QCOMPARE(r.Out.split('\n').first(), QByteArray("1\t23\tT\\x1b]0;x\\x07\t21.5 \\r\\n\tro"));
}

void TstCliCloud::refused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("command");
    QTest::newRow("wrong password, REST") << "not-her-pass" << "ca" << "devices";
    QTest::newRow("wrong password, broker") << "not-her-pass" << "ca" << "watch";
    // The password is right in this row, so the certificate alone makes the run fail.
    QTest::newRow("untrusted CA, REST") << "alice-test-pass" << "other" << "devices";
}

void TstCliCloud::refused()
{
    QFETCH(QString, password);
    QFETCH(QString, ca);
    QFETCH(QString, command);
    QStringList args = Base("-");
    // Index 4 is the value after --ca in Base(): cloud, --api, the URL, --ca, then the path.
    args[4] = ca == "ca" ? Rig.Ca() : Rig.OtherCa();
    args << command;
    // watch needs a device; without one the run would end as a bad command line with code 2.
    if (command == "watch")
        args << "QD0001";
    const TRun r = Run(args, password.toUtf8() + '\n');
    QCOMPARE(r.Code, 1);
    // The error text must not repeat the password, whether it was right or wrong.
    QVERIFY(!r.Err.contains(password));
    QVERIFY(r.Out.isEmpty());
}

void TstCliCloud::badCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    // A complete set of options whose password file does not exist. The last row relies on that:
    // its command is valid, and the run fails for want of a password.
    const QStringList b{"cloud", "--api", "https://127.0.0.1:1", "--user", "u", "--password-file", "/nonexistent"};
    QTest::newRow("no command") << b;
    QTest::newRow("unknown command") << (b + QStringList{"reboot"});
    // Written out in full, since adding to b would leave its https address in the list.
    QTest::newRow("plain http") << QStringList{"cloud", "--api", "http://127.0.0.1:1", "--user", "u", "--password-file", "x", "devices"};
    QTest::newRow("password on the command line") << (b + QStringList{"--password", "secret", "devices"});
    QTest::newRow("no user") << QStringList{"cloud", "--api", "https://h", "--password-file", "x", "devices"};
    QTest::newRow("set with three arguments") << (b + QStringList{"set", "D", "1", "2"});
    QTest::newRow("page 0") << (b + QStringList{"devices", "--page", "0"});
    // Together with page 0 this marks the range from outside: 1001 is just above the highest page
    // accepted.
    QTest::newRow("page 1001") << (b + QStringList{"devices", "--page", "1001"});
    // In MQTT # is a wildcard and / separates topic levels, so such an ID could name more than one
    // device.
    QTest::newRow("device id with wildcard") << (b + QStringList{"watch", "a/#"});
    QTest::newRow("broker port 0") << (b + QStringList{"--broker", "h:0", "devices"});
    // One below the smallest limit accepted, 1000 ms.
    QTest::newRow("time-out under a second") << (b + QStringList{"--timeout", "999", "devices"});
    QTest::newRow("time-out not a number") << (b + QStringList{"--timeout", "1s", "devices"});
    QTest::newRow("no password in the file") << (b + QStringList{"devices"});
}

void TstCliCloud::badCommandLine()
{
    QFETCH(QStringList, args);
    const TRun r = Run(args);
    // Code 2 sets a wrong call apart from a failed one, which gives 1. The addresses in the rows
    // are not the rig's, so no row depends on a server answering.
    QCOMPARE(r.Code, 2);
    // Matters for the row with --password: the message may name the option but not repeat its
    // value.
    QVERIFY(!r.Err.contains("secret"));
}

QTEST_GUILESS_MAIN(TstCliCloud)
#include "tst_clicloud.moc"
