#pragma once

#include "core/platform/browser_window.h"

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

namespace movola {

// Fields to change in a WebviewState; an absent field keeps its value. For `webview`, an
// explicit empty pointer clears the window.
struct WebviewStateChange {
    std::optional<std::shared_ptr<BrowserWindow>> webview;
    std::optional<bool> isLoading;
    std::optional<bool> isInitialized;
    std::optional<QString> error;
    std::optional<bool> isClosed;
};

// The break window as the rest of the program sees it. Immutable: every change is a new record.
class WebviewState {
public:
    WebviewState() = default;

    // The open window, if any.
    const std::shared_ptr<BrowserWindow> &webview() const { return _webview; }
    // An open request is in progress.
    bool isLoading() const { return _isLoading; }
    // The window is open, loaded and the bridge scripts were injected.
    bool isInitialized() const { return _isInitialized; }
    // User-facing text of the last failed open; only clearError() removes it.
    const std::optional<QString> &error() const { return _error; }
    // The last window was closed (or is being closed).
    bool isClosed() const { return _isClosed; }

    WebviewState copyWith(const WebviewStateChange &change) const;
    WebviewState withoutError() const;

    QString toString() const;
    bool operator==(const WebviewState &other) const;

private:
    std::shared_ptr<BrowserWindow> _webview;
    bool _isLoading = false;
    bool _isInitialized = false;
    std::optional<QString> _error;
    bool _isClosed = false;
};

} // namespace movola

Q_DECLARE_METATYPE(movola::WebviewState)
