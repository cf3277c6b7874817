#pragma once

#include "core/platform/browser_window.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace movola {

// The embedded-browser window component: tells whether a window can be hosted and creates
// windows. Both operations may fail with the channel-not-ready error while the native side is
// still starting; any other error is a real failure.
class BrowserWindowPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrowserWindowPlatform() override = default;

    virtual QCoro::Task<bool> isAvailable() = 0;
    // The window is shown when the task completes.
    virtual QCoro::Task<std::shared_ptr<BrowserWindow>> createWindow(const BrowserWindowSettings &settings) = 0;
    // Starts the component ahead of a window with `settings` (the browser up, no window yet), so
    // that the next createWindow() finds it ready and only the window itself is left to show.
    // Never fails: a component that cannot start ahead starts when the window is asked for.
    virtual void prepareWindow(const BrowserWindowSettings &settings) { Q_UNUSED(settings); }
    // Ends what prepareWindow() started and no window has taken.
    virtual void releasePreparedWindow() {}
    // The windows that are open now, oldest first.
    virtual QList<std::shared_ptr<BrowserWindow>> openWindows() const = 0;
    // The title the component gives a window that has none of its own.
    virtual QString genericWindowTitle() const = 0;
    // Completes with true once nothing that showed a window can write to its browser profile any
    // more (a window may report its closing before its browser has ended), or with false after
    // `timeout`.
    virtual QCoro::Task<bool> waitForWindowProcessesToEnd(std::chrono::milliseconds timeout) = 0;
};

} // namespace movola
