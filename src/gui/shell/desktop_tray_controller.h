#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

namespace movola {

class MainWindow;
class SystemTray;
class TrayIconService;
class WindowService;
struct TrayMenuItem;

// Sets up the main window and the tray icon once at start-up and turns the user's window and tray
// gestures into calls of the window service. The main window's close and minimise buttons send
// the program to the tray; "Salir" ends it.
class DesktopTrayController final : public QObject {
    Q_OBJECT

public:
    static constexpr auto kToolTip = "Movola - Brisavel";

    // Ends the process with an exit code (the application's exit by default).
    using ExitProcess = std::function<void(int code)>;

    DesktopTrayController(MainWindow &window, SystemTray &tray, WindowService &windowService,
                          const TrayIconService &trayIcons, ExitProcess exitProcess = {}, QObject *parent = nullptr);

    // Runs once per controller; a later call does nothing.
    QCoro::Task<> init(bool startHidden);
    bool isInitialized() const { return _initialized; }

    QCoro::Task<> onWindowMinimize();
    QCoro::Task<> onWindowClose();
    QCoro::Task<> onTrayIconMouseDown();
    void onTrayIconRightMouseDown();
    QCoro::Task<> onTrayMenuItemClick(TrayMenuItem item);

private:
    void listen();
    void stopListening();
    QCoro::Task<> setUpTrayIcon();
    QCoro::Task<> exitApplication();

    MainWindow &_window;
    SystemTray &_tray;
    WindowService &_windowService;
    const TrayIconService &_trayIcons;
    ExitProcess _exitProcess;
    bool _initialized = false;
    QList<QMetaObject::Connection> _listeners;
};

} // namespace movola
