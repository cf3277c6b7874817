/*
 * Builds the application's services on first request and owns them until it is destroyed. Each
 * getter fills an empty slot in Services and returns a reference to the same object from then on,
 * calling the getters of the services it needs, so one request can create a whole chain. The
 * setters put a replacement into a slot and belong before the first use of that slot. The window
 * manager, the scheduler and the break services need one another, so their getters rely on the
 * exact order in which slots are filled. No getter takes a lock, so they are meant for one thread.
 */
#include "gui/shell/app_container.h"

#include "core/backend/directory/document_type_service.h"
#include "core/backend/directory/document_types_provider.h"
#include "core/backend/directory/initial_token_provider.h"
#include "core/backend/directory/initial_token_service.h"
#include "core/backend/directory/organization_service.h"
#include "core/backend/directory/organizations_notifier.h"
#include "core/backend/http_client.h"
#include "core/backend/http_logging_interceptor.h"
#include "core/breaksystem/app_scheduler.h"
#include "core/breaksystem/break_modal_service.h"
#include "core/breaksystem/break_prompt_notifier.h"
#include "core/breaksystem/break_system_notifier.h"
#include "core/breakwindow/debugger_runtime_config_service.h"
#include "core/breakwindow/webview_manager.h"
#include "core/breakwindow/window_focus_service.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/observability_startup.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/browser_window_host_platform.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/platform/keychain_secure_store.h"
#include "core/platform/sound_process_player.h"
#include "core/scheduling/audio_service.h"
#include "core/scheduling/break_sound_settings_service.h"
#include "core/session/auth_notifier.h"
#include "core/session/auth_service.h"
#include "core/storage/database_service.h"
#include "core/updates/app_update_service.h"
#include "core/updates/installer_launcher.h"
#include "core/updates/update_deferral_service.h"
#include "core/updates/update_flow_presenter.h"
#include "gui/shell/tray_icon_service.h"
#include "gui/shell/user_preferences_service.h"

namespace movola {

// The order of the members is part of the design: they are destroyed from the bottom up, so a
// service goes before the services above it that its constructor was given. A new service belongs
// below everything it uses.
struct AppContainer::Services {
    std::unique_ptr<SecureStore> secureStore;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<CachedAsyncValue<bool>> databaseInitialized;
    std::unique_ptr<CachedAsyncValue<bool>> appInitialized;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<AuthService> authService;
    std::unique_ptr<AuthNotifier> auth;
    std::unique_ptr<InitialTokenService> initialTokenService;
    std::unique_ptr<InitialTokenProvider> initialToken;
    std::unique_ptr<DocumentTypeService> documentTypeService;
    std::unique_ptr<DocumentTypesProvider> documentTypes;
    std::unique_ptr<OrganizationService> organizationService;
    std::unique_ptr<OrganizationsNotifier> organizations;
    std::unique_ptr<BreakSoundSettingsService> soundSettings;
    std::unique_ptr<AudioService> audio;
    // Empty unless setAudioPlayerFactory() was called; audioService() then takes the default
    // player.
    AudioPlayerFactory audioPlayers;
    std::unique_ptr<BrowserWindowPlatform> browserWindows;
    std::unique_ptr<WindowFocusService> focus;
    std::unique_ptr<DebuggerRuntimeConfigService> debuggerConfig;
    std::unique_ptr<WebviewManager> webview;
    std::unique_ptr<BreakPromptNotifier> breakPrompt;
    std::unique_ptr<BreakModalService> breakModal;
    std::unique_ptr<BreakSystemNotifier> breakSystem;
    std::unique_ptr<AppScheduler> appScheduler;
    std::unique_ptr<UserPreferencesService> userPreferences;
    std::unique_ptr<TrayIconService> trayIcons;
    std::unique_ptr<InstallerLauncher> installerLauncher;
    std::unique_ptr<AppUpdateService> updates;
    std::unique_ptr<UpdateDeferralService> updateDeferral;
    std::unique_ptr<UpdateFlowPresenter> updateFlowPresenter;
};

AppContainer::AppContainer(Process process) : _process(process), _s(std::make_unique<Services>()) {}

// The body takes down the services that are tied to one another in a fixed order, and the
// remaining slots follow in reverse order of declaration when Services is destroyed.
AppContainer::~AppContainer() {
    // Holders that listen to others go first.
    if (_s->breakSystem) {
        // Disposed while everything it was given still exists; the object itself is destroyed
        // further down.
        _s->breakSystem->dispose();
    }
    if (_s->webview) {
        // The handler is the scheduler, which is destroyed a few lines below while the window
        // manager lives on until Services goes. Clearing it first keeps the manager from calling a
        // destroyed object.
        _s->webview->setLogoutHandler(nullptr);
        _s->webview->setShell(nullptr);
    }
    // Users go before what they use: the scheduler was given the break system and the
    // authentication notifier, the break system reaches the modal service, and the modal service
    // was given the notifier too, which is therefore the last of the four.
    _s->appScheduler.reset();
    _s->breakSystem.reset();
    _s->breakModal.reset();
    _s->auth.reset();
    // The global instance is cleared only if it is still this container's database, so one
    // registered by someone else in the meantime stays. The database itself is destroyed later,
    // with Services.
    if (_s->database && &DatabaseService::instance() == _s->database.get()) {
        DatabaseService::setInstance(nullptr);
    }
}

// Call this before databaseServiceProvider() and authServiceProvider(), which hand the store on:
// replacing it later destroys the object they were given. A null store makes the next request
// create the keychain one. The two setters below follow the same rule for their own slots.
void AppContainer::setSecureStore(std::unique_ptr<SecureStore> store) {
    _s->secureStore = std::move(store);
}

void AppContainer::setBrowserWindowPlatform(std::unique_ptr<BrowserWindowPlatform> platform) {
    _s->browserWindows = std::move(platform);
}

void AppContainer::setInstallerLauncher(std::unique_ptr<InstallerLauncher> launcher) {
    _s->installerLauncher = std::move(launcher);
}

// Read once, when audioService() creates its service; a factory set after that has no effect on
// it.
void AppContainer::setAudioPlayerFactory(AudioPlayerFactory factory) {
    _s->audioPlayers = std::move(factory);
}

SecureStore &AppContainer::secureStorageProvider() {
    if (!_s->secureStore) {
        _s->secureStore = std::make_unique<KeychainSecureStore>();
    }
    return *_s->secureStore;
}

DatabaseService &AppContainer::databaseServiceProvider() {
    if (!_s->database) {
        _s->database = std::make_unique<DatabaseService>(paths(), clock(), secureStorageProvider());
        // Code that reaches the database through DatabaseService::instance() gets this same
        // object, but only after this getter has run once.
        DatabaseService::setInstance(_s->database.get());
    }
    return *_s->database;
}

// Creates the cached value whose work opens the database. An exception from initialize() is not
// caught here and reaches whoever awaits the value.
CachedAsyncValue<bool> &AppContainer::initializeDatabaseProvider() {
    if (!_s->databaseInitialized) {
        _s->databaseInitialized = std::make_unique<CachedAsyncValue<bool>>([this]() -> QCoro::Task<bool> {
            co_await databaseServiceProvider().initialize();
            Console::line(QStringLiteral("✅ [DatabaseProvider] Base de datos inicializada"));
            co_return true;
        });
    }
    return *_s->databaseInitialized;
}

// Turns the database start into a plain yes or no: a failure is logged and becomes the value
// false, not an error. Callers must therefore look at the value itself, as the absence of an error
// does not mean that the database is ready.
CachedAsyncValue<bool> &AppContainer::appInitializedProvider() {
    if (!_s->appInitialized) {
        _s->appInitialized = std::make_unique<CachedAsyncValue<bool>>([this]() -> QCoro::Task<bool> {
            try {
                Console::line(QStringLiteral("🔍 [AppInitializer] Inicializando base de datos..."));
                // Goes through the cached value instead of calling initialize() directly, so this
                // and other readers of initializeDatabaseProvider() share one result.
                co_await initializeDatabaseProvider().read();
                Console::line(QStringLiteral("✅ [AppInitializer] Base de datos inicializada correctamente"));
                co_return true;
            } catch (...) {
                Console::line(QStringLiteral("❌ [AppInitializer] Error al inicializar base de datos: ") +
                              exceptionMessage(std::current_exception()));
                co_return false;
            }
        });
    }
    return *_s->appInitialized;
}

// One client serves the authentication, initial token, document type and organisation services.
// The verbose setting is read here once, so changing it later does not affect an existing client.
HttpClient &AppContainer::httpClientProvider() {
    if (!_s->http) {
        _s->http = std::make_unique<HttpClient>(clock());
        // Every request of the shared client is logged ("http_request ..." lines).
        _s->http->setInterceptor(
            std::make_shared<HttpLoggingInterceptor>(loggerProvider(), clock(), observability().config().httpVerbose));
    }
    return *_s->http;
}

AuthService &AppContainer::authServiceProvider() {
    if (!_s->authService) {
        _s->authService = std::make_unique<AuthService>(httpClientProvider(), databaseServiceProvider(),
                                                        loggerProvider(), secureStorageProvider(), clock());
    }
    return *_s->authService;
}

AuthNotifier &AppContainer::authProvider() {
    if (!_s->auth) {
        _s->auth = AuthNotifier::create(authServiceProvider(), preferencesStore());
    }
    return *_s->auth;
}

InitialTokenService &AppContainer::initialTokenServiceProvider() {
    if (!_s->initialTokenService) {
        _s->initialTokenService =
            std::make_unique<InitialTokenService>(httpClientProvider(), loggerProvider(), clock());
    }
    return *_s->initialTokenService;
}

// The splash screen, the organisations notifier and the scheduler share this one object, so
// invalidating the token in one place is seen by all of them.
InitialTokenProvider &AppContainer::initialTokenProvider() {
    if (!_s->initialToken) {
        _s->initialToken = std::make_unique<InitialTokenProvider>(clock(), initialTokenServiceProvider());
    }
    return *_s->initialToken;
}

DocumentTypeService &AppContainer::documentTypeServiceProvider() {
    if (!_s->documentTypeService) {
        _s->documentTypeService = std::make_unique<DocumentTypeService>(httpClientProvider(), loggerProvider());
    }
    return *_s->documentTypeService;
}

DocumentTypesProvider &AppContainer::documentTypesProvider() {
    if (!_s->documentTypes) {
        _s->documentTypes = std::make_unique<DocumentTypesProvider>(documentTypeServiceProvider());
    }
    return *_s->documentTypes;
}

OrganizationService &AppContainer::organizationServiceProvider() {
    if (!_s->organizationService) {
        _s->organizationService = std::make_unique<OrganizationService>(httpClientProvider(), loggerProvider());
    }
    return *_s->organizationService;
}

OrganizationsNotifier &AppContainer::organizationsNotifierProvider() {
    if (!_s->organizations) {
        _s->organizations =
            std::make_unique<OrganizationsNotifier>(organizationServiceProvider(), initialTokenProvider());
    }
    return *_s->organizations;
}

BreakSoundSettingsService &AppContainer::breakSoundSettingsService() {
    if (!_s->soundSettings) {
        _s->soundSettings = std::make_unique<BreakSoundSettingsService>(preferencesStore());
    }
    return *_s->soundSettings;
}

AudioService &AppContainer::audioService() {
    if (!_s->audio) {
        _s->audio = std::make_unique<AudioService>(
            clock(), _s->audioPlayers ? _s->audioPlayers
                                      : SoundProcessPlayer::factory(clock(), SoundProcessPlayer::defaultProgram()));
    }
    return *_s->audio;
}

BrowserWindowPlatform &AppContainer::browserWindowPlatform() {
    if (!_s->browserWindows) {
        _s->browserWindows = std::make_unique<BrowserWindowHostPlatform>(clock());
    }
    return *_s->browserWindows;
}

WindowFocusService &AppContainer::windowFocusService() {
    if (!_s->focus) {
        _s->focus = std::make_unique<WindowFocusService>(clock(), browserWindowPlatform());
    }
    return *_s->focus;
}

DebuggerRuntimeConfigService &AppContainer::debuggerRuntimeConfigService() {
    if (!_s->debuggerConfig) {
        _s->debuggerConfig = std::make_unique<DebuggerRuntimeConfigService>();
    }
    return *_s->debuggerConfig;
}

// The manager and the scheduler create each other, and the slot filled first ends the loop.
// Starting here, the manager is stored, then appSchedulerProvider() asks for it again, finds it in
// its slot and builds the scheduler around it.
WebviewManager &AppContainer::webviewManagerProvider() {
    if (!_s->webview) {
        // The assignment must come before the request for the scheduler below. With the slot still
        // empty, that request would come back here and build another manager without end.
        _s->webview = std::make_unique<WebviewManager>(clock(), browserWindowPlatform(), breakSoundSettingsService(),
                                                       windowFocusService(), debuggerRuntimeConfigService(), paths());
        // The page's logout button runs the full logout, which the scheduler holds: every window
        // the manager opens needs it, not only those opened after a logout from the tray.
        appSchedulerProvider();
    }
    return *_s->webview;
}

BreakPromptNotifier &AppContainer::breakPromptProvider() {
    if (!_s->breakPrompt) {
        _s->breakPrompt = std::make_unique<BreakPromptNotifier>();
    }
    return *_s->breakPrompt;
}

// The arguments can pull in nearly the whole container: asking for the window manager also creates
// the scheduler and the break system. The slot of this service is still empty during that time, so
// nothing in the chain may ask for it directly.
BreakModalService &AppContainer::breakModalServiceProvider() {
    if (!_s->breakModal) {
        _s->breakModal = std::make_unique<BreakModalService>(BreakModalService::Collaborators{
            clock(), databaseServiceProvider(), webviewManagerProvider(), authServiceProvider(), authProvider(),
            breakSoundSettingsService(), audioService(), versionCache(), loggerProvider(), breakPromptProvider()});
        // Programming errors of the scheduler go to the program's error hook, and from there to the
        // crash reporter, like any uncaught error.
        _s->breakModal->setSchedulerErrorHook(
            [](std::exception_ptr error) { PlatformErrorHook::dispatch(error, PlatformErrorHook::currentStack()); });
    }
    return *_s->breakModal;
}

BreakSystemNotifier &AppContainer::breakSystemProvider() {
    if (!_s->breakSystem) {
        // The modal service is passed as a function and not as a reference, because this getter
        // can run while breakModalServiceProvider() is still collecting its arguments. A direct
        // call would then build one modal service inside the other call, and the outer assignment
        // would destroy it while the break system still referred to it.
        _s->breakSystem = std::make_unique<BreakSystemNotifier>(
            clock(), authProvider(), authServiceProvider(),
            [this]() -> BreakModalService & { return breakModalServiceProvider(); }, preferencesStore());
    }
    return *_s->breakSystem;
}

AppScheduler &AppContainer::appSchedulerProvider() {
    if (!_s->appScheduler) {
        // A new window manager asks for the scheduler itself.
        WebviewManager &webview = webviewManagerProvider();
        // The second test is needed. If the manager did not exist yet, the call above has created
        // it, and with it the scheduler, through a nested call of this getter. Building again
        // would replace a scheduler whose address the manager already holds as its logout handler.
        if (!_s->appScheduler) {
            _s->appScheduler = std::make_unique<AppScheduler>(authProvider(), webview, breakSystemProvider(),
                                                              preferencesStore(), initialTokenProvider());
            // Set as soon as the scheduler exists, whichever of the two getters was called first;
            // the destructor clears it again.
            webview.setLogoutHandler(_s->appScheduler.get());
        }
    }
    return *_s->appScheduler;
}

UserPreferencesService &AppContainer::userPreferencesService() {
    if (!_s->userPreferences) {
        _s->userPreferences = std::make_unique<UserPreferencesService>(preferencesStore());
    }
    return *_s->userPreferences;
}

TrayIconService &AppContainer::trayIconService() {
    if (!_s->trayIcons) {
        _s->trayIcons = std::make_unique<TrayIconService>(paths(), clock());
    }
    return *_s->trayIcons;
}

AppUpdateService &AppContainer::appUpdateServiceProvider() {
    if (!_s->updates) {
        // Filled here only when setInstallerLauncher() has not supplied one. The update service is
        // given the launcher itself, so the slot must not be replaced after this point.
        if (!_s->installerLauncher) {
            _s->installerLauncher = std::make_unique<ProcessInstallerLauncher>();
        }
        ObservabilityStartup &observability = _process.observability;
        // The log client is passed as a function, so it is looked up when the service asks for it
        // and not fixed at creation. The lambda refers to the startup object behind the local
        // reference, so it stays valid after this method returns.
        _s->updates = std::make_unique<AppUpdateService>(_process.clock, _process.paths, *_s->installerLauncher,
                                                         _process.versions,
                                                         [&observability] { return observability.logClient(); });
    }
    return *_s->updates;
}

UpdateDeferralService &AppContainer::updateDeferralServiceProvider() {
    if (!_s->updateDeferral) {
        _s->updateDeferral = std::make_unique<UpdateDeferralService>(_process.preferences, _process.clock);
    }
    return *_s->updateDeferral;
}

// Built on the same update service that appUpdateServiceProvider() gives to the application shell,
// so the presenter and the update check work with one object.
UpdateFlowPresenter &AppContainer::updateFlowPresenterProvider() {
    if (!_s->updateFlowPresenter) {
        _s->updateFlowPresenter = std::make_unique<UpdateFlowPresenter>(appUpdateServiceProvider(), _process.clock);
    }
    return *_s->updateFlowPresenter;
}

} // namespace movola
