/*
 * Turns the launch arguments into one flag for the tray hook and awaits that hook, so its
 * exceptions surface at the caller's co_await.
 */
#include "app/desktop_bootstrap.h"

namespace movola {

bool DesktopBootstrap::startHidden(const QStringList &arguments) {
    return arguments.contains(QStringLiteral("--minimized")) || arguments.contains(QStringLiteral("--autostart"));
}

QCoro::Task<> DesktopBootstrap::desktopBootstrap(QStringList arguments, TrayInit initTray) {
    const bool hidden = startHidden(arguments);
    if (initTray) {
        co_await initTray(hidden);
    }
}

} // namespace movola
