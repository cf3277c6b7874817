/*
 * Decides whether this process becomes the running program, then brings it up step by step through
 * the hooks. The single-instance lock comes first, so a second instance or an installer's request
 * ends before any hook has run. Window and tray failures are only printed, whereas a failure in
 * the environment or a later step gives exit code 1. Once the lock is held, requests from other
 * processes arrive as signals and are passed to the hooks.
 */
#include "app/startup_sequence.h"

#include "core/config/config_error.h"
#include "core/config/config_service.h"
#include "core/config/dot_env_loader.h"
#include "core/platform/console.h"

#include <QCoreApplication>

namespace movola {

namespace {

// ConfigError carries its text in message(); other exceptions offer only what(), read as UTF-8.
QString errorText(const std::exception &error) {
    if (const auto *config = dynamic_cast<const ConfigError *>(&error)) {
        return config->message();
    }
    return QString::fromUtf8(error.what());
}

} // namespace

StartupSequence::StartupSequence(Clock &clock, const AppPaths &paths, DotEnvLoader &environment, StartupHooks hooks)
    : _environment(environment), _hooks(std::move(hooks)), _singleInstance(clock, paths) {
    // The lambdas use _hooks through this. _singleInstance is declared after _hooks and so
    // destroyed first, which ends both connections while the hooks still exist.
    QObject::connect(&_singleInstance, &SingleInstanceService::activationRequested, &_singleInstance, [this] {
        Console::line(QStringLiteral("🔔 [SingleInstance] Otra instancia pidió mostrar la ventana principal"));
        if (_hooks.showMainWindow) {
            _hooks.showMainWindow();
        }
    });
    QObject::connect(&_singleInstance, &SingleInstanceService::quitRequested, &_singleInstance, [this] {
        Console::line(QStringLiteral("🔔 [SingleInstance] El instalador pidió cerrar la aplicación"));
        if (_hooks.closeForInstaller) {
            _hooks.closeForInstaller();
        } else {
            QCoreApplication::exit(0);
        }
    });
}

QCoro::Task<StartupResult> StartupSequence::run(QStringList arguments) {
    // 3. Single instance.
    if (arguments.contains(QLatin1String(kCloseRunningInstanceArgument))) {
        // Awaited apart: GCC 12 mishandles a co_await inside a braced initialiser.
        const int exitCode = co_await closeRunningInstance();
        co_return StartupResult{false, exitCode};
    }
    if (!co_await _singleInstance.acquire()) {
        co_await _singleInstance.requestActivation();
        Console::line(QStringLiteral(
            "⚠️ [SingleInstance] Segunda instancia detectada en Windows. Esta instancia se cerrará."));
        co_return StartupResult{false, 0};
    }

    // 4. Main window manager and tray.
    co_await initWindowAndTray(arguments);

    // 5. Environment.
    if (!loadEnvironment()) {
        co_return StartupResult{false, 1};
    }

    // Steps 6 to 12 have no guard of their own: a failure ends start-up.
    try {
        // 6-9. Observability: log context, log shipping, version cache, version telemetry.
        if (_hooks.initObservability) {
            co_await _hooks.initObservability();
        }
        // 10-11. Error hooks.
        if (_hooks.installErrorHooks) {
            _hooks.installErrorHooks();
        }
        // 12. Application shell.
        if (_hooks.startShell) {
            co_await _hooks.startShell();
        }
    } catch (const std::exception &error) {
        Console::line(QStringLiteral("❌ [Main] ") + errorText(error));
        co_return StartupResult{false, 1};
    }
    co_return StartupResult{true, 0};
}

QCoro::Task<int> StartupSequence::closeRunningInstance() {
    if (co_await _singleInstance.acquire()) {
        // Nobody held the lock (or it cannot be taken at all): there is nothing to close.
        co_return kNoRunningInstance;
    }
    // A program that is already on its way out may no longer answer; its end is what counts.
    const bool answered = co_await _singleInstance.requestQuit();
    // Waits up to kCloseTimeout, 30 s, even when the request got no answer. The answer only picks
    // the message printed on failure; the result depends on the lock being released.
    const bool ended = co_await _singleInstance.waitUntilReleased(kCloseTimeout);
    if (ended) {
        Console::line(QStringLiteral("✅ [SingleInstance] La instancia en ejecución se cerró"));
        co_return kClosedRunningInstance;
    }
    Console::line(answered ? QStringLiteral("⚠️ [SingleInstance] La instancia en ejecución no se cerró a tiempo")
                           : QStringLiteral("⚠️ [SingleInstance] La instancia en ejecución no respondió"));
    co_return 1;
}

// The reference stays valid across suspensions because run keeps the arguments in its own
// coroutine frame and awaits this task at once.
QCoro::Task<> StartupSequence::initWindowAndTray(const QStringList &arguments) {
    // One guard covers both hooks: if the window manager throws, the tray is not attempted and
    // start-up goes on to the environment.
    try {
        if (_hooks.initWindowManager) {
            co_await _hooks.initWindowManager();
        }
        co_await DesktopBootstrap::desktopBootstrap(arguments, _hooks.initTray);
    } catch (const std::exception &error) {
        Console::line(QStringLiteral("⚠️ [Main] Error al inicializar window manager: ") + errorText(error));
    }
}

bool StartupSequence::loadEnvironment() {
    try {
        // Loading must come before validation, which checks the values just loaded.
        _environment.loadDotEnvFromKnownLocations();
        ConfigService::validateRequiredEnv();
        return true;
    } catch (const std::exception &error) {
        Console::line(QStringLiteral("❌ [Main] Error al cargar variables de entorno: ") + errorText(error));
        return false;
    }
}

} // namespace movola
