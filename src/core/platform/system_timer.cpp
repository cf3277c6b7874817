/*
 * Runs one timer in two modes: an interval on a QTimer, or a wait for a wall-clock instant. A set
 * _wallDeadlineMs marks the second mode; start() and stop() clear it. On Linux the wait uses a
 * timerfd; otherwise, or once that fails, the QTimer wakes at intervals to compare the clock. Both
 * ways end in _fireWallClock().
 */
#include "core/platform/system_timer.h"

#include <QSocketNotifier>

#include <cerrno>

#if defined(Q_OS_LINUX)
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace movola {

SystemTimer::SystemTimer(SystemClock &clock, bool coarseWallClock) : _clock(&clock), _coarse(coarseWallClock) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &SystemTimer::_onQtTimer);
    clock._register(this);
}

SystemTimer::~SystemTimer() {
    if (_clock) {
        _clock->_unregister(this);
    }
    // The notifier must go before the descriptor is closed, or it would watch a number that the
    // system may hand out again.
    _notifier.reset();
#if defined(Q_OS_LINUX)
    if (_fd >= 0) {
        ::close(_fd);
    }
#endif
}

void SystemTimer::start(std::chrono::milliseconds interval) {
    if (_clock) {
        _clock->_endQuietPeriodIfOver();
    }
    _disarmWallClock();
    _timer.setSingleShot(_singleShot);
    _timer.start(interval);
}

void SystemTimer::startAt(const QDateTime &instant) {
    if (_clock) {
        _clock->_endQuietPeriodIfOver();
    }
    _timer.stop();
    // Dropped before the clock is told, so a rearm() in the meantime can't arm the old instant.
    _wallDeadlineMs.reset();
    if (_clock) {
        _clock->_wallTimerArmed();
    }
    _wallDeadlineMs = instant.toMSecsSinceEpoch();
    _armWallClock();
}

void SystemTimer::stop() {
    _timer.stop();
    _disarmWallClock();
}

bool SystemTimer::isActive() const {
    return _wallDeadlineMs.has_value() || _timer.isActive();
}

void SystemTimer::rearm() {
    if (_wallDeadlineMs) {
        _armWallClock();
    }
}

void SystemTimer::_armWallClock() {
    if (!_clock || !_wallDeadlineMs) {
        return;
    }
    // With _offsetMs at 60000, a deadline of 100000 on this clock is 40000 in system time, which
    // is what the kernel needs.
    const qint64 remainingMs = *_wallDeadlineMs - _clock->nowMsSinceEpoch();
    // The clock's wall time may stand apart from the system's (see SystemClock::setWallClockOffset).
    const qint64 realDeadlineMs = *_wallDeadlineMs - _clock->_offsetMs;
    if (!_coarse && _armTimerFd(realDeadlineMs)) {
        return;
    }
    _timer.setSingleShot(true);
    const qint64 longestMs = qint64(SystemClock::kCoarseCheckPeriod.count()) * 1000;
    // A deadline already past gives 0 ms, so the timeout still comes from the event loop and not
    // from inside startAt(). A distant one is cut to one check period, and _onQtTimer() arms
    // again.
    _timer.start(std::chrono::milliseconds(qBound<qint64>(0, remainingMs, longestMs)));
}

bool SystemTimer::_armTimerFd(qint64 realDeadlineMs) {
#if defined(Q_OS_LINUX)
    if (_fd < 0) {
        _fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (_fd < 0) {
            // Stays set, so later waits go straight to the QTimer.
            _coarse = true;
            return false;
        }
        _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
        connect(_notifier.get(), &QSocketNotifier::activated, this, &SystemTimer::_onTimerFdReadable);
    }
    // An all-zero value would disarm: an instant at or before the epoch is simply past.
    const qint64 deadlineMs = qMax<qint64>(1, realDeadlineMs);
    itimerspec deadline{};
    // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
    deadline.it_value.tv_sec = time_t(deadlineMs / 1000);
    deadline.it_value.tv_nsec = long(deadlineMs % 1000) * 1000000L;
    // TFD_TIMER_CANCEL_ON_SET makes the read fail with ECANCELED when the system time jumps. It
    // works only with an absolute CLOCK_REALTIME timer.
    const int flags = TFD_TIMER_ABSTIME | (_clock->notifiesSystemTimeChanges() ? TFD_TIMER_CANCEL_ON_SET : 0);
    if (::timerfd_settime(_fd, flags, &deadline, nullptr) != 0) {
        _coarse = true;
        return false;
    }
    _notifier->setEnabled(true);
    return true;
#else
    Q_UNUSED(realDeadlineMs);
    return false;
#endif
}

void SystemTimer::_disarmWallClock() {
    _wallDeadlineMs.reset();
#if defined(Q_OS_LINUX)
    if (_fd >= 0) {
        // A zero it_value disarms a timerfd.
        const itimerspec disarm{};
        ::timerfd_settime(_fd, TFD_TIMER_ABSTIME, &disarm, nullptr);
        _notifier->setEnabled(false);
    }
#endif
}

void SystemTimer::_onTimerFdReadable() {
#if defined(Q_OS_LINUX)
    quint64 expirations = 0;
    const ssize_t n = ::read(_fd, &expirations, sizeof expirations);
    if (n == ssize_t(sizeof expirations)) {
        if (_clock) {
            _clock->_endQuietPeriodIfOver();
        }
        _fireWallClock();
        return;
    }
    if (n < 0 && errno == ECANCELED && _clock) {
        // The system time was set (or the machine resumed): every wall-clock wait is re-armed
        // and the jump reported.
        _clock->systemTimeWasSet();
    }
    // EAGAIN: re-armed meanwhile by another timer's report of the same change.
#endif
}

void SystemTimer::_onQtTimer() {
    if (_clock) {
        _clock->_endQuietPeriodIfOver();
    }
    if (!_wallDeadlineMs) {
        Q_EMIT timeout();
        return;
    }
    // The coarse check: one look at the wall clock per wake-up.
    if (_clock) {
        _clock->_measureJump();
    }
    // Looked at afresh after _measureJump(): if the deadline has been dropped by then,
    // _armWallClock() finds none and returns.
    if (_clock && _wallDeadlineMs && _clock->nowMsSinceEpoch() >= *_wallDeadlineMs) {
        _fireWallClock();
    } else {
        _armWallClock();
    }
}

void SystemTimer::_fireWallClock() {
    // Before the signal, because a slot may call startAt() again; disarming afterwards would
    // cancel that new wait.
    _disarmWallClock();
    Q_EMIT timeout();
}

} // namespace movola
