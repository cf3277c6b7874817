#pragma once

#include "core/observability/log_event.h"

namespace movola {

// Decides for every output of the application logger: warnings and above, and only the structured
// info lines "http_request…" and "break_triggered…"; debug and trace never pass.
struct MovolaReleaseFilter {
    static bool shouldLog(const LogEvent &event);
};

} // namespace movola
