/*
 * Builds browser-window errors with their fixed wording, and closes a window's state once, keeping
 * the first close's error.
 */
#include "core/platform/browser_window.h"

namespace movola {

BrowserWindowError BrowserWindowError::channelNotReady(const QString &detail) {
    return {Kind::ChannelNotReady, QStringLiteral("channel-error: Unable to establish connection on channel (") +
                                       detail + QStringLiteral(")")};
}

BrowserWindowError BrowserWindowError::missingWindow(const QString &windowId) {
    return {Kind::MissingWindow, QStringLiteral("can not find webview window for id ") + windowId};
}

void BrowserWindow::markClosed(const std::optional<QString> &error) {
    if (_closed) {
        return;
    }
    _closed = true;
    // Stored before the signal, so that slots already see isClosed() and closeError() in their
    // final state.
    _closeError = error;
    Q_EMIT closed();
}

} // namespace movola
