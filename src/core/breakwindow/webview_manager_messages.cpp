// The page's messages to WebviewManager: logout, sound switch, postpone and the debug forms.
#include "core/breakwindow/webview_manager.h"

#include "core/breakwindow/error_text.h"
#include "core/breakwindow/page_message.h"
#include "core/breakwindow/utf8.h"
#include "core/breakwindow/webview_exception.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/platform/json_text.h"

using namespace std::chrono_literals;

namespace movola {

namespace {

// A member of the record as printed: strings as they are, other values as JSON, absent as null.
QString member(const std::optional<nlohmann::ordered_json> &record, const char *key) {
    // A missing record, or one that is an array or a bare value, has no named members, so whatever
    // key is asked for prints as null.
    if (!record || !record->is_object()) {
        return u8("null");
    }
    const auto it = record->find(key);
    // An explicit JSON null prints the same as a missing key.
    if (it == record->end() || it->is_null()) {
        return u8("null");
    }
    return JsonText::of(*it);
}

} // namespace

// Checks the sender, then starts the handling detached, so a second message can begin while the
// first is still waiting. The whole origin string is compared with letter case ignored, which
// refuses a different scheme, host or port.
void WebviewManager::onWebMessage(const std::weak_ptr<WebviewOpenRequest> &request, const QString &text,
                                  const QString &origin, const QString &allowedOrigin) {
    // Only the break page itself speaks for the user; a page the window was led to does not.
    // The line names the origin, never the message, so that a sign-in page met on the way can
    // be told apart.
    if (origin.compare(allowedOrigin, Qt::CaseInsensitive) != 0) {
        Console::line(u8("⚠️ [WebView] Mensaje ignorado: origen no permitido (") + origin + u8(")"));
        return;
    }
    // Empty once the window's closed event has been handled: its callbacks are gone with it.
    spawnDetached(_handleWebViewMessage(request.lock(), text));
}

// Picks the handler by the normalized type. The request and the text are taken by value because
// the coroutine runs detached and can outlive the call that started it. Exceptions are printed
// here, since no caller awaits the result.
QCoro::Task<> WebviewManager::_handleWebViewMessage(std::shared_ptr<WebviewOpenRequest> request, QString text) {
    std::weak_ptr<bool> alive = _alive;
    Console::line(u8("📨 [WebView] Message received: ") + text);
    std::exception_ptr failure;
    try {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            Console::line(u8("ℹ️ [WebView] Mensaje vacío ignorado"));
            co_return;
        }
        const PageMessage message = PageMessage::parse(trimmed);
        // Text from which no type could be read ends here; a type that was read but has no branch
        // is named in the final else.
        if (!message.type()) {
            Console::line(u8("ℹ️ [WebView] Tipo de mensaje no reconocido, ignorando"));
            co_return;
        }
        const QString type = message.normalizedType();
        const auto &record = message.record();
        if (type == QLatin1String("LOGOUT")) {
            // LOGOUT counts only while no close is under way or done. _isProgrammaticClose covers
            // the time until onWindowClosed resets it, _isForceClosing covers the wait in
            // forceCloseWebView, and the state covers a window already marked closed.
            if (!_isProgrammaticClose && !_isForceClosing && !_state.isClosed()) {
                Console::line(u8("🔒 [WebView] Mensaje de logout recibido, ejecutando..."));
                auto logout = _handleLogoutFromWebView();
                co_await logout;
            } else {
                Console::line(u8("ℹ️ [WebView] Mensaje LOGOUT ignorado durante cierre programático"));
            }
        } else if (type == QLatin1String("TOGGLE_BREAK_SOUND")) {
            auto toggle = toggleSoundFromPage();
            co_await toggle;
        } else if (type == QLatin1String("POSPONED_KINETTO")) {
            // The request is empty when the window's closed event had been handled before the
            // message came; _handleBreakPostponed treats that as having no callback.
            auto postpone = _handleBreakPostponed(request, record);
            co_await postpone;
        } else if (type == QLatin1String("__MOVOLA_DEBUG_POST_MESSAGE__")) {
            // The preview wins as soon as its key exists: a record with both payloadPreview and
            // payload prints the preview, and one with only payload prints that. With neither key
            // the line ends in null.
            const bool hasPreview = record && record->is_object() && record->contains("payloadPreview");
            Console::line(u8("🐞 [WebView Debug] postMessage payload: ") +
                          member(record, hasPreview ? "payloadPreview" : "payload"));
        } else if (type == QLatin1String("__MOVOLA_DEBUG_POST_MESSAGE_ERROR__")) {
            Console::line(u8("🐞 [WebView Debug] Error generando vista previa: ") + member(record, "error"));
        } else if (type == QLatin1String("__MOVOLA_DEBUG_CLICK__")) {
            Console::line(u8("🐞 [WebView Debug] Click detectado -> tag: ") + member(record, "tagName") + u8(", id: ") +
                          member(record, "id") + u8(", classes: ") + member(record, "classes") + u8(", text: ") +
                          member(record, "text").trimmed() + u8(", role: ") + member(record, "role") +
                          u8(", aria-label: ") + member(record, "ariaLabel"));
            // Unlike the fields in the line above, these two are left out instead of printed as
            // null: outerHTML needs a non-empty string and dataset needs an object.
            if (record && record->is_object()) {
                const auto outer = record->find("outerHTML");
                if (outer != record->end() && outer->is_string() && !outer->get<std::string>().empty()) {
                    Console::line(u8("🐞 [WebView Debug]   outerHTML: ") +
                                  QString::fromStdString(outer->get<std::string>()).trimmed());
                }
                const auto dataset = record->find("dataset");
                if (dataset != record->end() && dataset->is_object()) {
                    Console::line(u8("🐞 [WebView Debug]   data: ") + JsonText::compact(*dataset));
                }
            }
        } else {
            Console::line(u8("ℹ️ [WebView] Evento \"") + type + u8("\" sin handler asignado"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("⚠️ [WebView] Error procesando mensaje: ") + ErrorText::describe(failure));
        Console::line(u8("⚠️ [WebView] Stack: ") + ErrorText::stack(failure));
    }
}

// Switches the stored setting first, then refreshes the tray menu, then the page's switch, so both
// are refreshed after the change. An exception in one step skips the later ones and is printed by
// _handleWebViewMessage.
QCoro::Task<> WebviewManager::toggleSoundFromPage() {
    std::weak_ptr<bool> alive = _alive;
    auto toggling = _soundSettings.toggle();
    const bool enabled = co_await toggling;
    Console::line(u8("🔊 [WebView] Sonido de pausa actualizado desde WebView: ") + (enabled ? u8("true") : u8("false")));
    if (!_shell) {
        throw WebviewException(u8("sin servicio de ventanas"));
    }
    auto tray = _shell->updateTrayMenu();
    co_await tray;
    if (alive.expired()) {
        co_return;
    }
    // The switch is drawn from a new read of the setting, not from enabled, so it shows the value
    // stored by the time the tray update has finished.
    auto sync = syncBreakSoundToggleUi();
    co_await sync;
}

// Hands the postponement to the callback of the request whose window sent the message and does not
// close the window itself in that case. Without a callback it closes the window. Failures of
// either path are printed here and do not reach _handleWebViewMessage.
QCoro::Task<> WebviewManager::_handleBreakPostponed(std::shared_ptr<WebviewOpenRequest> request,
                                                    std::optional<nlohmann::ordered_json> record) {
    const QString rule = QString(48, QChar(0x2550));
    std::exception_ptr failure;
    try {
        // The callbacks of the request that opened the window the message came from.
        const auto postponed = request ? request->onPostponed() : WebviewOpenRequest::PostponedCallback();
        const bool hasPostponed = static_cast<bool>(postponed);
        // Used for the printed lines alone; the close callback itself is run by onWindowClosed.
        const bool hasClose = request && request->onClose();
        Console::line(rule);
        Console::line(u8("⏸️ [WebView] POSPONED_KINETTO recibido desde la página"));
        Console::line(u8("⏸️ [WebView] Payload: ") + member(record, "payload"));
        Console::line(u8("   - _onBreakPostponedCallback: ") + (hasPostponed ? u8("true") : u8("false")));
        Console::line(u8("   - _onCloseCallback: ") + (hasClose ? u8("true") : u8("false")));
        Console::line(rule);
        Console::line(u8("🔍 [WebView] Callback de posponer disponible: ") + (hasPostponed ? u8("true") : u8("false")));
        if (!hasPostponed) {
            Console::line(u8("⚠️ [WebView] NO HAY CALLBACK ASIGNADO PARA POSPONER"));
            Console::line(u8("⚠️ [WebView] Cerrando WebView por defecto"));
            // With the defaults this waits up to 3 s and does not preserve callbacks. When a
            // window is active, forceCloseWebView marks the close as programmatic, so no warning
            // dialog follows.
            auto closing = forceCloseWebView();
            co_await closing;
        } else {
            Console::line(u8("✅ [WebView] Ejecutando callback de posponer..."));
            auto running = postponed(record);
            co_await running;
            Console::line(u8("✅ [WebView] Callback de posponer completado"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(u8("❌ [WebView] Error manejando POSPONED_KINETTO: ") + ErrorText::describe(failure));
        Console::line(u8("❌ [WebView] Stack: ") + ErrorText::stack(failure));
    }
}

// Logs out, waits 300 ms, shows the main window, waits 200 ms and focuses it. If a step throws,
// the second half tries once more to show and focus that window, so that a failed logout still
// leads the user back to it. _alive is checked after the clock waits because the next steps read
// _shell from the manager.
QCoro::Task<> WebviewManager::_handleLogoutFromWebView() {
    std::weak_ptr<bool> alive = _alive;
    Console::line(u8("🔒 [WebView] Logout solicitado desde WebView"));
    Console::line(u8("🔒 [WebView] Paso 1: Ejecutando logout del sistema..."));
    std::exception_ptr failure;
    try {
        if (!_logoutHandler) {
            // Thrown instead of returning, so that a missing handler goes on to the fallback like
            // a failed logout.
            throw WebviewException(u8("sin sistema de pausas para cerrar sesión"));
        }
        auto logout = _logoutHandler->logout();
        co_await logout;
        Console::line(u8("✅ [WebView] Sistema detenido, datos limpiados y WebView cerrado"));
        auto pause = _clock.sleepFor(300ms);
        co_await pause;
        if (alive.expired()) {
            co_return;
        }
        Console::line(u8("🔒 [WebView] Paso 2: Mostrando ventana principal..."));
        std::exception_ptr showFailure;
        try {
            if (!_shell) {
                throw WebviewException(u8("sin servicio de ventanas"));
            }
            auto show = _shell->showMainWindow();
            co_await show;
            Console::line(u8("✅ [WebView] Ventana principal mostrada"));
            auto settle = _clock.sleepFor(200ms);
            co_await settle;
            if (alive.expired()) {
                co_return;
            }
            auto focus = _shell->focusMainWindow();
            co_await focus;
            Console::line(u8("✅ [WebView] Ventana principal enfocada"));
            Console::line(u8("🔓 [WebView] Logout completado exitosamente"));
        } catch (...) {
            showFailure = std::current_exception();
        }
        if (showFailure) {
            Console::line(u8("⚠️ [WebView] Error al mostrar ventana principal: ") +
                          ErrorText::describe(showFailure));
            // Goes to the outer catch, so a main window that could not be shown or focused is
            // tried again in the fallback.
            std::rethrow_exception(showFailure);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After a success nothing is left to do, and once the manager is gone the fallback could not
    // read _shell or _clock.
    if (!failure || alive.expired()) {
        co_return;
    }
    Console::line(u8("⚠️ [WebView] Error en logout desde WebView: ") + ErrorText::describe(failure));
    Console::line(u8("⚠️ [WebView] Stack trace: ") + ErrorText::stack(failure));
    Console::line(u8("🔄 [WebView] Intentando mostrar ventana principal como fallback..."));
    std::exception_ptr fallbackFailure;
    // The last attempt, with a shorter pause of 100 ms before the focus. A failure here, a missing
    // shell included, is printed and goes no further.
    try {
        if (!_shell) {
            throw WebviewException(u8("sin servicio de ventanas"));
        }
        auto show = _shell->showMainWindow();
        co_await show;
        auto pause = _clock.sleepFor(100ms);
        co_await pause;
        if (alive.expired()) {
            co_return;
        }
        auto focus = _shell->focusMainWindow();
        co_await focus;
        Console::line(u8("✅ [WebView] Ventana principal mostrada (fallback)"));
    } catch (...) {
        fallbackFailure = std::current_exception();
    }
    if (fallbackFailure) {
        Console::line(u8("❌ [WebView] Error crítico en fallback: ") + ErrorText::describe(fallbackFailure));
    }
}

} // namespace movola
