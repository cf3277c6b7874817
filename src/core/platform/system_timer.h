#pragma once

#include "core/platform/clock.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace movola {

// The timer of SystemClock. On the monotonic clock it is a QTimer. For a wall-clock instant it
// waits, on Linux, on a timerfd of CLOCK_REALTIME armed to the instant itself (absolute), which
// the kernel expires on resume when the instant passed during a suspend and cancels on any change
// of the system time (the read fails with ECANCELED): the clock then re-arms it and reports the
// jump. Without a timerfd it sleeps at most SystemClock::kCoarseCheckPeriod at a time and measures
// the wall clock again on each wake-up.
class SystemTimer final : public Timer {
    Q_OBJECT
public:
    explicit SystemTimer(SystemClock &clock, bool coarseWallClock);
    ~SystemTimer() override;

    void setSingleShot(bool singleShot) override { _singleShot = singleShot; }
    bool isSingleShot() const override { return _singleShot; }
    void start(std::chrono::milliseconds interval) override;
    void startAt(const QDateTime &instant) override;
    void stop() override;
    bool isActive() const override;

    bool waitsForWallClock() const { return _wallDeadlineMs.has_value(); }
    // Arms the wall-clock wait again against where the system time stands now.
    void rearm();

private:
    friend class SystemClock;
    void _armWallClock();
    void _disarmWallClock();
    void _onTimerFdReadable();
    void _onQtTimer();
    void _fireWallClock();
    bool _armTimerFd(qint64 realDeadlineMs);

    QPointer<SystemClock> _clock;
    bool _coarse;
    bool _singleShot = false;
    QTimer _timer;
    // The instant awaited, on this clock's wall time; none for a monotonic timer.
    std::optional<qint64> _wallDeadlineMs;
    int _fd = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace movola
