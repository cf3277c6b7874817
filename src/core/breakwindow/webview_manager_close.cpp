// Closing the break window: the close handler, closeWebView, forceCloseWebView and the profile wipe.
#include "core/breakwindow/webview_manager.h"

#include "core/breakwindow/error_text.h"
#include "core/breakwindow/utf8.h"
#include "core/breakwindow/webview_exception.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"

#include <QDir>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace movola {

// Closes the break window and deletes its browser profile. closeWebView asks for the close and
// returns, forceCloseWebView also waits for the closed event up to a timeout, and both mark _state
// closed without waiting for it. The event leads to onWindowClosed, which runs the request's
// callback, reads and resets the flags those two set, and lets the window go.
// clearPersistentSessionData tries to hold the creation slot while wipeProfile closes the window,
// waits for its processes and removes the folder, in that order.
void WebviewManager::attachCloseHandler(const std::shared_ptr<WebviewOpenRequest> &request) {
    if (request->closeHandlerAttached()) {
        return;
    }
    request->markCloseHandlerAttached();
    const auto &window = request->window();
    // The manager holds the request (and the window) in _windowRequests until the handler ran.
    std::weak_ptr<WebviewOpenRequest> weak = request;
    // A strong pointer here would make a cycle, since the request holds the window and the
    // window's connection would hold the request.
    auto run = [this, weak] {
        if (auto closedRequest = weak.lock()) {
            spawnDetached(onWindowClosed(closedRequest));
        }
    };
    // A window that is already closed may have sent its signal before this point, and a new
    // connection would not receive it, so the handler is started directly.
    if (window->isClosed()) {
        run();
        return;
    }
    connect(window.get(), &BrowserWindow::closed, this, run, Qt::SingleShotConnection);
}

// A failing callback is printed and goes no further, so onWindowClosed still reaches the warning,
// the state change and the release of the window.
QCoro::Task<> WebviewManager::runCloseCallback(WebviewOpenRequest::CloseCallback callback) {
    Console::line(u8("🔔 [WebView] Llamando callback de cierre..."));
    std::exception_ptr failure;
    try {
        auto running = callback();
        co_await running;
        Console::line(u8("✅ [WebView] Callback de cierre ejecutado"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error al ejecutar callback de cierre: ") + ErrorText::describe(failure));
        Console::line(u8("⚠️ [WebView] Stack trace: ") + ErrorText::stack(failure));
    }
}

QCoro::Task<> WebviewManager::showCloseWarning() {
    Console::line(u8("🔔 [WebView] Cierre manual detectado, mostrando diálogo de advertencia..."));
    std::exception_ptr failure;
    try {
        if (!_shell) {
            throw WebviewException(u8("sin servicio de ventanas"));
        }
        auto dialog = _shell->showWebViewCloseWarning();
        co_await dialog;
        Console::line(u8("✅ [WebView] Diálogo de advertencia procesado"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error al mostrar diálogo de advertencia: ") + ErrorText::describe(failure) +
                      QLatin1Char('\n') + ErrorText::stack(failure));
    }
}

// Runs the callback, then the warning for a close that did not come from code, then updates the
// state and releases the window. Both waits are followed by an _alive check because members are
// used again afterwards.
QCoro::Task<> WebviewManager::onWindowClosed(std::shared_ptr<WebviewOpenRequest> request) {
    std::weak_ptr<bool> alive = _alive;
    const std::shared_ptr<BrowserWindow> window = request->window();
    Console::line(u8("❌ [WebView] WebView cerrado - isProgrammaticClose: ") +
                  (_isProgrammaticClose ? u8("true") : u8("false")));
    // This window's own request: a newer request's callbacks stay with the newer window.
    if (const auto callback = request->onClose()) {
        auto running = runCloseCallback(callback);
        co_await running;
        if (alive.expired()) {
            co_return;
        }
        // Callbacks left on the request stay usable after this close; dropping them means that a
        // later message tied to this request finds no postpone callback.
        if (_preserveCallbacksOnClose) {
            Console::line(u8("✅ [WebView] Preservando callbacks para reapertura inmediata"));
        } else {
            Console::line(u8("🧹 [WebView] Limpiando callbacks (no se están preservando)"));
            request->dropCallbacks();
        }
    }
    // Read after the callback's wait, so a close of this window that the callback itself asked for
    // also counts as programmatic and shows no warning.
    if (_isProgrammaticClose) {
        Console::line(u8("ℹ️ [WebView] Cierre programático, no se muestra diálogo"));
    } else {
        auto warning = showCloseWarning();
        co_await warning;
        if (alive.expired()) {
            co_return;
        }
    }
    // The flags describe one close. Left set, they would silence the warning when the user closes
    // the next window by hand.
    _isProgrammaticClose = false;
    _preserveCallbacksOnClose = false;
    // A window that has been replaced does not speak for the state any more.
    if (_latestWindow.lock() == window) {
        // For example, if window B was created before the closed event of window A is handled,
        // _latestWindow is B, so A's handler skips this and B stays current.
        setState(_state.copyWith({.webview = std::shared_ptr<BrowserWindow>(),
                                  .isLoading = false,
                                  .isInitialized = false,
                                  .isClosed = true}));
    }
    // Its closed event has been handled: the window may go.
    _windowRequests.removeOne(request);
}

void WebviewManager::closeWebView() {
    // An open still in progress would show its window after this close.
    ++_closeGeneration;
    if (const auto window = _state.webview()) {
        // Only when a closed event follows to clear it again.
        _isProgrammaticClose = true;
        try {
            window->close();
            Console::line(u8("❌ [WebView] WebView cerrado mediante closeWebView()"));
        } catch (...) {
            Console::line(u8("⚠️ [WebView] Error al cerrar WebView"));
        }
    }
    // Set without waiting for the closed event, and also when there was no window, so state()
    // reads closed as soon as this method returns.
    setState(_state.copyWith({.webview = std::shared_ptr<BrowserWindow>(), .isInitialized = false, .isClosed = true}));
}

// A timeout or a failed close is printed and the method still completes normally. Completion does
// not mean that onWindowClosed is done: that handler runs detached and may still be waiting for
// its callback or dialog.
QCoro::Task<> WebviewManager::forceCloseWebView(std::chrono::milliseconds timeout, bool preserveCallbacks) {
    Console::line(u8("🔒 [WebView] forceCloseWebView() iniciado"));
    Console::line(u8("🔒 [WebView] preserveCallbacks: ") + (preserveCallbacks ? u8("true") : u8("false")));
    _isForceClosing = true;
    const auto window = _state.webview();
    const WebviewStateChange closedState{
        .webview = std::shared_ptr<BrowserWindow>(), .isInitialized = false, .isClosed = true};
    // _isProgrammaticClose stays untouched in this branch: with no window, no closed event would
    // follow to reset it.
    if (!window) {
        Console::line(u8("⚠️ [WebView] No hay WebView activo para cerrar"));
        setState(_state.copyWith(closedState));
        _isForceClosing = false;
        co_return;
    }
    // Both flags have to be set before close(), because the closed event may be handled before
    // this method resumes from its first wait.
    _isProgrammaticClose = true;
    _preserveCallbacksOnClose = preserveCallbacks;
    setState(_state.copyWith(closedState));
    Console::line(u8("✅ [WebView] Estado limpiado preventivamente (callbacks preservados)"));
    Console::line(u8("🔒 [WebView] Cerrando ventana WebView (llamando close())..."));

    // The close request fails at once or, later, through requestFailed; both count here.
    std::optional<QString> asyncFailure;
    const auto failureWatch =
        connect(window.get(), &BrowserWindow::requestFailed, this, [&asyncFailure](const QString &error) {
            if (!asyncFailure) {
                asyncFailure = error;
            }
        });
    std::exception_ptr closeFailure;
    try {
        window->close();
    } catch (...) {
        closeFailure = std::current_exception();
    }
    // A zero wait gives the event loop a turn, so that a failure reported through requestFailed
    // can arrive before the result is judged.
    auto yield = _clock.sleepFor(0ms);
    co_await yield;
    // The lambda writes into asyncFailure in this coroutine's frame by reference, so the
    // connection has to end while the frame exists; the window may live longer.
    disconnect(failureWatch);
    if (!closeFailure && asyncFailure) {
        closeFailure = std::make_exception_ptr(BrowserWindowError::failure(*asyncFailure));
    }
    bool failed = false;
    if (closeFailure) {
        // A window that is already missing is the wanted result, so it counts as a successful
        // close.
        if (_isMissingWindowPlatformException(closeFailure)) {
            Console::line(
                u8("ℹ️ [WebView] Ventana WebView ya no existe al cerrar (carrera nativa), continuando..."));
        } else {
            Console::line(u8("⚠️ [WebView] Error al cerrar ventana: ") + ErrorText::describe(closeFailure));
            failed = true;
        }
    }
    if (!failed) {
        Console::line(u8("✅ [WebView] close() ejecutado"));
    }

    // Whole seconds by integer division: the default 3000 ms prints as 3s, and 2500 ms would print
    // as 2s. The timeout line further down gives the full milliseconds.
    Console::line(u8("⏳ [WebView] Esperando evento onClose (timeout: ") + QString::number(timeout.count() / 1000) +
                  u8("s)..."));
    auto closedSignal = OneShotSignal::create();
    // The closed event may have come during the zero wait; connecting only now would miss it and
    // run into the timeout.
    if (window->isClosed()) {
        closedSignal->complete();
    } else {
        connect(window.get(), &BrowserWindow::closed, this, [closedSignal] { closedSignal->complete(); });
    }
    auto waiting = OneShotSignal::waitFor(closedSignal, _clock, timeout);
    const bool closed = co_await waiting;
    if (!closed) {
        Console::line(u8("⚠️ [WebView] Timeout esperando onClose: TimeoutException after ") +
                      QString::number(timeout.count()) + u8(" ms: Future not completed"));
    } else if (const auto error = window->closeError()) {
        if (error->toLower().contains(QLatin1String("can not find webview window for id"))) {
            Console::line(u8("ℹ️ [WebView] onClose reportó ventana inexistente (carrera nativa), continuando..."));
        } else {
            Console::line(u8("⚠️ [WebView] Timeout esperando onClose: ") + *error);
        }
    } else {
        Console::line(u8("✅ [WebView] Evento onClose recibido - ventana cerrada completamente"));
    }
    Console::line(u8("✅ [WebView] forceCloseWebView() completado"));
    _isForceClosing = false;
}

void WebviewManager::reloadWebView() {
    if (const auto window = _state.webview()) {
        try {
            window->reload();
        } catch (...) {
            // A window that is already gone has nothing to reload.
        }
    }
}

QCoro::Task<bool> WebviewManager::takeCreationSlot() {
    // Waiters resume in order and the first takes the slot; the wipe waits its turn again
    // instead of failing as an open request would.
    while (!_beginCreation()) {
        // A copy, since the member may be replaced if another request takes the slot during the
        // wait.
        auto done = _creationDone;
        if (!done) {
            co_return false;
        }
        // The limit applies to each wait, not to the loop. If one open ends after 6 s and another
        // waiter then holds the slot for 8 s, the wipe gets it after 14 s although the limit is 10
        // s.
        auto waiting = OneShotSignal::waitFor(done, _clock, kProfileReleaseTimeout);
        if (!co_await waiting) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> WebviewManager::clearPersistentSessionData() {
    Console::line(u8("🧽 [WebView] clearPersistentSessionData() iniciado"));
    // An open in progress ends at its next step; none starts until the wipe is over. A browser
    // prepared ahead holds the profile too: it ends, and the wipe waits for it like for a window.
    ++_closeGeneration;
    _platform.releasePreparedWindow();
    std::weak_ptr<bool> alive = _alive;
    auto slot = takeCreationSlot();
    // False does not stop the wipe; it means that there is no slot to give back afterwards.
    const bool ownsSlot = co_await slot;
    if (alive.expired()) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto wiping = wipeProfile();
        co_await wiping;
    } catch (...) {
        // Held back so that the slot is freed before the error reaches the caller; otherwise later
        // opens would find it still taken.
        failure = std::current_exception();
    }
    if (alive.expired()) {
        co_return;
    }
    // Freeing a slot that an open request holds would let another one begin beside it.
    if (ownsSlot) {
        _endCreation();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> WebviewManager::wipeProfile() {
    std::weak_ptr<bool> alive = _alive;
    std::exception_ptr closeFailure;
    try {
        // Waits 2 s instead of the default 3 s and does not preserve callbacks. An exception from
        // the close is printed and the wipe goes on.
        auto closing = forceCloseWebView(2s);
        co_await closing;
    } catch (...) {
        closeFailure = std::current_exception();
    }
    if (closeFailure) {
        Console::line(u8("⚠️ [WebView] Error cerrando WebView antes de limpiar datos: ") +
                      ErrorText::describe(closeFailure));
    }
    // A closed window's browser may still write its profile until its process has ended.
    auto release = _platform.waitForWindowProcessesToEnd(kProfileReleaseTimeout);
    const bool released = co_await release;
    if (alive.expired()) {
        co_return;
    }
    if (!released) {
        Console::line(u8("⚠️ [WebView] El proceso de la ventana sigue activo, se limpia el perfil de todos modos"));
    }
    const QString folder = webViewUserDataFolderPath();
    if (!QFileInfo(folder).isDir()) {
        Console::line(u8("ℹ️ [WebView] No existe carpeta de perfil, nada que limpiar"));
        co_return;
    }
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // removeRecursively deletes what it can and returns false if something stayed, so the next
        // attempt faces the remainder. A 250 ms pause follows each failed attempt, the third
        // included, which makes 750 ms in all before the last line is printed and the method ends
        // without an exception.
        if (QDir(folder).removeRecursively()) {
            Console::line(u8("✅ [WebView] Perfil persistente eliminado: ") + folder);
            co_return;
        }
        Console::line(u8("⚠️ [WebView] Intento ") + QString::number(attempt) +
                      u8("/3 falló eliminando perfil: no se pudo borrar todo el contenido de ") + folder);
        auto pause = _clock.sleepFor(250ms);
        co_await pause;
        if (alive.expired()) {
            co_return;
        }
    }
    Console::line(u8("❌ [WebView] No se pudo limpiar el perfil persistente del WebView"));
}

} // namespace movola
