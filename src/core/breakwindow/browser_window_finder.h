#pragma once

#include "core/breakwindow/top_level_window_finder.h"
#include "core/platform/browser_window_platform.h"

namespace movola {

// Finds the open break windows of the browser-window platform by their title.
class BrowserWindowFinder final : public TopLevelWindowFinder {
public:
    explicit BrowserWindowFinder(BrowserWindowPlatform &platform) : _platform(platform) {}
    std::shared_ptr<TopLevelWindow> findWindow(const QString &title) override;

private:
    BrowserWindowPlatform &_platform;
};

} // namespace movola
