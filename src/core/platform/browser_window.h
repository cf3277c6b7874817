#pragma once

#include "core/platform/platform_error.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// How a break window is created. Every value is sent on each creation.
struct BrowserWindowSettings {
    int width = 1400;
    int height = 1000;
    int x = 0;
    int y = 0;
    QString title;
    int titleBarHeight = 0;
    int titleBarTopPadding = 0;
    // The browser profile (cookies, local storage, cache) lives here.
    QString userDataFolder;
    bool useWindowPositionAndSize = true;
    bool openMaximized = true;
};

// A failure of the browser-window platform. "Channel not ready" means the native side is still
// starting and the call may be retried; a missing window means the window is already gone.
class BrowserWindowError : public PlatformError {
public:
    enum class Kind { ChannelNotReady, MissingWindow, Failure };

    BrowserWindowError(Kind kind, const QString &message) : PlatformError(message), _kind(kind) {}
    Kind kind() const { return _kind; }

    static BrowserWindowError channelNotReady(const QString &detail);
    // The text carries "can not find webview window for id", which callers test for.
    static BrowserWindowError missingWindow(const QString &windowId);
    static BrowserWindowError failure(const QString &message) { return {Kind::Failure, message}; }

private:
    Kind _kind;
};

// One embedded-browser window. Operations on a window that has closed throw the missing-window
// error. The page posts texts with window.chrome.webview.postMessage; they arrive as
// webMessageReceived together with the origin of the document that posted them.
class BrowserWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrowserWindow() override = default;

    virtual QString id() const = 0;
    virtual QString title() const = 0;
    // The native window handle (an X11 window id, an HWND...), for diagnostics and focusing.
    virtual quint64 nativeHandle() const = 0;

    // Starts a navigation; not awaited. A failure arrives as requestFailed.
    virtual void launch(const QString &url) = 0;
    // Completes when the script ran in the page, with its result converted to JSON.
    virtual QCoro::Task<nlohmann::ordered_json> evaluateScript(const QString &script) = 0;
    // Fire-and-forget close request; throws at once when the window is known to be gone, a later
    // failure arrives as requestFailed.
    virtual void close() = 0;
    virtual void reload() = 0;

    virtual QCoro::Task<bool> isMinimized() = 0;
    virtual QCoro::Task<> restore() = 0;
    // Shows, raises and activates the window, restoring it first when it is minimised.
    virtual QCoro::Task<> bringToFront() = 0;

    // The closed signal: completes once when the window has closed, for whatever reason; an
    // error text tells that it closed abnormally (for example its host process died).
    bool isClosed() const { return _closed; }
    const std::optional<QString> &closeError() const { return _closeError; }

Q_SIGNALS:
    void webMessageReceived(const QString &text, const QString &origin);
    void urlRequested(const QString &url);
    void loadFinished(bool ok);
    void requestFailed(const QString &error);
    void closed();

protected:
    // Completes the closed signal once; later calls are ignored.
    void markClosed(const std::optional<QString> &error = std::nullopt);

private:
    bool _closed = false;
    std::optional<QString> _closeError;
};

} // namespace movola
