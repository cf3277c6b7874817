#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace movola {

class AppContainer;
class AppRouter;
class InitialTokenProvider;
class WindowService;

// The first screen: obtains the bootstrap token and, once it is there, gives way to the login
// screen for good. A failure shows its text and "Reintentar", which starts the request again.
class SplashScreen final : public QWidget {
    Q_OBJECT
public:
    SplashScreen(AppContainer &container, AppRouter &router, WindowService &windowService, QWidget *parent = nullptr);

    enum class View { connecting, initializing, failed };
    View view() const { return _view; }
    QPushButton *retryButton() const { return _retry; }
    QString errorText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();

    AppContainer &_container;
    AppRouter &_router;
    WindowService &_windowService;
    InitialTokenProvider &_initialToken;
    View _view = View::connecting;
    bool _leaving = false;

    QStackedWidget *_status;
    QLabel *_progressText;
    QLabel *_errorText;
    QPushButton *_retry;
};

} // namespace movola
