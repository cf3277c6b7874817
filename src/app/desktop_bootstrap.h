#pragma once

#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace movola {

// The desktop side of start-up: whether the program starts hidden in the tray, and handing that
// to the tray controller.
class DesktopBootstrap {
public:
    // Initialises the tray controller; `startHidden` keeps the main window hidden when it is ready.
    using TrayInit = std::function<QCoro::Task<>(bool startHidden)>;

    // True when one argument is exactly "--minimized" or "--autostart" (whole argument, letter
    // case as written). Nothing else in the program reads these two arguments.
    static bool startHidden(const QStringList &arguments);

    // Computes `startHidden` and awaits the tray controller's initialisation with it; without a
    // tray controller only the flag is computed.
    static QCoro::Task<> desktopBootstrap(QStringList arguments, TrayInit initTray);
};

} // namespace movola
