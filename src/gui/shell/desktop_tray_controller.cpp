/*
 * Connects the signals of the main window and the tray icon to coroutines that call the window
 * service, and sets up both at start-up. init() attaches the listeners, prepares and shows or
 * hides the window, and then sets up the icon and its menu. Errors in the listener and icon steps
 * are logged rather than passed on. Leaving through the menu goes the other way: listeners off,
 * window closed, process ended.
 */
#include "gui/shell/desktop_tray_controller.h"

#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "gui/shell/main_window.h"
#include "gui/shell/system_tray.h"
#include "gui/shell/tray_icon_service.h"
#include "gui/shell/window_service.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace movola {

namespace {

// Works only inside a catch block, where there is a current exception to describe.
QString failure() {
    return exceptionMessage(std::current_exception());
}

} // namespace

DesktopTrayController::DesktopTrayController(MainWindow &window, SystemTray &tray, WindowService &windowService,
                                             const TrayIconService &trayIcons, ExitProcess exitProcess, QObject *parent)
    : QObject(parent), _window(window), _tray(tray), _windowService(windowService), _trayIcons(trayIcons),
      _exitProcess(std::move(exitProcess)) {
    // An empty function is replaced here, so exitApplication() can call _exitProcess without a
    // check.
    if (!_exitProcess) {
        _exitProcess = [](int code) { QCoreApplication::exit(code); };
    }
}

// The connections are kept so that stopListening() can cut exactly these. With `this` as context
// they also end when the controller is destroyed.
void DesktopTrayController::listen() {
    _listeners << connect(&_window, &MainWindow::minimizeRequested, this, [this] { spawnDetached(onWindowMinimize()); })
               << connect(&_window, &MainWindow::closeRequested, this, [this] { spawnDetached(onWindowClose()); })
               << connect(&_tray, &SystemTray::leftClicked, this, [this] { spawnDetached(onTrayIconMouseDown()); })
               << connect(&_tray, &SystemTray::rightClicked, this, [this] { onTrayIconRightMouseDown(); })
               << connect(&_tray, &SystemTray::menuItemClicked, this,
                          [this](const TrayMenuItem &item) { spawnDetached(onTrayMenuItemClick(item)); });
}

// Clearing the list makes a second call harmless.
void DesktopTrayController::stopListening() {
    for (const QMetaObject::Connection &connection : std::as_const(_listeners)) {
        disconnect(connection);
    }
    _listeners.clear();
}

QCoro::Task<> DesktopTrayController::init(bool startHidden) {
    if (_initialized) {
        co_return;
    }
    // Set before the first suspension, so a second call made while the tray icon is still being
    // set up returns at once. It is not reset on failure either, so set-up is not retried.
    _initialized = true;
    Console::line(QStringLiteral("🖥️ [Bootstrap] Inicializando aplicación de escritorio..."));

    try {
        listen();
        // The window emits closeRequested and minimizeRequested only with prevent-close on;
        // without it the two listeners above would stay silent.
        _window.setPreventClose(true);
        Console::line(QStringLiteral("✅ [Bootstrap] Listeners configurados correctamente"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [Bootstrap] Error al configurar la ventana: ") + failure());
        Console::line(QStringLiteral("🔄 [Bootstrap] Continuando sin funcionalidades de ventana..."));
        co_return;
    }

    // Must come before show(): changing the window flags hides a window that is already visible.
    _window.applyWindowOptions();
    if (startHidden) {
        _window.hide();
    } else {
        _window.show();
        _window.raise();
        _window.activateWindow();
    }

    co_await setUpTrayIcon();

    Console::line(QStringLiteral("🔍 [Bootstrap] Busca el ícono en el menú de desbordamiento de la bandeja (flecha ^)"));
    Console::line(QStringLiteral("🖱️ [Bootstrap] Haz clic derecho en el ícono para ver el menú contextual"));
    Console::line(QStringLiteral("✅ [Bootstrap] Aplicación de escritorio inicializada"));
}

// Each step depends on the one before. Without a path, or with a file that fails validation, it
// returns early and the tray gets no icon, tooltip or menu from here. Exceptions end in the catch
// block, so init() still runs to its end.
QCoro::Task<> DesktopTrayController::setUpTrayIcon() {
    try {
        co_await _trayIcons.cleanupOldIcons();
        const std::optional<QString> path = co_await _trayIcons.createTrayIcon();
        if (!path) {
            Console::line(QStringLiteral("❌ [Bootstrap] No se pudo crear el archivo de ícono"));
            co_return;
        }
        if (!co_await _trayIcons.validateIconFile(*path)) {
            Console::line(QStringLiteral("❌ [Bootstrap] El archivo de ícono no es válido"));
            co_return;
        }
        _tray.setIcon(*path);
        _tray.setToolTip(QString::fromUtf8(kToolTip));
        co_await _windowService.updateTrayMenu();
        Console::line(QStringLiteral("✅ [Bootstrap] Ícono de bandeja configurado correctamente"));
        Console::line(QStringLiteral("✅ [Bootstrap] Menú contextual configurado dinámicamente"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [Bootstrap] No se pudo configurar el ícono de bandeja: ") + failure());
        Console::line(QStringLiteral("🔄 [Bootstrap] Continuando sin ícono de bandeja..."));
    }
}

QCoro::Task<> DesktopTrayController::onWindowMinimize() {
    Console::line(QStringLiteral("🔄 [Bootstrap] Ventana minimizada con botón _ - minimizando a bandeja"));
    co_await _windowService.minimizeToTray();
}

// Same outcome as the minimise button; only the log lines differ. The window has already refused
// the close event by the time this runs.
QCoro::Task<> DesktopTrayController::onWindowClose() {
    Console::line(QStringLiteral("🔄 [Bootstrap] Minimizando a bandeja del sistema..."));
    Console::line(QStringLiteral("ℹ️ [Bootstrap] La aplicación continúa ejecutándose en segundo plano"));
    Console::line(QStringLiteral("ℹ️ [Bootstrap] Haz clic en el ícono de la bandeja para restaurar la ventana"));
    co_await _windowService.minimizeToTray();
}

QCoro::Task<> DesktopTrayController::onTrayIconMouseDown() {
    Console::line(QStringLiteral("🖱️ [Bootstrap] Click izquierdo en ícono de bandeja - mostrando ventana"));
    co_await _windowService.restoreFromTray();
}

// A plain function called straight from the signal, so it catches everything itself: an exception
// must not escape into Qt's event handling.
void DesktopTrayController::onTrayIconRightMouseDown() {
    Console::line(QStringLiteral("🖱️ [Bootstrap] Click derecho en ícono de bandeja"));
    try {
        _tray.popUpContextMenu();
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [Bootstrap] Error al mostrar menú contextual: ") + failure());
    }
}

// The item is taken by value because the coroutine may outlive the signal's argument; `key` refers
// to this copy, which lives in the coroutine frame. The keys have to match those of the menu
// entries exactly, and an unknown key is logged and otherwise ignored.
QCoro::Task<> DesktopTrayController::onTrayMenuItemClick(TrayMenuItem item) {
    Console::line(QStringLiteral("📋 [Bootstrap] Click en menú de bandeja: ") + item.key);
    const QString &key = item.key;
    if (key == QLatin1String("openWebview")) {
        co_await _windowService.restoreFromTray();
    } else if (key == QLatin1String("toggleBreakSound")) {
        co_await _windowService.toggleBreakSoundFromTray();
    } else if (key == QLatin1String("checkUpdate")) {
        co_await _windowService.checkForUpdatesFromTray();
    } else if (key == QLatin1String("about")) {
        co_await _windowService.showAboutFromTray();
    } else if (key == QLatin1String("logout")) {
        co_await _windowService.logoutFromTray();
    } else if (key == QLatin1String("exit")) {
        co_await exitApplication();
    }
}

QCoro::Task<> DesktopTrayController::exitApplication() {
    Console::line(QStringLiteral("🚪 [Bootstrap] Cerrando aplicación..."));
    // Comes first so that nothing the window or the tray emits during the shutdown starts another
    // action. destroyWindow() is needed because a plain close would be refused while prevent-close
    // is on.
    stopListening();
    _window.destroyWindow();
    // Ending the event loop unwinds the program: the break window's host loses its connection and
    // ends with its window, so no host outlives the program.
    _exitProcess(0);
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}

} // namespace movola
