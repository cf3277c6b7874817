/*
 * Runs the logout as one chain of awaited steps: browser data, break system, stored data,
 * authentication, then the cached token. The chain sits in one coroutine that catches its own
 * failures, while the public entry point wraps it so that overlapping requests share a single run
 * through a shared signal. Because the scheduler can be destroyed during a wait, the code checks a
 * QPointer after an await before it touches members again.
 */
#include "core/breaksystem/app_scheduler.h"
#include "core/platform/exception_message.h"

#include "core/breaksystem/break_system_notifier.h"
#include "core/breakwindow/webview_manager.h"
#include "core/observability/observability_log_context.h"
#include "core/platform/console.h"
#include "core/platform/one_shot_signal.h"
#include "core/session/auth_notifier.h"
#include "core/storage/persistence_service.h"

#include <QPointer>

namespace movola {

AppScheduler::AppScheduler(AuthNotifier &authNotifier, WebviewManager &webviewManager, BreakSystemNotifier &breakSystem,
                           PreferencesStore &preferences, CachedAsyncValue<OAuth2TokenResponse> &initialToken,
                           QObject *parent)
    : QObject(parent), _authNotifier(authNotifier), _webviewManager(webviewManager), _breakSystem(breakSystem),
      _preferences(preferences), _initialToken(initialToken) {
    // Passing this as context ends the connection when the scheduler is destroyed.
    connect(&_authNotifier, &AuthNotifier::stateChanged, this, [](const AuthState &, const AuthState &next) {
        if (next.isAuthenticated() && next.user()) {
            // A national identity number belongs in no log: only its last four digits.
            Console::line(QStringLiteral("✅ [AppScheduler] Usuario autenticado: ") +
                          ObservabilityLogContext::maskedDocumentNumber(next.user()->documentNumber));
        }
    });
}

AppScheduler::~AppScheduler() = default;

QCoro::Task<> AppScheduler::logout() {
    if (_running) {
        // The tray and the page may both ask; one logout serves both.
        const std::shared_ptr<OneShotSignal> running = _running;
        // The local shared pointer keeps the signal alive through the wait, even if the running
        // logout resets the member or the scheduler is destroyed.
        co_await running->wait();
        co_return;
    }
    QPointer<AppScheduler> self(this);
    const std::shared_ptr<OneShotSignal> running = OneShotSignal::create();
    // Set before the first await, so that a second call arriving while the steps are suspended
    // finds it and waits.
    _running = running;
    co_await _runLogout();
    if (self && _running == running) {
        _running.reset();
    }
    // Runs even when the scheduler is gone, since waiters would otherwise hang. The member is
    // reset first, so a waiter that resumes and asks again starts a new logout.
    running->complete();
}

QCoro::Task<> AppScheduler::_runLogout() {
    QPointer<AppScheduler> self(this);
    try {
        Console::line(QStringLiteral("🔒 [AppScheduler] Iniciando logout completo..."));
        co_await _webviewManager.clearPersistentSessionData();
        if (!self)
            co_return;
        co_await _breakSystem.stop();
        if (!self)
            co_return;
        QCoro::Task<> clearing = PersistenceService::clearAllData(_preferences);
        co_await std::move(clearing);
        if (!self)
            co_return;
        _state = AppSchedulerState{};
        co_await _authNotifier.logout();
        if (!self)
            co_return;
        // Reached after authentication has logged out; a throw in an earlier step leaves the
        // cached token as it was.
        _initialToken.invalidate();
        Console::line(QStringLiteral("✅ [AppScheduler] Sesión cerrada, datos limpiados y providers invalidados"));
    } catch (...) {
        Console::line(QStringLiteral("❌ [AppScheduler] Error al cerrar sesión: ") +
                      exceptionMessage(std::current_exception()));
    }
}

} // namespace movola
