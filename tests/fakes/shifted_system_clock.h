#pragma once

#include "core/platform/clock.h"

#include <QDateTime>

#include <chrono>

namespace movola::test {

// The real clock with its wall time set apart from the system's, as a change of the system time
// would set it: the real wall-clock timers (timerfd, or the coarse check) and the real change
// handling run, while the machine's own time stays as it is.
class ShiftedSystemClock final : public SystemClock {
public:
    using SystemClock::SystemClock;

    // The wall clock reads `wall` from now on, and moves on from there.
    void setWallClock(const QDateTime &wall) {
        _offsetMs = wall.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
        setWallClockOffset(_offsetMs);
    }
    void moveWallClock(std::chrono::milliseconds delta) {
        _offsetMs += delta.count();
        setWallClockOffset(_offsetMs);
    }
    // A move that nobody reports, as one made while timers are not told of changes.
    void moveWallClockUnreported(std::chrono::milliseconds delta) {
        _offsetMs += delta.count();
        setWallClockOffsetUnreported(_offsetMs);
    }

private:
    qint64 _offsetMs = 0;
};

} // namespace movola::test
