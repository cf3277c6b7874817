#pragma once

#include "core/storage/scheduled_break.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace movola {

// Where the break scheduler finds the next break to fire: the agenda service in the program.
class PendingBreakSource {
public:
    virtual ~PendingBreakSource() = default;

    // The unexecuted break with the earliest instant, of any day; none when there is none or
    // when the agenda cannot be read.
    virtual QCoro::Task<std::optional<ScheduledBreak>> getNextPendingBreak() = 0;
};

} // namespace movola
