#include "core/platform/clock.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

namespace movola {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void setSingleShot(bool singleShot) override { _timer.setSingleShot(singleShot); }
    bool isSingleShot() const override { return _timer.isSingleShot(); }
    void start(std::chrono::milliseconds interval) override { _timer.start(interval); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

} // namespace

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

SystemClock::SystemClock(QObject *parent) : Clock(parent) {}

SystemClock::~SystemClock() = default;

void SystemClock::connectNotify(const QMetaMethod &signal) {
    if (signal != QMetaMethod::fromSignal(&Clock::wallClockJumped)) {
        return;
    }
    if (!_watchdog) {
        _watchdog = createTimer();
        _watchdog->setSingleShot(false);
        connect(_watchdog.get(), &Timer::timeout, this, &SystemClock::checkWallClock);
    }
    if (!_watchdog->isActive()) {
        _lastWallMs = nowMsSinceEpoch();
        _lastMonoMs = monotonicMs();
        _watchdog->start(std::chrono::seconds(1));
    }
}

void SystemClock::disconnectNotify(const QMetaMethod &signal) {
    // An invalid method means a disconnect of everything.
    if ((!signal.isValid() || signal == QMetaMethod::fromSignal(&Clock::wallClockJumped)) && _watchdog &&
        !isSignalConnected(QMetaMethod::fromSignal(&Clock::wallClockJumped))) {
        _watchdog->stop();
    }
}

void SystemClock::checkWallClock() {
    const qint64 wall = nowMsSinceEpoch();
    const qint64 mono = monotonicMs();
    const qint64 delta = (wall - _lastWallMs) - (mono - _lastMonoMs);
    _lastWallMs = wall;
    _lastMonoMs = mono;
    if (delta >= kJumpToleranceMs || delta <= -kJumpToleranceMs) {
        Q_EMIT wallClockJumped(delta);
    }
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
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
    return std::make_unique<QtTimer>();
}

} // namespace movola
