// The update side of the window service: the tray's update check and the close before an installer.
#include "gui/shell/window_service.h"

#include "core/observability/platform_error_hook.h"
#include "gui/shell/app_container.h"
#include "gui/shell/main_window.h"
#include "gui/updates/update_tray_flow.h"

#include <QCoro/QCoroSignal>

namespace movola {

QCoro::Task<> WindowService::checkForUpdatesFromTray() {
    if (!ref()) {
        // The program is still starting: the check runs once the shell registers the container. A
        // second click meanwhile adds nothing to the check already waiting.
        if (_trayUpdateCheckWaiting) {
            co_return;
        }
        _trayUpdateCheckWaiting = true;
        const QPointer<WindowService> self(this);
        co_await qCoro(this, &WindowService::containerRegistered);
        if (!self) {
            co_return;
        }
        _trayUpdateCheckWaiting = false;
    }
    AppContainer *container = ref();
    UpdateFlowContext flow{container->appUpdateServiceProvider(), container->updateDeferralServiceProvider(),
                           container->updateFlowPresenterProvider(), [this] { spawnDetached(_closeForInstaller()); }};
    UpdateTrayFlow::Frame frame;
    frame.wasWindowHiddenBeforeTrayDialog = [this] { return _wasWindowHiddenBeforeTrayDialog(); };
    frame.prepareDialogContext = [this] { return _prepareDialogContext(); };
    frame.restoreWindowVisibilityAfterTrayDialog = [this](bool wasHidden) {
        _restoreWindowVisibilityAfterTrayDialog(wasHidden);
    };
    frame.checkingDialogOpen = &checkingDialogOpen;
    frame.installingDialogOpen = &installingDialogOpen;
    UpdateTrayFlow tray(flow, clock(), std::move(frame));
    co_await tray.checkForUpdatesFromTray();
}

QCoro::Task<> WindowService::_closeForInstaller() {
    try {
        mainWindow().destroyWindow();
    } catch (...) {
        // The installer takes over either way.
    }
    _c.exitProcess(0);
    co_return;
}

} // namespace movola
