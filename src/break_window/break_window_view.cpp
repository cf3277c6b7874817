#include "break_window_view.h"

#include <QCloseEvent>

namespace movola {

void BreakWindowView::closeEvent(QCloseEvent *event) {
    QWebEngineView::closeEvent(event);
    if (event->isAccepted()) {
        Q_EMIT windowClosed();
    }
}

} // namespace movola
