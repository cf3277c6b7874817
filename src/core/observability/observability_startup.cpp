#include "core/observability/observability_startup.h"

#include "core/observability/app_version_telemetry.h"
#include "core/observability/datadog_log_output.h"

namespace movola {

ObservabilityStartup::ObservabilityStartup(Clock &clock, PreferencesStore &preferences, AppLogger &logger,
                                           ObservabilityLogContext &context, AppVersionCache &versions,
                                           DatadogLogClientSettings clientSettings,
                                           DatadogIntakeSettings intakeSettings)
    : _clock(clock), _preferences(preferences), _logger(logger), _context(context), _versions(versions),
      _bootstrap(clock, context, versions, clientSettings, std::move(intakeSettings)), _collector(clock, context),
      _reporter(_collector, nullptr) {}

ObservabilityStartup::~ObservabilityStartup() {
    if (_hooksInstalled) {
        FrameworkErrorHook::setHandler(_previousFrameworkHandler);
        PlatformErrorHook::setHandler(_previousPlatformHandler);
    }
}

QCoro::Task<> ObservabilityStartup::run(ObservabilityConfig::EnvLookup environment) {
    if (_ran) {
        co_return;
    }
    _ran = true;
    co_await _context.ensureInitialized(_preferences);
    _bootstrap.initAfterDotenv(environment);
    DatadogLogClient *client = _bootstrap.logClient();
    if (client && _bootstrap.config().enabled) {
        _logger.addOutput(std::make_unique<DatadogLogOutput>(*client, _bootstrap.config()));
    }
    _reporter = CrashReporter(_collector, client);
    co_await _versions.warmUp();
    AppVersionTelemetry telemetry(_preferences, _versions, client);
    co_await telemetry.reportIfUpdatedSinceLastRun();
}

void ObservabilityStartup::installErrorHooks() {
    if (_hooksInstalled) {
        return;
    }
    _hooksInstalled = true;
    FrameworkErrorHook::installQtMessageHook();
    _previousFrameworkHandler = FrameworkErrorHook::handler();
    FrameworkErrorHook::setHandler([this, previous = _previousFrameworkHandler](const FrameworkErrorDetails &details) {
        _reporter.reportFrameworkErrorToDatadog(details);
        if (previous) {
            previous(details);
        }
    });
    _previousPlatformHandler = PlatformErrorHook::handler();
    PlatformErrorHook::setHandler([this](const QString &error, const QString &stack) {
        _reporter.reportPlatformErrorToDatadog(error, stack);
        return false;
    });
    PlatformErrorHook::installTerminateHandler();
}

} // namespace movola
