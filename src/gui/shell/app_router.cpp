#include "gui/shell/app_router.h"

#include "core/platform/exception_message.h"

#include <QEvent>
#include <QVBoxLayout>

#include <utility>

namespace movola {

AppRouter::AppRouter(QWidget *host, QObject *parent) : QObject(parent), _host(host) {
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void AppRouter::addRoute(Route route) {
    _routes.push_back(std::move(route));
}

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
    QWidget *shown = _wrapper ? _wrapper(page) : page;
    _page = page;
    _currentPath = path;
    show(shown);
    Q_EMIT navigated(path);
}

void AppRouter::show(QWidget *shown) {
    _pendingPath.clear();
    _pendingError = nullptr;
    QWidget *old = _shown;
    _host->layout()->addWidget(shown);
    if (old) {
        _host->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    _shown = shown;
    shown->show();
}

void AppRouter::replaceWhenShown(const QString &path, std::function<void()> onError) {
    if (!_host || _host->isVisible()) {
        replace(path);
        return;
    }
    if (_wrapper) {
        show(_wrapper(nullptr));
    }
    _pendingPath = path;
    _pendingError = std::move(onError);
    _host->installEventFilter(this);
}

bool AppRouter::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _host && event->type() == QEvent::Show) {
        _host->removeEventFilter(this);
        if (!_pendingPath.isEmpty()) {
            const QString path = std::exchange(_pendingPath, QString());
            const std::function<void()> onError = std::exchange(_pendingError, nullptr);
            try {
                replace(path);
            } catch (...) {
                if (onError) {
                    onError();
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace movola
