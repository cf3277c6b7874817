#include "gui/shell/window_service.h"

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/main_window.h"

#include <QLabel>
#include <QTimer>

namespace movola {

WindowService::WindowService(Clock &clock, MainWindow &window, QObject *parent)
    : QObject(parent), _clock(clock), _window(window) {}

void WindowService::setContext(QWidget *page, AppContainer *ref) {
    // Only a page inside the main window can hold dialogs; any other keeps the old context.
    if (page && page->window() == &_window) {
        _context = page;
        _ref = ref;
    }
    Console::line(QStringLiteral("🔄 [WindowService] Contexto actualizado: ") +
                  (usableContext() ? QStringLiteral("montado") : QStringLiteral("no montado")));
}

QWidget *WindowService::usableContext() const {
    if (!_context || _context->window() != &_window || !_context->isVisibleTo(&_window)) {
        return nullptr;
    }
    return _context;
}

void WindowService::_showNotification(const QString &text) {
    QWidget *context = usableContext();
    if (!context) {
        return;
    }
    auto *bar = new QLabel(text, &_window);
    bar->setObjectName(QStringLiteral("notificationBar"));
    bar->setAccessibleName(text);
    bar->setWordWrap(true);
    bar->setStyleSheet(QStringLiteral("QLabel#notificationBar { background: #2196F3; color: white; padding: 14px 16px;"
                                      " border-radius: 4px; font-size: 14px; }"));
    const int margin = 16;
    bar->setFixedWidth(qMax(200, _window.width() - 2 * margin));
    bar->adjustSize();
    bar->move(margin, _window.height() - bar->height() - margin);
    bar->show();
    bar->raise();
    QTimer::singleShot(3000, bar, &QObject::deleteLater);
}

bool WindowService::_wasWindowHiddenBeforeTrayDialog() const {
    return !_window.isVisible();
}

QCoro::Task<QPointer<QWidget>> WindowService::_prepareDialogContext() {
    if (!_window.isVisible()) {
        _window.show();
    }
    _window.raise();
    _window.activateWindow();
    if (QWidget *context = usableContext()) {
        co_return QPointer<QWidget>(context);
    }
    co_await _clock.sleepFor(std::chrono::milliseconds(200));
    co_await nextFrame(&_window);
    co_return QPointer<QWidget>(usableContext());
}

void WindowService::_restoreWindowVisibilityAfterTrayDialog(bool wasHidden) {
    if (wasHidden && _window.isVisible()) {
        _window.hide();
    }
}

QCoro::Task<> WindowService::showMainWindow() {
    _window.show();
    co_return;
}

QCoro::Task<> WindowService::focusMainWindow() {
    _window.raise();
    _window.activateWindow();
    co_return;
}

QCoro::Task<> WindowService::showWebViewCloseWarning() {
    co_return;
}

QCoro::Task<> WindowService::showWebView2RequiredDialog() {
    co_return;
}

QCoro::Task<> WindowService::updateTrayMenu() {
    co_return;
}

} // namespace movola
