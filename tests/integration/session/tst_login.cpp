// Login through AuthService and AuthNotifier against the platform simulator (and a scripted init
// endpoint for the answers the simulator never gives): the stored session, every failure a user
// can meet, the preferences and the time-zone header.
#include "console_capture.h"
#include "scripted_http_server.h"
#include "session_rig.h"
#include "stalled_listener.h"

#include "core/config/environment_store.h"
#include "core/scheduling/department_preferences_storage.h"
#include "core/session/auth_notifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <ctime>

using namespace std::chrono_literals;
using namespace movola;
using namespace movola::test;

namespace {

// The id the simulator gives the demo person. The response, the database row, the notifier's state
// and the log context must all agree on it.
const QString kDemoUserId = QStringLiteral("5f0c2a1e-7d43-4b8e-9a61-0c1d2e3f4a01");
// Expected when the server's failure carries no usable message. everyFailureAUserCanMeet also
// compares against it to decide whether the matching warning must be in the log.
const QString kGeneric = QStringLiteral(
    "Ocurrió un error inesperado. Por favor, intenta nuevamente. Si el problema persiste, contacta a soporte técnico.");
// The text in the notifier's state for an unregistered user. The service reports the same failure
// in different words, so the two columns of that row differ by more than the prefix.
const QString kUnknownUser = QStringLiteral("Los datos ingresados no están asociados a un usuario válido. Por favor, "
                                            "verifica tu número de documento y organización.");

// JWT parts use the URL-safe Base64 alphabet without trailing "=" signs, so both options are
// needed.
QByteArray segment(const QByteArray &json) {
    return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
// The third part is a fixed text and is not computed from the other two. These tokens therefore
// suit only code that reads the payload without verifying the signature.
QByteArray jwt(const QByteArray &payload) {
    return segment(R"({"alg":"HS256","typ":"JWT"})") + '.' + segment(payload) + ".c2lnbmF0dXJl";
}
// An init answer with tokens of our own.
QByteArray initAnswer(const QByteArray &idPayload, bool withAccessToken = true) {
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    // With `false` the member is absent altogether, not null. The subject here is fixed, whereas
    // the caller chooses the id token's payload, so a test can tell which of the two tokens the
    // user id was taken from.
    if (withAccessToken)
        answer["accessToken"] = jwt(R"({"sub":"u-77","exp":4102444800})").toStdString();
    answer["refreshToken"] = "r-1";
    answer["idToken"] = jwt(idPayload).toStdString();
    // In this brace syntax a list of name and value pairs becomes an object. The extra level of
    // braces around the day makes "dayPreferences" an array holding one object, and dropping it
    // would turn the array into a plain object.
    answer["preferences"] = {
        {"reminderStartDate", "2026-01-01"},
        {"reminderEndDate", "2026-12-31"},
        {"reminderIntervalMinutes", 45},
        {"dayPreferences", {{{"dayOfWeek", "MONDAY"}, {"reminderStartTime", "08:00"}, {"reminderEndTime", "17:00"}}}}};
    return QByteArray::fromStdString(answer.dump());
}

// Looks at the latest init request only. If there was none the object is empty, its members read
// as empty strings, and the caller's comparison fails instead of last() being called on an empty
// array.
QJsonObject lastInitChecks(PlatformSimProcess &sim) {
    const QJsonArray requests = sim.requests(QStringLiteral("/api/v1/kinetto/init"));
    return requests.isEmpty() ? QJsonObject() : requests.last().toObject().value("checks").toObject();
}

// Sets the process's time zone (POSIX form) for one test.
class ZoneOverride {
public:
    // Remembers whether TZ was set as well as its value, because an unset variable and an empty
    // one mean different things. tzset() makes the C library take up the new value. The change
    // applies to the whole process, so the object should live no longer than its test.
    explicit ZoneOverride(const QByteArray &zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Also runs when a QCOMPARE fails, as the macro returns from the test function. TZ is removed
    // if it was not set before, and tzset() must follow in either case.
    ~ZoneOverride() {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _old;
};

} // namespace

class TstLogin : public QObject {
    Q_OBJECT
    PlatformSimProcess _sim;

    // Not a coroutine itself: it hands on the task from login(), which the caller has to await.
    // login() takes number, type and organisation, the reverse of the order in LoginRequest.
    QCoro::Task<> loginDemo(AuthNotifier &notifier) {
        return notifier.login(PlatformSimProcess::demoDocumentNumber, PlatformSimProcess::demoDocumentType,
                              PlatformSimProcess::demoOrganizationId);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }
    // Drops the scenario, the request record and the environment overrides of the previous row, so
    // counts and "last request" lookups concern the current one only.
    void init() {
        QVERIFY(_sim.reset());
        loadSimulatorEnvironment(_sim);
    }

    void loginStoresTheSessionInTheKeychainAndTheDatabase() {
        SessionRig rig(/*useKeychain=*/true);
        // A write and a remove show at the start that a keychain can be reached. Otherwise a
        // missing one would surface later as a login failure that is hard to place.
        try {
            awaitTask(rig.keychain->write("probe", "1"));
            awaitTask(rig.keychain->remove("probe"));
        } catch (...) {
            QFAIL(qPrintable("no keychain (run inside scripts/with-test-session.sh): " +
                             describeFailure(std::current_exception())));
        }
        // Taken before the login, as the lower bound for the expiry check further down.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // LoginRequest takes organisation, type and number in that order. All three are strings,
        // so swapping them would still compile.
        const LoginResponse response = awaitTask(rig.auth.login(
            LoginRequest{PlatformSimProcess::demoOrganizationId, "CC", PlatformSimProcess::demoDocumentNumber}));
        QCOMPARE(response.userId, kDemoUserId);
        QCOMPARE(response.user, (UserData{kDemoUserId, "1020304050", "CC", "900123456"}));
        QCOMPARE(response.organizationId, QStringLiteral("900123456"));
        QVERIFY(response.accessToken.startsWith("ey") && response.idToken.startsWith("ey"));
        QVERIFY(!response.refreshToken.isEmpty());
        QCOMPARE(response.departmentPreferences.reminderIntervalMinutes(), 3);
        QVERIFY(!response.departmentPreferences.dayPreferences().isEmpty());

        // What a restarted program finds: the keychain under the same service, the database file.
        KeychainSecureStore again(rig.keychain->service());
        QCOMPARE(awaitTask(again.read("access_token")), response.accessToken);
        QCOMPARE(awaitTask(again.read("id_token")), response.idToken);
        QCOMPARE(awaitTask(again.read("refresh_token")), response.refreshToken);
        // The expiry is stored as text in milliseconds since the epoch and must lie one hour,
        // 3600000 ms, after some moment of the login. If the login takes 200 ms, the accepted
        // window is 200 ms wide. A missing entry becomes 0 and fails the lower bound.
        const qint64 expiry = awaitTask(again.read("token_expiry")).value_or("0").toLongLong();
        QVERIFY2(expiry >= before + 3600000 && expiry <= QDateTime::currentMSecsSinceEpoch() + 3600000,
                 qPrintable(QString::number(expiry - before)));
        const std::optional<User> row = awaitTask(rig.database.getCurrentUser());
        QVERIFY(row);
        QCOMPARE(row->id, kDemoUserId);
        QCOMPARE(row->documentNumber, QStringLiteral("1020304050"));
        QCOMPARE(row->documentType, QStringLiteral("CC"));
        QCOMPARE(row->nit, QStringLiteral("900123456"));
        // The login supplies no personal name or address, so the row is filled from the document:
        // number as first name, type as last name, and an e-mail built from the number.
        QCOMPARE(row->firstName, QStringLiteral("1020304050"));
        QCOMPARE(row->lastName, QStringLiteral("CC"));
        QCOMPARE(row->email, QStringLiteral("1020304050@movola.invalid"));
        QVERIFY(!awaitTask(rig.auth.isSessionExpired()));

        const QJsonObject checks = lastInitChecks(_sim);
        QCOMPARE(checks.value("bearer").toString(), QStringLiteral("valid"));
        QCOMPARE(checks.value("platform").toString(), QStringLiteral("windows-kinetto-web"));
        const QJsonObject body =
            QJsonDocument::fromJson(
                _sim.requests("/api/v1/kinetto/init").last().toObject().value("body").toString().toUtf8())
                .object();
        // keys() returns the names sorted, so this checks that the body has exactly these three
        // members and says nothing about the order in which they were sent.
        QCOMPARE(body.keys(), (QStringList{"documentNumber", "documentType", "organizationId"}));
        QCOMPARE(body.value("documentType").toString(), QStringLiteral("CC"));

        // Nothing secret reached an output.
        for (const QString &text : rig.loggedTexts()) {
            QVERIFY(!text.contains(response.accessToken) && !text.contains(response.idToken));
            QVERIFY(!text.contains(response.refreshToken));
        }
    }

    void notifierLoginPublishesAndKeepsThePreferences() {
        SessionRig rig;
        ObservabilityLogContext context;
        // Must exist before the notifier, whose queued restore writes the line awaited below.
        ConsoleCapture console;
        AuthNotifier notifier(rig.auth, rig.preferences, context);
        // The queued restore finds nothing stored and ends before the login starts.
        QTRY_VERIFY(console.contains(QStringLiteral("ℹ️ [AuthProvider] Sesión persistida incompleta")));
        // Connected only after the restore has ended, so that its state changes are not counted
        // among the two expected from the login.
        QList<AuthState> seen;
        connect(&notifier, &AuthNotifier::stateChanged, this,
                [&seen](const AuthState &, const AuthState &next) { seen << next; });
        // Removes the restore's lines, so the preference messages checked at the end can only come
        // from the login.
        console.clear();
        awaitTask(loginDemo(notifier));

        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.first().isLoading());
        const AuthState &state = notifier.state();
        QVERIFY(state.isAuthenticated() && !state.isLoading());
        QCOMPARE(state.error(), std::nullopt);
        QCOMPARE(state.user()->id, kDemoUserId);
        // Reads through a storage object of its own, which shows that the preferences were written
        // to the shared store and not just kept in the notifier.
        const auto stored = DepartmentPreferencesStorage(rig.preferences).readStoredDepartmentPreferences();
        QCOMPARE(stored, state.departmentPreferences());
        QCOMPARE(context.userId(), kDemoUserId);
        QCOMPARE(context.organizationId(), QStringLiteral("900123456"));
        // After success the context holds the user and organisation, and the pending login attempt
        // is gone. After a failure the document suffix stays, as everyFailureAUserCanMeet checks.
        QVERIFY(!context.hasLoginAttempt());
        QVERIFY(console.contains("📥 [AuthProvider] Preferencias recibidas tras login: start="));
        QVERIFY(console.contains(", interval=3, days=1"));
        QVERIFY(console.contains("   • "));
    }

    // `serviceText` is what AuthService throws and `stateError` is what the notifier shows the
    // user. `where` is "sim" when the simulator answers; values starting with "init-" send only
    // the init request elsewhere.
    void everyFailureAUserCanMeet_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("where"); // sim, or which endpoint is replaced
        QTest::addColumn<QString>("serviceText");
        QTest::addColumn<QString>("stateError");
        const QString connection =
            QStringLiteral("Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente.");
        QTest::newRow("unknown user") << "login-unknown-user"
                                      << "sim"
                                      << "Exception: Los datos ingresados no corresponden a un usuario registrado."
                                      << kUnknownUser;
        QTest::newRow("no breaks assigned") << "login-no-breaks"
                                            << "sim"
                                            << "Exception: El usuario no tiene pausas activas asignadas."
                                            << "El usuario no tiene pausas activas asignadas.";
        QTest::newRow("401 at the token endpoint") << "token-unauthorized"
                                                   << "sim"
                                                   << "Exception: Error al obtener OAuth2 token: 401"
                                                   << "Error al obtener OAuth2 token: 401";
        QTest::newRow("500 with error") << "init-500-error"
                                        << "sim"
                                        << "Exception: Error interno al inicializar la sesión de pausas"
                                        << "Error interno al inicializar la sesión de pausas";
        QTest::newRow("500 empty") << "init-500-empty"
                                   << "sim"
                                   << "Exception: " + kGeneric << kGeneric;
        // An empty JSON object has no message to show, so it leads to the same generic text as the
        // empty body in the row above.
        QTest::newRow("404 empty object") << ""
                                          << "init-404-empty-object"
                                          << "Exception: " + kGeneric << kGeneric;
        // The scripted message has blanks and a line break around it, and both texts must come out
        // trimmed.
        QTest::newRow("401 with blanks") << ""
                                         << "init-401-blanks"
                                         << "Exception: Sesión no autorizada"
                                         << "Sesión no autorizada";
        // The service wraps one failure in another, so "Exception: " occurs twice. The state text
        // must lose both, including the one in the middle of the sentence.
        QTest::newRow("200 without preferences")
            << "init-no-preferences"
            << "sim"
            << "Exception: Error al procesar respuesta del servidor: Exception: Respuesta sin preferencias de "
               "departamento"
            << "Error al procesar respuesta del servidor: Respuesta sin preferencias de departamento";
        QTest::newRow("id token without sub")
            << ""
            << "init-no-sub"
            << "Exception: Error al extraer userId del token: Exception: No se encontró userId en el token"
            << "Error al extraer userId del token: No se encontró userId en el token";
        QTest::newRow("no access token in the answer") << ""
                                                       << "init-no-access-token"
                                                       << "Exception: Error al persistir tokens de autenticación"
                                                       << "Error al persistir tokens de autenticación";
        // The connection succeeds and the answer is late, which counts as a connection error. The
        // "connect timeout" row has its own text, so the two kinds of timeout must stay
        // distinguishable.
        QTest::newRow("slow server") << "slow-init"
                                     << "sim"
                                     << "Exception: " + connection << connection;
        QTest::newRow("refused connection") << ""
                                            << "init-refused"
                                            << "Exception: " + connection << connection;
        QTest::newRow("connect timeout") << ""
                                         << "init-stalled"
                                         << "Exception: Tiempo de conexión agotado. Por favor, verifica tu conexión a "
                                            "internet e intenta nuevamente."
                                         << "Tiempo de conexión agotado. Por favor, verifica tu conexión a internet e "
                                            "intenta nuevamente.";
    }
    void everyFailureAUserCanMeet() {
        QFETCH(QString, scenario);
        QFETCH(QString, where);
        QFETCH(QString, serviceText);
        QFETCH(QString, stateError);
        if (!scenario.isEmpty())
            QVERIFY(_sim.setScenario(scenario));
        // A function rather than a fixed list, because each row logs in twice and both requests
        // need the same answer. `where` is captured by value. The last return serves
        // "init-no-sub": its id token has an e-mail and an expiry but no subject.
        ScriptedHttpServer init([where](const ScriptedHttpServer::Request &, int) {
            if (where == "init-404-empty-object")
                return ScriptedHttpServer::Step::answer(404, "{}");
            // The `\n` sits in a raw string, so it reaches the client as a JSON escape and becomes
            // a line break only when the body is parsed.
            if (where == "init-401-blanks")
                return ScriptedHttpServer::Step::answer(401, R"({"message":"  Sesión no autorizada \n"})");
            if (where == "init-no-access-token")
                return ScriptedHttpServer::Step::answer(200, initAnswer(R"({"sub":"u-77"})", false));
            return ScriptedHttpServer::Step::answer(200, initAnswer(R"({"email":"x@y.z","exp":4102444800})"));
        });
        StalledListener stalled;
        // The token endpoint stays with the simulator, so these rows get past the bootstrap token
        // and fail at the init step. For a refused or stalled connection the scripted address is
        // replaced once more.
        if (where.startsWith("init-")) {
            QString url = init.url("/init").toString();
            if (where == "init-refused")
                url = refusedUrl("/init").toString();
            if (where == "init-stalled")
                url = stalled.url("/init").toString();
            loadSimulatorEnvironment(_sim, {{"INIT_KINETTO_URL", url}});
        }
        // Shortens the stalled and slow rows, which each wait for a timeout twice. The simulator's
        // slow answer has to exceed 1.5 seconds for its row to fail.
        HttpClientSettings quick;
        quick.connectTimeout = 1500ms;
        quick.receiveTimeout = 1500ms;

        SessionRig rig(false, quick);
        QCOMPARE(failureOf(rig.auth.login(LoginRequest{PlatformSimProcess::demoOrganizationId, "CC",
                                                       PlatformSimProcess::demoDocumentNumber})),
                 serviceText);
        // The warning names the status, which the table does not hold. It can be derived because
        // only two rows expect the generic text: 500 from the simulator and 404 from the scripted
        // server. Another generic row with a different status would need more than this choice.
        if (stateError == kGeneric) {
            const QString status = where == "sim" ? "500" : "404";
            QVERIFY2(rig.logged(LogLevel::warning, "⚠️ [AuthService] Error " + status +
                                                       " sin mensaje del servidor, usando mensaje genérico"),
                     qPrintable(rig.loggedTexts().join('\n')));
        }

        // A new rig for the second login, so that tokens stored by the first cannot influence what
        // the notifier does.
        SessionRig second(false, quick);
        ObservabilityLogContext context;
        AuthNotifier notifier(second.auth, second.preferences, context);
        awaitTask(loginDemo(notifier));
        const AuthState &state = notifier.state();
        QCOMPARE(state.error().value_or("<none>"), stateError);
        QVERIFY(!state.isAuthenticated() && !state.isLoading());
        // A failed login must not write preferences, or reminders could be planned for a user who
        // is not logged in.
        QVERIFY(!second.preferences.values.contains(DepartmentPreferencesStorage::kKey));
        QCOMPARE(context.userId(), std::nullopt);
        // The demo number 1020304050 leaves "4050". The suffix remains after the failure so that
        // later log entries can still be tied to the attempt.
        QCOMPARE(context.loginDocumentSuffix(), QStringLiteral("4050")); // only the last four digits
    }

    void whatAFailedLoginLeavesBehind() {
        // An id token without a subject makes the login fail late, after the bootstrap token has
        // been stored, and that is the state this test looks at.
        ScriptedHttpServer init({ScriptedHttpServer::Step::answer(200, initAnswer(R"({"email":"x@y.z"})"))});
        loadSimulatorEnvironment(_sim, {{"INIT_KINETTO_URL", init.url("/init").toString()}});
        SessionRig rig;
        // The message is ignored here. failureOf() is used because it takes in the exception,
        // which would otherwise end the test before the checks.
        failureOf(rig.auth.login(LoginRequest{"900123456", "CC", "1020304050"}));
        // Nothing is rolled back: the bootstrap token and its expiry stay, no user row is written.
        QVERIFY(rig.memoryStore.values.value("access_token").startsWith("ey"));
        QVERIFY(rig.memoryStore.values.contains("token_expiry"));
        QCOMPARE(awaitTask(rig.database.getCurrentUser()), std::nullopt);
    }

    // Each scenario sends the preferences in a different shape: under the other member, with a
    // null "preferences", or with the interval as text. All three must give the same result, so
    // the rows need no expected values of their own.
    void preferencesUnderEitherMember_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("departmentPreferences") << "init-department-preferences";
        QTest::newRow("preferences null") << "init-preferences-null";
        QTest::newRow("interval as text") << "init-interval-string";
    }
    void preferencesUnderEitherMember() {
        QFETCH(QString, scenario);
        QVERIFY(_sim.setScenario(scenario));
        SessionRig rig;
        const LoginResponse response =
            awaitTask(rig.auth.login(LoginRequest{"900123456", "CC", PlatformSimProcess::demoDocumentNumber}));
        QCOMPARE(response.departmentPreferences.reminderIntervalMinutes(), 3);
        QCOMPARE(response.departmentPreferences.dayPreferences().size(), 1);
        QVERIFY(!response.departmentPreferences.reminderStartDate().isEmpty());
    }

    void documentTypeCIsSentAsEnteredAndStoredNormalised() {
        // The subject is a JSON number here, and the user id must still come out as the text
        // "12345". The access token from initAnswer() names "u-77", so this also shows that the id
        // is taken from the id token.
        ScriptedHttpServer init({ScriptedHttpServer::Step::answer(200, initAnswer(R"({"sub":12345})"))});
        loadSimulatorEnvironment(_sim, {{"INIT_KINETTO_URL", init.url("/init").toString()}});
        SessionRig rig;
        const LoginResponse response = awaitTask(rig.auth.login(LoginRequest{"900123456", "C", "1020304050"}));
        // The entered "C" survives in the response and in the request body. Only the database row
        // below turns it into "CC".
        QCOMPARE(response.user, (UserData{"12345", "1020304050", "C", "900123456"}));
        QCOMPARE(QJsonDocument::fromJson(init.requests().first().body).object().value("documentType").toString(),
                 QStringLiteral("C"));
        const auto row = awaitTask(rig.database.getCurrentUser());
        QCOMPARE(row->documentType, QStringLiteral("CC"));
        QCOMPARE(row->lastName, QStringLiteral("CC"));

        // After a restart the user is rebuilt from the row.
        AuthService restarted(rig.http, rig.database, rig.logger, rig.secureStore(), rig.clock);
        // The new service has no user in memory, so the type now reads "CC" where the login
        // response said "C". Code that compares users across a restart has to allow for this.
        QCOMPARE(awaitTask(restarted.getCurrentUser()), (UserData{"12345", "1020304050", "CC", "900123456"}));
    }

    // POSIX zone strings count hours west of Greenwich as positive, so "<-05>5" means UTC-5 and
    // "<+0545>-5:45" means UTC+5:45. The header carries whole hours cut towards zero: 5:45 gives
    // "5", and -3:30 gives "-3", not "-4".
    void timezoneHeaderFollowsTheMachineZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("header");
        QTest::newRow("UTC-5") << QByteArray("<-05>5") << "-5";
        QTest::newRow("UTC+5:45") << QByteArray("<+0545>-5:45") << "5";
        QTest::newRow("UTC-3:30") << QByteArray("<-0330>3:30") << "-3";
        QTest::newRow("UTC") << QByteArray("UTC0") << "0";
    }
    void timezoneHeaderFollowsTheMachineZone() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, header);
        // Set before the rig is built and the login runs, and held in a named variable so that it
        // lasts to the end of the test. An unnamed temporary would restore the old zone at once.
        ZoneOverride override(zone);
        SessionRig rig;
        awaitTask(rig.auth.login(LoginRequest{"900123456", "CC", PlatformSimProcess::demoDocumentNumber}));
        // Reads what the simulator received, so the check covers the header as sent and not just a
        // computed value.
        QCOMPARE(lastInitChecks(_sim).value("timezoneDiff").toString(), header);
    }
};

#include "tst_login.moc"

// The counterpart of runDirectoriesTests for this class. A result other than 0 means that at least
// one test failed.
int runLoginTests(int argc, char **argv) {
    TstLogin test;
    return QTest::qExec(&test, argc, argv);
}
