/*
 * Wires up log shipping and error reporting in stages that depend on each other. run() sets up the
 * session id, configuration and client, then replaces the reporter and shipper, which start
 * without a client. installErrorHooks() comes after it, because the crash report file needs
 * shipping enabled, and shipStoredCrashReports() does its work only once that file is armed. The
 * installed handlers and the context's listener point back to this object, so the destructor
 * detaches them.
 */
#include "core/observability/observability_startup.h"

#include "core/observability/app_version_telemetry.h"
#include "core/observability/crash_report_file.h"
#include "core/observability/datadog_log_output.h"

namespace movola {

ObservabilityStartup::ObservabilityStartup(Clock &clock, PreferencesStore &preferences, AppLogger &logger,
                                           ObservabilityLogContext &context, AppVersionCache &versions,
                                           DatadogLogClientSettings clientSettings,
                                           DatadogIntakeSettings intakeSettings)
    : _clock(clock), _preferences(preferences), _logger(logger), _context(context), _versions(versions),
      _bootstrap(clock, context, versions, clientSettings, std::move(intakeSettings)), _collector(clock, context),
      _reporter(_collector, nullptr), _shipper(_collector, nullptr) {}

ObservabilityStartup::~ObservabilityStartup() {
    if (_hooksInstalled) {
        FrameworkErrorHook::setHandler(_previousFrameworkHandler);
        PlatformErrorHook::setHandler(_previousPlatformHandler);
    }
    // The folder is set only after arming succeeded, so it doubles as the armed flag.
    if (!_crashReportFolder.isEmpty()) {
        _context.setChangeListener({});
        CrashReportFile::disarm();
    }
}

QCoro::Task<> ObservabilityStartup::run(ObservabilityConfig::EnvLookup environment) {
    if (_ran) {
        co_return;
    }
    // Set before the first suspension, so an overlapping second call returns at once; a run that
    // failed is not repeated either.
    _ran = true;
    co_await _context.ensureInitialized(_preferences);
    _bootstrap.initAfterDotenv(environment);
    DatadogLogClient *client = _bootstrap.logClient();
    if (client && _bootstrap.config().enabled) {
        _logger.addOutput(std::make_unique<DatadogLogOutput>(*client, _bootstrap.config()));
    }
    _reporter = CrashReporter(_collector, client);
    _shipper = CrashReportShipper(_collector, client);
    co_await _versions.warmUp();
    // Lives in the coroutine frame, so it outlasts a suspension in the call below.
    AppVersionTelemetry telemetry(_preferences, _versions, client);
    co_await telemetry.reportIfUpdatedSinceLastRun();
}

void ObservabilityStartup::installErrorHooks(const QString &crashReportFolder) {
    if (_hooksInstalled) {
        return;
    }
    // Also rules out a second attempt: calling this before run() would leave the crash report file
    // unarmed for good.
    _hooksInstalled = true;
    if (!crashReportFolder.isEmpty() && _bootstrap.logClient() && _bootstrap.config().enabled) {
        armCrashReportFile(crashReportFolder);
    }
    FrameworkErrorHook::installQtMessageHook();
    _previousFrameworkHandler = FrameworkErrorHook::handler();
    // Reports first, then passes the error on to the earlier handler, so that one's output is
    // kept.
    FrameworkErrorHook::setHandler([this, previous = _previousFrameworkHandler](const FrameworkErrorDetails &details) {
        _reporter.reportFrameworkErrorToDatadog(details);
        if (previous) {
            previous(details);
        }
    });
    _previousPlatformHandler = PlatformErrorHook::handler();
    // The earlier platform handler is not called from here, only kept for the destructor to put
    // back.
    PlatformErrorHook::setHandler([this](const QString &error, const QString &stack) {
        _reporter.reportPlatformErrorToDatadog(error, stack);
        return false;
    });
    PlatformErrorHook::installTerminateHandler();
}

void ObservabilityStartup::armCrashReportFile(const QString &folder) {
    // The diagnostics a signal handler writes are made now and again after every change of the
    // session, since it cannot make them itself.
    const auto snapshot = [this] { return _collector.collectNow(QStringLiteral("platform"), {}); };
    // On failure the folder stays empty, so shipStoredCrashReports() returns 0, and neither the
    // listener nor the signal handlers are installed.
    if (!CrashReportFile::arm(folder, snapshot())) {
        return;
    }
    _crashReportFolder = folder;
    _context.setChangeListener([snapshot] { CrashReportFile::setDiagnostics(snapshot()); });
    CrashReportFile::installSignalHandlers();
}

QCoro::Task<int> ObservabilityStartup::shipStoredCrashReports() {
    if (_crashReportFolder.isEmpty()) {
        co_return 0;
    }
    co_return co_await _shipper.shipStored(_crashReportFolder);
}

} // namespace movola
