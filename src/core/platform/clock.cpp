#include "core/platform/clock.h"

#include "core/platform/system_timer.h"
#include "core/platform/time_zone_watcher.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace movola {

QCoro::Task<> Clock::sleepFor(std::chrono::milliseconds duration) {
    auto timer = createTimer();
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer.get(), &Timer::timeout);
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

void SystemClock::setWallClockOffset(qint64 offsetMs) {
    _offsetMs = offsetMs;
    checkWallClock();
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
