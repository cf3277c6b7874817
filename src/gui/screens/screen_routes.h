#pragma once

namespace movola {

class AppContainer;
class AppRouter;
class WindowService;

// Adds the routes of the screens before the main page, in this order: "/splash" (SplashRoute, the
// initial route), "/simple-login" (SimpleLoginRoute), "/company-selection" (CompanySelectionRoute, only
// with its arguments), "/login" (LoginRoute).
void addScreenRoutes(AppRouter &router, AppContainer &container, WindowService &windowService);

} // namespace movola
