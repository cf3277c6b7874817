#pragma once

#include "await_task.h"
#include "console_capture.h"
#include "memory_preferences_store.h"
#include "platform_sim_process.h"
#include "temp_app_paths.h"

#include "core/breakwindow/webview_manager.h"
#include "core/platform/browser_window_host_platform.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace movola::test {

// The desktop shell as the manager sees it: records the calls.
class ShellRecorder final : public WebviewShell {
public:
    QStringList calls;
    QCoro::Task<> showWebViewCloseWarning() override { return record(QStringLiteral("closeWarning")); }
    QCoro::Task<> showWebView2RequiredDialog() override { return record(QStringLiteral("runtimeDialog")); }
    QCoro::Task<> updateTrayMenu() override { return record(QStringLiteral("trayMenu")); }
    QCoro::Task<> showMainWindow() override { return record(QStringLiteral("showMain")); }
    QCoro::Task<> focusMainWindow() override { return record(QStringLiteral("focusMain")); }

private:
    QCoro::Task<> record(QString call) {
        calls.append(call);
        co_return;
    }
};

class LogoutRecorder final : public WebviewLogoutHandler {
public:
    int calls = 0;
    QCoro::Task<> logout() override {
        ++calls;
        co_return;
    }
};

// The break window as the program runs it, on real time: the simulator's break page, a real
// movola-break-window host, the manager and its collaborators, and a private profile folder.
class BreakWindowSession {
public:
    explicit BreakWindowSession(const QString &hostExecutable);
    ~BreakWindowSession();

    // Starts the simulator and logs in to get the tokens of the break page's address.
    bool start(QString *error);
    // The break page's address with the tokens in its query.
    QString breakPageUrl() const;

    SystemClock clock;
    TempAppPaths paths;
    MemoryPreferencesStore preferences;
    BreakSoundSettingsService sound{preferences};
    BrowserWindowHostPlatform platform;
    WindowFocusService focus{clock, platform};
    DebuggerRuntimeConfigService debuggerConfig;
    ShellRecorder shell;
    LogoutRecorder logout;
    std::unique_ptr<WebviewManager> manager;
    PlatformSimProcess sim;
    ConsoleCapture console;

    int closeCallbacks = 0;
    // The tags of the open requests whose close callback ran, in order.
    QStringList closedTags;
    QList<std::optional<nlohmann::ordered_json>> postponeRecords;

    // Opens the page through the manager and waits until the window is prepared. Empty when the
    // open failed (the failure's text in `error`). The close callback records `tag`.
    std::shared_ptr<BrowserWindow> open(const QString &url, QString *error = nullptr, const QString &tag = QString());
    // Runs a script in the page and returns its result.
    static nlohmann::ordered_json js(const std::shared_ptr<BrowserWindow> &window, const QString &script);
    // Runs a manager operation to its end.
    static void run(QCoro::Task<> task);

private:
    QString _accessToken;
    QString _idToken;
};

} // namespace movola::test
