#pragma once

#include "core/platform/cached_async_value.h"

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace movola {

class AppContainer;
class AppRouter;
class AuthState;
class WindowService;

// The root of the main window's content: shows the routed application only once the database is
// open (a loading page until then, an error page when it cannot open), refreshes the tray menu
// after every change of the authentication state and takes the user to the splash screen after a
// logout.
class AppInitializer final : public QWidget {
    Q_OBJECT

public:
    // What is on screen.
    enum class View { Loading, Error, Failed, Application };

    // `initialized` is the database gate (the container's appInitializedProvider in the program);
    // the routed pages are shown inside `routedHost()`, and the router's initial route is entered
    // when the application is first shown.
    AppInitializer(AppContainer &container, WindowService &windowService, CachedAsyncValue<bool> &initialized,
                   QWidget *parent = nullptr);

    // Where the router shows its pages.
    QWidget *routedHost() const { return _routedHost; }
    void setRouter(AppRouter *router, QString initialRoute);
    View view() const { return _view; }

private:
    void build();
    void showView(View view);
    void onAuthChanged(const AuthState &previous, const AuthState &next);
    void navigateToSplash();

    AppContainer &_container;
    WindowService &_windowService;
    CachedAsyncValue<bool> &_initialized;
    AppRouter *_router = nullptr;
    QString _initialRoute;
    bool _routed = false;
    View _view = View::Loading;
    QStackedLayout *_stack = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_error = nullptr;
    QLabel *_errorText = nullptr;
    QWidget *_failed = nullptr;
    QWidget *_routedHost = nullptr;
};

} // namespace movola
