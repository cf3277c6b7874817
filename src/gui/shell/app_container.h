#pragma once

#include "core/platform/audio_player.h"
#include "core/platform/cached_async_value.h"

#include <QString>

#include <functional>
#include <memory>

namespace movola {

class AppLogger;
class AppPaths;
class AppScheduler;
class AppUpdateService;
class AppVersionCache;
class AudioService;
class AuthNotifier;
class AuthService;
class BreakModalService;
class BreakPromptNotifier;
class BreakSoundSettingsService;
class BreakSystemNotifier;
class BrowserWindowPlatform;
class Clock;
class DatabaseService;
class DebuggerRuntimeConfigService;
class DocumentTypeService;
class DocumentTypesProvider;
class HttpClient;
class InstallerLauncher;
class InitialTokenProvider;
class InitialTokenService;
class ObservabilityStartup;
class OrganizationService;
class OrganizationsNotifier;
class PreferencesStore;
class SecureStore;
class TrayIconService;
class UserPreferencesService;
class UpdateDeferralService;
class UpdateFlowPresenter;
class WebviewManager;
class WindowFocusService;

// The composition root: one accessor per container entry of the program, each service created on
// first use and owned for the life of the process. Pages and services receive what they need from
// here through their constructors; nothing else reaches for a global.
class AppContainer {
public:
    // The process-wide pieces that exist before the container: the clock, the per-user folders, the
    // preferences store, the application logger, the version cache and the observability start-up.
    struct Process {
        Clock &clock;
        AppPaths &paths;
        PreferencesStore &preferences;
        AppLogger &logger;
        AppVersionCache &versions;
        ObservabilityStartup &observability;
    };

    // `browserWindows` and `secureStore` may be given (tests); otherwise the real ones are made.
    explicit AppContainer(Process process);
    ~AppContainer();
    AppContainer(const AppContainer &) = delete;
    AppContainer &operator=(const AppContainer &) = delete;

    void setSecureStore(std::unique_ptr<SecureStore> store);
    void setBrowserWindowPlatform(std::unique_ptr<BrowserWindowPlatform> platform);
    // How a downloaded installer is started; by default as a detached process. Set before the
    // updater is first used.
    void setInstallerLauncher(std::unique_ptr<InstallerLauncher> launcher);
    // How the break sound is played; by default in movola-sound beside the program (SoundProcessPlayer).
    void setAudioPlayerFactory(AudioPlayerFactory factory);

    Clock &clock() const { return _process.clock; }
    AppPaths &paths() const { return _process.paths; }
    PreferencesStore &preferencesStore() const { return _process.preferences; }
    AppLogger &loggerProvider() const { return _process.logger; }
    AppVersionCache &versionCache() const { return _process.versions; }
    ObservabilityStartup &observability() const { return _process.observability; }

    SecureStore &secureStorageProvider();
    // The database facade; also installed as DatabaseService::instance().
    DatabaseService &databaseServiceProvider();
    // Opens the database once: awaits its initialisation and prints that it is ready. Its failure
    // is a failed start-up.
    CachedAsyncValue<bool> &initializeDatabaseProvider();
    // The shell's gate: true once the database is open, false when it could not open.
    CachedAsyncValue<bool> &appInitializedProvider();
    HttpClient &httpClientProvider();
    AuthService &authServiceProvider();
    AuthNotifier &authProvider();
    InitialTokenService &initialTokenServiceProvider();
    InitialTokenProvider &initialTokenProvider();
    DocumentTypeService &documentTypeServiceProvider();
    DocumentTypesProvider &documentTypesProvider();
    OrganizationService &organizationServiceProvider();
    OrganizationsNotifier &organizationsNotifierProvider();
    BreakSoundSettingsService &breakSoundSettingsService();
    AudioService &audioService();
    BrowserWindowPlatform &browserWindowPlatform();
    WindowFocusService &windowFocusService();
    DebuggerRuntimeConfigService &debuggerRuntimeConfigService();
    WebviewManager &webviewManagerProvider();
    BreakPromptNotifier &breakPromptProvider();
    BreakModalService &breakModalServiceProvider();
    BreakSystemNotifier &breakSystemProvider();
    AppScheduler &appSchedulerProvider();
    UserPreferencesService &userPreferencesService();
    TrayIconService &trayIconService();
    // The self-update: the update service with its own HTTP client, the remind-later deferral,
    // and the presenter of the installing dialog.
    AppUpdateService &appUpdateServiceProvider();
    UpdateDeferralService &updateDeferralServiceProvider();
    UpdateFlowPresenter &updateFlowPresenterProvider();

private:
    struct Services;
    Process _process;
    std::unique_ptr<Services> _s;
};

} // namespace movola
