#pragma once

#include "console_capture.h"
#include "fake_audio_player.h"
#include "fake_browser_window_platform.h"
#include "hooked_secure_store.h"
#include "memory_preferences_store.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/backend/directory/oauth2_token_response.h"
#include "core/backend/http_client.h"
#include "core/breaksystem/app_scheduler.h"
#include "core/breaksystem/break_modal_service.h"
#include "core/breaksystem/break_prompt_notifier.h"
#include "core/breaksystem/break_system_notifier.h"
#include "core/breakwindow/debugger_runtime_config_service.h"
#include "core/breakwindow/webview_manager.h"
#include "core/breakwindow/webview_shell.h"
#include "core/breakwindow/window_focus_service.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/observability_log_context.h"
#include "core/platform/cached_async_value.h"
#include "core/scheduling/audio_service.h"
#include "core/scheduling/break_sound_settings_service.h"
#include "core/scheduling/department_preferences.h"
#include "core/session/auth_notifier.h"
#include "core/session/auth_service.h"
#include "core/storage/database_service.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace movola::test {

// The window service's side of the break window: records what the window manager asked for.
class RecordingShell final : public WebviewShell {
public:
    QStringList calls;
    QCoro::Task<> showWebViewCloseWarning() override {
        calls << QStringLiteral("closeWarning");
        co_return;
    }
    QCoro::Task<> showWebView2RequiredDialog() override {
        calls << QStringLiteral("runtimeDialog");
        co_return;
    }
    QCoro::Task<> updateTrayMenu() override {
        calls << QStringLiteral("trayMenu");
        co_return;
    }
    QCoro::Task<> showMainWindow() override {
        calls << QStringLiteral("showMain");
        co_return;
    }
    QCoro::Task<> focusMainWindow() override {
        calls << QStringLiteral("focusMain");
        co_return;
    }
};

// The lines that pass the application logger's release filter.
class RecordingLogOutput final : public LogOutput {
public:
    explicit RecordingLogOutput(QStringList &lines) : _lines(lines) {}
    void output(const LogEvent &event) override { _lines << event.message; }

private:
    QStringList &_lines;
};

// Everything the break cycle runs on, wired as the program wires it: real SQLite in a temporary
// folder, secure and preferences stores in memory, virtual time, the break window manager over
// the in-memory browser-window platform. Monday 2 March 2026, 09:30 local time, to begin with.
class BreakWorld {
public:
    static constexpr auto kOrigin = "https://pausas.example";
    static constexpr auto kOrgId = "900123456";

    explicit BreakWorld(const QDateTime &start = QDateTime(QDate(2026, 3, 2), QTime(9, 30)),
                        const QString &tokenTransport = QStringLiteral("query"));
    // The same world on another clock (the real one); run() and runUntil() need the virtual one.
    explicit BreakWorld(Clock &otherClock);
    ~BreakWorld();

    // Monday and Tuesday 08:00-12:00, a break every 30 minutes: 08:30, 09:00, ... 11:30.
    static DepartmentPreferences preferences();
    // A JWT (unsigned) with the given payload members.
    static QString makeJwt(const nlohmann::ordered_json &payload);

    // A logged-in user as a restart finds it: user row, tokens (valid `validFor` from now), the
    // stored department preferences.
    void seedSession(std::chrono::seconds validFor = std::chrono::hours(12),
                     const DepartmentPreferences &departmentPreferences = preferences());
    // The authentication holder (its restore runs from the event loop), the break system and the
    // logout holder, in the order the program creates them. With `restoreFirst` the restore has
    // finished before the break system is created.
    void createHolders(bool restoreFirst = false);
    // Drops the holders as a program that ends does; the stores and the database file stay.
    void dropHolders();

    // Lets queued work run without moving time.
    static void pump();
    // Moves virtual time in slices, letting the event loop run between them.
    void run(std::chrono::milliseconds duration, std::chrono::milliseconds slice = std::chrono::milliseconds(100));
    void runUntil(const QTime &time);
    // The page of the current window posts a postpone message.
    void postPostpone(const QString &text = QStringLiteral(
                          R"({"type":"POSPONED_KINETTO","payload":null,"meta":{"source":"button-click"}})"));

    // Missing rows and breaks read as id -1, so that a failing check fails instead of throwing.
    static constexpr qint64 kMissing = -1;
    QList<ScheduledBreak> storedBreaks();
    ScheduledBreak storedBreakAt(const QTime &timeOfDay);
    ScheduledBreak storedBreak(qint64 id);
    bool hasBreakAt(const QTime &timeOfDay) { return storedBreakAt(timeOfDay).id != kMissing; }
    // The id of the break on screen, or kMissing.
    qint64 movolaId() const { return modal && modal->movola() ? modal->movola()->breakId : kMissing; }
    std::shared_ptr<FakeBrowserWindow> window() const { return platform.lastWindow(); }
    int openWindowCount() const;

    ConsoleCapture console;
    TempAppPaths paths;
    TestClock clock;
    // The clock everything runs on: `clock` unless another was given.
    Clock &time;
    HookedSecureStore secureStore;
    MemoryPreferencesStore preferencesStore;
    QStringList logLines;
    ObservabilityLogContext logContext;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<AppLogger> logger;
    std::unique_ptr<AuthService> authService;
    std::unique_ptr<BreakSoundSettingsService> soundSettings;
    std::shared_ptr<FakeAudioLog> audioLog = std::make_shared<FakeAudioLog>();
    std::unique_ptr<AudioService> audio;
    std::unique_ptr<AppVersionCache> versionCache;
    FakeBrowserWindowPlatform platform;
    std::unique_ptr<WindowFocusService> focus;
    DebuggerRuntimeConfigService debuggerConfig;
    RecordingShell shell;
    std::unique_ptr<WebviewManager> webview;
    BreakPromptNotifier breakPrompt;
    std::unique_ptr<BreakModalService> modal;
    int initialTokenComputations = 0;
    std::unique_ptr<CachedAsyncValue<OAuth2TokenResponse>> initialToken;

    std::unique_ptr<AuthNotifier> authNotifier;
    std::unique_ptr<BreakSystemNotifier> breakSystem;
    std::unique_ptr<AppScheduler> appScheduler;

private:
    void wire(const QString &tokenTransport);
};

} // namespace movola::test
