#include "uSilenceTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

class TstSilenceTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fires once, never before its interval, in steps finer than a millisecond.
    void firesOnceAfterItsInterval_data()
    {
        QTest::addColumn<int>("us");
        QTest::newRow("0 us") << 0;
        QTest::newRow("1750 us") << 1750;
        QTest::newRow("3646 us") << 3646;
        QTest::newRow("20 ms") << 20000;
    }
    void firesOnceAfterItsInterval()
    {
        QFETCH(int, us);
        TSilenceTimer timer;
        QSignalSpy spy(&timer, &TSilenceTimer::timeout);
        QElapsedTimer t;
        t.start();
        timer.start(std::chrono::microseconds(us));
        QVERIFY(timer.isActive());
        QVERIFY(spy.wait(2000));
        QVERIFY2(t.nsecsElapsed() >= qint64(us) * 1000,
                 qPrintable(QString::number(t.nsecsElapsed())));
        QVERIFY(!timer.isActive());
        QTest::qWait(30);
        QCOMPARE(spy.count(), 1);
    }

    // A restart moves the end; the earlier expiry, even one already due
    // while the loop was busy, is never delivered.
    void restartForgetsTheEarlierExpiry()
    {
        TSilenceTimer timer;
        QSignalSpy spy(&timer, &TSilenceTimer::timeout);
        timer.start(500us);
        QThread::msleep(5); // due, but not yet seen by the loop
        QElapsedTimer t;
        t.start();
        timer.start(40ms);
        QVERIFY(spy.wait(2000));
        QVERIFY2(t.elapsed() >= 40, qPrintable(QString::number(t.elapsed())));
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);
    }

    void stopCancels()
    {
        TSilenceTimer timer;
        QSignalSpy spy(&timer, &TSilenceTimer::timeout);
        timer.start(500us);
        QThread::msleep(5);
        timer.stop();
        QVERIFY(!timer.isActive());
        QTest::qWait(30);
        QCOMPARE(spy.count(), 0);
        // Usable again after a stop.
        timer.start(1ms);
        QVERIFY(spy.wait(2000));
    }
};

QTEST_GUILESS_MAIN(TstSilenceTimer)
#include "tst_silencetimer.moc"
