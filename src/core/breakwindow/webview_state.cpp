/*
 * Builds changed copies of the break window's state record, prints it and compares it. Both
 * copying methods edit a local copy and return it, so a record already handed out stays as it was.
 */
#include "core/breakwindow/webview_state.h"

namespace movola {

namespace {
QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

WebviewState WebviewState::copyWith(const WebviewStateChange &change) const {
    WebviewState next = *this;
    if (change.webview) {
        next._webview = *change.webview;
    }
    if (change.isLoading) {
        next._isLoading = *change.isLoading;
    }
    if (change.isInitialized) {
        next._isInitialized = *change.isInitialized;
    }
    // An absent error means "keep", so this method can replace the error text but not remove it;
    // withoutError() is the way to clear it.
    if (change.error) {
        next._error = *change.error;
    }
    if (change.isClosed) {
        next._isClosed = *change.isClosed;
    }
    return next;
}

WebviewState WebviewState::withoutError() const {
    WebviewState next = *this;
    next._error.reset();
    return next;
}

QString WebviewState::toString() const {
    return QStringLiteral("WebviewState(webview: ") +
           (_webview ? QStringLiteral("window ") + _webview->id() : QStringLiteral("null")) +
           QStringLiteral(", isLoading: ") + flag(_isLoading) + QStringLiteral(", isInitialized: ") +
           flag(_isInitialized) + QStringLiteral(", error: ") + _error.value_or(QStringLiteral("null")) +
           QStringLiteral(", isClosed: ") + flag(_isClosed) + QLatin1Char(')');
}

// Windows compare by pointer: two records are equal only if they share one window object or both
// have none.
bool WebviewState::operator==(const WebviewState &other) const {
    return _webview == other._webview && _isLoading == other._isLoading && _isInitialized == other._isInitialized &&
           _error == other._error && _isClosed == other._isClosed;
}

} // namespace movola
