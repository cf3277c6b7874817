#pragma once

#include <QWidget>

class QStackedLayout;
class QLabel;

namespace movola {

class AppContainer;
class AppRouter;
class AuthState;
class WebviewState;
class WindowService;

// The page of a logged-in user. The main window stays hidden behind it: after its first frame the
// page hides the window. It shows the placeholder, or the break window's last error with a way
// back; a logout takes the user to the splash screen.
class MovolaPage final : public QWidget {
    Q_OBJECT

public:
    MovolaPage(AppContainer &container, WindowService &windowService, AppRouter &router, QWidget *parent = nullptr);

    bool showsError() const;

private:
    void build();
    void onAuthChanged(const AuthState &previous, const AuthState &next);
    void goToSplash();

    AppContainer &_container;
    WindowService &_windowService;
    AppRouter &_router;
    QStackedLayout *_stack = nullptr;
    QWidget *_placeholder = nullptr;
    QWidget *_errorView = nullptr;
    QLabel *_errorText = nullptr;
};

} // namespace movola
