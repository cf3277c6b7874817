#pragma once

#include "await_task.h"
#include "console_capture.h"
#include "fake_browser_window_platform.h"
#include "memory_preferences_store.h"
#include "platform_sim_process.h"
#include "temp_app_paths.h"

#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/observability_startup.h"
#include "core/platform/clock.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_router.h"
#include "gui/shell/main_window.h"
#include "gui/shell/window_service.h"

#include <QTemporaryDir>

#include <memory>

namespace movola::test {

// The screens as the program runs them, without the rest of the shell: the main window at its
// size with a router on its page host, the composition root over the platform simulator, the real
// keychain (a service name of its own) and a real database in a temporary Documents folder. The
// main route "/" is a plain page behind the real guard.
class ScreenWorld {
public:
    explicit ScreenWorld(QStringList simulatorArguments = {});
    ~ScreenWorld();

    // Starts the simulator, loads its environment as the program does (.prod.env), opens the
    // database, and shows the main window. False with `error` set when something cannot start.
    bool start(QString *error);
    // Opens a route as a navigation of the program would.
    void open(const QString &path);

    template <typename Page> Page *page() const { return qobject_cast<Page *>(router->currentPage()); }
    QString path() const { return router->currentPath(); }
    // The card of the dialog on top, or null.
    QWidget *topDialogCard() const;
    // Scheduled breaks of today in the database.
    int todayBreakCount();
    // With MOVOLA_SCREENSHOT_DIR set, saves what the main window shows as <name>.png there, for a
    // person to look at; otherwise does nothing.
    void shoot(const QString &name);

    PlatformSimProcess sim;
    ConsoleCapture console;
    QTemporaryDir envDir;
    TempAppPaths paths;
    SystemClock clock;
    MemoryPreferencesStore preferences;
    AppLogger logger{clock};
    AppVersionCache versions;
    std::unique_ptr<ObservabilityStartup> observability;
    std::unique_ptr<AppContainer> container;
    FakeBrowserWindowPlatform *browserWindows = nullptr;
    MainWindow window;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<WindowService> windowService;
};

} // namespace movola::test
