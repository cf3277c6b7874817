#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace movola {

// A one-shot or periodic timer created by a Clock. Product code never uses QTimer directly for
// time that matters to the program, so that tests can run a whole day in virtual time.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    virtual void setSingleShot(bool singleShot) = 0;
    virtual bool isSingleShot() const = 0;
    // (Re)starts the timer; a running timer is restarted with the new interval.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void timeout();
};

// The program's one source of time: wall-clock time (local and UTC), a monotonic reading that
// does not follow wall-clock changes, and timers. Timers run on the monotonic clock, as Qt's do.
class Clock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Clock() override = default;

    // Current wall-clock time in the local time zone.
    virtual QDateTime now() const = 0;
    QDateTime nowUtc() const { return now().toUTC(); }
    qint64 nowMsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds on a clock that only moves forward and stands still while the machine sleeps.
    virtual qint64 monotonicMs() const = 0;

    virtual std::unique_ptr<Timer> createTimer() = 0;

    // Completes after `duration` on this clock's timers; never blocks the event loop.
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration);
    // Calls `callback` once after `duration`; the call is dropped when `context` is gone first.
    void singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> callback);

Q_SIGNALS:
    // The wall clock moved against the monotonic clock by `deltaMs` (positive: forward), as after
    // a suspend and resume or a change of the system time. Timers keep their monotonic due time,
    // so whoever waits for a wall-clock instant re-arms on this. A time-zone change moves no
    // instant and is no jump.
    void wallClockJumped(qint64 deltaMs);
};

// Real time: QDateTime::currentDateTime, QElapsedTimer and QTimer. While anything listens to
// wallClockJumped, a watchdog compares wall-clock and monotonic progress once a second.
class SystemClock final : public Clock {
    Q_OBJECT
public:
    // Divergence below this is reading jitter or clock slewing, not a jump.
    static constexpr qint64 kJumpToleranceMs = 500;

    explicit SystemClock(QObject *parent = nullptr);
    ~SystemClock() override;
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<Timer> createTimer() override;

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void checkWallClock();

    std::unique_ptr<Timer> _watchdog;
    qint64 _lastWallMs = 0;
    qint64 _lastMonoMs = 0;
};

} // namespace movola
