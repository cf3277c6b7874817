#pragma once

#include "core/observability/log_event.h"

namespace movola {

// The logger's console form: a framed block per event, an emoji and the level in the head line,
// the local time, then the message's lines.
class ConsoleLogOutput final : public LogOutput {
public:
    void output(const LogEvent &event) override;
};

} // namespace movola
