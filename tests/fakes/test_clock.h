#pragma once

#include "core/platform/clock.h"

#include <QList>

#include <optional>

namespace movola::test {

class TestTimer;

// Virtual time for tests. Nothing moves until the test says so: advance() moves the wall clock
// and the monotonic clock together and fires every timer that falls due on the way, in order
// (the event loop runs between two timers, so awaiting coroutines go on). jumpWallClock() moves
// the wall clock alone, as a suspend/resume or a change of the system time does, and reports it
// through wallClockJumped at once, as the system clock's timers do; wall-clock timers
// (Timer::startAt) whose instant it passes then fire from the event loop, monotonic ones keep
// their due time. A timer started with a due time that has already come fires from the event
// loop, like a zero-length QTimer. changeTimeZone() switches the process's zone and reports it.
class TestClock final : public Clock {
    Q_OBJECT
public:
    explicit TestClock(const QDateTime &start = QDateTime(QDate(2026, 3, 2), QTime(9, 0)), QObject *parent = nullptr);
    ~TestClock() override;

    QDateTime now() const override;
    qint64 monotonicMs() const override { return _monoMs; }
    std::unique_ptr<Timer> createTimer() override;

    void setNow(const QDateTime &wall);
    void advance(std::chrono::milliseconds duration);
    void advanceTo(const QDateTime &wall);
    void jumpWallClock(std::chrono::milliseconds delta);
    // Sets TZ to `zone` and reports a time-zone change; the caller restores TZ (ZoneGuard).
    void changeTimeZone(const char *zone);

    // Timers that are running now.
    int activeTimerCount() const;
    // Milliseconds until the earliest running timer is due, or -1 when none runs.
    qint64 msUntilNextTimer() const;

private:
    friend class TestTimer;
    void registerTimer(TestTimer *timer);
    void unregisterTimer(TestTimer *timer);
    void scheduleDueCheck();
    void fireDue();
    TestTimer *earliestDue(qint64 limitMs) const;
    // The monotonic time at which `timer` falls due as the clocks stand now.
    qint64 dueOf(const TestTimer *timer) const;
    void fire(TestTimer *timer);

    qint64 _wallMs;
    qint64 _monoMs = 0;
    quint64 _sequence = 0;
    bool _dueCheckQueued = false;
    QList<TestTimer *> _timers;
};

class TestTimer final : public Timer {
    Q_OBJECT
public:
    explicit TestTimer(TestClock *clock);
    ~TestTimer() override;

    void setSingleShot(bool singleShot) override { _singleShot = singleShot; }
    bool isSingleShot() const override { return _singleShot; }
    void start(std::chrono::milliseconds interval) override;
    void startAt(const QDateTime &instant) override;
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

private:
    friend class TestClock;
    QPointer<TestClock> _clock;
    bool _singleShot = false;
    bool _active = false;
    qint64 _intervalMs = 0;
    qint64 _dueMs = 0;
    // Set while the timer waits for a wall-clock instant (ms since the epoch) instead.
    std::optional<qint64> _wallDueMs;
    quint64 _sequence = 0;
};

} // namespace movola::test
