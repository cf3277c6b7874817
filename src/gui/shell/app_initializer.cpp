/*
 * Turns two sources of change into what the main window shows. The database gate's signal runs
 * build(), which maps the snapshot to one view, and showView() raises the matching page of the
 * stack. The first route needs both an open database and a router, which may arrive in either
 * order, so setRouter() and showView() share _routed to enter it once. Authentication changes take
 * a separate path that puts the tray refresh and the splash navigation off to a later frame.
 * Navigation failures end as console lines.
 */
#include "gui/shell/app_initializer.h"

#include "core/backend/directory/document_types_provider.h"
#include "core/breaksystem/break_system_notifier.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/session/auth_notifier.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/shell_icons.h"
#include "gui/shell/window_service.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace movola {

namespace {

const QColor kErrorRed(0xD3, 0x2F, 0x2F);

// Call this only inside a catch block, because std::current_exception() is null when no exception
// is being handled.
QString failure() {
    return exceptionMessage(std::current_exception());
}

// A white page with one centred column.
QWidget *whitePage(QWidget *parent, QVBoxLayout *&column) {
    auto *page = new QWidget(parent);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("background: white;"));
    column = new QVBoxLayout(page);
    column->setSpacing(16);
    // Half of the vertical centring: each caller adds its widgets and then a second stretch of the
    // same factor, so the spare height is split evenly above and below them.
    column->addStretch(1);
    return page;
}

QLabel *centredText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 222); ") + AppTheme::css(TextStyle::BodyLarge));
    return label;
}

QLabel *errorIcon(QWidget *parent) {
    auto *icon = new QLabel(parent);
    icon->setPixmap(shellIcon(ShellIcon::Error, 64, kErrorRed, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

} // namespace

AppInitializer::AppInitializer(AppContainer &container, WindowService &windowService,
                               CachedAsyncValue<bool> &initialized, QWidget *parent)
    : QWidget(parent), _container(container), _windowService(windowService), _initialized(initialized) {
    setObjectName(QStringLiteral("appInitializer"));
    _stack = new QStackedLayout(this);

    // The one pointer is reused for three pages: each whitePage() call overwrites it, so a page
    // must get its widgets and closing stretch before the next call.
    QVBoxLayout *column = nullptr;
    _loading = whitePage(this, column);
    auto *progress = new QProgressBar(_loading);
    progress->setRange(0, 0); // busy
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addWidget(centredText(QStringLiteral("Inicializando aplicación..."), _loading));
    column->addStretch(1);

    _error = whitePage(this, column);
    column->addWidget(errorIcon(_error));
    // Starts empty because the message is known only at failure time; build() fills it before
    // raising this page.
    _errorText = centredText(QString(), _error);
    column->addWidget(_errorText);
    column->addStretch(1);

    // Differs from _error in having a fixed text: it serves the gate that finished without an
    // exception but whose value is false or absent.
    _failed = whitePage(this, column);
    column->addWidget(errorIcon(_failed));
    column->addWidget(centredText(QStringLiteral("Error al inicializar la aplicación"), _failed));
    column->addStretch(1);

    _routedHost = new QWidget(this);
    _routedHost->setObjectName(QStringLiteral("routedHost"));

    // QStackedLayout makes the first widget added to it current, so _loading has to lead this list
    // to agree with the initial value of _view.
    for (QWidget *page : {_loading, _error, _failed, _routedHost}) {
        _stack->addWidget(page);
    }

    Console::line(QStringLiteral("🔍 [AppInitializer] Construyendo widget..."));
    // The container access reaches the window service before any page registers.
    _windowService.setContext(this, &_container);
    // Read here so that the break system exists and listens from the first screen on.
    _container.breakSystemProvider();
    connect(&_container.authProvider(), &AuthNotifier::stateChanged, this, &AppInitializer::onAuthChanged);
    // The first read starts the initialisation, which reports its start as a change: read it
    // before listening, so that the first view is built once and not again inside itself.
    _initialized.snapshot();
    connect(&_initialized, &CachedAsyncValueBase::changed, this, &AppInitializer::build);
    // The signal reports only later changes, so a gate that was already settled when it was read
    // above would otherwise leave the loading page up.
    build();
}

// If the database opened first, the empty routed host is already on screen with _routed still
// false, and the repeated showView() call enters the initial route now. If the router comes first,
// it is only stored and build() gets there later. After the first route has been entered, a
// further call just replaces the stored values. The router is not owned here.
void AppInitializer::setRouter(AppRouter *router, QString initialRoute) {
    _router = router;
    _initialRoute = std::move(initialRoute);
    if (_view == View::Application && !_routed) {
        showView(View::Application);
    }
}

// The order of the tests decides mixed snapshots: loading wins over an error, and an error wins
// over a value, so one that is loading while still carrying an older result shows the loading
// page.
void AppInitializer::build() {
    const AsyncSnapshot<bool> &snapshot = _initialized.snapshot();
    if (snapshot.isLoading()) {
        Console::line(QStringLiteral("⏳ [AppInitializer] Mostrando pantalla de carga..."));
        showView(View::Loading);
        return;
    }
    if (snapshot.hasError()) {
        const QString error = exceptionMessage(snapshot.error);
        Console::line(QStringLiteral("❌ [AppInitializer] Error: ") + error);
        _errorText->setText(QStringLiteral("Error al inicializar: ") + error);
        showView(View::Error);
        return;
    }
    // A finished snapshot without a value counts as not ready and leads to the Failed page.
    const bool ready = snapshot.value.value_or(false);
    Console::line(QStringLiteral("🔍 [AppInitializer] Estado de inicialización: ") +
                  (ready ? QStringLiteral("true") : QStringLiteral("false")));
    if (ready) {
        Console::line(QStringLiteral("✅ [AppInitializer] Mostrando aplicación principal"));
        showView(View::Application);
    } else {
        Console::line(QStringLiteral("❌ [AppInitializer] Error en inicialización"));
        showView(View::Failed);
    }
}

// May be called again with the view already shown, as setRouter() does. Leaving Application and
// coming back raises the same host with its page untouched, since _routed stays true.
void AppInitializer::showView(View view) {
    _view = view;
    switch (view) {
    case View::Loading:
        _stack->setCurrentWidget(_loading);
        break;
    case View::Error:
        _stack->setCurrentWidget(_error);
        break;
    case View::Failed:
        _stack->setCurrentWidget(_failed);
        break;
    case View::Application:
        _stack->setCurrentWidget(_routedHost);
        // The first route is entered once, when the application is first shown: no page (and no
        // guard) runs before the database is open.
        if (_router && !_routed) {
            // Set before navigating, so that a showView() call made during the navigation cannot
            // enter the route a second time. It also means a first navigation that throws is
            // logged and not tried again from here.
            _routed = true;
            try {
                _router->replace(_initialRoute);
            } catch (...) {
                Console::line(QStringLiteral("❌ [AppInitializer] Error: ") + failure());
            }
        }
        break;
    }
}

// Each change refreshes the tray menu, but only the step from authenticated to not authenticated
// goes on to the logout part. The two states are compared right away and kept out of the deferred
// lambdas, which hold nothing but the guarded pointer.
void AppInitializer::onAuthChanged(const AuthState &previous, const AuthState &next) {
    // The callbacks run a frame later, when this widget may already be destroyed; QPointer then
    // reads as null and they do nothing.
    const QPointer<AppInitializer> self(this);
    afterNextFrame(this, [self] {
        if (!self) {
            return;
        }
        // The coroutine lambda captures nothing and takes the service as a parameter on purpose.
        // Captures would live in the temporary closure, which is gone once this statement ends,
        // while parameters are kept in the coroutine frame across co_await. The service itself
        // must outlive the update.
        spawnDetached([](WindowService &windowService) -> QCoro::Task<> {
            try {
                co_await windowService.updateTrayMenu();
            } catch (...) {
                Console::line(QStringLiteral("⚠️ [AppInitializer] Error al actualizar menú del tray: ") +
                              failure());
            }
        }(self->_windowService));
    });
    if (!previous.isAuthenticated() || next.isAuthenticated()) {
        return;
    }
    Console::line(QStringLiteral("🔒 [AppInitializer] Logout detectado, invalidando tipos de documentos..."));
    _container.documentTypesProvider().invalidate();
    Console::line(QStringLiteral("✅ [AppInitializer] Tipos de documentos invalidados"));
    Console::line(QStringLiteral("🔒 [AppInitializer] Intentando navegar a splash..."));
    afterNextFrame(this, [self] {
        if (self) {
            self->navigateToSplash();
        }
    });
}

// Tries up to three calls and returns at the first that does not throw. The router can still be
// null here, as a logout may come before setRouter().
void AppInitializer::navigateToSplash() {
    if (!_router) {
        Console::line(QStringLiteral("⚠️ [AppInitializer] No se pudo navegar a splash: no router"));
        return;
    }
    QStringList errors;
    // By route name first, then by the splash path (the same router serves the shell and its
    // pages here, so the second and third ways are the same call); each failure is kept for the
    // final line.
    try {
        _router->replaceNamed(QStringLiteral("SplashRoute"));
        Console::line(
            QStringLiteral("✅ [AppInitializer] Navegación a splash completada usando AppRouter.replaceNamed"));
        return;
    } catch (...) {
        errors << failure();
    }
    try {
        _router->replace(QStringLiteral("/splash"));
        Console::line(QStringLiteral("✅ [AppInitializer] Navegación a splash completada usando context.router"));
        return;
    } catch (...) {
        errors << failure();
    }
    try {
        _router->replace(QStringLiteral("/splash"), QVariant());
        Console::line(QStringLiteral("✅ [AppInitializer] Navegación a splash completada usando replaceNamed"));
        return;
    } catch (...) {
        errors << failure();
    }
    // Reached only after three failures, so the list holds three messages in the order of the
    // attempts.
    Console::line(QStringLiteral("⚠️ [AppInitializer] No se pudo navegar a splash: ") +
                  errors.join(QStringLiteral(", ")));
}

} // namespace movola
