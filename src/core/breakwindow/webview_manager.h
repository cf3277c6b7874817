#pragma once

#include "core/breakwindow/debugger_runtime_config_service.h"
#include "core/breakwindow/webview_logout_handler.h"
#include "core/breakwindow/webview_open_request.h"
#include "core/breakwindow/webview_shell.h"
#include "core/breakwindow/webview_state.h"
#include "core/breakwindow/window_focus_service.h"
#include "core/platform/app_paths.h"
#include "core/platform/browser_window_platform.h"
#include "core/platform/clock.h"
#include "core/platform/one_shot_signal.h"
#include "core/scheduling/break_sound_settings_service.h"

#include <QList>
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
// ocupado". Each request keeps its own callbacks with its own window (WebviewOpenRequest), and
// every window stays alive until its closed event has been handled. closeWebView() and the
// profile wipe cancel a request that is still opening, so that nothing opens after a stop or a
// logout. Every wait goes through the Clock.
class WebviewManager : public QObject {
    Q_OBJECT
public:
    // Runs once, when the window of that open request has closed.
    using CloseCallback = WebviewOpenRequest::CloseCallback;
    using PostponedCallback = WebviewOpenRequest::PostponedCallback;

    // The longest wait for the window processes to end before the profile is deleted.
    static constexpr std::chrono::milliseconds kProfileReleaseTimeout{10000};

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
    // platform's error; WebviewOpenCancelled when closeWebView() or a profile wipe overtook it).
    QCoro::Task<> openBreakWebView(QString url, CloseCallback onClose, PostponedCallback onPostponed = {});
    // Asks the window to close and marks the state closed; no close warning follows. An open
    // request still in progress is cancelled.
    void closeWebView();
    // Completes when the window reported its closing, or after `timeout`.
    QCoro::Task<> forceCloseWebView(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                    bool preserveCallbacks = false);
    void reloadWebView();
    // Brings the window's browser up ahead of a break (no window yet), so that the next open
    // finds it ready; silent, and nothing when a window is open or opening.
    void prepareBreakWebView();
    // Ends a browser prepared ahead that no window took.
    void releasePreparedBreakWebView();
    // Cancels an open in progress, force-closes the window, waits until no window process can
    // write to the browser profile any more, then deletes the profile.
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
    // The one window's creation settings; creates the profile folder (PlatformError when it cannot).
    BrowserWindowSettings breakWindowSettings() const;
    bool _beginCreation();
    void _endCreation();
    QCoro::Task<> openSteps(std::shared_ptr<WebviewOpenRequest> request, QString url);
    // Throws WebviewOpenCancelled when a close or a wipe came after `request` began.
    void throwIfCancelled(const WebviewOpenRequest &request) const;
    // A window whose open failed: closed without a dialog, its closed event handled without callbacks.
    void abandonWindow(const std::shared_ptr<WebviewOpenRequest> &request);
    QCoro::Task<> bringToFront(std::shared_ptr<BrowserWindow> window, QString url);
    void wireWindow(const std::shared_ptr<WebviewOpenRequest> &request, const QString &url);
    void attachCloseHandler(const std::shared_ptr<WebviewOpenRequest> &request);
    QCoro::Task<> onWindowClosed(std::shared_ptr<WebviewOpenRequest> request);
    QCoro::Task<> runCloseCallback(WebviewOpenRequest::CloseCallback callback);
    // Takes the creation slot for the profile wipe, waiting for open requests to end; false when
    // an open held it past kProfileReleaseTimeout.
    QCoro::Task<bool> takeCreationSlot();
    QCoro::Task<> wipeProfile();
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
    void onWebMessage(const std::weak_ptr<WebviewOpenRequest> &request, const QString &text, const QString &origin,
                      const QString &allowedOrigin);
    // `request`: the open request of the window that posted, or none once that window's close
    // has been handled.
    QCoro::Task<> _handleWebViewMessage(std::shared_ptr<WebviewOpenRequest> request, QString text);
    QCoro::Task<> _handleBreakPostponed(std::shared_ptr<WebviewOpenRequest> request,
                                        std::optional<nlohmann::ordered_json> record);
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
    // Requests whose window exists and whose closed event has not been handled yet; holding them
    // keeps their windows alive until then.
    QList<std::shared_ptr<WebviewOpenRequest>> _windowRequests;
    // Counts closeWebView() calls and profile wipes; an open request begun before the latest one
    // is cancelled.
    quint64 _closeGeneration = 0;
    bool _isProgrammaticClose = false;
    bool _isForceClosing = false;
    bool _preserveCallbacksOnClose = false;
    // The window created last: a closed signal of an older window never marks it closed.
    std::weak_ptr<BrowserWindow> _latestWindow;
    // Keeps detached operations from touching a destroyed manager.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace movola
