#pragma once

#include "console_capture.h"
#include "fake_browser_window_platform.h"
#include "memory_preferences_store.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/breakwindow/webview_manager.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace movola::test {

// The desktop shell as the manager sees it: counts the calls; any of them can be made to fail.
class RecordingShell final : public WebviewShell {
public:
    QStringList calls;
    QString failing; // name of the call that throws

    QCoro::Task<> showWebViewCloseWarning() override { return record(QStringLiteral("closeWarning")); }
    QCoro::Task<> showWebView2RequiredDialog() override { return record(QStringLiteral("runtimeDialog")); }
    QCoro::Task<> updateTrayMenu() override { return record(QStringLiteral("trayMenu")); }
    QCoro::Task<> showMainWindow() override { return record(QStringLiteral("showMain")); }
    QCoro::Task<> focusMainWindow() override { return record(QStringLiteral("focusMain")); }

private:
    QCoro::Task<> record(QString call);
};

class RecordingLogout final : public WebviewLogoutHandler {
public:
    int calls = 0;
    bool fails = false;
    QCoro::Task<> logout() override;
};

// What an open request ended with.
struct OpenOutcome {
    bool done = false;
    std::optional<QString> error; // the failure's text form
};

// A manager over fakes, in virtual time.
class WebviewFixture {
public:
    WebviewFixture();
    ~WebviewFixture();

    TestClock clock;
    FakeBrowserWindowPlatform platform;
    MemoryPreferencesStore preferences;
    BreakSoundSettingsService sound{preferences};
    WindowFocusService focus{clock, platform};
    DebuggerRuntimeConfigService debuggerConfig;
    TempAppPaths paths;
    RecordingShell shell;
    RecordingLogout logout;
    std::unique_ptr<WebviewManager> manager;
    ConsoleCapture console;

    int closeCallbacks = 0;
    QList<std::optional<nlohmann::ordered_json>> postponeRecords;
    // The tags of the requests whose callbacks ran, in order.
    QStringList closedTags;
    QStringList postponedTags;

    // Starts an open request with callbacks that count into this fixture (and record `tag`); the
    // request runs as the test advances the clock.
    std::shared_ptr<OpenOutcome> startOpen(
        const QString &url = QStringLiteral("https://pausas.example.test/break?platform=w&accessToken=a&tokenId=b"),
        bool withPostpone = true, const QString &tag = QString());
    // Opens and waits (in virtual time) until the window is prepared.
    std::shared_ptr<FakeBrowserWindow>
    openWindow(const QString &url = QStringLiteral("https://pausas.example.test/break"), bool withPostpone = true,
               const QString &tag = QString());
    // Runs a task to its end in virtual time, advancing the clock in small steps.
    void finish(QCoro::Task<> task, std::chrono::milliseconds budget = std::chrono::seconds(30));
    // Advances in steps until `condition` holds or `budget` is used up.
    bool advanceUntil(const std::function<bool()> &condition, std::chrono::milliseconds budget);

    static QString origin() { return QStringLiteral("https://pausas.example.test"); }
};

} // namespace movola::test
