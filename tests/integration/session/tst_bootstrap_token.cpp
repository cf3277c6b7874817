// The bootstrap token against the platform simulator and scripted servers: the exchange, every
// failure message, the plain-connection fallback and the cached provider.
#include "console_capture.h"
#include "scripted_http_server.h"
#include "session_rig.h"
#include "stalled_listener.h"
#include "test_clock.h"
#include "tls_alert_server.h"

#include "core/backend/directory/initial_token_provider.h"
#include "core/backend/directory/initial_token_service.h"
#include "core/config/environment_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using namespace movola;
using namespace movola::test;

namespace {

// Shared by the rows of the failure table and the provider's console line, so both must keep the
// same wording.
const QString kOffline = QStringLiteral("Exception: Servicio fuera de línea, contacte a soporte.");

// Takes pointers because the coroutine goes on after the call returns; both targets must live
// until the read ends.
QCoro::Task<> readInto(InitialTokenProvider *provider, std::optional<OAuth2TokenResponse> *out) {
    *out = co_await provider->read();
}

} // namespace

// Runs the token service and its provider against one simulator process shared by all tests. Tests
// that need an answer or a connection fault the simulator does not give redirect OAUTH2_URL to a
// local server or a dead address. Each test builds its own rig, so logged events never mix between
// tests.
class TstBootstrapToken : public QObject {
    Q_OBJECT
    PlatformSimProcess _sim;

private Q_SLOTS:
    // If the simulator does not start, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }
    // QtTest calls this before each test function and each data row. The tests compare absolute
    // request counts (0, 1, 2), so they depend on starting from a reset simulator.
    void init() {
        QVERIFY(_sim.reset());
        loadSimulatorEnvironment(_sim);
    }

    void exchangeSendsTheFormAndReadsTheToken() {
        SessionRig rig;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        // Must exist before the exchange, or its console lines would escape the search for secrets
        // below.
        ConsoleCapture console;
        const OAuth2TokenResponse token = awaitTask(service.getInitialToken());
        // Neither the client secret nor the token reaches any line, at any level.
        const QString secret = EnvironmentStore::instance().get("OAUTH2_CLIENT_SECRET");
        // Without this floor, an empty log would pass the search below without proving anything.
        QVERIFY(rig.everyLoggedText().size() >= 5); // the debug lines are there too
        for (const QString &forbidden : {secret, token.accessToken}) {
            // Every string contains the empty string, so an empty value would make the search
            // below fail for the wrong reason.
            QVERIFY(!forbidden.isEmpty());
            for (const QString &text : rig.everyLoggedText() + console.lines())
                QVERIFY2(!text.contains(forbidden), qPrintable(text));
        }
        QVERIFY(!token.accessToken.isEmpty());
        QCOMPARE(token.expiresIn, 3600);
        QCOMPARE(token.tokenType, QStringLiteral("Bearer"));

        const QJsonArray requests = _sim.requests(QStringLiteral("/oauth2/token"));
        // Exactly one request: a success needs neither a retry nor the fallback.
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first().toObject();
        // The pattern is anchored at both ends, so an extra, missing or reordered field fails. The
        // digits after "masked:" are left open.
        QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
        // The simulator re-encodes the form it decoded (and masks the secret).
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^grant_type=client_credentials&client_id=movola-desktop"
                                    "&client_secret=\\[masked:\\d+\\]&scope=kinetto%2Finit%20kinetto%2Fdirectory$"))
                     .match(request.value("body").toString())
                     .hasMatch(),
                 qPrintable(request.value("body").toString()));
        QStringList headers;
        // Each header is a name and value pair. Names are lower-cased because HTTP ignores their
        // case, while values are compared as sent: "Accept" with "application/json" becomes
        // "accept: application/json".
        for (const auto &pair : request.value("headers").toArray()) {
            headers << pair.toArray().at(0).toString().toLower() + ": " + pair.toArray().at(1).toString();
        }
        QVERIFY2(headers.contains("content-type: application/x-www-form-urlencoded"), qPrintable(headers.join('\n')));
        QVERIFY2(headers.contains("accept: application/json"), qPrintable(headers.join('\n')));
    }

    // The rows fall into two groups. A failure of kind connectionError makes the service try the
    // plain connection; an answer that was received, or a timeout, does not. A new row must set
    // fallbackTried by that rule.
    void everyFailureEndsInItsMessage_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("where"); // "sim", "refused", "reset", "tls-alert", "proxy", "unknown-host",
                                            // "stalled", "503"
        QTest::addColumn<QString>("kind");  // the transport failure's kind, when there is one
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("fallbackTried");
        // Shared by the connection failures other than the refusing proxy, whose message stops
        // before the invitation to try again.
        const QString retry =
            QStringLiteral("Exception: Error de conexión. Verifique su conexión a internet y vuelva a intentar.");
        // An empty kind means the row does not check the logged error type; an empty scenario
        // leaves the simulator as init() reset it.
        QTest::newRow("401 wrong credentials") << "token-unauthorized"
                                               << "sim"
                                               << "" << kOffline << false;
        QTest::newRow("200 without token_type") << "token-malformed"
                                                << "sim"
                                                << "" << kOffline << false;
        QTest::newRow("200 with HTML") << "token-not-json"
                                       << "sim"
                                       << "" << kOffline << false;
        QTest::newRow("receive timeout") << "slow-token"
                                         << "sim"
                                         << "receiveTimeout" << kOffline << false;
        QTest::newRow("503 with a message") << ""
                                            << "503"
                                            << "badResponse" << kOffline << false;
        // The one timeout with a message of its own: the receive timeout above ends in the plain
        // offline text.
        QTest::newRow("connect timeout")
            << ""
            << "stalled"
            << "connectionTimeout"
            << "Exception: Tiempo de conexión agotado. Servicio fuera de línea, contacte a soporte." << false;
        QTest::newRow("refused connection") << ""
                                            << "refused"
                                            << "connectionError" << retry << true;
        QTest::newRow("reset connection") << ""
                                          << "reset"
                                          << "connectionError" << retry << true;
        QTest::newRow("TLS handshake alert") << ""
                                             << "tls-alert"
                                             << "connectionError" << retry << true;
        QTest::newRow("unknown host") << ""
                                      << "unknown-host"
                                      << "connectionError" << retry << true;
        QTest::newRow("refusing proxy") << ""
                                        << "proxy"
                                        << "connectionError"
                                        << "Exception: Error de conexión. Verifique su conexión a internet." << true;
    }
    // Every row builds all the helper servers, but only the one named by `where` gets the traffic.
    // "sim" sets no override, so those rows reach the simulator's own endpoint.
    void everyFailureEndsInItsMessage() {
        QFETCH(QString, scenario);
        QFETCH(QString, where);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, fallbackTried);
        if (!scenario.isEmpty())
            QVERIFY(_sim.setScenario(scenario));
        ScriptedHttpServer unavailable({ScriptedHttpServer::Step::answer(503, R"({"message":"mantenimiento"})")});
        ScriptedHttpServer resetting({ScriptedHttpServer::Step::resetConnection()});
        TlsAlertServer alerting;
        StalledListener stalled;
        // If the queue were not filled, the "stalled" row could connect and would no longer test a
        // connect timeout.
        QVERIFY(stalled.isReady());
        QHash<QString, QString> overrides;
        if (where == "refused")
            overrides["OAUTH2_URL"] = refusedUrl("/oauth2/token").toString();
        if (where == "reset")
            overrides["OAUTH2_URL"] = resetting.url("/oauth2/token").toString();
        if (where == "tls-alert")
            overrides["OAUTH2_URL"] = alerting.url("/oauth2/token").toString();
        // The .invalid top-level domain is reserved and never resolves, so this row needs no
        // network.
        if (where == "unknown-host")
            overrides["OAUTH2_URL"] = QStringLiteral("http://movola-nowhere.invalid/oauth2/token");
        if (where == "stalled")
            overrides["OAUTH2_URL"] = stalled.url("/oauth2/token").toString();
        if (where == "503")
            overrides["OAUTH2_URL"] = unavailable.url("/oauth2/token").toString();
        // The application proxy is global to the process. The guard puts the old one back on every
        // way out, including the early return of a failed QVERIFY or QCOMPARE, so later rows do
        // not inherit the refusing proxy.
        const QNetworkProxy previousProxy = QNetworkProxy::applicationProxy();
        const auto restoreProxy = qScopeGuard([previousProxy] { QNetworkProxy::setApplicationProxy(previousProxy); });
        if (where == "proxy") {
            // A proxy that refuses every connection; Qt never proxies a loopback address, so the
            // token endpoint has a name only the proxy would resolve.
            QNetworkProxy::setApplicationProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), refusedUrl("/").port()));
            overrides["OAUTH2_URL"] = QStringLiteral("http://auth.movola.example/oauth2/token");
        }
        loadSimulatorEnvironment(_sim, overrides);

        // The rows that end in a timeout really wait for it, so these values set how long they
        // take.
        HttpClientSettings quick;
        quick.connectTimeout = 1500ms;
        quick.receiveTimeout = 1500ms;
        SessionRig rig(false, quick);
        InitialTokenService service(rig.http, rig.logger, rig.clock, 1500ms);
        ConsoleCapture console;
        // failureOf() returns "<no failure>" when the call succeeds, so an unexpected token fails
        // here too.
        QCOMPARE(failureOf(service.getInitialToken()), message);
        if (!kind.isEmpty()) {
            QVERIFY2(rig.logged(LogLevel::error, "❌ [InitialTokenService] Tipo de error: " + kind),
                     qPrintable(rig.loggedTexts().join('\n')));
        }
        // Compared in both directions: a row that expects no fallback fails if the attempt is
        // logged.
        QCOMPARE(rig.logged(LogLevel::warning, "Intentando fallback de token con HttpClient nativo"), fallbackTried);
        // The fallback uses the same endpoint, so it fails as well and must leave its own line.
        if (fallbackTried) {
            QVERIFY2(rig.logged(LogLevel::error, "❌ [InitialTokenService] Fallback raw HttpClient error: "),
                     qPrintable(rig.loggedTexts().join('\n')));
        }
        QVERIFY(rig.logged(LogLevel::error, "❌ [InitialTokenService]"));
        // The client secret reaches no line at any level, before or after the release filter.
        const QString secret = EnvironmentStore::instance().get("OAUTH2_CLIENT_SECRET");
        // An empty secret is contained in every line and would fail the loop below with a
        // misleading message.
        QVERIFY(!secret.isEmpty());
        for (const QString &text : rig.everyLoggedText() + console.lines())
            QVERIFY2(!text.contains(secret), "the client secret was logged");
    }

    // An empty setting is reported by its own text, without the "Exception: " prefix or the
    // offline wording of the network failures. The zero request count shows that it stops before
    // anything is sent.
    void configurationErrorsReachTheCallerUnchanged() {
        loadSimulatorEnvironment(_sim, {{"OAUTH2_CLIENT_SECRET", ""}});
        SessionRig rig;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        QCOMPARE(failureOf(service.getInitialToken()),
                 QStringLiteral("Variable de entorno vacía: OAUTH2_CLIENT_SECRET"));
        QCOMPARE(_sim.requests(QStringLiteral("/oauth2/token")).size(), 0);
    }

    void fallbackOverAPlainConnectionRecoversTheToken() {
        // The shared client's requests (they carry its default Accept header) lose their
        // connection; the plain connection gets a token with a fractional lifetime.
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &request, int) {
            // The Accept header is what tells the two clients apart: the shared client sends it,
            // the plain connection does not. If the plain connection began to send one, it would
            // be dropped too and no token would come back.
            if (request.hasHeader("accept"))
                return ScriptedHttpServer::Step::dropConnection();
            return ScriptedHttpServer::Step::answer(
                200, R"({"access_token":"fallback-token","expires_in":3599.9,"token_type":"Bearer"})");
        });
        loadSimulatorEnvironment(_sim, {{"OAUTH2_URL", server.url("/oauth2/token").toString()}});
        SessionRig rig;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        const OAuth2TokenResponse token = awaitTask(service.getInitialToken());
        QCOMPARE(token.accessToken, QStringLiteral("fallback-token"));
        // The fraction is cut off, not rounded: 3599.9 becomes 3599, so the token is never taken
        // to live longer than announced.
        QCOMPARE(token.expiresIn, 3599);

        const auto &requests = server.requests();
        // Only a lower bound: the first request belongs to the shared client and the last to the
        // plain connection, and others in between do not matter.
        QVERIFY(requests.size() >= 2);
        const auto &shared = requests.first();
        const auto &plain = requests.last();
        QVERIFY(!plain.hasHeader("accept"));
        QCOMPARE(plain.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // Both paths must send the same form byte for byte, since the endpoint should not notice
        // which client asked.
        QCOMPARE(plain.body, shared.body);
        QVERIFY2(plain.body.startsWith("grant_type=client_credentials&client_id=movola-desktop&client_secret="),
                 plain.body.constData());
        // These are the bytes as sent, where a space is '+'. The simulator test sees '%20' because
        // it reads a form that was encoded again.
        QVERIFY2(plain.body.endsWith("&scope=kinetto%2Finit+kinetto%2Fdirectory"), plain.body.constData());
        QVERIFY(rig.logged(LogLevel::warning, "⚠️ [InitialTokenService] Fallback raw HttpClient status: 200"));
        // 75 is the exact length of the JSON scripted above, so changing that text means changing
        // this number.
        QVERIFY(rig.logged(LogLevel::warning, "⚠️ [InitialTokenService] Fallback raw HttpClient body length: 75"));
    }

    // A 401 is traced by its status alone. The other rows answer 200 and fail later, while the
    // body is read, so they leave an error line instead.
    void fallbackThatGetsNoTokenLeavesTheOriginalFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("trace");
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"invalid_client"})")
                             << "Fallback raw HttpClient status: 401";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "Fallback raw HttpClient error: ";
        // The byte 0xFF never occurs in valid UTF-8, so this body fails on its encoding although
        // its shape is JSON.
        QTest::newRow("not UTF-8") << 200 << QByteArray("{\"access_token\":\"\xff\"}")
                                   << "Fallback raw HttpClient error: ";
        // Token and lifetime are both there; the missing type alone makes the answer unusable.
        QTest::newRow("no token_type") << 200 << QByteArray(R"({"access_token":"a","expires_in":1})")
                                       << "Fallback raw HttpClient error: ";
    }
    void fallbackThatGetsNoTokenLeavesTheOriginalFailure() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, trace);
        // Captures by value, so each row's server keeps its own status and body.
        ScriptedHttpServer server([status, body](const ScriptedHttpServer::Request &request, int) {
            if (request.hasHeader("accept"))
                return ScriptedHttpServer::Step::dropConnection();
            return ScriptedHttpServer::Step::answer(status, body);
        });
        loadSimulatorEnvironment(_sim, {{"OAUTH2_URL", server.url("/oauth2/token").toString()}});
        SessionRig rig;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        // The shared client lost its connection before any answer, which the network layer reports
        // exactly like a reset: a failure on the way to the server.
        QCOMPARE(failureOf(service.getInitialToken()),
                 QStringLiteral("Exception: Error de conexión. Verifique su conexión a internet y vuelva a intentar."));
        // The trace text picks the level: "status: 401" is looked for among the warnings, "error:
        // " among the errors.
        QVERIFY2(rig.logged(trace.contains("status") ? LogLevel::warning : LogLevel::error, trace),
                 qPrintable(rig.loggedTexts().join('\n')));
    }

    // Two clocks are at work. The provider's delay runs on the TestClock and moves only with
    // advance(), while the exchange runs in real time; so the delay is checked exactly and the
    // answer is awaited with QTRY.
    void providerWaitsThenSharesOneExchangeUntilInvalidated() {
        SessionRig rig;
        TestClock clock;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        InitialTokenProvider provider(clock, service);
        ConsoleCapture console;

        std::optional<OAuth2TokenResponse> first;
        std::optional<OAuth2TokenResponse> second;
        // Both readers arrive before the delay ends, so they must join the same computation. The
        // tasks stay in named variables while the reads are pending.
        auto a = readInto(&provider, &first);
        auto b = readInto(&provider, &second);
        clock.advance(499ms);
        // At 499 ms nothing has been sent; the next millisecond completes the 500 ms delay and
        // lets the request go.
        QCOMPARE(_sim.requests(QStringLiteral("/oauth2/token")).size(), 0);
        clock.advance(1ms);
        QTRY_VERIFY(first.has_value());
        QTRY_VERIFY(second.has_value());
        QCOMPARE(first->accessToken, second->accessToken);
        // One request for two readers; a second one would mean that each reader started its own
        // exchange.
        QCOMPARE(_sim.requests(QStringLiteral("/oauth2/token")).size(), 1);
        // The provider was built before the capture, yet its first line is caught: the computation
        // starts with the first read, not with construction.
        QCOMPARE(console.lines().mid(0, 4),
                 (QStringList{"🔍 [InitialTokenProvider] Iniciando obtención de token...",
                              "🔍 [InitialTokenProvider] Delay completado", "🔍 [InitialTokenProvider] Servicio obtenido",
                              "✅ [InitialTokenProvider] Token obtenido exitosamente"}));
        QCOMPARE(provider.currentValue()->accessToken, first->accessToken);

        // After logout or a retry: the next reader waits again and asks for a new token.
        provider.invalidate();
        // This snapshot is the next reader, and it already shows loading instead of the old token.
        QVERIFY(provider.snapshot().isLoading());
        clock.advance(499ms);
        QCOMPARE(_sim.requests(QStringLiteral("/oauth2/token")).size(), 1);
        clock.advance(1ms);
        QTRY_VERIFY(provider.peek().hasValue());
        // The count is cumulative: one exchange before invalidate() and one after it.
        QCOMPARE(_sim.requests(QStringLiteral("/oauth2/token")).size(), 2);
    }

    // A provider that goes during its delay ends its computation there: its timer goes with it,
    // the time passing later asks the service nothing, and no further line is printed.
    void providerGoneDuringItsDelayAsksNothing() {
        // The capture is created before the provider here, so the exact comparison of lines at the
        // end covers the provider's whole life.
        SessionRig rig;
        TestClock clock;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        ConsoleCapture console;
        auto provider = std::make_unique<InitialTokenProvider>(clock, service);
        QVERIFY(provider->snapshot().isLoading());
        clock.advance(200ms);
        // At 200 ms of the 500 ms delay its timer is still pending. This also proves that the zero
        // after reset() is a change and not the starting state.
        QCOMPARE(clock.activeTimerCount(), 1);
        provider.reset();
        QCOMPARE(clock.activeTimerCount(), 0);
        // Takes the clock to 1200 ms, well past the 500 ms at which the request would have gone
        // out.
        clock.advance(1s);
        QCOMPARE(console.lines(), QStringList{"🔍 [InitialTokenProvider] Iniciando obtención de token..."});
        QCOMPARE(_sim.requests(QStringLiteral("/oauth2/token")).size(), 0);
    }

    void providerPublishesTheFailure() {
        // The scenario behind the table's 401 row, which ends in the offline message without
        // trying the fallback.
        QVERIFY(_sim.setScenario("token-unauthorized"));
        SessionRig rig;
        TestClock clock;
        InitialTokenService service(rig.http, rig.logger, rig.clock);
        InitialTokenProvider provider(clock, service);
        ConsoleCapture console;
        QVERIFY(provider.snapshot().isLoading());
        // Runs the whole delay in one step; the refusal then arrives in real time, so the error is
        // polled for.
        clock.advance(500ms);
        QTRY_VERIFY(provider.peek().hasError());
        QVERIFY(console.contains("❌ [InitialTokenProvider] Error: " + kOffline));
        // No token was obtained before the failure, so there is no earlier value to keep showing.
        QCOMPARE(provider.currentValue(), std::nullopt);
    }
};

#include "tst_bootstrap_token.moc"

// qExec returns non-zero when a test fails, and main() counts that as one failed class however
// many tests failed.
int runBootstrapTokenTests(int argc, char **argv) {
    TstBootstrapToken test;
    return QTest::qExec(&test, argc, argv);
}
