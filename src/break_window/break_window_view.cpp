/*
 * Turns the web view's close and native window events into signals.
 */
#include "break_window_view.h"

#include <QCloseEvent>

namespace movola {

void BreakWindowView::closeEvent(QCloseEvent *event) {
    QWebEngineView::closeEvent(event);
    // A refused close leaves the window open, so it is not reported.
    if (event->isAccepted()) {
        Q_EMIT windowClosed();
    }
}

bool BreakWindowView::event(QEvent *event) {
    const bool handled = QWebEngineView::event(event);
    // internalWinId() reads the handle without creating a native window, as winId() would.
    if (event->type() == QEvent::WinIdChange && testAttribute(Qt::WA_WState_Created)) {
        Q_EMIT nativeHandleChanged(static_cast<quint64>(internalWinId()));
    }
    return handled;
}

} // namespace movola
