#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

// A single-shot timer with microsecond resolution for the end-of-frame
// silence: 3.5 characters are 1.75 ms above 19200 baud, and a timer in whole
// milliseconds waits up to a millisecond more on every answer. On Linux it is
// a timerfd watched by the event loop; elsewhere a precise QTimer rounded up.
class TSilenceTimer : public QObject
{
    Q_OBJECT
public:
    explicit TSilenceTimer(QObject *parent = nullptr);
    ~TSilenceTimer() override;

    // (Re)starts the timer; an earlier start no longer fires.
    void start(std::chrono::microseconds interval);
    void stop();
    bool isActive() const { return FActive; }

Q_SIGNALS:
    void timeout();

private:
    void fire();
    void expire();

    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QTimer FFallback;
    bool FActive = false;
};
