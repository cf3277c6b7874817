// The tray side of the window service: the menu, the tray's actions and the main window's trip
// to the tray.
#include "gui/shell/window_service.h"

#include "core/breaksystem/app_scheduler.h"
#include "core/breaksystem/break_modal_service.h"
#include "core/breakwindow/webview_manager.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/scheduling/break_sound_settings_service.h"
#include "core/storage/database_service.h"
#include "gui/shell/app_container.h"
#include "gui/shell/main_window.h"
#include "gui/shell/minimize_warning_dialog.h"
#include "gui/shell/system_tray.h"
#include "gui/shell/user_preferences_service.h"

#include <stdexcept>

namespace movola {

namespace {

QString failure() {
    return exceptionMessage(std::current_exception());
}

// Turns a null collaborator into an exception that the calling method's catch prints: a null tray
// gives "the window service has no tray". Call it inside a try block.
template <typename T> T &need(T *collaborator, const char *name) {
    if (!collaborator) {
        throw std::logic_error(std::string("the window service has no ") + name);
    }
    return *collaborator;
}

} // namespace

// Hides the window at once when the warning is no longer due; otherwise the dialog's answer
// decides. An exception ends in the outer catch.
QCoro::Task<> WindowService::minimizeToTray() {
    try {
        UserPreferencesService &preferences = need(_c.userPreferences, "user preferences");
        if (!co_await preferences.shouldShowMinimizeWarning()) {
            _performMinimize();
            co_return;
        }
        try {
            // The dialog stands on the main window, so the window is brought up first and given
            // 300 ms before the page is checked.
            showAndFocus();
            Console::line(QStringLiteral("🪟 [WindowService] Ventana mostrada para diálogo de minimizar"));
        } catch (...) {
            Console::line(QStringLiteral("⚠️ [WindowService] Error al mostrar ventana: ") + failure());
        }
        co_await _clock.sleepFor(std::chrono::milliseconds(300));
        QPointer<QWidget> context = usableContext();
        // Without a usable page the question is dropped but the request is still carried out. No
        // flag is stored, so the warning remains due.
        if (!context) {
            Console::line(QStringLiteral("⚠️ [WindowService] Contexto no disponible o no montado para diálogo"));
            _performMinimize();
            co_return;
        }
        Console::line(QStringLiteral("✅ [WindowService] Mostrando diálogo de minimizar..."));
        const std::optional<MinimizeWarningResult> result =
            co_await MinimizeWarningDialog::ask(&_window, /*forWebViewClose=*/false);
        // A dialog that ends without an answer cancels the request: the window stays and nothing
        // is stored.
        if (!result) {
            co_return;
        }
        // The preference is stored whichever choice was made about minimising. With dontShowAgain
        // true and minimize false the window stays this time, and the next request hides it
        // without asking.
        if (result->dontShowAgain) {
            co_await preferences.setDontShowMinimizeWarning();
        } else {
            co_await preferences.markMinimizeWarningShown();
        }
        if (result->minimize) {
            _performMinimize();
        }
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al minimizar ventana: ") + failure());
    }
}

// With a container this opens or reloads the break window and leaves the main window alone. The
// main window comes up only when there is no container yet or the break window fails.
QCoro::Task<> WindowService::restoreFromTray() {
    try {
        AppContainer *ref = _ref;
        if (!ref) {
            showAndFocus();
            co_return;
        }
        try {
            WebviewManager &webview = ref->webviewManagerProvider();
            const WebviewState &state = webview.state();
            // A closed break window counts like none at all and is opened anew with a freshly
            // fetched address; one that is still open is reloaded instead of opening a second.
            if (!state.webview() || state.isClosed()) {
                Console::line(QStringLiteral("📊 [WindowService] Obteniendo URL para abrir WebView..."));
                const QString url = co_await ref->breakModalServiceProvider().getNextBreakUrl();
                Console::line(QStringLiteral("✅ [WindowService] URL obtenida, abriendo WebView..."));
                // The callback is a coroutine and captures nothing, so it holds no references that
                // could dangle if it runs long after this method has ended.
                co_await webview.openBreakWebView(url, []() -> QCoro::Task<> {
                    Console::line(QStringLiteral("🔔 [WindowService] WebView cerrado desde tray"));
                    co_return;
                });
                Console::line(QStringLiteral("✅ [WindowService] WebView abierto desde la bandeja"));
            } else {
                webview.reloadWebView();
                Console::line(QStringLiteral("✅ [WindowService] WebView restaurado desde la bandeja"));
            }
        } catch (...) {
            // Falls back to the main window so that the click still has a visible effect. The
            // outer catch covers a failure of that fallback too.
            Console::line(QStringLiteral("⚠️ Error al restaurar WebView: ") + failure());
            showAndFocus();
        }
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al restaurar ventana: ") + failure());
    }
}

// Tests only that both tokens are present, not whether they are still valid. An access token
// without a refresh token counts as logged out, and so does any failure while reading, which leads
// to the shorter menu.
QCoro::Task<bool> WindowService::isLoggedIn() {
    try {
        DatabaseService &database = need(_c.database, "database");
        // The menu can be requested before the database is initialised, so that is done here on
        // demand.
        if (!database.isInitialized()) {
            co_await database.initialize();
        }
        const std::optional<QString> access = co_await database.getAccessToken();
        const std::optional<QString> refresh = co_await database.getRefreshToken();
        const bool loggedIn = access.has_value() && refresh.has_value();
        Console::line(QStringLiteral("🔍 [WindowService] Estado de autenticación: ") +
                      (loggedIn ? QStringLiteral("LOGEADO") : QStringLiteral("NO LOGEADO")));
        co_return loggedIn;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [WindowService] Error al verificar tokens: ") + failure());
        co_return false;
    }
}

// Builds the whole menu anew from the current sound setting and login state, so it has to be
// called again after either of them changes.
QCoro::Task<> WindowService::updateTrayMenu() {
    try {
        Console::line(QStringLiteral("🔄 [WindowService] Actualizando menú del tray..."));
        // Read first because both menus carry the sound label. If the setting cannot be read, the
        // exception skips the rest of the rebuild.
        const bool soundOn = co_await need(_c.breakSound, "break sound settings").isEnabled();
        const QString soundLabel =
            soundOn ? QStringLiteral("Sonido de pausas: Activado") : QStringLiteral("Sonido de pausas: Desactivado");
        const bool loggedIn = co_await isLoggedIn();
        QList<TrayMenuItem> items;
        // Opening the break window and logging out are offered only with a session; the other
        // entries are in both menus.
        if (loggedIn) {
            items = {
                TrayMenuItem::normal(QStringLiteral("openWebview"), QStringLiteral("Abrir WebView")),
                TrayMenuItem::normal(QStringLiteral("toggleBreakSound"), soundLabel),
                TrayMenuItem::normal(QStringLiteral("checkUpdate"), QStringLiteral("Buscar actualización")),
                TrayMenuItem::normal(QStringLiteral("about"), QStringLiteral("Acerca de")),
                TrayMenuItem::separator(),
                TrayMenuItem::normal(QStringLiteral("logout"), QStringLiteral("Cerrar sesión")),
                TrayMenuItem::separator(),
                TrayMenuItem::normal(QStringLiteral("exit"), QStringLiteral("Salir")),
            };
            Console::line(QStringLiteral("✅ [WindowService] Menú del tray: mostrando opciones completas (logueado)"));
        } else {
            items = {
                TrayMenuItem::normal(QStringLiteral("toggleBreakSound"), soundLabel),
                TrayMenuItem::normal(QStringLiteral("checkUpdate"), QStringLiteral("Buscar actualización")),
                TrayMenuItem::normal(QStringLiteral("about"), QStringLiteral("Acerca de")),
                TrayMenuItem::separator(),
                TrayMenuItem::normal(QStringLiteral("exit"), QStringLiteral("Salir")),
            };
            Console::line(
                QStringLiteral("✅ [WindowService] Menú del tray: opciones públicas + \"Salir\" (no logueado)"));
        }
        // Reached only with a complete list, so a failure in an earlier step leaves the menu as it
        // was.
        need(_c.tray, "tray").setContextMenu(items);
        Console::line(QStringLiteral("✅ [WindowService] Menú del tray actualizado correctamente"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [WindowService] Error al actualizar menú del tray: ") + failure());
    }
}

QCoro::Task<> WindowService::logoutFromTray() {
    AppContainer *ref = _ref;
    // Without a container there is no scheduler to log out through, so the request ends here
    // without a message.
    if (!ref) {
        co_return;
    }
    try {
        // The order matters: the menu reads the tokens, so it is rebuilt after the logout, and the
        // notification is drawn inside the main window, so the window is shown before it. If the
        // logout throws, all the later steps are skipped.
        co_await ref->appSchedulerProvider().logout();
        co_await updateTrayMenu();
        showAndFocus();
        _showNotification(QStringLiteral("Sesión cerrada"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al cerrar sesión desde bandeja: ") + failure());
    }
}

QCoro::Task<> WindowService::toggleBreakSoundFromTray() {
    try {
        // The value returned by toggle is used as the new state in the messages below.
        const bool enabled = co_await need(_c.breakSound, "break sound settings").toggle();
        // The break window's own switch can be brought in line only once the container exists;
        // before that, the setting and the menu still change.
        if (AppContainer *ref = _ref) {
            co_await ref->webviewManagerProvider().syncBreakSoundToggleUi();
        }
        // Rebuilt after the toggle so that the label shows the new setting. updateTrayMenu handles
        // its own exceptions, so the notification follows even if the menu could not be updated.
        co_await updateTrayMenu();
        _showNotification(enabled ? QStringLiteral("Sonido de pausas activado")
                                  : QStringLiteral("Sonido de pausas desactivado"));
        Console::line(QStringLiteral("🔊 [WindowService] toggleBreakSoundFromTray enabled=%1")
                          .arg(enabled ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [WindowService] Error al cambiar sonido desde bandeja: ") + failure());
    }
}

} // namespace movola
