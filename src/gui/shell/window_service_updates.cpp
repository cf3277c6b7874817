// The update side of the window service: the tray's update check and the close before an installer.
#include "gui/shell/window_service.h"

#include "gui/shell/main_window.h"

namespace movola {

QCoro::Task<> WindowService::checkForUpdatesFromTray() {
    co_return;
}

QCoro::Task<> WindowService::_closeForInstaller() {
    mainWindow().destroyWindow();
    co_return;
}

} // namespace movola
