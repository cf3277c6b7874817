// movola: the tray program. main builds the process-wide pieces and the composition root, and
// runs the start-up sequence with the desktop shell plugged into its steps.
#include "app/startup_sequence.h"
#include "app/timer_event_counter.h"
#include "core/config/build_time_values.h"
#include "core/config/dot_env_loader.h"
#include "core/config/environment_store.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/crash_report_file.h"
#include "core/observability/event_delivery_guard.h"
#include "core/observability/observability_log_context.h"
#include "core/observability/observability_startup.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/free_memory.h"
#include "core/platform/settings_preferences_store.h"
#include "gui/shell/app_container.h"
#include "gui/shell/desktop_shell.h"

#include <QApplication>

#include <chrono>
#include <memory>
#include <optional>

namespace {

// Start-up's own work (session restore, first agenda, the tray) is over by then.
constexpr std::chrono::seconds kStartupSettle{5};

QCoro::Task<> runStartup(movola::StartupSequence &startup, movola::Clock &clock, QStringList arguments) {
    const movola::StartupResult result = co_await startup.run(std::move(arguments));
    if (!result.keepRunning) {
        QCoreApplication::exit(result.exitCode);
        co_return;
    }
    // What start-up allocated and freed goes back to the system, instead of idling all day in the
    // allocator.
    clock.singleShot(kStartupSettle, QCoreApplication::instance(), [] { movola::FreeMemory::returnToSystem(); });
}

} // namespace

int main(int argc, char *argv[]) {
    using namespace movola;
    // Exceptions that escape event delivery reach the crash reporter.
    EventDeliveryGuard<QApplication> app(argc, argv);
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // For measurements only: off unless the environment asks for it.
    const std::unique_ptr<TimerEventCounter> timerCounter = TimerEventCounter::fromEnvironment();

    SystemClock clock;
    AppPaths paths;
    DotEnvLoader environment(EnvironmentStore::instance(), DotEnvLoader::systemRoots(paths),
                             BuildTimeValues::compiled());
    SettingsPreferencesStore preferences;
    AppLogger logger(clock);
    AppVersionCache versions;
    ObservabilityStartup observability(clock, preferences, logger, ObservabilityLogContext::instance(), versions);

    // The composition root: every service is created on first use and lives until main returns.
    AppContainer container({clock, paths, preferences, logger, versions, observability});
    // The main window, tray and shell: built when start-up sets up the window manager, so that a
    // second instance never creates them.
    std::unique_ptr<DesktopShell> shell;

    StartupHooks hooks;
    hooks.initWindowManager = [&]() -> QCoro::Task<> {
        if (!shell) {
            shell = std::make_unique<DesktopShell>(container);
        }
        co_return;
    };
    hooks.initTray = [&](bool startHidden) -> QCoro::Task<> {
        if (shell) {
            co_await shell->initTray(startHidden);
        }
    };
    hooks.initObservability = [&observability]() -> QCoro::Task<> {
        ObservabilityConfig::EnvLookup lookup = [](const QString &key) {
            return EnvironmentStore::instance().maybeGet(key);
        };
        co_await observability.run(std::move(lookup));
    };
    hooks.installErrorHooks = [&observability, &paths] {
        observability.installErrorHooks(CrashReportFile::folderUnder(paths.movolaDataDir()));
        spawnDetached(observability.shipStoredCrashReports().then([](int) {}));
    };
    hooks.startShell = [&]() -> QCoro::Task<> {
        if (shell) {
            shell->startShell();
        }
        co_return;
    };
    hooks.showMainWindow = [&] {
        if (shell) {
            shell->showMainWindow();
        }
    };
    StartupSequence startup(clock, paths, environment, std::move(hooks));

    std::optional<QCoro::Task<>> running;
    // Started from the event loop so that an early end can leave it with its exit code.
    QMetaObject::invokeMethod(
        &app, [&] { running.emplace(runStartup(startup, clock, QCoreApplication::arguments().mid(1))); },
        Qt::QueuedConnection);
    const int code = app.exec();
    // The shell goes before the services it uses.
    shell.reset();
    return code;
}
