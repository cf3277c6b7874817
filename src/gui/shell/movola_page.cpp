/*
 * Shows either a placeholder or the break window's error, and leaves for the splash screen on
 * logout. Providers owned by the container signal their changes; build() then reads the webview
 * manager's state afresh and picks the view, so the page keeps no copy of that state. Work that
 * hides the window or navigates after a logout is put off with afterNextFrame, and each such
 * callback checks through a QPointer that the page still exists.
 */
#include "gui/shell/movola_page.h"

#include "core/breaksystem/break_system_notifier.h"
#include "core/breakwindow/webview_manager.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/session/auth_notifier.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/desktop_shell_placeholder.h"
#include "gui/shell/main_window.h"
#include "gui/shell/shell_icons.h"
#include "gui/shell/window_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace movola {

namespace {

const QColor kErrorRed(0xD3, 0x2F, 0x2F);

// Call this only inside a catch block: it reads the exception being handled, and outside a handler
// there is none.
QString failure() {
    return exceptionMessage(std::current_exception());
}

} // namespace

MovolaPage::MovolaPage(AppContainer &container, WindowService &windowService, AppRouter &router, QWidget *parent)
    : QWidget(parent), _container(container), _windowService(windowService), _router(router) {
    setObjectName(QStringLiteral("movolaPage"));
    _stack = new QStackedLayout(this);
    _placeholder = new DesktopShellPlaceholder(this);
    // The first widget added to a stacked layout becomes the current one, so the placeholder is
    // selected even before build() runs.
    _stack->addWidget(_placeholder);

    _errorView = new QWidget(this);
    _errorView->setObjectName(QStringLiteral("movolaErrorView"));
    _errorView->setAutoFillBackground(true);
    auto *errorLayout = new QVBoxLayout(_errorView);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto *topBar = new QWidget(_errorView);
    topBar->setObjectName(QStringLiteral("movolaErrorTopBar"));
    auto *barLayout = new QHBoxLayout(topBar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    auto *back = new QToolButton(topBar);
    back->setAccessibleName(QStringLiteral("Atrás"));
    back->setIcon(QIcon(shellIcon(ShellIcon::BackArrow, 24, QColor(0, 0, 0, 222), devicePixelRatioF())));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    auto *barTitle = new QLabel(QStringLiteral("Error"), topBar);
    barTitle->setStyleSheet(AppTheme::css(TextStyle::TitleLarge));
    barLayout->addWidget(back);
    barLayout->addWidget(barTitle, 1);
    errorLayout->addWidget(topBar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 16, 32, 32);
    body->setSpacing(16);
    body->addStretch(1);
    auto *icon = new QLabel(_errorView);
    icon->setPixmap(shellIcon(ShellIcon::Error, 64, kErrorRed, devicePixelRatioF()));
    body->addWidget(icon, 0, Qt::AlignHCenter);
    _errorText = new QLabel(_errorView);
    _errorText->setObjectName(QStringLiteral("movolaErrorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    _errorText->setStyleSheet(AppTheme::css(TextStyle::BodyLarge));
    body->addWidget(_errorText);
    auto *ok = new QPushButton(QStringLiteral("OK"), _errorView);
    ok->setAccessibleName(QStringLiteral("OK"));
    body->addWidget(ok, 0, Qt::AlignHCenter);
    auto *home = new QPushButton(QStringLiteral("Volver al inicio"), _errorView);
    home->setAccessibleName(QStringLiteral("Volver al inicio"));
    home->setFlat(true);
    body->addWidget(home, 0, Qt::AlignHCenter);
    body->addStretch(1);
    errorLayout->addLayout(body, 1);
    _stack->addWidget(_errorView);

    // OK does not switch the view itself. It clears the error in the manager, and the placeholder
    // returns when build() next runs and finds no error.
    connect(ok, &QPushButton::clicked, this, [this] { _container.webviewManagerProvider().clearError(); });
    connect(back, &QToolButton::clicked, this, &MovolaPage::goToSplash);
    connect(home, &QPushButton::clicked, this, &MovolaPage::goToSplash);

    // The page follows the break system (so that it listens while the page lives), the break
    // window and the authentication state.
    BreakSystemNotifier &breakSystem = _container.breakSystemProvider();
    // build() does not look at the break system's state; this signal merely makes it evaluate the
    // webview state and register the context again.
    connect(&breakSystem, &BreakSystemNotifier::stateChanged, this, [this] { build(); });
    connect(&_container.webviewManagerProvider(), &WebviewManager::stateChanged, this, [this] { build(); });
    connect(&_container.authProvider(), &AuthNotifier::stateChanged, this, &MovolaPage::onAuthChanged);
    // The signals report only later changes, so this call is needed to show an error that already
    // exists when the page is created.
    build();

    // The callback runs after the constructor has returned, when the page may already have been
    // deleted. The QPointer becomes null in that case, where a captured this would dangle.
    const QPointer<MovolaPage> self(this);
    afterNextFrame(this, [self] {
        if (!self) {
            return;
        }
        self->_windowService.setContext(self, &self->_container);
        // A failure to hide the window is logged and swallowed here; the page goes on working with
        // the window visible.
        try {
            self->_windowService.mainWindow().hide();
            Console::line(QStringLiteral("🙈 [MovolaPage] Ventana principal ocultada"));
        } catch (...) {
            Console::line(QStringLiteral("⚠️ [MovolaPage] Error al ocultar ventana: ") + failure());
        }
    });
}

// Derived from the stack's current widget, not from a separate flag, so it cannot disagree with
// what is displayed.
bool MovolaPage::showsError() const {
    return _stack->currentWidget() == _errorView;
}

// Registers the page as the window service's context on every run, then chooses the view. The
// choice depends only on the present state, so repeated calls do no harm.
void MovolaPage::build() {
    _windowService.setContext(this, &_container);
    const WebviewState &state = _container.webviewManagerProvider().state();
    // An error counts only once loading is over. If a new load starts while an old error is still
    // stored, the placeholder is shown; the error view comes back if the load ends with an error
    // set.
    if (!state.isLoading() && state.error()) {
        _errorText->setText(*state.error());
        _stack->setCurrentWidget(_errorView);
    } else {
        _stack->setCurrentWidget(_placeholder);
    }
}

void MovolaPage::onAuthChanged(const AuthState &previous, const AuthState &next) {
    // Only the step from authenticated to not authenticated goes on. A start without a login
    // (false to false), a login (false to true) and a refresh of the session (true to true) all
    // return here.
    if (!previous.isAuthenticated() || next.isAuthenticated()) {
        return;
    }
    Console::line(QStringLiteral("🔒 [MovolaPage] Logout detectado, navegando a splash..."));
    const QPointer<MovolaPage> self(this);
    afterNextFrame(this, [self] {
        // Mounted: still the routed page (the shell may have navigated first).
        if (!self || self->_router.currentPage() != self.data()) {
            return;
        }
        try {
            self->_router.replaceNamed(QStringLiteral("SplashRoute"));
            Console::line(QStringLiteral("✅ [MovolaPage] Navegación a splash completada"));
        } catch (...) {
            Console::line(QStringLiteral("⚠️ [MovolaPage] Error al navegar a splash: ") + failure());
            // Second attempt, by path instead of by route name. It has its own handler, so that a
            // failure here is logged too and does not leave the callback.
            try {
                self->_router.replace(QStringLiteral("/splash"));
            } catch (...) {
                Console::line(QStringLiteral("⚠️ [MovolaPage] Error en fallback de navegación: ") + failure());
            }
        }
    });
}

// Used by the back arrow and by the home button. The error is not cleared on this way out, unlike
// with OK.
void MovolaPage::goToSplash() {
    try {
        _router.replace(QStringLiteral("/splash"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [MovolaPage] Error al navegar a splash: ") + failure());
    }
}

} // namespace movola
