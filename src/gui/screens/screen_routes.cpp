/*
 * Registers the builders of the screens that come before the main page. A builder makes a new
 * screen each time it runs; three ignore the route's arguments, and one refuses to build without
 * them.
 */
#include "gui/screens/screen_routes.h"

#include "gui/screens/company_selection_screen.h"
#include "gui/screens/login_page.h"
#include "gui/screens/simple_login_screen.h"
#include "gui/screens/splash_screen.h"
#include "gui/shell/app_router.h"

namespace movola {

void addScreenRoutes(AppRouter &router, AppContainer &container, WindowService &windowService) {
    // The builders copy these pointers, so the router, container and window service must live for
    // as long as a route can still be opened.
    AppRouter *r = &router;
    AppContainer *c = &container;
    WindowService *w = &windowService;
    router.addRoute({QStringLiteral("/splash"),
                     QStringLiteral("SplashRoute"),
                     [r, c, w](const QVariant &) { return new SplashScreen(*c, *r, *w); },
                     {}});
    router.addRoute({QStringLiteral("/simple-login"),
                     QStringLiteral("SimpleLoginRoute"),
                     [r, c, w](const QVariant &) { return new SimpleLoginScreen(*c, *r, *w); },
                     {}});
    router.addRoute({QStringLiteral("/company-selection"),
                     QStringLiteral("CompanySelectionRoute"),
                     [c, w](const QVariant &arguments) -> QWidget * {
                         // Checked first because value would otherwise give default-built
                         // arguments and open the screen without the caller's data. A missing
                         // argument and one of an unrelated type both end in the RouteError.
                         if (!arguments.canConvert<CompanySelectionRouteArgs>()) {
                             throw RouteError("CompanySelectionRoute needs its CompanySelectionRouteArgs; it was "
                                              "opened without them");
                         }
                         return new CompanySelectionScreen(arguments.value<CompanySelectionRouteArgs>(), *c, *w);
                     },
                     {}});
    router.addRoute({QStringLiteral("/login"),
                     QStringLiteral("LoginRoute"),
                     [r, c, w](const QVariant &) { return new LoginPage(*c, *r, *w); },
                     {}});
}

} // namespace movola
