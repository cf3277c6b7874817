/*
 * Turns the environment into the log shipping configuration and, if that enables shipping, a
 * client; until then config() gives defaults and logClient() is null.
 */
#include "core/observability/observability_bootstrap.h"

namespace movola {

ObservabilityBootstrap::ObservabilityBootstrap(Clock &clock, ObservabilityLogContext &context,
                                               AppVersionCache &versions, DatadogLogClientSettings clientSettings,
                                               DatadogIntakeSettings intakeSettings)
    : _clock(clock), _context(context), _versions(versions), _clientSettings(clientSettings),
      _intakeSettings(std::move(intakeSettings)) {}

ObservabilityBootstrap::~ObservabilityBootstrap() = default;

void ObservabilityBootstrap::initAfterDotenv(const ObservabilityConfig::EnvLookup &environment) {
    if (_initialized) {
        return;
    }
    // Set before reading, so a disabled result is final too: a later call with other values
    // neither rereads the configuration nor creates a client.
    _initialized = true;
    _config = ObservabilityConfig::fromEnv(environment, _intakeSettings);
    if (_config.enabled) {
        _client = std::make_unique<DatadogLogClient>(_config, _context, _versions, _clock, _clientSettings);
    }
}

} // namespace movola
