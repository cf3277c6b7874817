/*
 * Assembles the interface inside the main window. The initializer fills the window's page host,
 * its routed host holds the update check gate, and the gate is built around the widget in which
 * the router shows its pages. The router gets its routes first and is handed to the initializer
 * last, together with the initial route, so everything that reacts to a navigation is connected by
 * then.
 */
#include "gui/shell/app.h"

#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/session/auth_guard.h"
#include "core/session/auth_notifier.h"
#include "gui/screens/screen_routes.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_initializer.h"
#include "gui/shell/app_localizations.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/main_window.h"
#include "gui/shell/movola_page.h"
#include "gui/shell/window_service.h"
#include "gui/updates/update_check_gate.h"

#include <QApplication>
#include <QVBoxLayout>

namespace movola {

App::App(AppContainer &container, MainWindow &window, WindowService &windowService, QObject *parent)
    : QObject(parent), _container(container), _window(window), _windowService(windowService) {}

App::~App() = default;

// The route closures keep references to the router, the container and the window service, so all
// three must outlive the route table.
void App::addRoutes(AppRouter &router, AppContainer &container, WindowService &windowService) {
    addScreenRoutes(router, container, windowService);
    router.addRoute({QStringLiteral("/"), QStringLiteral("MovolaRoute"),
                     [&router, &container, &windowService](const QVariant &) -> QWidget * {
                         return new MovolaPage(container, windowService, router);
                     },
                     [&container]() { return AuthGuard::onNavigation(container.authProvider().state()); }});
}

void App::build() {
    if (_initializer) {
        return;
    }
    Console::line(QStringLiteral("🔍 [App] Construyendo aplicación..."));
    QApplication::setApplicationDisplayName(QString::fromUtf8(kTitle));
    AppLocalizations::load(QStringLiteral("es"));
    // Without a QApplication instance the cast gives null and the theme is skipped.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        AppTheme::lightTheme().applyTo(*app);
    }
    QWidget *host = _window.pageHost();
    // A page host that already has a layout keeps it, and the initializer is added to that one.
    if (!host->layout()) {
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    _initializer = new AppInitializer(_container, _windowService, _container.appInitializedProvider(), host);
    host->layout()->addWidget(_initializer);
    // One update check gate around the whole routed area: it lives as long as the shell, so a
    // prompt that outlives the page it began on still finishes its work.
    WindowService *windowService = &_windowService;
    // The container creates the three update services at this point, although the gate starts only
    // after the first navigation. The closing callback starts the window service's coroutine and
    // returns without waiting for it.
    _updateFlow = std::make_unique<UpdateFlowContext>(
        UpdateFlowContext{_container.appUpdateServiceProvider(), _container.updateDeferralServiceProvider(),
                          _container.updateFlowPresenterProvider(),
                          [windowService] { spawnDetached(windowService->_closeForInstaller()); }});
    QWidget *routedHost = _initializer->routedHost();
    auto *routedLayout = new QVBoxLayout(routedHost);
    routedLayout->setContentsMargins(0, 0, 0, 0);
    auto *pages = new QWidget();
    pages->setObjectName(QStringLiteral("routedPages"));
    _gate = new UpdateCheckGate(*_updateFlow, pages, routedHost);
    routedLayout->addWidget(_gate);
    _router = new AppRouter(pages, this);
    // Single shot, so later navigations do not start the gate again.
    addRoutes(*_router, _container, _windowService);
    // The gate is in the interface once the first route is on screen (after the database gate).
    connect(_router, &AppRouter::navigated, _gate, &UpdateCheckGate::start, Qt::SingleShotConnection);
    _initializer->setRouter(_router, QString::fromLatin1(kInitialRoute));
}

} // namespace movola
