// movola: the tray program. main only builds the process-wide pieces and runs the start-up
// sequence; the composition root hands later parts of the program to it through StartupHooks.
#include "app/startup_sequence.h"
#include "core/config/build_time_values.h"
#include "core/config/dot_env_loader.h"
#include "core/config/environment_store.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/event_delivery_guard.h"
#include "core/observability/observability_log_context.h"
#include "core/observability/observability_startup.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/settings_preferences_store.h"

#include <QApplication>

#include <optional>

namespace {

QCoro::Task<> runStartup(movola::StartupSequence &startup, QStringList arguments) {
    const movola::StartupResult result = co_await startup.run(std::move(arguments));
    if (!result.keepRunning) {
        QCoreApplication::exit(result.exitCode);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    using namespace movola;

    // Exceptions that escape event delivery reach the crash reporter.
    EventDeliveryGuard<QApplication> app(argc, argv);
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    AppPaths paths;
    DotEnvLoader environment(EnvironmentStore::instance(), DotEnvLoader::systemRoots(paths),
                             BuildTimeValues::compiled());

    SettingsPreferencesStore preferences;
    AppLogger logger(clock);
    AppVersionCache versions;
    ObservabilityStartup observability(clock, preferences, logger, ObservabilityLogContext::instance(), versions);

    // Composition root: the main window and tray and the application shell plug in here as they
    // arrive.
    StartupHooks hooks;
    hooks.initObservability = [&observability]() -> QCoro::Task<> {
        ObservabilityConfig::EnvLookup environment = [](const QString &key) {
            return EnvironmentStore::instance().maybeGet(key);
        };
        co_await observability.run(std::move(environment));
    };
    hooks.installErrorHooks = [&observability] { observability.installErrorHooks(); };

    StartupSequence startup(clock, paths, environment, std::move(hooks));
    std::optional<QCoro::Task<>> running;
    // Started from the event loop so that an early end can leave it with its exit code.
    QMetaObject::invokeMethod(
        &app, [&] { running.emplace(runStartup(startup, QCoreApplication::arguments().mid(1))); },
        Qt::QueuedConnection);
    return app.exec();
}
