#pragma once

#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/crash_diagnostics_collector.h"
#include "core/observability/crash_report_shipper.h"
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
//   startup.installErrorHooks(folder);  // framework and platform error hooks, in that order, and
//                                       // the crash report file of a fatal end in `folder`
//   spawnDetached(startup.shipStoredCrashReports());  // what earlier processes left there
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
    // With shipping enabled and a `crashReportFolder`, a fatal end (fatal Qt message,
    // std::terminate, fatal signal) also leaves its report in a file there.
    void installErrorHooks(const QString &crashReportFolder = {});
    // Ships the reports that earlier processes left in the crash report folder; the number the
    // intake accepted.
    QCoro::Task<int> shipStoredCrashReports();

    const ObservabilityConfig &config() const { return _bootstrap.config(); }
    DatadogLogClient *logClient() const { return _bootstrap.logClient(); }
    CrashReporter &crashReporter() { return _reporter; }

private:
    void armCrashReportFile(const QString &folder);

    Clock &_clock;
    PreferencesStore &_preferences;
    AppLogger &_logger;
    ObservabilityLogContext &_context;
    AppVersionCache &_versions;
    ObservabilityBootstrap _bootstrap;
    CrashDiagnosticsCollector _collector;
    CrashReporter _reporter;
    CrashReportShipper _shipper;
    QString _crashReportFolder;
    bool _ran = false;
    bool _hooksInstalled = false;
    FrameworkErrorHook::Handler _previousFrameworkHandler;
    PlatformErrorHook::Handler _previousPlatformHandler;
};

} // namespace movola
