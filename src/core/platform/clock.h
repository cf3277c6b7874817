#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
    // (Re)starts the timer on the monotonic clock; a running timer is restarted with the new
    // interval.
    virtual void start(std::chrono::milliseconds interval) = 0;
    // (Re)starts the timer as a one-shot for a wall-clock instant: it fires once the wall clock
    // has reached `instant`, however it got there (time passing, a suspend, a change of the
    // system time), and not before. An instant already past fires at once.
    virtual void startAt(const QDateTime &instant) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void timeout();
};

// The program's one source of time: wall-clock time (local and UTC), a monotonic reading that
// does not follow wall-clock changes, timers, and the events of the operating system that move
// wall-clock time (suspend and resume, a change of the system time or of its time zone).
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
    // The same wait for work that belongs to `owner`: true after `duration`, false as soon as
    // `owner` is destroyed first (a null owner counts as gone). A wait whose timer never fires
    // keeps its coroutines, and all they hold, for good; this one ends with its owner. It answers
    // false from inside the owner's destruction, so that after false neither the caller nor
    // anything that awaits it may touch the owner: meant for the outermost coroutine of detached
    // work.
    QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, QObject *owner);
    // Calls `callback` once after `duration`; the call is dropped when `context` is gone first.
    void singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> callback);

Q_SIGNALS:
    // The wall clock moved against the monotonic clock by `deltaMs` (positive: forward), as after
    // a suspend and resume or a change of the system time. Reported at the latest when a
    // wall-clock timer (Timer::startAt) is armed, which has already followed the move. A
    // time-zone change moves no instant and is no jump.
    void wallClockJumped(qint64 deltaMs);
    // The local time zone is another one now: the same instants read as other local times, and
    // "today" may be another date.
    void timeZoneChanged();
};

class SystemTimer;
class TimeZoneWatcher;

// Real time: QDateTime::currentDateTime, QElapsedTimer and QTimer. A wall-clock timer waits on an
// operating-system timer of the real-time clock where there is one (Linux: timerfd), which fires
// on resume for an instant that passed during a suspend and tells of every change of the system
// time; elsewhere it re-measures the wall clock every kCoarseCheckPeriod while it is armed.
// Nothing polls while no wall-clock timer is armed. A change of the system's time-zone file is
// watched through the file system's change events. A machine whose time service steps the clock
// by fractions of a millisecond many times a second would wake the program at each step: a
// change smaller than the jump tolerance starts a quiet period in which the timers still fire at
// their instants but hear of no change, and what changed meanwhile is measured when it ends.
//
// On Windows the same hooks are the top-level window messages WM_TIMECHANGE (system time set:
// call checkWallClock()) and WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC (resumed: call
// checkWallClock()), and WM_SETTINGCHANGE / WM_TIMECHANGE for the zone; until that platform class
// exists the coarse check serves there.
class SystemClock : public Clock {
    Q_OBJECT
public:
    // Divergence below this is reading jitter or clock slewing, not a jump.
    static constexpr qint64 kJumpToleranceMs = 500;
    // The longest a wall-clock timer sleeps without the operating system's clock events.
    static constexpr std::chrono::seconds kCoarseCheckPeriod{30};

    struct Options {
        // The file whose replacement or rewrite announces a new system time zone.
        QString zoneFile = QStringLiteral("/etc/localtime");
        // Wall-clock timers without the operating system's real-time timer: the coarse check.
        bool coarseWallClockTimers = false;
        // After the system time was set by less than kJumpToleranceMs, how long wall-clock waits
        // go on without being told of further changes (see notifiesSystemTimeChanges).
        std::chrono::milliseconds smallStepQuietPeriod = kCoarseCheckPeriod;
    };

    explicit SystemClock(QObject *parent = nullptr);
    explicit SystemClock(Options options, QObject *parent = nullptr);
    ~SystemClock() override;
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<Timer> createTimer() override;

    // Measures the wall clock against the monotonic clock after the system time may have moved:
    // re-arms every wall-clock timer and reports a jump beyond the tolerance.
    void checkWallClock();
    // The operating system says the system time was set: the platform's clock-change events end
    // here. A step below the tolerance starts a quiet period (Options::smallStepQuietPeriod):
    // time synchronisation that steps the clock by fractions of a millisecond several times a
    // second (seen in virtual machines) would otherwise wake the program at that rate all day.
    void systemTimeWasSet();
    // Whether wall-clock timers are armed to be told of a change of the system time: false during
    // a quiet period. Their absolute instants follow any change either way; a change made in a
    // quiet period is measured and reported at the first timer event after it ends.
    bool notifiesSystemTimeChanges() const;

protected:
    // Sets where this clock's wall time stands against the system's, as a change of the system
    // time would, and reacts as to one. Only tests of the real timers use it.
    void setWallClockOffset(qint64 offsetMs);
    // The same without the reaction: a change that the operating system did not report.
    void setWallClockOffsetUnreported(qint64 offsetMs) { _offsetMs = offsetMs; }

private:
    friend class SystemTimer;
    void _register(SystemTimer *timer);
    void _unregister(SystemTimer *timer);
    void _wallTimerArmed();
    bool _measureJump();
    // Ends a quiet period that is over: timers are armed to be told again, and the wall clock is
    // measured for what moved meanwhile. Called where a timer wakes the program or is armed.
    void _endQuietPeriodIfOver();
    qint64 _wallMinusMonoMs() const;

    Options _options;
    qint64 _offsetMs = 0;
    qint64 _referenceMs = 0;
    // The end of the quiet period on the monotonic clock; none outside one.
    std::optional<qint64> _quietUntilMs;
    QList<SystemTimer *> _timers;
    std::unique_ptr<TimeZoneWatcher> _zoneWatcher;
};

} // namespace movola
