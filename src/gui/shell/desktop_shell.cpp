/*
 * Creates the desktop objects in order of dependency, since each one takes references or pointers
 * to those made before it, and destroys them in the reverse order. The shell is usable after
 * construction, but the break window manager knows about it only between startShell() and the
 * destructor.
 */
#include "gui/shell/desktop_shell.h"

#include "core/breakwindow/webview_manager.h"
#include "core/observability/platform_error_hook.h"
#include "gui/shell/app.h"
#include "gui/shell/app_container.h"
#include "gui/shell/main_window.h"
#include "gui/shell/system_tray.h"
#include "gui/shell/window_service.h"

namespace movola {

DesktopShell::DesktopShell(AppContainer &container, DesktopTrayController::ExitProcess exitProcess)
    : _container(container), _window(std::make_unique<MainWindow>()), _tray(std::make_unique<SystemTray>()) {
    WindowService::Collaborators collaborators;
    collaborators.tray = _tray.get();
    collaborators.userPreferences = &container.userPreferencesService();
    collaborators.breakSound = &container.breakSoundSettingsService();
    collaborators.database = &container.databaseServiceProvider();
    // The tray's "Salir" and the close for an installer end the process the same way.
    collaborators.exitProcess = exitProcess;
    _windowService = std::make_unique<WindowService>(container.clock(), *_window, collaborators);
    _controller = std::make_unique<DesktopTrayController>(*_window, *_tray, *_windowService,
                                                          container.trayIconService(), std::move(exitProcess));
    _app = std::make_unique<App>(container, *_window, *_windowService);
}

// The manager's pointer is withdrawn before the window service it refers to is destroyed.
DesktopShell::~DesktopShell() {
    if (_shellStarted) {
        _container.webviewManagerProvider().setShell(nullptr);
    }
    _app.reset();
    _controller.reset();
    _windowService.reset();
    _tray.reset();
    _window.reset();
}

QCoro::Task<> DesktopShell::initTray(bool startHidden) {
    co_await _controller->init(startHidden);
}

void DesktopShell::startShell() {
    if (_shellStarted) {
        return;
    }
    // Set before the calls below, so the destructor withdraws the pointer even if build() throws.
    _shellStarted = true;
    _container.webviewManagerProvider().setShell(_windowService.get());
    _app->build();
}

void DesktopShell::showMainWindow() {
    spawnDetached(_windowService->focusMainWindow());
}

} // namespace movola
