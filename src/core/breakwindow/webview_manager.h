#pragma once

#include "core/breakwindow/debugger_runtime_config_service.h"
#include "core/breakwindow/webview_logout_handler.h"
#include "core/breakwindow/webview_shell.h"
#include "core/breakwindow/webview_state.h"
#include "core/breakwindow/window_focus_service.h"
#include "core/platform/app_paths.h"
#include "core/platform/browser_window_platform.h"
#include "core/platform/clock.h"
#include "core/platform/one_shot_signal.h"
#include "core/scheduling/break_sound_settings_service.h"

#include <QHash>
#include <QObject>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace movola {

// Owns the one break window: opens the break page in it, injects the page bridge, routes the
// page's messages (postpone, logout, sound switch) and closes it. Publishes WebviewState.
//
// Open requests are serialised by a creation slot: a request that finds an open in progress
// waits for it to end once; if another waiter took the slot first it fails with "WebView
// ocupado". Every wait goes through the Clock.
class WebviewManager : public QObject {
    Q_OBJECT
public:
    // Runs once per closed window.
    using CloseCallback = std::function<QCoro::Task<>()>;
    // Receives the page's postpone message record (type, payload, meta), or none when the page
    // posted a bare JSON string.
    using PostponedCallback = std::function<QCoro::Task<>(std::optional<nlohmann::ordered_json> record)>;

    WebviewManager(Clock &clock, BrowserWindowPlatform &platform, BreakSoundSettingsService &soundSettings,
                   WindowFocusService &focusService, DebuggerRuntimeConfigService &debuggerConfig,
                   const AppPaths &paths, QObject *parent = nullptr);
    ~WebviewManager() override;

    // The desktop shell and the break system are wired after construction (they use the manager
    // too). Without them their calls fail and the failure is printed.
    void setShell(WebviewShell *shell) { _shell = shell; }
    void setLogoutHandler(WebviewLogoutHandler *handler) { _logoutHandler = handler; }

    const WebviewState &state() const { return _state; }

    // Completes when the window is open and prepared; throws otherwise (WebviewException or the
    // platform's error).
    QCoro::Task<> openBreakWebView(QString url, CloseCallback onClose, PostponedCallback onPostponed = {});
    // Asks the window to close and marks the state closed; no close warning follows.
    void closeWebView();
    // Completes when the window reported its closing, or after `timeout`.
    QCoro::Task<> forceCloseWebView(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                    bool preserveCallbacks = false);
    void reloadWebView();
    // Force-closes the window (its host ends first), then deletes the browser profile.
    QCoro::Task<> clearPersistentSessionData();
    void clearError();
    // Re-renders the page's sound switch from the stored setting.
    QCoro::Task<> syncBreakSoundToggleUi();

    // Where the browser profile lives: <local app data>/Movola/webview.
    QString webViewUserDataFolderPath() const;

Q_SIGNALS:
    void stateChanged(const movola::WebviewState &previous, const movola::WebviewState &next);

private:
    void setState(const WebviewState &next);
    bool _beginCreation();
    void _endCreation();
    QCoro::Task<> openSteps(QString url);
    QCoro::Task<> bringToFront(std::shared_ptr<BrowserWindow> window, QString url);
    void wireWindow(const std::shared_ptr<BrowserWindow> &window, const QString &url);
    void attachCloseHandler(const std::shared_ptr<BrowserWindow> &window);
    QCoro::Task<> onWindowClosed(std::shared_ptr<BrowserWindow> window);
    QCoro::Task<> runCloseCallback();
    QCoro::Task<> showCloseWarning();
    static bool _isMissingWindowPlatformException(const std::exception_ptr &error);

    // Page bridge (webview_manager_bridge.cpp).
    QCoro::Task<> _injectOverflowFix(std::shared_ptr<BrowserWindow> window);
    QCoro::Task<> _injectEventBridge(std::shared_ptr<BrowserWindow> window);
    QCoro::Task<> _injectLogoutButton(std::shared_ptr<BrowserWindow> window);
    QCoro::Task<> _injectSoundToggleButton(std::shared_ptr<BrowserWindow> window);
    QCoro::Task<> _scheduleLogoutButtonReinjection(std::shared_ptr<BrowserWindow> window,
                                                   std::chrono::milliseconds delay = std::chrono::milliseconds(900));
    QCoro::Task<> injectAfterLoad(std::shared_ptr<BrowserWindow> window);

    // Page messages (webview_manager_messages.cpp).
    void onWebMessage(const QString &text, const QString &origin, const QString &allowedOrigin);
    QCoro::Task<> _handleWebViewMessage(QString text);
    QCoro::Task<> _handleBreakPostponed(std::optional<nlohmann::ordered_json> record);
    QCoro::Task<> _handleLogoutFromWebView();
    QCoro::Task<> toggleSoundFromPage();

    Clock &_clock;
    BrowserWindowPlatform &_platform;
    BreakSoundSettingsService &_soundSettings;
    WindowFocusService &_focusService;
    DebuggerRuntimeConfigService &_debuggerConfig;
    const AppPaths &_paths;
    WebviewShell *_shell = nullptr;
    WebviewLogoutHandler *_logoutHandler = nullptr;

    WebviewState _state;
    bool _isCreating = false;
    std::shared_ptr<OneShotSignal> _creationDone;
    PostponedCallback _onBreakPostponedCallback;
    CloseCallback _onCloseCallback;
    bool _isProgrammaticClose = false;
    bool _isForceClosing = false;
    bool _preserveCallbacksOnClose = false;
    // The window created last: a closed signal of an older window never marks it closed.
    std::weak_ptr<BrowserWindow> _latestWindow;
    // Keeps detached operations from touching a destroyed manager.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace movola
