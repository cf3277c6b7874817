/*
 * Tracks which page can carry dialogs, shows and hides the main window, and draws the short
 * notification bar. Pages register through setContext, and usableContext checks that registration
 * again on every use, because a page can vanish or be swapped between two steps of a flow. The
 * tray flows remember whether the window was hidden, prepare the context, open their dialog and
 * then restore the old visibility, in that order.
 */
#include "gui/shell/window_service.h"

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/platform/package_info.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/main_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

namespace movola {

WindowService::WindowService(Clock &clock, MainWindow &window, QObject *parent)
    : WindowService(clock, window, Collaborators{}, parent) {}

WindowService::WindowService(Clock &clock, MainWindow &window, Collaborators collaborators, QObject *parent)
    : QObject(parent), _clock(clock), _window(window), _c(std::move(collaborators)) {
    // Only the two functions get defaults, so calling them never meets an empty std::function. The
    // pointers may stay null and are checked where they are used.
    if (!_c.packageInfo) {
        _c.packageInfo = [] { return std::make_pair(PackageInfo::version(), PackageInfo::buildNumber()); };
    }
    if (!_c.exitProcess) {
        _c.exitProcess = [](int code) { QCoreApplication::exit(code); };
    }
}

void WindowService::setContext(QWidget *page, AppContainer *ref) {
    // Only a page inside the main window can hold dialogs; any other keeps the old context. The
    // container access is the same for every page.
    if (page && page->window() == &_window) {
        _context = page;
    }
    // Taken before _ref is overwritten: the signal goes out only on the change from no container
    // to one. A null ref keeps the container already stored.
    const bool firstContainer = ref && !_ref;
    if (ref) {
        _ref = ref;
    }
    Console::line(QStringLiteral("🔄 [WindowService] Contexto actualizado: ") +
                  (usableContext() ? QStringLiteral("montado") : QStringLiteral("no montado")));
    // Emitted last, so a directly connected slot already finds the new container and page in
    // place.
    if (firstContainer) {
        Q_EMIT containerRegistered();
    }
}

// The QPointer turns null when the page is destroyed. isVisibleTo asks whether the page would show
// if the window did, so a page stays usable while the window itself is hidden in the tray.
QWidget *WindowService::usableContext() const {
    if (!_context || _context->window() != &_window || !_context->isVisibleTo(&_window)) {
        return nullptr;
    }
    return _context;
}

void WindowService::_showNotification(const QString &text) {
    if (!usableContext()) {
        return;
    }
    // One bar at a time: a newer notification replaces the one on screen.
    for (QLabel *old : _window.findChildren<QLabel *>(QStringLiteral("notificationBar"), Qt::FindDirectChildrenOnly)) {
        // deleteLater acts only once control is back in the event loop, so the old bar is hidden
        // at once.
        old->hide();
        old->deleteLater();
    }
    auto *bar = new QLabel(text, &_window);
    bar->setObjectName(QStringLiteral("notificationBar"));
    bar->setAccessibleName(text);
    bar->setWordWrap(true);
    bar->setStyleSheet(QStringLiteral("QLabel#notificationBar { background: #2196F3; color: white; padding: 14px 16px;"
                                      " border-radius: 4px; font-size: 14px; }"));
    const int margin = 16;
    // A window 800 wide gives a bar of 768; one 220 wide would give 188 and is held at 200. The
    // width must be fixed before adjustSize, because the wrapped text's height depends on it and
    // the position below uses that height.
    bar->setFixedWidth(qMax(200, _window.width() - 2 * margin));
    bar->adjustSize();
    bar->move(margin, _window.height() - bar->height() - margin);
    bar->show();
    bar->raise();
    _clock.singleShot(std::chrono::seconds(3), bar, [bar] { bar->deleteLater(); });
}

// Must be read before showAndFocus, which makes the window visible. Qt counts a minimised window
// as visible, so that one is not hidden again afterwards.
bool WindowService::_wasWindowHiddenBeforeTrayDialog() const {
    return !_window.isVisible();
}

QCoro::Task<QPointer<QWidget>> WindowService::_prepareDialogContext() {
    // The dialogs of a tray flow stand on the main window, not on the page shown now: a flow
    // outlives a change of page (the splash replaces itself by the login screen while a check
    // runs), and its dialogs and answers must outlive it too.
    showAndFocus();
    if (usableContext()) {
        co_return QPointer<QWidget>(&_window);
    }
    // With no usable page yet, waits once and looks once more; the result is then an empty
    // pointer, which callers must check.
    co_await _clock.sleepFor(std::chrono::milliseconds(200));
    co_await nextFrame(&_window);
    co_return usableContext() ? QPointer<QWidget>(&_window) : QPointer<QWidget>();
}

void WindowService::_restoreWindowVisibilityAfterTrayDialog(bool wasHidden) {
    if (wasHidden && _window.isVisible()) {
        _window.hide();
    }
}

void WindowService::showAndFocus() {
    if (!_window.isVisible()) {
        _window.show();
    }
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    _window.setWindowState(_window.windowState() & ~Qt::WindowMinimized);
    _window.raise();
    _window.activateWindow();
}

QCoro::Task<> WindowService::showMainWindow() {
    _window.show();
    co_return;
}

QCoro::Task<> WindowService::focusMainWindow() {
    showAndFocus();
    co_return;
}

void WindowService::_performMinimize() {
    try {
        _window.hide();
        _showNotification(QStringLiteral("Aplicación minimizada a la bandeja del sistema"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al minimizar ventana: ") +
                      exceptionMessage(std::current_exception()));
    }
}

WindowService::AboutVersionInfo WindowService::_readVersionInfo() const {
    try {
        auto [version, build] = _c.packageInfo();
        // Blank values count as missing: a version of " 2.1 " with an empty build gives "2.1" and
        // "0".
        version = version.trimmed();
        build = build.trimmed();
        return {version.isEmpty() ? QStringLiteral("0.0.0") : version, build.isEmpty() ? QStringLiteral("0") : build};
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [WindowService] Error al leer la información del paquete: ") +
                      exceptionMessage(std::current_exception()));
        return {QStringLiteral("0.0.0"), QStringLiteral("0")};
    }
}

} // namespace movola
