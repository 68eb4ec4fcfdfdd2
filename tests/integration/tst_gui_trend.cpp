// A minute of auto refresh against the simulated type-13 controller,
// recorded to CSV and shown in the trend chart; recording stops cleanly when
// its file is deleted while the refresh goes on.

#include "uDataLogAction.h"
#include "uSimProcess.h"
#include "uTestFiles.h"
#include "uTrendBuffer.h"
#include "uTrendChart.h"
#include "uTrendSampler.h"
#include "uTrendWindow.h"
#include "uWindowRig.h"
#include "uWorkbenchTools.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

// Records the live samples of one simulated controller over its serial port and checks that CSV
// file, sample buffer and chart agree. Window and simulator are set up once and shared, so the
// tests run in declaration order and build on each other's state. Auto refresh polls the
// controller, the sampler stamps each sample with a faked clock, and recorder and trend chart get
// the same samples. A test sets FNextFile before it triggers ActionRecordToFile, and leaves
// refresh off at its end.
class TstGuiTrend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recordAMinute();
    void deletedFileStopsRecordingOnly();

private:
    template <typename T> T *find(const char *name) const { return FRig.find<T>(name); }
    void SetRefresh(bool on);

    // Must stay above FDir and FValues, which are references into it and are bound in declaration
    // order.
    TWindowRig FRig;
    QTemporaryDir &FDir = FRig.dir;
    TAppValues &FValues = FRig.values;
    TSimProcess FSim;
    TFrmMain *FWin = nullptr;
    QStringList FErrors;
    QString FNextFile;
    // Moved on 3 s per call by the sampler's clock. The start is a fixed date, so times in the CSV
    // do not depend on the machine's clock.
    QDateTime FClock = QDateTime(QDate(2026, 6, 1), QTime(9, 0, 0));
};

void TstGuiTrend::initTestCase()
{
    if (TSimProcess::Executable().isEmpty())
        QSKIP("qelio-sim is not built");
    QVERIFY2(FSim.Start({"--type", "13", "--address", "1"}), qPrintable(FSim.Error));

    // These flags are set before the window opens and give the four analogue columns checked
    // later: two voltages and two temperatures.
    FValues.IsVoltage1 = FValues.IsVoltage2 = true;
    FValues.IsEletric1 = FValues.IsEletric2 = false;
    FWin = FRig.open(13);
    QVERIFY(QTest::qWaitForWindowExposed(FWin));

    TWorkbenchTools *tools = FWin->Tools();
    QVERIFY(tools);
    // FNextFile is read when the chooser is called, not now, so each test can name its own file.
    // Errors are collected in FErrors, where the tests count them.
    tools->setChooseFile([this](const QString &, const QString &) { return FNextFile; });
    tools->setShowError([this](const QString &e) { FErrors << e; });
    // Three seconds per sample: a minute of samples without waiting a minute.
    tools->Sampler()->setClock([this] {
        FClock = FClock.addSecs(3);
        return FClock;
    });

    find<QComboBox>("dxBarComboCommName")->setCurrentText(FSim.Path);
    find<QAction>("ActionUartOpen")->trigger();
    QVERIFY(FWin->MyComm()->OpenStatus());
    auto *address = find<QLineEdit>("cxTextEditUart");
    address->clear();
    QTest::keyClicks(address, "1");
    QCOMPARE(FValues.Device.DevId(), 1);
    FWin->Engine()->setRefreshInterval(100);
}

void TstGuiTrend::cleanupTestCase()
{
    // The window goes first, so it lets go of the serial port before the simulator behind it
    // stops.
    FRig.w.reset();
    FSim.Stop();
}

void TstGuiTrend::SetRefresh(bool on)
{
    TToggleSwitch *refresh = find<TToggleSwitch>("dxToggleSwitch1");
    if (refresh->isChecked() != on)
        QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(FWin->Engine()->isRefreshRunning(), on, 2000);
    // Stopping the refresh may leave requests under way; waiting for idle keeps a late sample from
    // changing the counts a test compares next.
    if (!on)
        QTRY_VERIFY_WITH_TIMEOUT(FWin->Engine()->IsIdle(), 5000);
}

void TstGuiTrend::recordAMinute()
{
    TWorkbenchTools *tools = FWin->Tools();
    const TTrendBuffer &buffer = tools->Sampler()->buffer();
    FNextFile = FDir.filePath("minute.csv");
    find<QAction>("ActionRecordToFile")->trigger();
    QVERIFY(tools->DataLog()->isRecording());
    QVERIFY(find<QAction>("ActionRecordToFile")->isChecked());

    SetRefresh(true);
    // 21 samples span 20 steps of 3 s, which is 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(buffer.size() >= 21, 240000);
    SetRefresh(false);
    find<QAction>("ActionRecordToFile")->trigger();
    QVERIFY(!tools->DataLog()->isRecording());
    QVERIFY(FErrors.isEmpty());

    // The CSV: the header of type 13 with voltages, one line per sample.
    const QList<QByteArray> lines = ReadAll(FNextFile).trimmed().split('\n');
    QCOMPARE(lines.first(), QByteArray("time,DI1,DI2,DI3,DI4,DO1,DO2,DO3,DO4,Voltage 1 (V),"
                                       "Voltage 2 (V),Temperature 1 (℃),Temperature 2 (℃)"));
    const int rows = int(lines.size()) - 1;
    QCOMPARE(qint64(rows), tools->DataLog()->Recorder().linesWritten());
    // Equal only because recording began before the first refresh, with the buffer still empty;
    // this test therefore has to run first.
    QCOMPARE(rows, buffer.size());
    QVERIFY(rows >= 21);
    const qint64 firstMs = buffer.time(0);
    QCOMPARE(buffer.time(rows - 1) - firstMs, qint64(rows - 1) * 3000);
    QVERIFY(buffer.time(rows - 1) - firstMs >= 60000);
    QSet<QByteArray> diPatterns;
    for (int i = 0; i < rows; ++i) {
        const QList<QByteArray> cells = lines[i + 1].split(',');
        QCOMPARE(cells.size(), 13);
        // Same time and values as the chart's series hold.
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs);
        QCOMPARE(t.toMSecsSinceEpoch(), buffer.time(i));
        // Cells 9 to 12 belong to series 0 to 3. The file holds three decimals, so a buffer value
        // of 3.28456 must read 3.285.
        for (int s = 0; s < 4; ++s)
            QCOMPARE(cells[9 + s].toDouble(), std::round(buffer.value(s, i) * 1000) / 1000);
        // Within the simulator's waves: V1 5 ± 2 V, V2 3.3 ± 0.5 V,
        // T1 25 ± 5 ℃, T2 20 ± 2 ℃.
        const double v1 = cells[9].toDouble(), v2 = cells[10].toDouble();
        const double t1 = cells[11].toDouble(), t2 = cells[12].toDouble();
        // The limits leave 0.01 beyond the wave for rounding: 5 - 2 = 3 gives 2.99.
        QVERIFY2(v1 >= 2.99 && v1 <= 7.01, cells[9].constData());
        QVERIFY2(v2 >= 2.79 && v2 <= 3.81, cells[10].constData());
        QVERIFY2(t1 >= 19.99 && t1 <= 30.01, cells[11].constData());
        QVERIFY2(t2 >= 17.99 && t2 <= 22.01, cells[12].constData());
        diPatterns.insert(cells.mid(1, 4).join(','));
        for (int k = 1; k <= 8; ++k)
            QVERIFY(cells[k] == "0" || cells[k] == "1");
    }
    QVERIFY(diPatterns.size() > 1); // the inputs count seconds

    // The chart shows the same minute: its export of everything matches.
    TTrendWindow *w = tools->ShowTrend();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->Chart()->showAll();
    const QList<QByteArray> shown = w->Chart()->shownCsv().trimmed().split('\n');
    QCOMPARE(shown.size(), rows + 1);
    // The chart exports the time and the analogue values, so the eight digital cells, 1 to 8, are
    // left out of the CSV line.
    for (int i = 1; i <= rows; ++i)
        QCOMPARE(shown[i],
                 lines[i].left(lines[i].indexOf(',')) + "," + lines[i].split(',').mid(9).join(','));
    const QImage img = w->Chart()->renderImage();
    for (int s = 0; s < 4; ++s) {
        int n = 0;
        // Counts pixels of exactly the series' colour; blended edge pixels do not count, so the
        // threshold of 50 is kept low.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor(img.pixel(x, y)).rgb() == TTrendChart::SeriesColour(s).rgb();
        QVERIFY2(n > 50, qPrintable(QString("series %1 drawn with %2 pixels").arg(s).arg(n)));
    }
    // With QELIO_SHOT_DIR set: the trend window of this minute, both languages.
    const QString shots = qEnvironmentVariable("QELIO_SHOT_DIR");
    for (const int locale : {2052, 1033}) {
        if (shots.isEmpty())
            break;
        w->Retranslate(locale);
        QTest::qWait(100);
        const QString name = locale == 2052 ? QStringLiteral("trend-zh.png") : QStringLiteral("trend-en.png");
        QVERIFY(w->grab().save(shots + QLatin1Char('/') + name));
    }
    w->close();
}

void TstGuiTrend::deletedFileStopsRecordingOnly()
{
    TWorkbenchTools *tools = FWin->Tools();
    FNextFile = FDir.filePath("deleted.csv");
    // Created before recording starts, so it sees both changes: on, then off after the loss of the
    // file.
    QSignalSpy changes(tools->DataLog(), &TDataLogAction::recordingChanged);
    find<QAction>("ActionRecordToFile")->trigger();
    QVERIFY(tools->DataLog()->isRecording());
    SetRefresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(tools->DataLog()->Recorder().linesWritten() >= 2, 30000);
    QVERIFY(QFile::remove(FNextFile));
    QTRY_VERIFY_WITH_TIMEOUT(!tools->DataLog()->isRecording(), 30000);
    // One error in all, not one per sample that could not be written.
    QCOMPARE(FErrors.size(), 1);
    QVERIFY(FErrors[0].contains("deleted.csv"));
    QVERIFY(!find<QAction>("ActionRecordToFile")->isChecked());
    QCOMPARE(changes.size(), 2);
    QVERIFY(FWin->LogView()->toPlainText().contains(FErrors[0]));
    // Auto refresh and the chart go on.
    const int before = tools->Sampler()->buffer().size();
    QTRY_VERIFY_WITH_TIMEOUT(tools->Sampler()->buffer().size() > before + 2, 30000);
    QVERIFY(FWin->Engine()->isRefreshRunning());
    // Sampling went on, and must not have created the file again.
    QVERIFY(!QFile::exists(FNextFile));
    SetRefresh(false);
}

QTEST_MAIN(TstGuiTrend)
#include "tst_gui_trend.moc"
