#include "core/platform/clock.h"

#include "core/platform/system_timer.h"
#include "core/platform/time_zone_watcher.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace movola {

namespace {

// The waiter of an owned sleep, kept in the sleeping coroutine's frame: woken once, by whichever
// comes first of the timer's timeout and the owner's destruction.
struct OwnedWait {
    std::coroutine_handle<> waiter;
    QMetaObject::Connection timeout;
    QMetaObject::Connection ownerGone;
    bool ownerDestroyed = false;

    void wake() {
        QObject::disconnect(timeout);
        QObject::disconnect(ownerGone);
        // The frame that holds this wait may end inside resume(): nothing of it is touched after.
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

// Plain pointers only, so that the awaiter is trivially destructible (GCC 12 may destroy awaiter
// temporaries twice); the state lives in the frame.
struct OwnedWaitAwaiter {
    OwnedWait *wait;
    Timer *timer;
    QObject *owner;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        wait->waiter = handle;
        // From the event loop, as every other sleep goes on after its timeout.
        wait->timeout = QObject::connect(
            timer, &Timer::timeout, timer, [w = wait] { w->wake(); }, Qt::QueuedConnection);
        // At once, inside the owner's destruction: at the program's end no event loop is left to
        // go on from later.
        wait->ownerGone = QObject::connect(owner, &QObject::destroyed, [w = wait] {
            w->ownerDestroyed = true;
            w->wake();
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> Clock::sleepFor(std::chrono::milliseconds duration) {
    auto timer = createTimer();
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer.get(), &Timer::timeout);
}

QCoro::Task<bool> Clock::sleepFor(std::chrono::milliseconds duration, QObject *owner) {
    if (!owner) {
        co_return false;
    }
    auto timer = createTimer();
    timer->setSingleShot(true);
    timer->start(duration);
    OwnedWait wait;
    co_await OwnedWaitAwaiter{&wait, timer.get(), owner};
    co_return !wait.ownerDestroyed;
}

void Clock::singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> callback) {
    auto *timer = createTimer().release();
    timer->setSingleShot(true);
    const bool bound = context != nullptr;
    QPointer<QObject> guard(context);
    // Parented to the context so that the timer dies with it.
    timer->setParent(context);
    QObject::connect(timer, &Timer::timeout, timer, [timer, bound, guard, cb = std::move(callback)]() {
        timer->deleteLater();
        if (!bound || guard) {
            cb();
        }
    });
    timer->start(duration);
}

SystemClock::SystemClock(QObject *parent) : SystemClock(Options(), parent) {}

SystemClock::SystemClock(Options options, QObject *parent)
    : Clock(parent), _options(std::move(options)), _zoneWatcher(std::make_unique<TimeZoneWatcher>(_options.zoneFile)) {
    _referenceMs = _wallMinusMonoMs();
    connect(_zoneWatcher.get(), &TimeZoneWatcher::changed, this, &Clock::timeZoneChanged);
}

SystemClock::~SystemClock() {
    for (SystemTimer *timer : std::as_const(_timers)) {
        timer->_clock = nullptr;
    }
}

QDateTime SystemClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + _offsetMs);
}

qint64 SystemClock::monotonicMs() const {
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

std::unique_ptr<Timer> SystemClock::createTimer() {
    return std::make_unique<SystemTimer>(*this, _options.coarseWallClockTimers);
}

void SystemClock::checkWallClock() {
    // Re-armed first: a handler of the jump may stop or drop timers.
    const QList<SystemTimer *> timers = _timers;
    for (SystemTimer *timer : timers) {
        if (_timers.contains(timer)) {
            timer->rearm();
        }
    }
    _measureJump();
}

void SystemClock::systemTimeWasSet() {
    const qint64 deltaMs = _wallMinusMonoMs() - _referenceMs;
    if (deltaMs < kJumpToleranceMs && deltaMs > -kJumpToleranceMs) {
        _quietUntilMs = monotonicMs() + _options.smallStepQuietPeriod.count();
    }
    checkWallClock();
}

bool SystemClock::notifiesSystemTimeChanges() const {
    return !_quietUntilMs || monotonicMs() >= *_quietUntilMs;
}

void SystemClock::_endQuietPeriodIfOver() {
    if (_quietUntilMs && monotonicMs() >= *_quietUntilMs) {
        _quietUntilMs.reset();
        checkWallClock();
    }
}

void SystemClock::setWallClockOffset(qint64 offsetMs) {
    _offsetMs = offsetMs;
    systemTimeWasSet();
}

qint64 SystemClock::_wallMinusMonoMs() const {
    return nowMsSinceEpoch() - monotonicMs();
}

bool SystemClock::_measureJump() {
    const qint64 reading = _wallMinusMonoMs();
    const qint64 delta = reading - _referenceMs;
    _referenceMs = reading;
    if (delta >= kJumpToleranceMs || delta <= -kJumpToleranceMs) {
        Q_EMIT wallClockJumped(delta);
        return true;
    }
    return false;
}

void SystemClock::_wallTimerArmed() {
    // With no wall-clock timer armed no move of the wall clock was watched: measure from here.
    const bool othersWait =
        std::any_of(_timers.cbegin(), _timers.cend(), [](const SystemTimer *t) { return t->waitsForWallClock(); });
    if (!othersWait) {
        _referenceMs = _wallMinusMonoMs();
    }
}

void SystemClock::_register(SystemTimer *timer) {
    _timers.append(timer);
}

void SystemClock::_unregister(SystemTimer *timer) {
    _timers.removeAll(timer);
}

} // namespace movola
