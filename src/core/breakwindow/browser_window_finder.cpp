/*
 * Looks a title up among the windows the platform reports as open and wraps the match, so that
 * callers can restore or raise it through the general window interface.
 */
#include "core/breakwindow/browser_window_finder.h"

namespace movola {

namespace {

class BrowserTopLevelWindow final : public TopLevelWindow {
public:
    explicit BrowserTopLevelWindow(std::shared_ptr<BrowserWindow> window) : _window(std::move(window)) {}
    quint64 nativeHandle() const override { return _window->nativeHandle(); }
    QCoro::Task<bool> isMinimized() override { return _window->isMinimized(); }
    QCoro::Task<> restore() override { return _window->restore(); }
    QCoro::Task<> bringToFront() override { return _window->bringToFront(); }

private:
    // Shared, so the window object lives at least as long as the wrapper.
    std::shared_ptr<BrowserWindow> _window;
};

} // namespace

std::shared_ptr<TopLevelWindow> BrowserWindowFinder::findWindow(const QString &title) {
    for (const auto &window : _platform.openWindows()) {
        // Exact and case-sensitive; the first match wins.
        if (window->title() == title) {
            return std::make_shared<BrowserTopLevelWindow>(window);
        }
    }
    return nullptr;
}

} // namespace movola
