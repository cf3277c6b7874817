#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace movola {

// A top-level window that can be brought to the front, whichever process shows it.
class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // The native handle, as a number, for diagnostics.
    virtual quint64 nativeHandle() const = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    virtual QCoro::Task<> restore() = 0;
    // Shows, raises and activates the window; it does not stay on top.
    virtual QCoro::Task<> bringToFront() = 0;
};

// Finds a top-level window by its exact title. The desktop shell adds one for its own windows.
class TopLevelWindowFinder {
public:
    virtual ~TopLevelWindowFinder() = default;
    virtual std::shared_ptr<TopLevelWindow> findWindow(const QString &title) = 0;
};

} // namespace movola
