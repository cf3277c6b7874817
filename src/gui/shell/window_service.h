#pragma once

#include "core/breakwindow/webview_shell.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>

namespace movola {

class AppContainer;
class BreakSoundSettingsService;
class Clock;
class DatabaseService;
class MainWindow;
class SystemTray;
class UserPreferencesService;

// The one place that shows, hides and focuses the main window and opens dialogs for the parts of
// the program that have no screen of their own (the tray, the break window manager, the update
// flow). The main window is hidden most of the time: a dialog first brings it up, waits until the
// page on screen can hold the dialog, shows it, and for the tray's dialogs hides the window again
// when it was hidden before. No operation fails its caller: a failure is printed.
class WindowService final : public QObject, public WebviewShell {
    Q_OBJECT

public:
    // Version name and build number of the running program.
    using PackageInfoReader = std::function<std::pair<QString, QString>()>;

    // What the service needs besides the window; each outlives the service. A missing one makes
    // the operations that need it fail (and print their failure).
    struct Collaborators {
        SystemTray *tray = nullptr;
        UserPreferencesService *userPreferences = nullptr;
        BreakSoundSettingsService *breakSound = nullptr;
        DatabaseService *database = nullptr;
        // Default: the build's package information.
        PackageInfoReader packageInfo;
        // Ends the process with a code; default: the application's event loop ends.
        std::function<void(int code)> exitProcess;
    };

    struct AboutVersionInfo {
        QString version;
        QString build;
    };

    WindowService(Clock &clock, MainWindow &window, QObject *parent = nullptr);
    WindowService(Clock &clock, MainWindow &window, Collaborators collaborators, QObject *parent = nullptr);

    // The page on screen registers itself and the container access on every build.
    void setContext(QWidget *page, AppContainer *ref);
    // The page on screen while it is alive and shown in the main window; null otherwise.
    QWidget *usableContext() const;
    AppContainer *ref() const { return _ref; }
    MainWindow &mainWindow() const { return _window; }
    Clock &clock() const { return _clock; }
    SystemTray *tray() const { return _c.tray; }

    // A floating bar with `text` on blue at the bottom of the page for 3 s; nothing without a usable
    // context.
    void _showNotification(const QString &text);

    // The tray dialog frame. The prepared context is the main window, once a page is usable.
    bool _wasWindowHiddenBeforeTrayDialog() const;
    QCoro::Task<QPointer<QWidget>> _prepareDialogContext();
    void _restoreWindowVisibilityAfterTrayDialog(bool wasHidden);

    // Main window behaviour: the minimise and close buttons, a left click on the tray icon.
    QCoro::Task<> minimizeToTray();
    QCoro::Task<> restoreFromTray();

    // Tray actions.
    QCoro::Task<> showAboutFromTray();
    QCoro::Task<> logoutFromTray();
    QCoro::Task<> toggleBreakSoundFromTray();
    AboutVersionInfo _readVersionInfo() const;

    // Update dialogs open (the update flow sets them).
    bool checkingDialogOpen = false;
    bool installingDialogOpen = false;
    // Tray action: look for an update and offer it. The tray exists before the application shell:
    // a check asked for before the container is registered waits for it instead of being dropped.
    QCoro::Task<> checkForUpdatesFromTray();
    // The main window closes for good before the installer takes over.
    QCoro::Task<> _closeForInstaller();

    // WebviewShell
    QCoro::Task<> showWebViewCloseWarning() override;
    QCoro::Task<> showWebView2RequiredDialog() override;
    QCoro::Task<> updateTrayMenu() override;
    QCoro::Task<> showMainWindow() override;
    QCoro::Task<> focusMainWindow() override;

Q_SIGNALS:
    // The container access arrived with the first page's registration.
    void containerRegistered();

private:
    void _performMinimize();
    void showAndFocus();
    QCoro::Task<bool> isLoggedIn();

    Clock &_clock;
    MainWindow &_window;
    Collaborators _c;
    QPointer<QWidget> _context;
    AppContainer *_ref = nullptr;
    // A tray update check waits for the container.
    bool _trayUpdateCheckWaiting = false;
};

} // namespace movola
