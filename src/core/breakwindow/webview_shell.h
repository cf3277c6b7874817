#pragma once

#include <QCoro/QCoroTask>

namespace movola {

// What the break window manager needs from the desktop shell (the window service implements
// it). Each call completes when its action is done; a failure is printed by the manager.
class WebviewShell {
public:
    virtual ~WebviewShell() = default;

    // The user closed the break window by hand: the main window comes up with the warning.
    virtual QCoro::Task<> showWebViewCloseWarning() = 0;
    // No break window can be hosted on this machine.
    virtual QCoro::Task<> showWebView2RequiredDialog() = 0;
    // Rebuilds the tray menu (the sound entry follows the stored setting).
    virtual QCoro::Task<> updateTrayMenu() = 0;
    virtual QCoro::Task<> showMainWindow() = 0;
    virtual QCoro::Task<> focusMainWindow() = 0;
};

} // namespace movola
