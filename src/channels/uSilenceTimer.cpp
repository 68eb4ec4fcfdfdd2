#include "uSilenceTimer.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

TSilenceTimer::TSilenceTimer(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    FFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FFd >= 0) {
        FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
        connect(FNotifier.get(), &QSocketNotifier::activated, this, &TSilenceTimer::fire);
    }
#endif
    FFallback.setSingleShot(true);
    FFallback.setTimerType(Qt::PreciseTimer);
    connect(&FFallback, &QTimer::timeout, this, &TSilenceTimer::expire);
}

TSilenceTimer::~TSilenceTimer()
{
    FNotifier.reset();
#ifdef Q_OS_LINUX
    if (FFd >= 0)
        ::close(FFd);
#endif
}

void TSilenceTimer::start(std::chrono::microseconds interval)
{
    FActive = true;
#ifdef Q_OS_LINUX
    if (FFd >= 0) {
        // A zero value would disarm the timer: fire after a microsecond instead.
        const long long us = qMax<long long>(1, interval.count());
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(us / 1000000);
        spec.it_value.tv_nsec = long(us % 1000000) * 1000;
        // Rearming discards an expiry not read yet.
        if (timerfd_settime(FFd, 0, &spec, nullptr) == 0)
            return;
    }
#endif
    FFallback.start(int((interval.count() + 999) / 1000));
}

void TSilenceTimer::stop()
{
    FActive = false;
    FFallback.stop();
#ifdef Q_OS_LINUX
    if (FFd >= 0) {
        const itimerspec off{};
        timerfd_settime(FFd, 0, &off, nullptr);
    }
#endif
}

void TSilenceTimer::fire()
{
#ifdef Q_OS_LINUX
    quint64 expiries = 0;
    // Nothing to read: the timer was rearmed or stopped after it woke the
    // loop, so this wake-up is stale.
    if (::read(FFd, &expiries, sizeof expiries) != ssize_t(sizeof expiries) || expiries == 0)
        return;
#endif
    expire();
}

void TSilenceTimer::expire()
{
    if (!FActive)
        return;
    FActive = false;
    Q_EMIT timeout();
}
