#pragma once

#include "core/observability/datadog_log_client.h"

#include <memory>

namespace movola {

// Creates the log shipping client once the environment is loaded; the client exists for the rest
// of the process when shipping is enabled, and never otherwise.
class ObservabilityBootstrap {
public:
    ObservabilityBootstrap(Clock &clock, ObservabilityLogContext &context, AppVersionCache &versions,
                           DatadogLogClientSettings clientSettings = {}, DatadogIntakeSettings intakeSettings = {});
    ~ObservabilityBootstrap();

    // Reads the configuration and, when enabled, creates the client. Only the first call counts.
    void initAfterDotenv(const ObservabilityConfig::EnvLookup &environment);

    // observabilityConfigProvider
    const ObservabilityConfig &config() const { return _config; }
    // datadogLogClientProvider: the client, or nullptr when shipping is disabled.
    DatadogLogClient *logClient() const { return _client.get(); }

private:
    Clock &_clock;
    ObservabilityLogContext &_context;
    AppVersionCache &_versions;
    DatadogLogClientSettings _clientSettings;
    DatadogIntakeSettings _intakeSettings;
    bool _initialized = false;
    ObservabilityConfig _config;
    std::unique_ptr<DatadogLogClient> _client;
};

} // namespace movola
