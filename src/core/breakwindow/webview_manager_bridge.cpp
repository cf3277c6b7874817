// The page bridge of WebviewManager: injecting the scripts into the break page.
#include "core/breakwindow/webview_manager.h"

#include "core/breakwindow/bridge_scripts.h"
#include "core/breakwindow/error_text.h"
#include "core/breakwindow/utf8.h"
#include "core/platform/console.h"

using namespace std::chrono_literals;

namespace movola {

// Runs the bridge scripts in the break page and puts its logout button and sound switch in place.
// injectAfterLoad runs four injections one after another, and a failure in one is printed without
// stopping the next. _scheduleLogoutButtonReinjection injects the two controls again after a
// delay, provided _state still names the same window, and syncBreakSoundToggleUi redraws the
// switch from the stored setting. Windows are passed as shared_ptr by value, so each coroutine
// keeps its window alive across its waits.
QCoro::Task<> WebviewManager::_injectOverflowFix(std::shared_ptr<BrowserWindow> window) {
    std::exception_ptr failure;
    try {
        auto evaluation = window->evaluateScript(BridgeScripts::overflowFix());
        co_await evaluation;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error inyectando CSS de overflow: ") + ErrorText::describe(failure));
    }
}

QCoro::Task<> WebviewManager::_injectEventBridge(std::shared_ptr<BrowserWindow> window) {
    std::exception_ptr failure;
    try {
        auto evaluation = window->evaluateScript(BridgeScripts::postponeBridge());
        co_await evaluation;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error inyectando puente POSPONED_KINETTO: ") + ErrorText::describe(failure));
    }
}

// Makes up to two attempts: the first failure is printed, and after 3 s a separate retry script
// runs. A second script failure is only printed, so the injections that follow still get their
// turn.
QCoro::Task<> WebviewManager::_injectLogoutButton(std::shared_ptr<BrowserWindow> window) {
    std::exception_ptr failure;
    try {
        auto evaluation = window->evaluateScript(BridgeScripts::logoutButton());
        co_await evaluation;
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch handler, and the
        // second attempt has to wait first.
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    Console::line(u8("⚠️ [WebView] Error inyectando botón de logout: ") + ErrorText::describe(failure));
    // This copy lives in the coroutine frame, so after the wait it can tell whether the manager
    // still exists without touching a member.
    std::weak_ptr<bool> alive = _alive;
    auto pause = _clock.sleepFor(3s);
    co_await pause;
    if (alive.expired()) {
        co_return;
    }
    std::exception_ptr retryFailure;
    try {
        auto evaluation = window->evaluateScript(BridgeScripts::logoutButtonRetry());
        co_await evaluation;
    } catch (...) {
        retryFailure = std::current_exception();
    }
    if (retryFailure) {
        Console::line(u8("⚠️ [WebView] Error en reintento de inyección de botón: ") +
                      ErrorText::describe(retryFailure));
    }
}

// The setting is read first so that the switch is drawn with the stored value. A script failure
// ends here in a printed line, while a read failure passes on to injectAfterLoad,
// _scheduleLogoutButtonReinjection or syncBreakSoundToggleUi, which each catch it.
QCoro::Task<> WebviewManager::_injectSoundToggleButton(std::shared_ptr<BrowserWindow> window) {
    // Reading the setting may fail; that failure is the caller's.
    auto reading = _soundSettings.isEnabled();
    const bool enabled = co_await reading;
    std::exception_ptr failure;
    try {
        auto evaluation = window->evaluateScript(BridgeScripts::soundToggle(enabled));
        co_await evaluation;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error inyectando toggle de sonido: ") + ErrorText::describe(failure));
    }
}

QCoro::Task<> WebviewManager::injectAfterLoad(std::shared_ptr<BrowserWindow> window) {
    struct Step {
        QCoro::Task<> (WebviewManager::*inject)(std::shared_ptr<BrowserWindow>);
        const char *failureLine;
    };
    const Step steps[] = {
        {&WebviewManager::_injectOverflowFix, "⚠️ [WebView] Error al inyectar overflow fix: "},
        {&WebviewManager::_injectEventBridge, "⚠️ [WebView] Error al inyectar event bridge: "},
        {&WebviewManager::_injectLogoutButton, "⚠️ [WebView] Error inicial al inyectar botón de logout: "},
        {&WebviewManager::_injectSoundToggleButton, "⚠️ [WebView] Error inicial al inyectar toggle de sonido: "},
    };
    // The steps print their own script failures, so this catch is for what they let through, such
    // as a failed read of the sound setting.
    for (const Step &step : steps) {
        std::exception_ptr failure;
        try {
            auto injection = (this->*step.inject)(window);
            co_await injection;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Console::line(u8(step.failureLine) + ErrorText::describe(failure));
        }
    }
}

QCoro::Task<> WebviewManager::_scheduleLogoutButtonReinjection(std::shared_ptr<BrowserWindow> window,
                                                               std::chrono::milliseconds delay) {
    // Ends with the manager: a manager that goes leaves no wait behind that holds the window.
    auto pause = _clock.sleepFor(delay, this);
    const bool slept = co_await pause;
    // The sleep result is tested first: after a wait that was cut short the manager may be gone,
    // and the short-circuit leaves _state unread. A window that _state no longer names gets no
    // buttons.
    if (!slept || _state.isClosed() || _state.webview() != window) {
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    std::exception_ptr failure;
    try {
        auto logout = _injectLogoutButton(window);
        co_await logout;
        // The logout step takes at least 3 s when it retries, so the manager may have gone before
        // the sound step needs it.
        if (alive.expired()) {
            co_return;
        }
        auto sound = _injectSoundToggleButton(window);
        co_await sound;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error reinyectando botones UI: ") + ErrorText::describe(failure));
    }
}

QCoro::Task<> WebviewManager::syncBreakSoundToggleUi() {
    const auto window = _state.webview();
    if (!window || _state.isClosed()) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto injection = _injectSoundToggleButton(window);
        co_await injection;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error sincronizando UI de sonido: ") + ErrorText::describe(failure));
    }
}

} // namespace movola
