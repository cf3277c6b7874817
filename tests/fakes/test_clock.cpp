/*
 * Moves time by hand and fires timers at the virtual moment they fall due. Each timer registers
 * itself with its clock, which picks the earliest due one, ties going to the lower start sequence.
 * advance() steps from one due time to the next, while timers already due after a start or a jump
 * are fired by one queued check that moves no time.
 */
#include "test_clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <ctime>

namespace movola::test {

TestClock::TestClock(const QDateTime &start, QObject *parent) : Clock(parent), _wallMs(start.toMSecsSinceEpoch()) {}

TestClock::~TestClock() {
    // Timers may outlive the clock; without it, starting them does nothing and their destructors
    // skip unregistering.
    for (TestTimer *timer : std::as_const(_timers)) {
        timer->_clock = nullptr;
    }
}

QDateTime TestClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(_wallMs).toLocalTime();
}

std::unique_ptr<Timer> TestClock::createTimer() {
    return std::make_unique<TestTimer>(this);
}

// Sets the wall time without a signal or a due check; a timer that this makes due waits for the
// next advance or check.
void TestClock::setNow(const QDateTime &wall) {
    _wallMs = wall.toMSecsSinceEpoch();
}

void TestClock::jumpWallClock(std::chrono::milliseconds delta) {
    _wallMs += delta.count();
    Q_EMIT wallClockJumped(delta.count());
    if (earliestDue(_monoMs)) {
        scheduleDueCheck();
    }
}

void TestClock::changeTimeZone(const char *zone) {
    qputenv("TZ", zone);
    tzset();
    Q_EMIT timeZoneChanged();
}

qint64 TestClock::dueOf(const TestTimer *timer) const {
    // Wall instants are converted on each call, so jumps count at once. With monotonic time 1000,
    // wall 50000 and instant 53000 the result is 4000; after a jump of 2000 it is 2000.
    return timer->_wallDueMs ? _monoMs + (*timer->_wallDueMs - _wallMs) : timer->_dueMs;
}

void TestClock::fire(TestTimer *timer) {
    // State changes before the signal, so a slot can restart or stop the timer. A repeating timer
    // moves on by at least 1 ms, otherwise a zero interval would stay due and the loops would
    // never end.
    if (timer->_singleShot || timer->_wallDueMs) {
        timer->_active = false;
    } else {
        timer->_dueMs += qMax<qint64>(1, timer->_intervalMs);
    }
    Q_EMIT timer->timeout();
}

void TestClock::advanceTo(const QDateTime &wall) {
    const qint64 delta = wall.toMSecsSinceEpoch() - _wallMs;
    // An instant already past becomes an advance of zero, which still fires timers that are due.
    advance(std::chrono::milliseconds(qMax<qint64>(0, delta)));
}

TestTimer *TestClock::earliestDue(qint64 limitMs) const {
    TestTimer *best = nullptr;
    for (TestTimer *timer : _timers) {
        if (!timer->_active || dueOf(timer) > limitMs) {
            continue;
        }
        if (!best || dueOf(timer) < dueOf(best) ||
            (dueOf(timer) == dueOf(best) && timer->_sequence < best->_sequence)) {
            best = timer;
        }
    }
    return best;
}

void TestClock::advance(std::chrono::milliseconds duration) {
    const qint64 target = _monoMs + duration.count();
    // Lets queued work start its timers before the first search.
    QCoreApplication::processEvents();
    while (TestTimer *timer = earliestDue(target)) {
        // An overdue timer gives a step of zero, so time never runs backwards. Advancing 100 with
        // a repeating interval of 40 fires at 40 and 80, then moves the last 20 below.
        const qint64 step = qMax<qint64>(0, dueOf(timer) - _monoMs);
        _monoMs += step;
        _wallMs += step;
        fire(timer);
        QCoreApplication::processEvents();
    }
    _wallMs += target - _monoMs;
    _monoMs = target;
    QCoreApplication::processEvents();
}

int TestClock::activeTimerCount() const {
    return static_cast<int>(std::count_if(_timers.begin(), _timers.end(), [](TestTimer *t) { return t->_active; }));
}

qint64 TestClock::msUntilNextTimer() const {
    const TestTimer *next = earliestDue(std::numeric_limits<qint64>::max());
    return next ? qMax<qint64>(0, dueOf(next) - _monoMs) : -1;
}

void TestClock::registerTimer(TestTimer *timer) {
    _timers.append(timer);
}

void TestClock::unregisterTimer(TestTimer *timer) {
    _timers.removeAll(timer);
}

void TestClock::scheduleDueCheck() {
    if (_dueCheckQueued) {
        return;
    }
    _dueCheckQueued = true;
    QMetaObject::invokeMethod(this, &TestClock::fireDue, Qt::QueuedConnection);
}

void TestClock::fireDue() {
    // Cleared before firing, so that a slot that starts an already due timer can queue a new
    // check.
    _dueCheckQueued = false;
    // Fires only what is due now; virtual time does not move.
    while (TestTimer *timer = earliestDue(_monoMs)) {
        fire(timer);
    }
}

TestTimer::TestTimer(TestClock *clock) : _clock(clock) {
    clock->registerTimer(this);
}

TestTimer::~TestTimer() {
    if (_clock) {
        _clock->unregisterTimer(this);
    }
}

void TestTimer::start(std::chrono::milliseconds interval) {
    if (!_clock) {
        return;
    }
    // Drops an earlier startAt(), whose instant would otherwise take precedence in dueOf().
    _wallDueMs.reset();
    _intervalMs = interval.count();
    _dueMs = _clock->_monoMs + qMax<qint64>(0, _intervalMs);
    _sequence = ++_clock->_sequence;
    _active = true;
    if (_intervalMs <= 0) {
        _clock->scheduleDueCheck();
    }
}

} // namespace movola::test

namespace movola::test {

// Fires once even when the timer is not single-shot, because fire() deactivates every timer that
// has a wall instant.
void TestTimer::startAt(const QDateTime &instant) {
    if (!_clock) {
        return;
    }
    _wallDueMs = instant.toMSecsSinceEpoch();
    _sequence = ++_clock->_sequence;
    _active = true;
    if (*_wallDueMs <= _clock->_wallMs) {
        _clock->scheduleDueCheck();
    }
}

} // namespace movola::test
