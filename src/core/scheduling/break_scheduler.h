#pragma once

#include "core/scheduling/pending_break_source.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace movola {

class Clock;
class Timer;

// Turns the stored agenda into events: looks up the earliest pending break, arms one timer for
// it and, when it fires, hands the break to the callback, then looks up the next one. With
// nothing pending it looks again every minute.
//
// At most one timer is armed at any time, and nothing fires after stop(): every start() and
// stop() opens a new generation, and a pass of an older generation (one still waiting for the
// agenda) ends without arming anything. A start() while a break is being handled waits for that
// callback to finish before it looks up the agenda, so one break is never handled twice at once.
//
// The break timer waits for the break's wall-clock instant (Timer::startAt), so it follows a
// suspend and a change of the system time: a break whose time has passed fires at once on resume
// or after the change, one still ahead fires at its time, and none fires twice. The check-in runs
// on the monotonic clock.
class BreakScheduler : public QObject {
    Q_OBJECT
public:
    // Completes when the break has been handled (window opened, break marked executed).
    using OnBreakTriggered =
        std::function<QCoro::Task<>(qint64 id, QDateTime scheduledAt, std::optional<QString> meta)>;
    // Receives a failure that signals a programming error (std::logic_error); these are not
    // handled by the scheduler. Without a hook they reach the process's crash hook.
    using UnhandledErrorHook = std::function<void(std::exception_ptr)>;

    static constexpr std::chrono::seconds kCheckInPeriod{60};

    // `agenda` and `clock` outlive the scheduler.
    BreakScheduler(PendingBreakSource &agenda, Clock &clock, OnBreakTriggered onBreakTriggered,
                   QObject *parent = nullptr);
    ~BreakScheduler() override;

    void setUnhandledErrorHook(UnhandledErrorHook hook) { _unhandledErrorHook = std::move(hook); }

    // Begins a scheduling pass without waiting for it; any armed timer is dropped first.
    void start();
    // Cancels the armed timer; no break fires afterwards until the next start().
    void stop();

    bool isRunning() const { return _running; }
    // True while a break's callback runs.
    bool isExecuting() const { return _executing; }

    // One scheduling pass.
    QCoro::Task<> _scheduleNextBreak();

Q_SIGNALS:
    // The one timer now waits for the break due at `scheduledAt` (local wall-clock instant).
    void breakArmed(const QDateTime &scheduledAt);
    // stop() ran: no break fires until the next start().
    void stopped();

public:
    // Arms the 60-second check-in, whose expiry runs a pass.
    void _scheduleCheckIn();
    // Hands one break to the callback, then runs the next pass.
    QCoro::Task<> _executeBreak(ScheduledBreak scheduledBreak);

private:
    struct BreakKey {
        qint64 id;
        QDateTime scheduledAt;
    };

    QCoro::Task<> _pass(quint64 generation, std::optional<BreakKey> justExecuted);
    QCoro::Task<> _execute(quint64 generation, ScheduledBreak scheduledBreak);
    void _armCheckIn(quint64 generation);
    void _armBreakTimer(quint64 generation, const ScheduledBreak &scheduledBreak);
    void _onBreakTimer(quint64 generation);
    void _onWallClockJumped(qint64 deltaMs);
    void _cancelTimer();
    void _launch(QCoro::Task<> task);

    PendingBreakSource &_agenda;
    Clock &_clock;
    OnBreakTriggered _onBreakTriggered;
    UnhandledErrorHook _unhandledErrorHook;

    bool _running = false;
    bool _executing = false;
    quint64 _generation = 0;

    // The one armed timer: the next break's or the check-in.
    std::unique_ptr<Timer> _timer;
    // Set while `_timer` waits for a break.
    std::optional<ScheduledBreak> _armedBreak;
};

} // namespace movola
