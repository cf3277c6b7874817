// The session after login, in virtual time: expiry from the tokens, restore at start, logout,
// session expiry and its guard. A real database file, the secure store in memory.
#include "console_capture.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "session_rig.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/backend/http_interceptor.h"
#include "core/config/environment_store.h"
#include "core/scheduling/department_preferences_storage.h"
#include "core/session/auth_notifier.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace movola;
using namespace movola::test;

namespace {

// Drives AuthService and AuthNotifier through restore, expiry and logout without a server, on a
// clock that starts at a fixed instant and moves only when a test advances it. Each test builds
// its own LifecycleRig, seeds the database and the two in-memory stores, and only then creates an
// AuthNotifier, because the notifier starts its restore from the constructor. The restore finishes
// once the event loop runs, so tests wait for its outcome before they go on. Results are read from
// the notifier's state, the log context, the stores, the recorded log events and the console.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// JWT segments use the URL-safe alphabet without padding. The 11 bytes of {"sub":"u"} would encode
// to 16 characters ending in one '=', and become 15 here.
QByteArray segment(const QByteArray &json) {
    return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
// The third segment is a fixed text and not a signature over the first two, so these tokens suit
// only code that reads the claims without verifying them.
QString jwtWith(const QByteArray &claims) {
    return QString::fromLatin1(segment(R"({"alg":"HS256"})") + '.' + segment(claims) + ".c2ln");
}
// The exp claim is in whole seconds since the epoch, counted from kNow and not from the real time.
// A negative argument gives a token that has already expired: -60 puts exp at 08:59 UTC.
QString jwtExpiringIn(qint64 seconds) {
    return jwtWith("{\"sub\":\"u-1\",\"exp\":" + QByteArray::number(kNow.toSecsSinceEpoch() + seconds) + "}");
}

// The secure store in memory, counting the reads of each key. With `clock` set, a removal first
// yields to the event loop, as the keychain's asynchronous jobs do.
class CountingSecureStore final : public SecureStore {
public:
    // Public so that tests can seed values and switch failures on directly, without adding to the
    // read counts.
    MemorySecureStore inner;
    QHash<QString, int> reads;
    // Not owned. While it is null, a removal goes straight to the inner store without the extra
    // suspension.
    Clock *clock = nullptr;

    // The count goes up before the inner store is asked, so a read that then fails is counted too.
    QCoro::Task<std::optional<QString>> read(const QString &key) override {
        ++reads[key];
        return inner.read(key);
    }
    QCoro::Task<> write(const QString &key, const QString &value) override { return inner.write(key, value); }
    // The value is still present while the coroutine is suspended, which gives a second caller
    // time to arrive during a logout. The coroutine keeps only a reference to the key, so the
    // caller's string must live until the removal ends.
    QCoro::Task<> remove(const QString &key) override {
        if (clock) {
            auto yielding = clock->sleepFor(0ms);
            co_await std::move(yielding);
        }
        auto removing = inner.remove(key);
        co_await std::move(removing);
    }
};

// Counts when a request starts, whatever becomes of it, so a count of zero shows that nothing was
// even attempted through this client.
class CountingInterceptor final : public HttpInterceptor {
public:
    int requests = 0;
    void onRequest(HttpRequest &) override { ++requests; }
    void onResponse(const HttpRequest &, const HttpResponse &) override {}
    void onFailure(const HttpFailure &) override {}
};

// Members are built in the order they are declared and destroyed in reverse. The clock, paths and
// store must therefore stay above the services that are constructed from them.
struct LifecycleRig {
    LifecycleRig() {
        // The list of events is shared with the recorder, so logged() can still read it after the
        // recorder has been handed to the logger.
        logger.addOutput(std::make_unique<LogRecorder>(events));
        http.setInterceptor(interceptor);
    }
    // The level must match exactly, but the text may be any part of the message. Tests can pass
    // just the fixed start of a warning whose tail is a variable error.
    bool logged(LogLevel level, const QString &text) const {
        return std::any_of(events->begin(), events->end(),
                           [&](const LogEvent &e) { return e.level == level && e.message.contains(text); });
    }
    // The database has to be initialized before the user is saved. The tokens go directly into the
    // inner map, and no token_expiry is stored, so a session seeded here can take its expiry only
    // from the tokens.
    void storeSession(const QString &accessToken, const QString &idToken) {
        awaitTask(database.initialize());
        awaitTask(
            database.saveUser("u-1", "1020304050", "CC", "900123456", "1020304050", "CC", "1020304050@movola.invalid"));
        store.inner.values.insert("access_token", accessToken);
        store.inner.values.insert("id_token", idToken);
        store.inner.values.insert("refresh_token", "r-1");
    }
    // Saving through the production storage class keeps the seeded text in the format that the
    // restore reads back.
    void storePreferences() {
        DepartmentPreferencesStorage(preferences)
            .saveDepartmentPreferences(
                DepartmentPreferences("2026-01-01", "2026-12-31", 30, {DayPreference("MONDAY", "08:00", "17:00")}));
    }
    // Runs the event loop, which the restore needs in order to finish, and returns as soon as the
    // state is authenticated. The limit is two seconds of real time, unrelated to the test clock,
    // and false means it ran out.
    bool authenticated(AuthNotifier &notifier) {
        return QTest::qWaitFor([&] { return notifier.state().isAuthenticated(); }, 2000);
    }

    // The same instant as kNow expressed in local time, so the distance to each exp doesn't depend
    // on the time zone of the machine.
    TestClock clock{kNow.toLocalTime()};
    std::shared_ptr<QList<LogEvent>> events = std::make_shared<QList<LogEvent>>();
    AppLogger logger{clock};
    HttpClient http{clock};
    std::shared_ptr<CountingInterceptor> interceptor = std::make_shared<CountingInterceptor>();
    TempAppPaths paths;
    CountingSecureStore store;
    MemoryPreferencesStore preferences;
    // The database and the AuthService below share one store and one clock, so a failure switched
    // on in the store or an advance of the clock reaches both.
    DatabaseService database{paths, clock, store};
    AuthService auth{http, database, logger, store, clock};
    ObservabilityLogContext context;
};

} // namespace

class TstSessionLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected number of token_expiry reads shows which source decided. Zero means that a
    // token gave the answer or that a missing token ended the check, and one means that neither
    // token held a usable exp. Several rows give the sources opposite verdicts: in the first, only
    // the access token leads to "not expired", since the id token and the stored value are both 20
    // s ahead.
    void expiryComesFromTheTokensThirtySecondsEarly_data() {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("tokenExpiry"); // empty: not stored
        QTest::addColumn<bool>("expired");
        QTest::addColumn<int>("expiryReads");
        // The stored token_expiry is a text in milliseconds, unlike the exp claim in seconds, so
        // 100000 here matches jwtExpiringIn(100).
        const QString later = QString::number(kNow.toMSecsSinceEpoch() + 100000);
        const QString soon = QString::number(kNow.toMSecsSinceEpoch() + 20000);
        QTest::newRow("access exp 100 s ahead") << jwtExpiringIn(100) << jwtExpiringIn(20) << soon << false << 0;
        QTest::newRow("access exp 20 s ahead") << jwtExpiringIn(20) << jwtExpiringIn(100) << later << true << 0;
        // The boundary: exp minus 30 s equals the current time, and that still counts as valid.
        // The session expires only once the clock is past that point.
        QTest::newRow("access exp exactly 30 s ahead") << jwtExpiringIn(30) << jwtExpiringIn(100) << "" << false << 0;
        QTest::newRow("access exp passed") << jwtExpiringIn(-60) << jwtExpiringIn(100) << later << true << 0;
        // Digits inside a JSON string are accepted as exp. Had they been ignored, the id token at
        // 20 s would have made the result true.
        QTest::newRow("exp as a text") << jwtWith("{\"exp\":\"" + QByteArray::number(kNow.toSecsSinceEpoch() + 100) +
                                                  "\"}")
                                       << jwtExpiringIn(20) << "" << false << 0;
        // Read as a number, 100.5 s ahead would be valid. The expected true shows that a
        // fractional exp is skipped and that the id token, 20 s ahead, decides.
        QTest::newRow("real exp ignored, id decides")
            << jwtWith("{\"exp\":" + QByteArray::number(kNow.toSecsSinceEpoch() + 100) + ".5}") << jwtExpiringIn(20)
            << "" << true << 0;
        QTest::newRow("access not a JWT, id 100 s") << "opaque" << jwtExpiringIn(100) << soon << false << 0;
        QTest::newRow("access not a JWT, id 20 s") << "opaque" << jwtExpiringIn(20) << later << true << 0;
        // '%' is outside the Base64url alphabet, so the payload can't be decoded. This is also the
        // row for which the test body expects the warning.
        QTest::newRow("undecodable payload, id decides") << "a.%%%.c" << jwtExpiringIn(100) << "" << false << 0;
        QTest::newRow("no JWT, token_expiry 100 s") << "opaque"
                                                    << "also-opaque" << later << false << 1;
        // The id token is well formed but has no exp, which leads to token_expiry just as an
        // opaque token does.
        QTest::newRow("no JWT, token_expiry 20 s") << "opaque" << jwtWith(R"({"sub":"u"})") << soon << true << 1;
        QTest::newRow("no JWT, no token_expiry") << "opaque"
                                                 << "also-opaque"
                                                 << "" << true << 1;
        // A value that isn't a number is treated like an absent one: with no usable expiry the
        // session counts as expired.
        QTest::newRow("no JWT, token_expiry garbage") << "opaque"
                                                      << "also-opaque"
                                                      << "soon" << true << 1;
        // Both tokens are required. In this row and the next the token that is present has 100 s
        // left and token_expiry is favourable, yet the session is expired and token_expiry isn't
        // read.
        QTest::newRow("no access token") << "" << jwtExpiringIn(100) << later << true << 0;
        QTest::newRow("no id token") << jwtExpiringIn(100) << "" << later << true << 0;
    }
    void expiryComesFromTheTokensThirtySecondsEarly() {
        QFETCH(QString, access);
        QFETCH(QString, id);
        QFETCH(QString, tokenExpiry);
        QFETCH(bool, expired);
        QFETCH(int, expiryReads);
        LifecycleRig rig;
        // An empty column leaves the key out altogether, so the row tests a missing entry and not
        // an empty value.
        if (!access.isEmpty())
            rig.store.inner.values.insert("access_token", access);
        if (!id.isEmpty())
            rig.store.inner.values.insert("id_token", id);
        if (!tokenExpiry.isEmpty())
            rig.store.inner.values.insert("token_expiry", tokenExpiry);
        QCOMPARE(awaitTask(rig.auth.isSessionExpired()), expired);
        QCOMPARE(rig.store.reads.value("token_expiry"), expiryReads);
        if (access.contains('%'))
            QVERIFY(rig.logged(LogLevel::warning, "⚠️ [AuthService] No se pudo extraer exp de JWT: "));
    }

    // With exp at 100 s and the margin of 30 s, the limit lies at 70 s. At exactly 70 s the
    // session still holds, and at 71 s it is over, so each check must compare with the clock
    // afresh.
    void sessionExpiresAsTimePasses() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(100), jwtExpiringIn(100));
        QVERIFY(!awaitTask(rig.auth.isSessionExpired()));
        rig.clock.advance(70s);
        QVERIFY(!awaitTask(rig.auth.isSessionExpired()));
        rig.clock.advance(1s);
        QVERIFY(awaitTask(rig.auth.isSessionExpired()));
    }

    // The tokens have 1000 s left, so only the failed read can make the result true. The error
    // ends in a warning and doesn't reach the caller.
    void aFailingStoreCountsAsExpired() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(1000), jwtExpiringIn(1000));
        rig.store.inner.failReads = true;
        QVERIFY(awaitTask(rig.auth.isSessionExpired()));
        QVERIFY(rig.logged(LogLevel::warning, "⚠️ [AuthService] Error al verificar token: "));
    }

    // Restoring needs a stored user and preferences but doesn't look at exp: both tokens here ran
    // out an hour ago. Ending such a session is left to the expiry check and
    // handleSessionExpired().
    void completeSessionIsRestoredWithoutTheNetworkEvenWhenExpired() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(-3600), jwtExpiringIn(-3600));
        rig.storePreferences();
        // The capture must exist before the notifier, whose constructor already prints the first
        // line checked below.
        ConsoleCapture console;
        AuthNotifier notifier(rig.auth, rig.preferences, rig.context);
        QVERIFY(!notifier.state().isAuthenticated()); // the restore runs once control returns
        QVERIFY(rig.authenticated(notifier));
        QCOMPARE(notifier.state().user(), (UserData{"u-1", "1020304050", "CC", "900123456"}));
        QCOMPARE(notifier.state().departmentPreferences()->reminderIntervalMinutes(), 30);
        QCOMPARE(rig.context.userId(), QStringLiteral("u-1"));
        QVERIFY(console.contains("✅ [AuthProvider] Sesión restaurada automáticamente"));
        QCOMPARE(console.lines().first(), QStringLiteral("🔍 [AuthProvider] Constructor AuthNotifier iniciado"));
        QCOMPARE(rig.interceptor->requests, 0);

        // The first expiry check ends it.
        QVERIFY(awaitTask(rig.auth.isSessionExpired()));
        // Handling the expiry clears the state, the log context, the stored preferences, the user
        // and the tokens, and leaves only the message for the user.
        awaitTask(notifier.handleSessionExpired());
        const AuthState &state = notifier.state();
        QVERIFY(!state.isAuthenticated());
        QCOMPARE(state.user(), std::nullopt);
        QCOMPARE(state.departmentPreferences(), std::nullopt);
        QCOMPARE(state.error(), QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente."));
        QCOMPARE(rig.context.userId(), std::nullopt);
        QVERIFY(!rig.preferences.values.contains(DepartmentPreferencesStorage::kKey));
        QCOMPARE(awaitTask(rig.database.getCurrentUser()), std::nullopt);
        QVERIFY(!rig.store.inner.values.contains("access_token"));

        // Equality with a default state shows that the message was the last trace of the old
        // session.
        notifier.clearError();
        QCOMPARE(notifier.state(), AuthState());
    }

    void incompleteSessionStaysLoggedOut_data() {
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<QString>("storedPreferences"); // "", "valid" or a damaged copy
        QTest::addColumn<QString>("line");
        QTest::newRow("user without preferences") << true << ""
                                                  << "(user: true, prefs: false)";
        QTest::newRow("preferences without user") << false << "valid"
                                                  << "(user: false, prefs: true)";
        // The entry exists and is valid JSON, but its start date is a number. It counts as having
        // no preferences and doesn't make the restore fail.
        QTest::newRow("damaged preferences") << true << "{\"reminderStartDate\":1}"
                                             << "(user: true, prefs: false)";
        QTest::newRow("nothing") << false << ""
                                 << "(user: false, prefs: false)";
    }
    void incompleteSessionStaysLoggedOut() {
        QFETCH(bool, withUser);
        QFETCH(QString, storedPreferences);
        QFETCH(QString, line);
        LifecycleRig rig;
        if (withUser)
            rig.storeSession("a", "b");
        if (storedPreferences == "valid")
            rig.storePreferences();
        else if (!storedPreferences.isEmpty())
            rig.preferences.values.insert(DepartmentPreferencesStorage::kKey, storedPreferences);
        ConsoleCapture console;
        AuthNotifier notifier(rig.auth, rig.preferences, rig.context);
        // The state is the default one both before and after a restore that finds too little.
        // Waiting for this line is what proves that the restore has run before the state is
        // compared.
        QTRY_VERIFY(console.contains("ℹ️ [AuthProvider] Sesión persistida incompleta " + line));
        QCOMPARE(notifier.state(), AuthState());
        QCOMPARE(rig.context.userId(), std::nullopt);
    }

    void twoExpiryReportsAtOnceLogOutOnce() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(-10), jwtExpiringIn(-10));
        rig.storePreferences();
        AuthNotifier notifier(rig.auth, rig.preferences, rig.context);
        QVERIFY(rig.authenticated(notifier));
        ConsoleCapture console;
        QList<AuthState> seen;
        // Connected after the restore, so the change to the authenticated state isn't counted
        // among those seen.
        connect(&notifier, &AuthNotifier::stateChanged, this,
                [&seen](const AuthState &, const AuthState &next) { seen << next; });

        // From here on removals suspend, so the first call is still at work when the second one is
        // made. Without this the first could finish at once and the guard would never be tested.
        rig.store.clock = &rig.clock;
        auto tick = notifier.handleSessionExpired();
        auto breakFired = notifier.handleSessionExpired();
        QVERIFY(notifier.isHandlingSessionExpiry());
        QTRY_VERIFY(!notifier.isHandlingSessionExpiry());
        // One wipe and one state change for two calls: the second returned without starting a
        // logout of its own.
        QCOMPARE(console.count("🗑️ [DatabaseService] Limpiando todos los datos del usuario..."), 1);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(notifier.state().error(), QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente."));

        // Once handled, a later report is handled again.
        awaitTask(notifier.handleSessionExpired());
        QCOMPARE(console.count("🗑️ [DatabaseService] Limpiando todos los datos del usuario..."), 2);
    }

    void logoutEndsTheSessionOrReportsWhyItCouldNot() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(3600), jwtExpiringIn(3600));
        rig.storePreferences();
        AuthNotifier notifier(rig.auth, rig.preferences, rig.context);
        QVERIFY(rig.authenticated(notifier));

        // Only the preferences store can make logout fail: the session then stays in force.
        rig.preferences.failing = true;
        awaitTask(notifier.logout());
        QVERIFY(notifier.state().isAuthenticated());
        QCOMPARE(notifier.state().error(), QStringLiteral("preferences store unavailable"));
        QCOMPARE(rig.context.userId(), QStringLiteral("u-1"));

        // A failing secure store is only a warning of the service.
        rig.preferences.failing = false;
        // The service catches this failure itself, so logout goes on to the end. The state then
        // equals the default one, which also shows that the error of the first attempt is gone.
        rig.store.inner.failRemoves = true;
        awaitTask(notifier.logout());
        QCOMPARE(notifier.state(), AuthState());
        QCOMPARE(rig.context.userId(), std::nullopt);
        QVERIFY(rig.logged(LogLevel::warning, "⚠️ [AuthService] Error al limpiar datos: "));
        QVERIFY(!rig.preferences.values.contains(DepartmentPreferencesStorage::kKey));
    }

    // The same preferences failure that keeps a session alive in logout() must not do so here,
    // because an expired session can't stay in force.
    void expiryHandlingAlwaysEndsLoggedOut() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(-10), jwtExpiringIn(-10));
        rig.storePreferences();
        AuthNotifier notifier(rig.auth, rig.preferences, rig.context);
        QVERIFY(rig.authenticated(notifier));
        rig.preferences.failing = true;
        ConsoleCapture console;
        awaitTask(notifier.handleSessionExpired());
        QVERIFY(console.contains(
            "⚠️ [AuthProvider] Error durante logout por sesión expirada: preferences store unavailable"));
        QVERIFY(!notifier.state().isAuthenticated());
        QCOMPARE(notifier.state().error(), QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente."));
        // The guard has to be released on the failing path too, or later expiry reports would be
        // ignored.
        QVERIFY(!notifier.isHandlingSessionExpiry());
    }

    void failedLoginKeepsTheUserButEndsTheSession() {
        LifecycleRig rig;
        rig.storeSession(jwtExpiringIn(3600), jwtExpiringIn(3600));
        rig.storePreferences();
        AuthNotifier notifier(rig.auth, rig.preferences, rig.context);
        QVERIFY(rig.authenticated(notifier));
        // Without an environment the login fails before any request.
        EnvironmentStore::instance().reset();
        awaitTask(notifier.login("1020304050", "CC", "900123456"));
        const AuthState &state = notifier.state();
        QVERIFY(!state.isAuthenticated() && !state.isLoading());
        QVERIFY(state.error() && !state.error()->isEmpty());
        // Unlike an expiry, a failed login leaves the earlier user and preferences in the state.
        // Code that reads them must check isAuthenticated() and not just whether a user is
        // present.
        QCOMPARE(state.user()->id, QStringLiteral("u-1"));
        QVERIFY(state.departmentPreferences().has_value());
        QCOMPARE(rig.interceptor->requests, 0);
    }
};

#include "tst_session_lifecycle.moc"

// Returns the result of qExec, which is 0 when every test passed.
int runSessionLifecycleTests(int argc, char **argv) {
    TstSessionLifecycle test;
    return QTest::qExec(&test, argc, argv);
}
