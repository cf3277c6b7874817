/*
 * Builds the whole set of services that the break tests run on, and gives the tests ways to seed a
 * session, move time and read stored rows back. The constructors load the environment and make the
 * services in the order they need one another. A test then calls seedSession() to fill the stores
 * and createHolders() to start the notifiers on them, after which run() and runUntil() advance the
 * clock in slices and let the event loop work between them. The environment store is shared by the
 * process, so a second world alive at the same time would overwrite the first one's settings.
 */
#include "break_world.h"

#include "core/config/environment_store.h"
#include "core/scheduling/department_preferences_storage.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTest>

namespace movola::test {

BreakWorld::BreakWorld(const QDateTime &start, const QString &tokenTransport) : clock(start), time(clock) {
    wire(tokenTransport);
}

BreakWorld::BreakWorld(Clock &otherClock) : time(otherClock) {
    wire(QStringLiteral("query"));
}

void BreakWorld::wire(const QString &tokenTransport) {
    EnvironmentStore::instance().load({
        {QStringLiteral("BASE_URL"), QString::fromLatin1(kOrigin)},
        {QStringLiteral("WEBVIEW_BASE_URL"), QStringLiteral("https://pausas.example/pausa-activa")},
        {QStringLiteral("WEBVIEW_TOKEN_TRANSPORT"), tokenTransport},
    });
    database = std::make_unique<DatabaseService>(paths, time, secureStore);
    http = std::make_unique<HttpClient>(time);
    logger = std::make_unique<AppLogger>(time);
    // The output keeps a reference to logLines, which is declared before the logger and so
    // outlives it.
    logger->addOutput(std::make_unique<RecordingLogOutput>(logLines));
    authService = std::make_unique<AuthService>(*http, *database, *logger, secureStore, time);
    soundSettings = std::make_unique<BreakSoundSettingsService>(preferencesStore);
    audio = std::make_unique<AudioService>(clock, FakeAudioPlayer::factory(audioLog));
    // A fixed reading, so that log lines can be compared as text: it appears there as
    // app=2.3.1+45.
    versionCache = std::make_unique<AppVersionCache>([] {
        return AppVersionCache::Reading{QStringLiteral("2.3.1"), QStringLiteral("45")};
    });
    focus = std::make_unique<WindowFocusService>(time, platform);
    webview = std::make_unique<WebviewManager>(time, platform, *soundSettings, *focus, debuggerConfig, paths);
    webview->setShell(&shell);
    initialToken =
        std::make_unique<CachedAsyncValue<OAuth2TokenResponse>>([this]() -> QCoro::Task<OAuth2TokenResponse> {
            ++initialTokenComputations;
            co_return OAuth2TokenResponse{QStringLiteral("bootstrap"), 3600, QStringLiteral("Bearer")};
        });
}

BreakWorld::~BreakWorld() {
    // A sound device that never started starts now, so that the play waiting for it ends while
    // its player is still there, instead of waiting forever with all it holds.
    if (audioLog->startGate) {
        audioLog->startGate->complete();
    }
    dropHolders();
    EnvironmentStore::instance().reset();
}

// Also serves as the end of a program run: createHolders() may be called again afterwards on the
// same stores. The order follows the references: the web view's pointer to appScheduler is cleared
// before that object goes, appScheduler goes before the break system it refers to, and
// authNotifier goes last because the others use it.
void BreakWorld::dropHolders() {
    if (breakSystem) {
        breakSystem->dispose();
    }
    webview->setLogoutHandler(nullptr);
    appScheduler.reset();
    breakSystem.reset();
    modal.reset();
    authNotifier.reset();
    // Work that the holders queued while ending runs here, while the services and stores still
    // exist.
    pump();
}

DepartmentPreferences BreakWorld::preferences() {
    return DepartmentPreferences(
        QStringLiteral("2026-01-01T00:00:00.000"), QStringLiteral("2026-12-31T00:00:00.000"), 30,
        {DayPreference(QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("12:00")),
         DayPreference(QStringLiteral("TUESDAY"), QStringLiteral("08:00"), QStringLiteral("12:00"))});
}

QString BreakWorld::makeJwt(const nlohmann::ordered_json &payload) {
    const auto encode = [](const std::string &text) {
        return QByteArray::fromStdString(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // The signature part is a constant, so the token suits only readers that decode it without
    // verifying it.
    return QString::fromLatin1(encode(R"({"alg":"RS256","typ":"JWT"})") + '.' + encode(payload.dump()) +
                               ".c2lnbmF0dXJl");
}

void BreakWorld::seedSession(std::chrono::seconds validFor, const DepartmentPreferences &departmentPreferences) {
    QCoro::waitFor(database->initialize());
    QCoro::waitFor(database->saveUser(QStringLiteral("user-1"), QStringLiteral("1020304050"), QStringLiteral("CC"),
                                      QString::fromLatin1(kOrgId), QStringLiteral("1020304050"), QStringLiteral("CC"),
                                      QStringLiteral("1020304050@movola.invalid")));
    // The expiry follows the world's clock, not the machine's: with the default start of 09:30 and
    // 12 hours it is 21:30 that day.
    const qint64 exp = time.nowUtc().toSecsSinceEpoch() + validFor.count();
    const QString access = makeJwt({{"sub", "user-1"}, {"exp", exp}});
    const QString id = makeJwt({{"sub", "user-1"}, {"exp", exp}, {"custom:kinetto_org_id", kOrgId}});
    QCoro::waitFor(database->saveTokens(access, id, QStringLiteral("refresh-token")));
    DepartmentPreferencesStorage(preferencesStore).saveDepartmentPreferences(departmentPreferences);
}

void BreakWorld::createHolders(bool restoreFirst) {
    authNotifier = std::make_unique<AuthNotifier>(*authService, preferencesStore, logContext);
    if (restoreFirst) {
        pump();
    }
    // Created on first use, as the container does.
    auto provider = [this]() -> BreakModalService & {
        // The lambda is called again whenever the service is wanted, so it must return the same
        // object each time. Until the first call modal is null, which movolaId() allows for.
        if (!modal) {
            modal = std::make_unique<BreakModalService>(
                BreakModalService::Collaborators{time, *database, *webview, *authService, *authNotifier, *soundSettings,
                                                 *audio, *versionCache, *logger, breakPrompt});
        }
        return *modal;
    };
    breakSystem = std::make_unique<BreakSystemNotifier>(time, *authNotifier, *authService, provider, preferencesStore);
    appScheduler =
        std::make_unique<AppScheduler>(*authNotifier, *webview, *breakSystem, preferencesStore, *initialToken);
    webview->setLogoutHandler(appScheduler.get());
}

void BreakWorld::pump() {
    // Handling one event often queues the next step of a coroutine, so a single pass would stop
    // halfway through a chain.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

void BreakWorld::run(std::chrono::milliseconds duration, std::chrono::milliseconds slice) {
    pump();
    for (auto left = duration; left.count() > 0; left -= slice) {
        // The last slice is cut to what is left: 250 ms in slices of 100 moves 100, 100 and 50.
        // The slice must be positive, or the loop would not end.
        clock.advance(std::min(left, slice));
        pump();
    }
}

// Works within the current day only; a time already reached does nothing, not even a pump. The
// parameter hides the member of the same name.
void BreakWorld::runUntil(const QTime &time) {
    const QDateTime target(clock.now().date(), time);
    const qint64 ms = clock.now().msecsTo(target);
    if (ms > 0) {
        run(std::chrono::milliseconds(ms), std::chrono::milliseconds(1000));
    }
}

void BreakWorld::postPostpone(const QString &text) {
    // Needs a window, so a break must have been shown before. The origin equals the BASE_URL that
    // wire() loads.
    window()->postFromPage(text, QString::fromLatin1(kOrigin));
    pump();
}

QList<ScheduledBreak> BreakWorld::storedBreaks() {
    return QCoro::waitFor(database->scheduledBreakDao().getAllBreaks());
}

ScheduledBreak BreakWorld::storedBreakAt(const QTime &timeOfDay) {
    // The match is exact to the millisecond and on the clock's current date, so a row of another
    // day is not found.
    const QDateTime at(time.now().date(), timeOfDay);
    for (const ScheduledBreak &row : storedBreaks()) {
        if (row.scheduledAt == at) {
            return row;
        }
    }
    return ScheduledBreak{.id = kMissing};
}

ScheduledBreak BreakWorld::storedBreak(qint64 id) {
    for (const ScheduledBreak &row : storedBreaks()) {
        if (row.id == id) {
            return row;
        }
    }
    return ScheduledBreak{.id = kMissing};
}

int BreakWorld::openWindowCount() const {
    return static_cast<int>(platform.openWindows().size());
}

} // namespace movola::test
