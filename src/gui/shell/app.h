#pragma once

#include "gui/shell/app_initializer.h"
#include "gui/updates/update_check_gate.h"
#include "gui/updates/update_flow_context.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace movola {

class AppContainer;
class AppRouter;
class MainWindow;
class WindowService;

// The application shell: the routes of the four screens and the main page inside the database
// gate, in the main window, with the theme and the language applied.
class App final : public QObject {
    Q_OBJECT

public:
    static constexpr auto kTitle = "Movola - Brisavel";
    static constexpr auto kInitialRoute = "/splash";

    App(AppContainer &container, MainWindow &window, WindowService &windowService, QObject *parent = nullptr);
    ~App() override;

    // Builds the shell once; later calls do nothing.
    void build();

    AppRouter *router() const { return _router; }
    UpdateCheckGate *updateCheckGate() const { return _gate; }
    AppInitializer *initializer() const { return _initializer; }

    // The route table: the screens' routes, then "/" (MovolaRoute) behind the authentication guard.
    static void addRoutes(AppRouter &router, AppContainer &container, WindowService &windowService);

private:
    AppContainer &_container;
    MainWindow &_window;
    WindowService &_windowService;
    QPointer<AppInitializer> _initializer;
    AppRouter *_router = nullptr;
    QPointer<UpdateCheckGate> _gate;
    std::unique_ptr<UpdateFlowContext> _updateFlow;
};

} // namespace movola
