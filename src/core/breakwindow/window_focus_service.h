#pragma once

#include "core/breakwindow/browser_window_finder.h"
#include "core/breakwindow/top_level_window_finder.h"
#include "core/platform/browser_window_platform.h"
#include "core/platform/clock.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace movola {

// Brings a top-level window, found by its title, to the front. Looks among the break windows of
// the browser-window platform and among the windows of every finder added. Never fails: every
// failure becomes a console line.
class WindowFocusService {
public:
    WindowFocusService(Clock &clock, BrowserWindowPlatform &browserWindows);

    // The desktop shell adds a finder for its own windows; it must outlive this service.
    void addFinder(TopLevelWindowFinder *finder);

    QCoro::Task<> bringWindowToFront(QString title);

private:
    std::shared_ptr<TopLevelWindow> find(const QString &title);

    Clock &_clock;
    BrowserWindowFinder _browserWindows;
    QList<TopLevelWindowFinder *> _finders;
};

} // namespace movola
