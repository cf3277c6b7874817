#pragma once

#include "core/backend/directory/oauth2_token_response.h"
#include "core/breakwindow/webview_logout_handler.h"
#include "core/platform/cached_async_value.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>

namespace movola {

class AuthNotifier;
class BreakSystemNotifier;
class OneShotSignal;
class PreferencesStore;
class WebviewManager;

// The logout holder's state: no fields.
struct AppSchedulerState {
    bool operator==(const AppSchedulerState &) const = default;
};

// The full logout that the tray and the break page (as the window manager's logout handler) trigger: browser data wiped
// (window closed first), break system stopped, legacy preference keys removed, authentication logged out, and the
// bootstrap token discarded so that the next login fetches a new one.
class AppScheduler : public QObject, public WebviewLogoutHandler {
    Q_OBJECT
public:
    // Every reference outlives the scheduler.
    AppScheduler(AuthNotifier &authNotifier, WebviewManager &webviewManager, BreakSystemNotifier &breakSystem,
                 PreferencesStore &preferences, CachedAsyncValue<OAuth2TokenResponse> &initialToken,
                 QObject *parent = nullptr);
    ~AppScheduler() override;

    const AppSchedulerState &state() const { return _state; }

    // The eight steps, each awaited before the next; never fails (a failure is printed and the
    // remaining steps are skipped). A call while a logout runs waits for that one.
    QCoro::Task<> logout() override;

private:
    QCoro::Task<> _runLogout();

    AuthNotifier &_authNotifier;
    WebviewManager &_webviewManager;
    BreakSystemNotifier &_breakSystem;
    PreferencesStore &_preferences;
    CachedAsyncValue<OAuth2TokenResponse> &_initialToken;

    AppSchedulerState _state;
    std::shared_ptr<OneShotSignal> _running;
};

} // namespace movola
