/*
 * Maps paths to page factories and swaps the single page inside the host widget. replaceNamed()
 * resolves a name to a path and hands over to replace(), which asks the guard, builds the new page
 * and only then removes the old one.
 */
#include "gui/shell/app_router.h"

#include "core/platform/exception_message.h"

#include <QVBoxLayout>

namespace movola {

AppRouter::AppRouter(QWidget *host, QObject *parent) : QObject(parent), _host(host) {
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void AppRouter::addRoute(Route route) {
    _routes.push_back(std::move(route));
}

// The first match wins, so a second route with the same path is never reached. The pointer leads
// into _routes: a guard or factory must not call addRoute() while replace() is using it.
const AppRouter::Route *AppRouter::find(const QString &path) const {
    for (const Route &route : _routes) {
        if (route.path == path) {
            return &route;
        }
    }
    return nullptr;
}

void AppRouter::replaceNamed(const QString &name, const QVariant &arguments) {
    for (const Route &route : _routes) {
        if (route.name == name) {
            replace(route.path, arguments);
            return;
        }
    }
    throw RouteError(QStringLiteral("No route named %1").arg(name).toStdString());
}

void AppRouter::replace(const QString &path, const QVariant &arguments) {
    const Route *route = find(path);
    if (!route) {
        throw RouteError(QStringLiteral("No route for path %1").arg(path).toStdString());
    }
    if (!_host) {
        throw RouteError("The main window is gone");
    }
    if (route->guard) {
        if (const std::optional<QString> redirect = route->guard()) {
            // A guard that redirects to a guarded route again would loop.
            if (++_redirects > 4) {
                _redirects = 0;
                throw RouteError(QStringLiteral("Too many redirects from %1").arg(path).toStdString());
            }
            // The arguments are not passed on, as they were meant for the page that was refused.
            replace(*redirect);
            _redirects = 0;
            return;
        }
    }
    _redirects = 0;

    QWidget *page = nullptr;
    try {
        page = route->factory(arguments);
    } catch (const RouteError &) {
        throw;
    } catch (const std::exception &) {
        throw RouteError(
            QStringLiteral("Cannot open %1: %2").arg(path, exceptionMessage(std::current_exception())).toStdString());
    }
    if (!page) {
        throw RouteError(QStringLiteral("Cannot open %1").arg(path).toStdString());
    }
    QWidget *old = _page;
    _host->layout()->addWidget(page);
    if (old) {
        _host->layout()->removeWidget(old);
        old->hide();
        // Deleted later rather than at once, because the navigation may have been started by code
        // of the old page that is still running.
        old->deleteLater();
    }
    // Page and path are updated before the signal, so its receivers already read the new ones.
    _page = page;
    _currentPath = path;
    page->show();
    Q_EMIT navigated(path);
}

} // namespace movola
