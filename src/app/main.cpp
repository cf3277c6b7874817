// movola: the tray program. main only builds the process-wide pieces and runs the start-up
// sequence; the composition root hands later parts of the program to it through StartupHooks.
#include "app/startup_sequence.h"
#include "core/config/build_time_values.h"
#include "core/config/dot_env_loader.h"
#include "core/config/environment_store.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"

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

    QApplication app(argc, argv);
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    AppPaths paths;
    DotEnvLoader environment(EnvironmentStore::instance(), DotEnvLoader::systemRoots(paths),
                             BuildTimeValues::compiled());

    // Composition root: the main window and tray, observability, error hooks and the application
    // shell plug in here as they arrive.
    StartupHooks hooks;

    StartupSequence startup(clock, paths, environment, std::move(hooks));
    std::optional<QCoro::Task<>> running;
    // Started from the event loop so that an early end can leave it with its exit code.
    QMetaObject::invokeMethod(
        &app, [&] { running.emplace(runStartup(startup, QCoreApplication::arguments().mid(1))); },
        Qt::QueuedConnection);
    return app.exec();
}
