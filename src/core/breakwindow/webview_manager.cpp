/*
 * Opens the break window and cleans up when an open fails. openBreakWebView lets one creation run
 * at a time, leaves the work to openSteps, and turns a failure into state and console lines before
 * passing it on. openSteps closes an earlier window, checks the platform, creates and wires the
 * new window, raises it and injects the page scripts. A close can overtake an open at its waits,
 * so each request carries the close generation it began with and is checked again as the steps
 * proceed.
 */
#include "core/breakwindow/webview_manager.h"

#include "core/breakwindow/bridge_scripts.h"
#include "core/breakwindow/error_text.h"
#include "core/breakwindow/utf8.h"
#include "core/breakwindow/webview_exception.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace movola {

namespace {

constexpr auto kWindowTitle = "Doravu Dezorod";
constexpr auto kRuntimeDownloadUrl = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The page's origin as the browser writes it (scheme://host[:port], default ports left out).
QString originOf(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + url.host().toLower();
    const int port = url.port();
    const bool defaultPort =
        (scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443);
    // QUrl reports -1 when the address names no port. For https, 443 adds nothing and 8443 adds
    // ":8443".
    if (port >= 0 && !defaultPort) {
        origin += QLatin1Char(':') + QString::number(port);
    }
    return origin;
}

// Prints where the page is and whether its tokens are there; token values are never printed.
void logAddress(const QString &url) {
    const QUrl parsed(url);
    const QUrlQuery query(parsed);
    QString fragment = parsed.fragment(QUrl::FullyEncoded);
    // With the question mark left in, the first key of a fragment such as "?tokenId=x" would not
    // be found.
    if (fragment.startsWith(QLatin1Char('?'))) {
        fragment.remove(0, 1);
    }
    const QUrlQuery fragmentQuery(fragment);
    auto found = [&](const QString &key) { return query.hasQueryItem(key) || fragmentQuery.hasQueryItem(key); };
    auto presence = [&](const QString &key) { return found(key) ? u8("present") : u8("MISSING"); };
    QString platform = query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded);
    // The query wins; the fragment is asked only when the query has no value.
    if (platform.isEmpty()) {
        platform = fragmentQuery.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded);
    }
    QString breakId = query.queryItemValue(QStringLiteral("breakId"), QUrl::FullyDecoded);
    if (breakId.isEmpty()) {
        breakId = fragmentQuery.queryItemValue(QStringLiteral("breakId"), QUrl::FullyDecoded);
    }
    Console::line(u8("🌐 [WebView] Abriendo pausa: host=") + parsed.host() + u8(", path=") + parsed.path() +
                  u8(", platform=") + (platform.isEmpty() ? u8("null") : platform) +
                  (breakId.isEmpty() ? QString() : u8(", breakId=") + breakId));
    Console::line(u8("🔑 [WebView] accessToken: ") + presence(QStringLiteral("accessToken")) + u8(", tokenId: ") +
                  presence(QStringLiteral("tokenId")));
}

} // namespace

WebviewManager::WebviewManager(Clock &clock, BrowserWindowPlatform &platform, BreakSoundSettingsService &soundSettings,
                               WindowFocusService &focusService, DebuggerRuntimeConfigService &debuggerConfig,
                               const AppPaths &paths, QObject *parent)
    : QObject(parent), _clock(clock), _platform(platform), _soundSettings(soundSettings), _focusService(focusService),
      _debuggerConfig(debuggerConfig), _paths(paths) {
    qRegisterMetaType<WebviewState>();
}

WebviewManager::~WebviewManager() {
    _alive.reset();
    // Windows are shared and may outlive the manager, while their handlers capture this. The
    // request list below also covers windows that never reached the state.
    for (auto &window : {_state.webview(), _latestWindow.lock()}) {
        if (window) {
            window->disconnect(this);
        }
    }
    for (const auto &request : std::as_const(_windowRequests)) {
        request->window()->disconnect(this);
    }
}

void WebviewManager::setState(const WebviewState &next) {
    // An equal record is stored without a signal.
    if (next == _state) {
        _state = next;
        return;
    }
    const WebviewState previous = _state;
    // Replaced before the signal, so a slot that reads the state sees the new record; previous is
    // a copy for the same reason.
    _state = next;
    Q_EMIT stateChanged(previous, _state);
}

QString WebviewManager::webViewUserDataFolderPath() const {
#ifdef Q_OS_WIN
    // An unset or empty variable falls back to the temporary directory.
    const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
    const QString base = localAppData.isEmpty() ? _paths.tempDir() : localAppData;
#else
    const QString base = _paths.localAppDataDir();
#endif
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("Movola/webview")));
}

// Claims the single creation slot, or returns false when it is taken. Nothing suspends between the
// test and the claim. Each true must be matched by one _endCreation, or later opens would wait
// without end.
bool WebviewManager::_beginCreation() {
    if (_isCreating) {
        return false;
    }
    _isCreating = true;
    _creationDone = OneShotSignal::create();
    return true;
}

void WebviewManager::_endCreation() {
    // Cleared before the signal completes, so that a resumed waiter finds the slot free.
    _isCreating = false;
    // Taken out first: a waiter that resumes creates the next signal.
    auto done = std::exchange(_creationDone, nullptr);
    if (done) {
        done->complete();
    }
}

// Recognised by the lower-cased message text alone, so it depends on the platform's wording.
bool WebviewManager::_isMissingWindowPlatformException(const std::exception_ptr &error) {
    return ErrorText::describe(error).toLower().contains(QLatin1String("can not find webview window for id"));
}

// Completes once the window is set up, and otherwise rethrows the original failure after the state
// and the window are settled. The close generation is taken before the first wait, so a close that
// arrives while this request queues for its turn cancels it too.
QCoro::Task<> WebviewManager::openBreakWebView(QString url, CloseCallback onClose, PostponedCallback onPostponed) {
    const auto request =
        std::make_shared<WebviewOpenRequest>(std::move(onClose), std::move(onPostponed), _closeGeneration);
    auto configRequest = _debuggerConfig.getConfig();
    const DebuggerRuntimeConfig config = co_await configRequest;
    Q_UNUSED(config)

    logAddress(url);

    if (_isCreating) {
        Console::line(u8("⏳ [WebView] Creación en curso. Esperando turno..."));
        // The local copy keeps the signal alive, since _endCreation empties the member.
        auto done = _creationDone;
        if (done) {
            co_await done->wait();
        }
    }
    // A request waits only once. If two were waiting, the first to resume takes the slot and the
    // other fails here.
    if (!_beginCreation()) {
        Console::line(u8("⚠️ [WebView] No se pudo iniciar la creación del WebView"));
        throw WebviewException(u8("WebView ocupado"));
    }

    setState(_state.copyWith({.isLoading = true, .isInitialized = false}));

    std::exception_ptr failure;
    try {
        auto steps = openSteps(request, url);
        co_await steps;
    } catch (...) {
        // Kept instead of rethrown at once: the state, the window and the creation slot must be
        // settled first.
        failure = std::current_exception();
    }
    if (failure) {
        // Rethrown locally to tell a cancellation by its type; a cancellation writes no error
        // text.
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const WebviewOpenCancelled &) {
            cancelled = true;
        } catch (...) {
        }
        const QString text = ErrorText::describe(failure);
        if (cancelled) {
            // Nothing went wrong: the program closed the window or wiped the profile meanwhile.
            Console::line(u8("ℹ️ [WebView] Apertura cancelada: la ventana se cerró durante la apertura"));
            setState(_state.copyWith({.isLoading = false, .isInitialized = false}));
        } else {
            Console::line(u8("⚠️ [WebView] Error al abrir WebView de pausa: ") + text + QLatin1Char('\n') +
                          ErrorText::stack(failure));
            setState(_state.copyWith(
                {.isLoading = false, .isInitialized = false, .error = u8("Error al abrir pausa: ") + text}));
        }
        abandonWindow(request);
    }
    // Comes after abandonWindow, because a waiting open may resume from here and must not find the
    // failed window in the state.
    _endCreation();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// To be repeated after a wait, since other code may have run meanwhile. A request made at
// generation 4 throws once the counter stands at 5.
void WebviewManager::throwIfCancelled(const WebviewOpenRequest &request) const {
    if (request.closeGeneration() != _closeGeneration) {
        throw WebviewOpenCancelled();
    }
}

// Gives up the window of a failed open. There is nothing to do when none was created or when its
// close handler is already attached.
void WebviewManager::abandonWindow(const std::shared_ptr<WebviewOpenRequest> &request) {
    const auto window = request->window();
    if (!window || request->closeHandlerAttached()) {
        return;
    }
    // The caller was told that the open failed; the window's close is not its business.
    request->dropCallbacks();
    if (!window->isClosed()) {
        // Set before close(), so that it already holds if the closed event arrives during the
        // call.
        _isProgrammaticClose = true;
        try {
            window->close();
        } catch (...) {
            // Already gone: its closed event follows.
        }
    }
    // Only if the state still shows this window. The explicit empty pointer clears the field,
    // whereas leaving webview out, as other calls do, keeps it.
    if (_state.webview() == window) {
        setState(
            _state.copyWith({.webview = std::shared_ptr<BrowserWindow>(), .isInitialized = false, .isClosed = true}));
    }
    // Attached even now, after the caller's callbacks were dropped, so that the closed event of
    // this window is still handled.
    attachCloseHandler(request);
}

// Used by both the preparation and the real open, so that the two ask for the same profile and
// geometry. Throws PlatformError when the profile folder cannot be made ready.
BrowserWindowSettings WebviewManager::breakWindowSettings() const {
    const QString folder = webViewUserDataFolderPath();
    // Parent first: the path ends in Movola/webview, so Movola is made ready before the folder
    // inside it.
    if (!AppPaths::ensurePrivateDir(QFileInfo(folder).absolutePath()) || !AppPaths::ensurePrivateDir(folder)) {
        throw PlatformError(u8("No se pudo crear la carpeta del perfil: ") + folder);
    }

    BrowserWindowSettings settings;
    settings.width = 1400;
    settings.height = 1000;
    settings.x = 0;
    settings.y = 0;
    // The same text heads the titles that bringToFront tries; the two must stay equal for the
    // window to be found by it.
    settings.title = u8(kWindowTitle);
    settings.titleBarHeight = 0;
    settings.titleBarTopPadding = 0;
    settings.userDataFolder = folder;
    settings.useWindowPositionAndSize = true;
    settings.openMaximized = true;
    return settings;
}

void WebviewManager::prepareBreakWebView() {
    // A window on screen or on its way has its browser already.
    if (_isCreating || (_state.webview() && !_state.isClosed())) {
        return;
    }
    try {
        _platform.prepareWindow(breakWindowSettings());
    } catch (const PlatformError &) {
        // Without its profile folder the window fails when it opens, with its own lines.
    }
}

void WebviewManager::releasePreparedBreakWebView() {
    _platform.releasePreparedWindow();
}

// Both parameters are taken by value, because the coroutine needs them after its caller's
// statement has ended.
QCoro::Task<> WebviewManager::openSteps(std::shared_ptr<WebviewOpenRequest> request, QString url) {
    throwIfCancelled(*request);
    // A window marked closed but still in the state goes through the same forced close; only the
    // console line differs.
    if (_state.webview()) {
        Console::line(_state.isClosed()
                          ? u8("🧹 [WebView] WebView cerrado detectado, limpiando antes de crear nuevo")
                          : u8("🧹 [WebView] WebView existente detectado, cerrándolo para crear uno nuevo"));
        auto closing = forceCloseWebView(1s, true);
        co_await closing;
        throwIfCancelled(*request);
    }

    // Empty means no answer yet. An answer of false also ends the loop; only a channel that is not
    // ready is tried again.
    std::optional<bool> available;
    for (int attempt = 1; attempt <= 3 && !available; ++attempt) {
        bool notReady = false;
        try {
            auto check = _platform.isAvailable();
            available = co_await check;
        } catch (const BrowserWindowError &e) {
            if (e.kind() != BrowserWindowError::Kind::ChannelNotReady) {
                throw;
            }
            notReady = true;
            Console::line(u8("⚠️ [WebView] Canal nativo no listo (isAvailable), intento ") +
                          QString::number(attempt) + u8("/3: ") + e.message());
        }
        // The pause sits outside the handler because co_await is not allowed inside a catch block.
        // The waits are 200, 400 and 600 ms, the last one also after the final attempt.
        if (notReady) {
            auto pause = _clock.sleepFor(std::chrono::milliseconds(attempt * 200));
            co_await pause;
        }
        throwIfCancelled(*request);
    }
    if (!available.value_or(false)) {
        Console::line(u8("❌ [WebView] WebView2 Runtime no está instalado. En Windows 10 debe instalarse manualmente. "
                         "Descarga: ") +
                      u8(kRuntimeDownloadUrl));
        // This text stands while the dialog is up; the exception thrown below then makes
        // openBreakWebView replace it with its own.
        setState(_state.copyWith(
            {.isLoading = false, .isInitialized = false, .error = u8("WebView2 Runtime no está instalado...")}));
        std::exception_ptr dialogFailure;
        try {
            // Thrown locally so that a missing shell is logged like a failed dialog. Either way
            // the open ends with the exception below.
            if (!_shell) {
                throw WebviewException(u8("sin servicio de ventanas"));
            }
            auto dialog = _shell->showWebView2RequiredDialog();
            co_await dialog;
        } catch (...) {
            dialogFailure = std::current_exception();
        }
        if (dialogFailure) {
            Console::line(u8("⚠️ [WebView] No se pudo mostrar diálogo WebView2: ") +
                          ErrorText::describe(dialogFailure));
        }
        throw WebviewException(u8("WebView no disponible (runtime/canal nativo)"));
    }

    throwIfCancelled(*request);
    const BrowserWindowSettings settings = breakWindowSettings();

    std::shared_ptr<BrowserWindow> window;
    // The same scheme as above, with pauses of 250, 500 and 750 ms. Errors of another kind end the
    // open at once.
    for (int attempt = 1; attempt <= 3 && !window; ++attempt) {
        bool notReady = false;
        try {
            auto creation = _platform.createWindow(settings);
            window = co_await creation;
        } catch (const BrowserWindowError &e) {
            if (e.kind() != BrowserWindowError::Kind::ChannelNotReady) {
                throw;
            }
            notReady = true;
            Console::line(u8("⚠️ [WebView] Canal nativo no listo (create), intento ") + QString::number(attempt) +
                          u8("/3: ") + e.message());
        }
        if (window) {
            // Held from here on, so that the window outlives its closed event.
            request->setWindow(window);
            _windowRequests.append(request);
        }
        if (notReady) {
            auto pause = _clock.sleepFor(std::chrono::milliseconds(attempt * 250));
            co_await pause;
        }
        // Checked after the request has taken the window, so that abandonWindow can close one
        // created for an open that was overtaken.
        throwIfCancelled(*request);
    }
    if (!window) {
        throw WebviewException(u8("No se pudo crear WebView (plugin no disponible)"));
    }

    _latestWindow = window;
    setState(_state.copyWith({.webview = window, .isClosed = false}));
    Console::line(u8("✅ [WebView] WebView creado, lanzando URL..."));
    wireWindow(request, url);

    auto focusing = bringToFront(window, url);
    co_await focusing;
    throwIfCancelled(*request);

    // For an address with a host, bringToFront has already paused 500 + 300 + 7 × 150 + 200 = 2050
    // ms, so the scripts go in at the earliest about 3.5 seconds after launch.
    auto settle = _clock.sleepFor(1500ms);
    co_await settle;
    throwIfCancelled(*request);
    auto injecting = injectAfterLoad(window);
    co_await injecting;
    throwIfCancelled(*request);

    // Detached: the page may rebuild itself in its first seconds.
    spawnDetached(_scheduleLogoutButtonReinjection(window, 3000ms));
    spawnDetached(_scheduleLogoutButtonReinjection(window, 5000ms));
    setState(_state.copyWith({.webview = window, .isLoading = false, .isInitialized = true}));
    Console::line(u8("✅ [WebView] WebView configurado y estado actualizado"));
    // The last step: an open that fails before this point leaves its window to abandonWindow,
    // which passes over requests whose handler is attached.
    attachCloseHandler(request);
}

void WebviewManager::wireWindow(const std::shared_ptr<WebviewOpenRequest> &request, const QString &url) {
    const std::shared_ptr<BrowserWindow> &window = request->window();
    // Fixed at open time and handed on with each message next to the sender's own origin.
    const QString allowedOrigin = originOf(QUrl(url));
    // The request holds the window and the window holds this connection; a strong pointer here
    // would keep both alive in a cycle.
    std::weak_ptr<WebviewOpenRequest> weakRequest = request;
    // Connected before launch, so that a message posted while the page loads is not missed.
    connect(window.get(), &BrowserWindow::webMessageReceived, this,
            [this, weakRequest, allowedOrigin](const QString &text, const QString &origin) {
                onWebMessage(weakRequest, text, origin, allowedOrigin);
            });
    window->launch(url);
    std::weak_ptr<BrowserWindow> weak = window;
    connect(window.get(), &BrowserWindow::urlRequested, this, [this, weak](const QString &requested) {
        const QUrl parsed(requested);
        if (parsed.isValid() && !parsed.scheme().isEmpty()) {
            // The query and fragment are left out because they can carry tokens.
            Console::line(u8("🌐 [WebView] URL requested: ") + parsed.scheme() + QStringLiteral("://") + parsed.host() +
                          parsed.path());
        } else {
            Console::line(u8("🌐 [WebView] URL requested (no parseable)"));
        }
        // A newly loaded document no longer has the injected button. The window may be gone by
        // now, hence the weak pointer.
        if (auto target = weak.lock()) {
            spawnDetached(_scheduleLogoutButtonReinjection(target));
        }
    });
}

// Best effort: focus failures are logged or dropped and never fail the open. Callers learn nothing
// about whether the window really came forward.
QCoro::Task<> WebviewManager::bringToFront(std::shared_ptr<BrowserWindow> window, QString url) {
    auto firstPause = _clock.sleepFor(500ms);
    co_await firstPause;
    std::exception_ptr focusFailure;
    try {
        auto focusScript = window->evaluateScript(BridgeScripts::focusWindow());
        co_await focusScript;
    } catch (...) {
        focusFailure = std::current_exception();
    }
    if (focusFailure) {
        Console::line(u8("⚠️ [WebView] Error al enfocar ventana con JS: ") + ErrorText::describe(focusFailure));
    }

    auto secondPause = _clock.sleepFor(300ms);
    co_await secondPause;
    QStringList titles{u8(kWindowTitle), u8("Webview"), u8("webview"), _platform.genericWindowTitle(),
                       u8("Kinettos"),   u8("Movola")};
    // Strict mode rejects a malformed address instead of repairing it; the host is then simply not
    // among the titles.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        Console::line(u8("⚠️ [WebView] Error parseando URL: ") + parsed.errorString());
    } else if (!parsed.host().isEmpty()) {
        titles.append(parsed.host());
    }

    // Each title is tried, even after an earlier one succeeded, and the pause follows failures
    // too.
    for (const QString &title : titles) {
        std::exception_ptr failure;
        try {
            auto focus = _focusService.bringWindowToFront(title);
            co_await focus;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Console::line(u8("⚠️ [WebView] Error con título \"") + title + u8("\": ") +
                          ErrorText::describe(failure));
        }
        auto pause = _clock.sleepFor(150ms);
        co_await pause;
    }
    auto beforeSecondPass = _clock.sleepFor(200ms);
    co_await beforeSecondPass;
    // The second pass has no pauses and stays silent, as the first one has already reported
    // failures.
    for (const QString &title : titles) {
        try {
            auto focus = _focusService.bringWindowToFront(title);
            co_await focus;
        } catch (...) {
        }
    }
    Console::line(u8("✅ [WebView] Intentos de enfoque nativo completados"));
}

void WebviewManager::clearError() {
    // If the record comes out equal, no signal is sent.
    setState(_state.withoutError());
}

} // namespace movola
