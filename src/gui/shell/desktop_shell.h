#pragma once

#include "gui/shell/desktop_tray_controller.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace movola {

class App;
class AppContainer;
class MainWindow;
class SystemTray;
class WindowService;

// The desktop side of the program put together: the main window, the tray icon, the window
// service, the tray controller and the application shell, wired to the container's services.
// Start-up builds it when it sets up the window manager and starts the shell at its last step.
class DesktopShell {
public:
    explicit DesktopShell(AppContainer &container, DesktopTrayController::ExitProcess exitProcess = {});
    ~DesktopShell();
    DesktopShell(const DesktopShell &) = delete;
    DesktopShell &operator=(const DesktopShell &) = delete;

    // Start-up step 4: the tray controller, hidden in the tray or with the window shown.
    QCoro::Task<> initTray(bool startHidden);
    // Start-up step 12: the break window manager reports to this shell, and the application shell
    // is built.
    void startShell();
    // A second instance asked for the main window.
    void showMainWindow();

    MainWindow &mainWindow() const { return *_window; }
    SystemTray &tray() const { return *_tray; }
    WindowService &windowService() const { return *_windowService; }
    DesktopTrayController &trayController() const { return *_controller; }
    App &app() const { return *_app; }

private:
    AppContainer &_container;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<SystemTray> _tray;
    std::unique_ptr<WindowService> _windowService;
    std::unique_ptr<DesktopTrayController> _controller;
    std::unique_ptr<App> _app;
    bool _shellStarted = false;
};

} // namespace movola
