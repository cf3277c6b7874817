// Plain labelled pages in place of the screens until they land; the integrator removes this file
// when the real screens arrive.
#include "gui/screens/screen_routes.h"

#include "gui/shell/app_router.h"
#include "gui/shell/window_service.h"

#include <QLabel>
#include <QVBoxLayout>

namespace movola {

namespace {

// Returns a factory that makes a new page on each call. The name is copied into it, but the
// container and the window service are held by reference, so both must outlive the router's use of
// the factory.
AppRouter::PageFactory labelledPage(const QString &name, AppContainer &container, WindowService &windowService,
                                    bool needsArguments = false) {
    return [name, &container, &windowService, needsArguments](const QVariant &arguments) -> QWidget * {
        // Checked before anything is allocated, so a refused call leaves no half-built page
        // behind.
        if (needsArguments && !arguments.isValid()) {
            throw RouteError(QStringLiteral("%1 needs its arguments").arg(name).toStdString());
        }
        auto *page = new QWidget;
        page->setObjectName(name);
        auto *layout = new QVBoxLayout(page);
        auto *label = new QLabel(name, page);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        // Like the real screens, the page registers itself once it is in the window.
        QMetaObject::invokeMethod(
            page, [page, &container, &windowService] { windowService.setContext(page, &container); },
            Qt::QueuedConnection);
        // The queued call above cannot run before control is back in the event loop, so the caller
        // has the page by then. The page is also its context object: if it is deleted first, the
        // call is dropped.
        return page;
    };
}

} // namespace

void addScreenRoutes(AppRouter &router, AppContainer &container, WindowService &windowService) {
    router.addRoute({QStringLiteral("/splash"),
                     QStringLiteral("SplashRoute"),
                     labelledPage(QStringLiteral("SplashScreen"), container, windowService),
                     {}});
    router.addRoute({QStringLiteral("/simple-login"),
                     QStringLiteral("SimpleLoginRoute"),
                     labelledPage(QStringLiteral("SimpleLoginScreen"), container, windowService),
                     {}});
    // The one route here that passes true: opened with an invalid QVariant, it throws a RouteError
    // saying "CompanySelectionScreen needs its arguments".
    router.addRoute({QStringLiteral("/company-selection"),
                     QStringLiteral("CompanySelectionRoute"),
                     labelledPage(QStringLiteral("CompanySelectionScreen"), container, windowService, true),
                     {}});
    router.addRoute({QStringLiteral("/login"),
                     QStringLiteral("LoginRoute"),
                     labelledPage(QStringLiteral("LoginPage"), container, windowService),
                     {}});
}

} // namespace movola
