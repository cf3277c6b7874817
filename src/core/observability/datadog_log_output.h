#pragma once

#include "core/observability/datadog_log_client.h"
#include "core/observability/log_event.h"

namespace movola {

// Hands each event that passed the logger's filter to the log shipping client:
// "<UTC ISO time> [<level>] <message without ANSI colours>", with the status for the level.
class DatadogLogOutput final : public LogOutput {
public:
    DatadogLogOutput(DatadogLogClient &client, const ObservabilityConfig &config)
        : _client(client), _includeDebugLogs(config.includeDebugLogs) {}

    void output(const LogEvent &event) override;

    // error and fatal -> "error", warning -> "warn", info -> "info", anything else -> "debug".
    static QString statusFor(LogLevel level);
    static QString messageFor(const LogEvent &event);

private:
    DatadogLogClient &_client;
    bool _includeDebugLogs;
};

} // namespace movola
