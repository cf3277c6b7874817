#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace movola {

// A navigation that cannot be done: an unknown path, or a page that cannot be built from its
// arguments.
class RouteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The routes of the main window. One page is shown at a time: a navigation builds the new page,
// shows it and deletes the old one, so "replace the route" and "replace the whole stack" are the
// same operation here.
class AppRouter : public QObject {
    Q_OBJECT
public:
    // Builds the page of a route from its arguments; throws (RouteError or any std::exception)
    // when the arguments do not fit.
    using PageFactory = std::function<QWidget *(const QVariant &arguments)>;
    // Asked before a guarded route is entered: none lets the navigation go on; otherwise the path
    // that is shown instead.
    using Guard = std::function<std::optional<QString>()>;

    struct Route {
        QString path;
        QString name;
        PageFactory factory;
        Guard guard;
    };

    // Pages are shown inside `host`, which gets a layout of its own.
    explicit AppRouter(QWidget *host, QObject *parent = nullptr);

    void addRoute(Route route);
    const std::vector<Route> &routes() const { return _routes; }

    // Shows the page of `path` in place of the current one. Throws RouteError for an unknown path
    // or a page that cannot be built; the current page then stays.
    void replace(const QString &path, const QVariant &arguments = {});
    // The same by route name ("SplashRoute").
    void replaceNamed(const QString &name, const QVariant &arguments = {});

    QString currentPath() const { return _currentPath; }
    // The routed page on screen, or null.
    QWidget *currentPage() const { return _page; }
    QWidget *host() const { return _host; }

Q_SIGNALS:
    void navigated(const QString &path);

private:
    const Route *find(const QString &path) const;

    QPointer<QWidget> _host;
    std::vector<Route> _routes;
    QPointer<QWidget> _page;
    QString _currentPath;
    int _redirects = 0;
};

} // namespace movola
