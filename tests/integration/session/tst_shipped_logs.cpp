// What leaves the machine during a whole login: every event the log intake of the simulator
// receives while the bootstrap token, the directories and the login (failed and successful) run.
#include "session_rig.h"

#include "core/backend/directory/document_types_provider.h"
#include "core/backend/directory/initial_token_provider.h"
#include "core/backend/directory/organizations_notifier.h"
#include "core/backend/http_logging_interceptor.h"
#include "core/config/environment_store.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/datadog_log_client.h"
#include "core/observability/datadog_log_output.h"
#include "core/session/auth_notifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;
using namespace movola;
using namespace movola::test;

// Runs the real HTTP, logging and session classes against a simulator process and then searches
// everything its log intake received for tokens, secrets and the document number. Each logged
// event goes from the AppLogger through DatadogLogOutput to the log client, which sends it in
// batches, so the client must be drained before the batches are read. The test first proves that
// successes and failures were shipped, since a search through an empty intake would pass without
// meaning anything.
class TstShippedLogs : public QObject {
    Q_OBJECT
    PlatformSimProcess _sim;

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them if it fails, so a simulator that
    // can't start is reported here with its own error.
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }

    void eventsOfAWholeLoginHoldNoTokenSecretOrDocumentNumber() {
        QVERIFY(_sim.reset());
        loadSimulatorEnvironment(_sim);
        QHash<QString, QString> env;
        // The map serves twice: it configures the log shipping now, and it supplies the secret
        // values that are searched for at the end.
        for (const char *key : {"DD_API_KEY", "DD_INTAKE_URL", "OAUTH2_CLIENT_SECRET", "X_API_KEY"}) {
            env.insert(key, EnvironmentStore::instance().get(key));
        }
        const ObservabilityConfig config = ObservabilityConfig::fromEnv(env);
        // With shipping disabled no event would leave, and the searches below would have nothing
        // to examine.
        QVERIFY(config.enabled);

        SystemClock clock;
        // The log client and the AuthNotifier share this context, so what the notifier records
        // about the user goes out with the events.
        ObservabilityLogContext context;
        AppVersionCache versions;
        DatadogLogClient shipping(config, context, versions, clock);
        AppLogger logger(clock);
        logger.addOutput(std::make_unique<DatadogLogOutput>(shipping, config));
        HttpClient http(clock);
        // Adds the HTTP traffic to the same logger, which makes requests and their failures part
        // of what is searched.
        http.setInterceptor(std::make_shared<HttpLoggingInterceptor>(logger, clock, config.httpVerbose));
        TempAppPaths paths;
        MemorySecureStore secureStore;
        MemoryPreferencesStore preferences;
        DatabaseService database(paths, clock, secureStore);
        AuthService auth(http, database, logger, secureStore, clock);
        AuthNotifier authNotifier(auth, preferences, context);
        InitialTokenService tokenService(http, logger, clock);
        InitialTokenProvider tokenProvider(clock, tokenService);
        DocumentTypeService documentTypeService(http, logger);
        DocumentTypesProvider documentTypes(documentTypeService);
        OrganizationService organizationService(http, logger);
        OrganizationsNotifier organizations(organizationService, tokenProvider);

        const QString number = PlatformSimProcess::demoDocumentNumber;
        // The screens' path: token, types, organisations; a refused login, a server failure, then
        // the login that succeeds.
        awaitTask(tokenProvider.read());
        awaitTask(documentTypes.read());
        awaitTask(organizations.loadOrganizations(number, "CC"));
        // A scenario stays set until the next one replaces it, so it has to be chosen before the
        // call it is meant for. The outcomes of these failing calls are checked later, through the
        // shipped messages.
        QVERIFY(_sim.setScenario("login-unknown-user"));
        awaitTask(authNotifier.login(number, "CC", PlatformSimProcess::demoOrganizationId));
        QVERIFY(_sim.setScenario("init-500-error"));
        awaitTask(authNotifier.login(number, "CC", PlatformSimProcess::demoOrganizationId));
        QVERIFY(_sim.setScenario("directories-404-json"));
        awaitTask(organizations.loadOrganizations(number, "CC"));
        QVERIFY(_sim.setScenario("directories-400-json"));
        awaitTask(organizations.loadOrganizations(number, "CC"));
        // Without the return to the default scenario the last login would still meet the failing
        // one.
        QVERIFY(_sim.setScenario("default"));
        awaitTask(authNotifier.login(number, "CC", PlatformSimProcess::demoOrganizationId));
        QVERIFY(authNotifier.state().isAuthenticated());

        awaitTask(shipping.flush());
        // Flushing alone isn't taken as proof of delivery. Reading the batches while events are
        // pending or being sent would search an incomplete text.
        QTRY_VERIFY_WITH_TIMEOUT(shipping.pendingEvents().isEmpty() && !shipping.isSending(), 10000);

        QStringList messages;
        QByteArray everything;
        for (const auto &batch : _sim.logBatches()) {
            // The whole event is kept, not just its message, so a secret in any other attribute is
            // found as well.
            everything += QJsonDocument(batch.toArray()).toJson(QJsonDocument::Compact);
            for (const auto &event : batch.toArray())
                messages << event.toObject().value("message").toString();
        }
        // Shipping worked, and the failures were among what was shipped.
        QVERIFY2(messages.filter("http_request method=POST").size() >= 6, qPrintable(messages.join('\n')));
        QVERIFY(!messages.filter("❌ [AuthService] Error en paso 2: Exception: Los datos ingresados").isEmpty());
        QVERIFY(
            !messages.filter("❌ [OrganizationService] Error inesperado: Exception: Recurso no encontrado").isEmpty());

        const QString text = QString::fromUtf8(everything);
        // The header of a JWT is an encoded JSON object, which is why tokens begin with these
        // three letters. Asking for six more characters avoids a match on a short chance sequence.
        QVERIFY2(!text.contains(QRegularExpression("eyJ[A-Za-z0-9_-]{6,}")), "a JWT was shipped");
        QVERIFY2(!text.contains(number), "a full document number was shipped");
        for (const char *key : {"OAUTH2_CLIENT_SECRET", "X_API_KEY", "DD_API_KEY"}) {
            // The failure text names the key and not its value, so a failing run doesn't print the
            // secret.
            QVERIFY2(!text.contains(env.value(key)), key);
        }
        // Searches for the literal token saved by the successful login, which also covers a token
        // that doesn't have the shape matched above.
        const QString accessToken = awaitTask(database.getAccessToken()).value_or("missing");
        QVERIFY(!text.contains(accessToken));
        QVERIFY2(text.contains("4050"), "the document suffix of the login attempt is expected in the context");
    }
};

#include "tst_shipped_logs.moc"

int runShippedLogsTests(int argc, char **argv) {
    TstShippedLogs test;
    return QTest::qExec(&test, argc, argv);
}
