#pragma once

#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/crash_diagnostics_collector.h"
#include "core/observability/crash_reporter.h"
#include "core/observability/framework_error_hook.h"
#include "core/observability/observability_bootstrap.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/preferences_store.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace movola {

// The observability part of start-up, right after the environment is loaded and validated:
//   co_await startup.run(envLookup);   // log context, log shipping, version cache, version telemetry
//   startup.installErrorHooks();        // framework and platform error hooks, in that order
// Failures of run() propagate (they end start-up); only the first run() counts. Lives for the process.
class ObservabilityStartup {
public:
    ObservabilityStartup(Clock &clock, PreferencesStore &preferences, AppLogger &logger,
                         ObservabilityLogContext &context, AppVersionCache &versions,
                         DatadogLogClientSettings clientSettings = {}, DatadogIntakeSettings intakeSettings = {});
    // Puts back the error handlers that were in place before installErrorHooks().
    ~ObservabilityStartup();
    ObservabilityStartup(const ObservabilityStartup &) = delete;
    ObservabilityStartup &operator=(const ObservabilityStartup &) = delete;

    QCoro::Task<> run(ObservabilityConfig::EnvLookup environment);
    void installErrorHooks();

    const ObservabilityConfig &config() const { return _bootstrap.config(); }
    DatadogLogClient *logClient() const { return _bootstrap.logClient(); }
    CrashReporter &crashReporter() { return _reporter; }

private:
    Clock &_clock;
    PreferencesStore &_preferences;
    AppLogger &_logger;
    ObservabilityLogContext &_context;
    AppVersionCache &_versions;
    ObservabilityBootstrap _bootstrap;
    CrashDiagnosticsCollector _collector;
    CrashReporter _reporter;
    bool _ran = false;
    bool _hooksInstalled = false;
    FrameworkErrorHook::Handler _previousFrameworkHandler;
    PlatformErrorHook::Handler _previousPlatformHandler;
};

} // namespace movola
