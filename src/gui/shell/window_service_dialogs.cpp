// The dialogs the window service opens for parts of the program without a screen: the break
// window's close warning, the missing break window runtime, and the tray's About.
#include "gui/shell/window_service.h"

#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_dialog.h"
#include "gui/shell/minimize_warning_dialog.h"
#include "gui/shell/user_preferences_service.h"

#include <stdexcept>

namespace movola {

namespace {

// Works only inside a catch block, where current_exception still holds the failure being handled.
QString failure() {
    return exceptionMessage(std::current_exception());
}

// The platform is chosen at build time, since the missing component and the way to install it
// differ. Each string is one paragraph of the dialog.
QStringList runtimeMissingParagraphs() {
#ifdef Q_OS_WIN
    return {
        QStringLiteral("Para mostrar las pausas en Windows 10 es necesario tener instalado Microsoft Edge WebView2."),
        QStringLiteral("Puedes descargarlo desde: Microsoft Edge WebView2 Runtime (buscar en internet "
                       "\"WebView2 Runtime\" o instalarlo desde Windows Update)."),
        QStringLiteral("En Windows 11 ya viene instalado.")};
#else
    // Here the break window is a program of its own built on Qt WebEngine: that is what can be
    // missing, and the system's package manager is where it comes from.
    return {QStringLiteral("Para mostrar las pausas es necesario el componente de ventana de pausas "
                           "(movola-break-window), que se instala junto con Movola."),
            QStringLiteral("Ese componente necesita el paquete Qt WebEngine del sistema (en Debian y Ubuntu: "
                           "libqt6webenginewidgets6). Reinstala Movola o instala ese paquete con el gestor de "
                           "paquetes de tu sistema."),
            QStringLiteral("Después de instalarlo, las pausas se mostrarán sin reiniciar la aplicación.")};
#endif
}

} // namespace

// Runs in four steps: check the flags, bring up the window, wait for a usable page, then ask and
// store the answer. Unlike showAboutFromTray it does not hide the window again afterwards.
QCoro::Task<> WindowService::showWebViewCloseWarning() {
    try {
        Console::line(QStringLiteral("🔍 [WindowService] showWebViewCloseWarning() iniciado"));
        // The throw lands in this method's own outer catch, so a missing collaborator ends as a
        // console line.
        if (!_c.userPreferences) {
            throw std::logic_error("the window service has no user preferences");
        }
        UserPreferencesService &preferences = *_c.userPreferences;
        // Asked before the window is touched, so a silenced warning does not pull the main window
        // to the front.
        if (!co_await preferences.shouldShowWebViewCloseWarning()) {
            Console::line(QStringLiteral("ℹ️ [WindowService] Diálogo de WebView ya fue mostrado anteriormente"));
            co_return;
        }
        // A failure to show the window is only printed here; the flow goes on and lets the context
        // check below decide.
        try {
            Console::line(QStringLiteral("🪟 [WindowService] Mostrando ventana principal..."));
            showAndFocus();
            Console::line(QStringLiteral("✅ [WindowService] Ventana principal mostrada para diálogo de WebView"));
        } catch (...) {
            Console::line(QStringLiteral("⚠️ [WindowService] Error al mostrar ventana principal: ") + failure());
        }
        Console::line(
            QStringLiteral("⏳ [WindowService] Esperando a que la ventana se muestre y el contexto se actualice..."));
        // The window may have been hidden until now, so the page gets 700 ms plus one frame to
        // settle before it is checked. The check must come after these waits, since the page can
        // change during them.
        co_await _clock.sleepFor(std::chrono::milliseconds(200));
        co_await nextFrame(&_window);
        co_await _clock.sleepFor(std::chrono::milliseconds(500));
        // Leaving here stores neither flag, so the warning is still due the next time.
        if (!usableContext()) {
            Console::line(
                QStringLiteral("❌ [WindowService] Contexto no disponible o no montado para diálogo de WebView"));
            Console::line(QStringLiteral("❌ [WindowService] No se puede mostrar el diálogo sin contexto válido"));
            co_return;
        }
        Console::line(
            QStringLiteral("✅ [WindowService] Contexto disponible, mostrando diálogo de cierre de WebView..."));
        // The main window is the parent, not the page found above, so a page replaced while the
        // dialog is open does not take the dialog with it.
        const std::optional<MinimizeWarningResult> result =
            co_await MinimizeWarningDialog::ask(&_window, /*forWebViewClose=*/true);
        Console::line(QStringLiteral("✅ [WindowService] Diálogo cerrado con resultado: ") +
                      (result ? QStringLiteral("{minimize: %1, dontShowAgain: %2}")
                                    .arg(result->minimize ? QStringLiteral("true") : QStringLiteral("false"),
                                         result->dontShowAgain ? QStringLiteral("true") : QStringLiteral("false"))
                              : QStringLiteral("null")));
        // No result means no answer, and nothing is stored. Otherwise exactly one flag is set:
        // dontShowAgain true stores the "dont_show" key, false the "shown" key, and either one
        // silences the warning. The minimize field is only logged here, as this dialog is about
        // the break window.
        if (result) {
            if (result->dontShowAgain) {
                co_await preferences.setDontShowWebViewCloseWarning();
                Console::line(QStringLiteral("✅ [WindowService] Preferencia guardada: no mostrar más"));
            } else {
                co_await preferences.markWebViewCloseWarningShown();
                Console::line(QStringLiteral("✅ [WindowService] Preferencia guardada: ya mostrado"));
            }
        }
    } catch (...) {
        Console::line(QStringLiteral("❌ [WindowService] Error al mostrar diálogo: ") + failure());
        const QString stack = PlatformErrorHook::currentStack();
        // The stack is printed only when there is one, which avoids a blank console line.
        if (!stack.isEmpty()) {
            Console::line(stack);
        }
    }
}

// Keeps no flag, so each call tries to show the message again. The waits add up to 600 ms plus one
// frame.
QCoro::Task<> WindowService::showWebView2RequiredDialog() {
    try {
        showAndFocus();
        co_await _clock.sleepFor(std::chrono::milliseconds(300));
        co_await nextFrame(&_window);
        co_await _clock.sleepFor(std::chrono::milliseconds(300));
    } catch (...) {
        // A failure while showing or waiting skips the remaining waits but not the check below,
        // which still shows the dialog if a page is usable.
        Console::line(QStringLiteral("⚠️ [WindowService] Error mostrando ventana para diálogo WebView2: ") +
                      failure());
    }
    if (!usableContext()) {
        Console::line(
            QStringLiteral("⚠️ [WindowService] Sin contexto para diálogo WebView2; el usuario puede no ver el "
                           "mensaje. Revisar logs."));
        co_return;
    }
    co_await MessageDialog::exec(&_window, QStringLiteral("Pausas no disponibles"), runtimeMissingParagraphs(),
                                 QStringLiteral("Entendido"));
}

QCoro::Task<> WindowService::showAboutFromTray() {
    // Has to be the first step: _prepareDialogContext shows the window, and after that the earlier
    // state can no longer be read.
    const bool wasHidden = _wasWindowHiddenBeforeTrayDialog();
    try {
        const AboutVersionInfo info = _readVersionInfo();
        // The returned pointer only tells whether a page became usable; the dialog itself is
        // parented to the main window.
        const QPointer<QWidget> context = co_await _prepareDialogContext();
        if (!context) {
            Console::line(QStringLiteral("⚠️ [WindowService] No hay contexto para mostrar Acerca de"));
        } else {
            QStringList lines;
            // Version "1.4.0" with build "12" reads "Versión 1.4.0+12"; when the package
            // information cannot be read it is "0.0.0+0".
            lines << QStringLiteral("Movola - Brisavel")
                  << QStringLiteral("Versión %1+%2").arg(info.version, info.build);
            co_await MessageDialog::exec(&_window, QStringLiteral("Brisavel"), lines, QStringLiteral("Entendido"));
        }
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [WindowService] Error al mostrar Acerca de: ") + failure());
    }
    // Placed after the try block so that it runs in all three outcomes: dialog closed, no context,
    // or exception. Otherwise a failed About would leave a window on screen that was in the tray
    // before.
    _restoreWindowVisibilityAfterTrayDialog(wasHidden);
}

} // namespace movola
