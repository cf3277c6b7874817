#pragma once

#include "console_capture.h"
#include "memory_preferences_store.h"
#include "platform_sim_process.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/observability_log_context.h"
#include "core/observability/observability_startup.h"
#include "gui/shell/app_container.h"
#include "gui/shell/desktop_shell.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QWidget;

namespace movola::test {

// The program's desktop side as main composes it: the container over a private Documents folder,
// the session's real keychain (a service of this test run), the real break window host and the
// platform simulator, and the desktop shell on top. Time is a test clock that the helpers move
// along with real time, so that the program's fixed waits pass as they would.
class ShellWorld {
public:
    struct Options {
        bool startSimulator = true;
        // Lines added to the simulator's environment file ("UPDATE_MODE=silent").
        QStringList envLines = {};
    };
    ShellWorld() : ShellWorld(Options{}) {}
    explicit ShellWorld(Options options);
    ~ShellWorld();

    // True when the simulator (if asked for) runs and the environment is loaded; else `error`.
    bool ready(QString *error) const;

    // Start-up steps 4 and 12 as main runs them.
    void start(bool startHidden);

    // Runs the event loop and moves the clock with real time until `condition` holds; false on
    // timeout.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000);
    // Lets `ms` of time pass (real and virtual).
    void pass(int ms) {
        waitFor([] { return false; }, ms);
    }
    // Runs `task` to its end while time moves; false on timeout.
    bool drive(QCoro::Task<> task, int timeoutMs = 30000);

    // A login through the authentication state, as the login screen does it.
    bool login();
    // The labels of the tray menu, separators as "-".
    QStringList menuLabels() const;
    // Clicks the tray menu entry with `key`; false when there is none.
    bool clickMenu(const QString &key);
    // The label of the dialog card over the main window, or null.
    QWidget *openDialogCard() const;
    // Clicks the button labelled `text` in the open dialog; false when there is none.
    bool clickDialogButton(const QString &text);
    QString currentPath() const;
    bool windowVisible() const;
    // Break window host processes running now.
    int hostProcesses() const;
    // Runs a script in the open break window's page; null when there is none or it fails.
    nlohmann::ordered_json js(const QString &script);

    ConsoleCapture console;
    TempAppPaths paths;
    TestClock clock;
    MemoryPreferencesStore preferences;
    AppLogger logger{clock};
    AppVersionCache versions;
    ObservabilityStartup observability{clock, preferences, logger, ObservabilityLogContext::instance(), versions};
    PlatformSimProcess sim;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<DesktopShell> shell;
    QList<int> exitCodes;

private:
    QString _keychainService;
    bool _ready = false;
    QString _error;
};

} // namespace movola::test
