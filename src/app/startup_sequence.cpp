#include "app/startup_sequence.h"

#include "core/config/config_error.h"
#include "core/config/config_service.h"
#include "core/config/dot_env_loader.h"
#include "core/platform/console.h"

namespace movola {

namespace {

QString errorText(const std::exception &error) {
    if (const auto *config = dynamic_cast<const ConfigError *>(&error)) {
        return config->message();
    }
    return QString::fromUtf8(error.what());
}

} // namespace

StartupSequence::StartupSequence(Clock &clock, const AppPaths &paths, DotEnvLoader &environment, StartupHooks hooks)
    : _environment(environment), _hooks(std::move(hooks)), _singleInstance(clock, paths) {
    QObject::connect(&_singleInstance, &SingleInstanceService::activationRequested, &_singleInstance, [this] {
        Console::line(QStringLiteral("🔔 [SingleInstance] Otra instancia pidió mostrar la ventana principal"));
        if (_hooks.showMainWindow) {
            _hooks.showMainWindow();
        }
    });
}

QCoro::Task<StartupResult> StartupSequence::run(QStringList arguments) {
    // 3. Single instance.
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

QCoro::Task<> StartupSequence::initWindowAndTray(const QStringList &arguments) {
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
        _environment.loadDotEnvFromKnownLocations();
        ConfigService::validateRequiredEnv();
        return true;
    } catch (const std::exception &error) {
        Console::line(QStringLiteral("❌ [Main] Error al cargar variables de entorno: ") + errorText(error));
        return false;
    }
}

} // namespace movola
