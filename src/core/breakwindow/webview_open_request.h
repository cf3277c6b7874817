#pragma once

#include "core/platform/browser_window.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace movola {

// One call of WebviewManager::openBreakWebView and the window made for it: which window is
// whose. The window's close runs this request's close callback and its page's postpone message
// this request's postpone callback, never another request's, so that a break opened by hand
// and a scheduled break cannot take each other's callbacks. The manager holds the request, and
// through it the window, until the window's closed event has been handled.
class WebviewOpenRequest {
public:
    // Runs once, when this request's window has closed.
    using CloseCallback = std::function<QCoro::Task<>()>;
    // Receives the page's postpone message record (type, payload, meta), or none when the page
    // posted a bare JSON string.
    using PostponedCallback = std::function<QCoro::Task<>(std::optional<nlohmann::ordered_json> record)>;

    // `closeGeneration`: the manager's close count when the request began; a close or profile
    // wipe after that cancels the request while it is still opening.
    WebviewOpenRequest(CloseCallback onClose, PostponedCallback onPostponed, quint64 closeGeneration)
        : _onClose(std::move(onClose)), _onPostponed(std::move(onPostponed)), _closeGeneration(closeGeneration) {}

    const CloseCallback &onClose() const { return _onClose; }
    const PostponedCallback &onPostponed() const { return _onPostponed; }
    void dropCallbacks() {
        _onClose = nullptr;
        _onPostponed = nullptr;
    }

    quint64 closeGeneration() const { return _closeGeneration; }

    // Empty until the window has been created.
    const std::shared_ptr<BrowserWindow> &window() const { return _window; }
    void setWindow(std::shared_ptr<BrowserWindow> window) { _window = std::move(window); }

    // The close handler is attached once: when the open is done, or when it failed after the
    // window was created.
    bool closeHandlerAttached() const { return _closeHandlerAttached; }
    void markCloseHandlerAttached() { _closeHandlerAttached = true; }

private:
    CloseCallback _onClose;
    PostponedCallback _onPostponed;
    quint64 _closeGeneration;
    std::shared_ptr<BrowserWindow> _window;
    bool _closeHandlerAttached = false;
};

} // namespace movola
