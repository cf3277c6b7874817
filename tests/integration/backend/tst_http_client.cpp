/*
 * Runs HttpClient against real local peers and checks what reaches the caller: an answer, or a
 * failure with its kind, cause and texts. A QHttpServer shared by the tests serves well-formed
 * answers, while RawHttpServer, a TLS peer and closed ports supply the broken exchanges. The
 * helpers await and failureOf block until a task ends, so each test reads as plain sequential
 * code. Hooks and log outputs that record into lists show what the interceptors and the logger let
 * through. initTestCase must have run before the shared address helper gives a usable address.
 */
#include "await_task.h"
#include "core/backend/dns_error_handler.h"
#include "core/backend/http_client.h"
#include "core/backend/http_logging_interceptor.h"
#include "core/observability/app_logger.h"
#include "raw_http_server.h"
#include "tls_alert_server.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;
using namespace movola;
using movola::test::RawHttpServer;
using json = nlohmann::ordered_json;

// QFETCH passes test data through QVariant, so both enums need a metatype. The macro has to stand
// at global scope, outside the namespaces.
Q_DECLARE_METATYPE(movola::HttpFailureKind)
Q_DECLARE_METATYPE(movola::HttpTransportCause)

namespace {

// Records what the logger lets through, after its filter.
class RecordingOutput final : public LogOutput {
public:
    // Holds a reference, so the list must outlive the logger that owns this output. The tests
    // declare the list before the logger, which destroys it after the logger.
    explicit RecordingOutput(QList<LogEvent> &events) : _events(events) {}
    void output(const LogEvent &event) override { _events.append(event); }

private:
    QList<LogEvent> &_events;
};

// Keeps what every hook saw.
class RecordingInterceptor final : public HttpInterceptor {
public:
    // Hook calls in the order they ran, with the stamp that the later hooks found.
    QStringList seen;
    void onRequest(HttpRequest &request) override {
        // The stamp is set here and read in the two hooks below. If the request's extra map were
        // lost on the way, their entries would end in an empty stamp.
        request.extra.insert(QStringLiteral("stamp"), 42);
        seen << QStringLiteral("request");
    }
    void onResponse(const HttpRequest &request, const HttpResponse &) override {
        seen << QStringLiteral("response stamp=") + request.extra.value(QStringLiteral("stamp")).toString();
    }
    void onFailure(const HttpFailure &failure) override {
        seen << QStringLiteral("failure stamp=") + failure.request().extra.value(QStringLiteral("stamp")).toString();
    }
};

// Waits for the task and returns its result. A failure raised inside it isn't caught here, so it
// ends the test that didn't expect it.
template <typename T> T await(QCoro::Task<T> task) {
    return movola::test::awaitTask(std::move(task));
}

// Runs the request and hands back the failure it raised; fails the test when it answered.
std::optional<HttpFailure> failureOf(QCoro::Task<HttpResponse> task) {
    // The return gives a copy, so the failure outlives the handler. An answer is logged with its
    // status, or -1 without one, and becomes nullopt, which the callers' QVERIFY(failure) turns
    // into a failed test.
    try {
        const HttpResponse response = movola::test::awaitTask(std::move(task));
        qWarning() << "unexpected answer" << response.statusCode.value_or(-1);
    } catch (const HttpFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

// Finds a port where nothing listens, by letting the system assign a free one and giving it up
// again. The number must be read before close(), because a server that isn't listening reports
// port 0.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TstHttpClient : public QObject {
    Q_OBJECT
private:
    SystemClock clock;
    QHttpServer server;
    // Stays 0 until initTestCase has the server listening, and url() builds its addresses from it.
    quint16 port = 0;

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

private Q_SLOTS:
    void initTestCase() {
        // The path segment becomes the status, so /status/404 answers 404 with the JSON map, and
        // /status/401?text answers 401 with plain text.
        server.route("/status/<arg>", [](int status, const QHttpServerRequest &request) {
            const QByteArray type =
                request.url().query().contains("text") ? "text/plain; charset=utf-8" : "application/json";
            const QByteArray body =
                request.url().query().contains("text") ? "plain words" : R"({"message":"from server","code":7})";
            return QHttpServerResponse(type, body, static_cast<QHttpServerResponse::StatusCode>(status));
        });
        // Kinds not named here, such as "problem", reach the last return with its +json type.
        server.route("/body/<arg>", [](const QString &kind) {
            if (kind == QLatin1String("list")) {
                return QHttpServerResponse("application/json", "[1,2.5,\"x\"]");
            }
            if (kind == QLatin1String("broken")) {
                return QHttpServerResponse("application/json; charset=utf-8", "{not json");
            }
            if (kind == QLatin1String("null")) {
                return QHttpServerResponse("application/json", "null");
            }
            if (kind == QLatin1String("latin1")) {
                // The byte f1 is ñ in ISO 8859-1 but not valid UTF-8 on its own, so the expected
                // text comes out only if the declared charset is used.
                return QHttpServerResponse("text/plain; charset=iso-8859-1", QByteArray("ni\xf1o"));
            }
            return QHttpServerResponse("application/problem+json", R"({"b":1,"a":2})");
        });
        // Counts down one hop per request: /redirect/3 leads to 2, 1 and 0, which makes three
        // redirects before the final answer.
        server.route("/redirect/<arg>", [this](int remaining) {
            if (remaining == 0) {
                return QHttpServerResponse("application/json", R"({"arrived":true})");
            }
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.addHeader("Location", url(QStringLiteral("/redirect/%1").arg(remaining - 1)).toEncoded());
            return response;
        });
        // Returns the port the system chose, or 0 when listening failed.
        port = server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
    }

    void answersBelow500ReachTheCaller_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("bodyKind");
        // Columns are path, status, body as text and the kind of body. The 4xx rows expect a
        // normal response, not a failure.
        QTest::newRow("200 json map") << "/status/200" << 200 << R"({"message":"from server","code":7})"
                                      << "json";
        QTest::newRow("404 json map") << "/status/404" << 404 << R"({"message":"from server","code":7})"
                                      << "json";
        QTest::newRow("401 text") << "/status/401?text" << 401 << "plain words"
                                  << "text";
        QTest::newRow("json list keeps ints and reals") << "/body/list" << 200 << R"([1,2.5,"x"])"
                                                        << "json";
        QTest::newRow("+json type keeps member order") << "/body/problem" << 200 << R"({"b":1,"a":2})"
                                                       << "json";
        // The type promises JSON, but a body that doesn't parse must arrive unchanged as text
        // instead of raising a failure.
        QTest::newRow("broken json stays text") << "/body/broken" << 200 << "{not json"
                                                << "text";
        // A JSON null counts as no body at all, so its text is empty and it is neither JSON nor
        // text.
        QTest::newRow("json null is absent") << "/body/null" << 200 << ""
                                             << "absent";
        QTest::newRow("declared charset") << "/body/latin1" << 200 << QStringLiteral("niño") << "text";
    }
    void answersBelow500ReachTheCaller() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, bodyKind);
        HttpClient client(clock);
        const HttpResponse response = await(client.get(url(path)));
        QCOMPARE(response.statusCode, std::optional<int>(status));
        QCOMPARE(response.body.toString(), body);
        // Whatever is neither JSON nor text counts as absent, which is how the null row is
        // recognised.
        const QString kind = response.body.isJson() ? "json" : response.body.isText() ? "text" : "absent";
        QCOMPARE(kind, bodyKind);
        // Checks the parsed types too: 1 must stay an integer and 2.5 a floating-point number,
        // which a comparison of texts alone doesn't prove.
        if (path == "/body/list") {
            QVERIFY(response.body.json()[0].is_number_integer());
            QVERIFY(response.body.json()[1].is_number_float());
        }
    }

    // 500 is the boundary itself: answers below it are returned, from it on they are raised as
    // failures.
    void statusFrom500IsBadResponseWithTheBody_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }
    void statusFrom500IsBadResponseWithTheBody() {
        QFETCH(int, status);
        HttpClient client(clock);
        const auto failure = failureOf(client.get(url(QStringLiteral("/status/%1").arg(status))));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::badResponse);
        // Unlike a transport failure, this one carries the response, with its status and parsed
        // body, so the caller can still read the server's message.
        QVERIFY(failure->response());
        QCOMPARE(failure->response()->statusCode, std::optional<int>(status));
        QVERIFY(failure->response()->body.isMap());
        QCOMPARE(failure->response()->body.json()["message"], "from server");
        QCOMPARE(failure->request().uri, url(QStringLiteral("/status/%1").arg(status)));
    }

    void transportFailuresCarryNoResponse() {
        HttpClient client(clock);
        // Nothing listens on this port, so the connection is refused before a request can be sent.
        const auto refused = failureOf(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), HttpFailureKind::connectionError);
        QVERIFY(!refused->response());
        // A refused connection shares its kind with a failed host lookup, so the DNS check must
        // tell them apart by more than the kind.
        QVERIFY(!DNSErrorHandler::isDNSError(std::make_exception_ptr(*refused)));

        RawHttpServer dropping;
        dropping.defaultReply.mode = RawHttpServer::Mode::Drop;
        const auto dropped = failureOf(client.get(dropping.url()));
        QVERIFY(dropped);
        QCOMPARE(dropped->kind(), HttpFailureKind::connectionError);
        // Qt itself sends the request once more when the connection closes before any answer.
        QVERIFY(!dropping.requests().isEmpty());
    }

    // Each failure of the way to the server against a real failing peer, told by its kind and cause.
    void transportFailuresAreToldApartByCause_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<HttpFailureKind>("kind");
        QTest::addColumn<HttpTransportCause>("cause");
        // The kind is connectionError in all rows; the cause is what separates them. Reset and
        // orderly close share the cause closed.
        QTest::newRow("refused port") << "refused" << HttpFailureKind::connectionError << HttpTransportCause::refused;
        QTest::newRow("reset connection") << "reset" << HttpFailureKind::connectionError << HttpTransportCause::closed;
        QTest::newRow("closed connection") << "drop" << HttpFailureKind::connectionError << HttpTransportCause::closed;
        QTest::newRow("TLS handshake alert")
            << "tls-alert" << HttpFailureKind::connectionError << HttpTransportCause::tlsHandshake;
        QTest::newRow("unknown host") << "unknown-host" << HttpFailureKind::connectionError
                                      << HttpTransportCause::hostLookup;
        QTest::newRow("refusing proxy") << "proxy" << HttpFailureKind::connectionError << HttpTransportCause::proxy;
        QTest::newRow("refusing SOCKS proxy")
            << "socks" << HttpFailureKind::connectionError << HttpTransportCause::proxy;
    }
    void transportFailuresAreToldApartByCause() {
        QFETCH(QString, peer);
        QFETCH(HttpFailureKind, kind);
        QFETCH(HttpTransportCause, cause);
        // This local server hides the member of the same name, and url() is called on it, so the
        // shared QHttpServer plays no part here.
        RawHttpServer server;
        movola::test::TlsAlertServer tls;
        // The reset and drop rows keep this target and change only how the server behaves; the
        // other rows replace the target.
        QUrl target = server.url("/token");
        if (peer == "refused")
            target = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(closedPort()));
        if (peer == "reset")
            server.defaultReply.mode = RawHttpServer::Mode::Reset;
        if (peer == "drop")
            server.defaultReply.mode = RawHttpServer::Mode::Drop;
        if (peer == "tls-alert")
            target = tls.url("/token");
        if (peer == "unknown-host")
            target = QUrl(QStringLiteral("http://movola-no-such-host.invalid/token"));
        // The application proxy is global to the process. The guard puts the old one back even
        // when a failed check returns early, so later tests don't run through the dead proxy.
        const QNetworkProxy previousProxy = QNetworkProxy::applicationProxy();
        const auto restoreProxy = qScopeGuard([previousProxy] { QNetworkProxy::setApplicationProxy(previousProxy); });
        if (peer == "proxy" || peer == "socks") {
            // Qt never sends a loopback address through a proxy: the target is a name only the proxy would resolve.
            QNetworkProxy::setApplicationProxy(QNetworkProxy(
                peer == "proxy" ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy, "127.0.0.1", closedPort()));
            target = QUrl(QStringLiteral("http://movola-token.example/token"));
        }
        HttpClient client(clock);
        const auto failure = failureOf(client.get(target));
        QVERIFY(failure);
        // Kind and cause are checked together so that a mismatch prints the whole failure text.
        QVERIFY2(failure->kind() == kind && failure->cause() == cause, qPrintable(failure->toString()));
        QVERIFY(!failure->response());
        // Shows that the client got as far as the TLS peer, so the failure didn't arise before the
        // handshake.
        if (peer == "tls-alert")
            QVERIFY(tls.handshakes() > 0);
    }

    // Qt writes the request's address into some failure texts; none keeps its query string.
    void failureTextsAndLinesCarryNoQueryString() {
        QList<LogEvent> events;
        AppLogger logger(clock);
        logger.addOutput(std::make_unique<RecordingOutput>(events), AppLogger::Stage::everyEvent);
        RawHttpServer server;
        // A 407 lies below 500, yet the test expects a failure for it, unlike the statuses that
        // are handed back as answers.
        server.defaultReply.status = 407;
        server.defaultReply.headers = {R"(Proxy-Authenticate: Basic realm="corp")"};
        // Carries two query parameters and a fragment, whose values are searched for in the texts
        // below.
        const QUrl target = server.url("/orgs?documentNumber=1234567890&token=tok-abc#frag");
        for (const bool verbose : {false, true}) {
            HttpClient client(clock);
            client.setInterceptor(std::make_shared<HttpLoggingInterceptor>(logger, clock, verbose));
            const auto failure = failureOf(client.get(target));
            QVERIFY(failure);
            // Joins the texts the failure offers, so that one search covers toString, message,
            // error and what.
            const QString texts = failure->toString() + failure->message().value_or("") +
                                  failure->error().value_or("") + QString::fromUtf8(failure->what());
            // A text may leave the address out; if it names the path, host and port must stand
            // before it, so the address was shortened and not mangled.
            QVERIFY2(texts.contains(QStringLiteral("127.0.0.1:%1/orgs").arg(server.port())) || !texts.contains("orgs"),
                     qPrintable(texts));
            // The bare question mark is on the list as well, so not even an empty query may
            // remain.
            for (const char *secret : {"1234567890", "tok-abc", "frag", "?"}) {
                QVERIFY2(!texts.contains(QLatin1String(secret)), qPrintable(texts));
            }
        }
        // One line for the quiet client and one for the verbose one. The second is the verbose
        // line, which keeps the port.
        QCOMPARE(events.size(), 2);
        QVERIFY2(events[1].message.contains(QStringLiteral(" uri=http://127.0.0.1:%1/orgs ").arg(server.port())),
                 qPrintable(events[1].message));
        for (const auto &event : events) {
            QVERIFY2(!event.message.contains("1234567890") && !event.message.contains("tok-abc"),
                     qPrintable(event.message));
        }
        // Whatever a caller writes into a log line, the query of an address in it stays out.
        logger.error("proxy said: Error transferring https://host.example/x?documentNumber=1234567890 - denied");
        // Only the query goes: the address before it and the words after it stay as the caller
        // wrote them.
        QCOMPARE(events.last().message, "proxy said: Error transferring https://host.example/x - denied");
    }

    void unknownHostIsAFailedHostLookup() {
        HttpClient client(clock);
        // The top-level domain .invalid is reserved and never resolves, so the lookup fails
        // without relying on a real host name.
        const auto failure = failureOf(client.get(QUrl(QStringLiteral("http://movola-no-such-host.invalid/x"))));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::connectionError);
        QVERIFY2(failure->message().value_or(QString()).contains("Failed host lookup"),
                 qPrintable(failure->message().value_or("<none>")));
        // The counterpart of the refused connection above: same kind, but here the DNS check must
        // say yes.
        QVERIFY(DNSErrorHandler::isDNSError(std::make_exception_ptr(*failure)));
    }

    void silentServerEndsInAReceiveTimeout_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withBody");
        // The rows cover requests with and without a body, since the wait for the answer must be
        // timed the same way in each.
        QTest::newRow("POST with a body") << QByteArray("POST") << true;
        QTest::newRow("POST without a body") << QByteArray("POST") << false;
        QTest::newRow("GET") << QByteArray("GET") << false;
    }
    // The connection is up and the request out: waiting for the answer is never a connect timeout.
    void silentServerEndsInAReceiveTimeout() {
        QFETCH(QByteArray, method);
        QFETCH(bool, withBody);
        RawHttpServer silent;
        silent.defaultReply.mode = RawHttpServer::Mode::Hang;
        HttpClientSettings settings;
        // Shorter than the receive timeout on purpose. If the wait for the answer counted as
        // connecting, the request would end after about 300 ms with another kind.
        settings.connectTimeout = 300ms;
        settings.receiveTimeout = 600ms;
        HttpClient client(clock, settings);
        HttpRequest request;
        request.method = method;
        request.uri = silent.url("/slow");
        if (withBody)
            request.body = HttpBody(json{{"a", 1}});
        QElapsedTimer elapsed;
        elapsed.start();
        const auto failure = failureOf(client.send(request));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::receiveTimeout);
        QVERIFY(!failure->response());
        // Proves that the 600 ms limit ended the request and not the 300 ms one. The 50 ms below
        // the limit allow for timer inaccuracy.
        QVERIFY(elapsed.elapsed() >= 550);
        // A timeout must not make the client send the request a second time.
        QCOMPARE(silent.requests().size(), 1);
        if (method == "POST" && !withBody) {
            // header() gives an empty value for a missing header, so comparing with "0" proves
            // that the length was sent although there is no body.
            QCOMPARE(silent.requests().first().header("Content-Length"), QByteArray("0"));
        }
    }

    void selfSignedCertificateIsRefused() {
        // The certificate and key are read from the source tree, so the environment variable must
        // name its root; otherwise the files don't open and the test stops at the check below.
        const QString dir = qEnvironmentVariable("MOVOLA_SOURCE_DIR") + "/tests/integration/backend/";
        QFile certFile(dir + "self_signed_cert.pem");
        QFile keyFile(dir + "self_signed_key.pem");
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        QHttpServer tlsServer;
        tlsServer.route("/", [] { return QHttpServerResponse("application/json", "{}"); });
        // Has to come before listen(), so that the port speaks TLS from its first connection.
        tlsServer.sslSetup(QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa));
        const quint16 tlsPort = tlsServer.listen(QHostAddress::LocalHost, 0);
        QVERIFY(tlsPort != 0);
        HttpClient client(clock);
        const auto failure = failureOf(client.get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(tlsPort))));
        QVERIFY(failure);
        // A certificate the client rejects has a kind of its own, while the handshake alert tested
        // above is a connectionError.
        QCOMPARE(failure->kind(), HttpFailureKind::badCertificate);
    }

    void redirectsAreFollowedUpToThree() {
        HttpClient client(clock);
        // Three redirects are the most that still arrive; /redirect/4 needs a fourth and must
        // raise a failure instead of returning the last 302.
        const HttpResponse followed = await(client.get(url("/redirect/3")));
        QCOMPARE(followed.statusCode, std::optional<int>(200));
        QVERIFY2(followed.body.isMap(), qPrintable(followed.body.toString()));
        QCOMPARE(followed.body.json()["arrived"], true);

        const auto failure = failureOf(client.get(url("/redirect/4")));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::unknown);
    }

    void defaultHeadersSitUnderPerRequestOnes() {
        RawHttpServer echo;
        HttpClient client(clock);
        await(client.get(echo.url("/a")));
        // The header name is in lower case to check that it replaces the default Content-Type
        // whatever its case, while the default Accept stays.
        await(client.post(echo.url("/b"), HttpBody(QStringLiteral("grant_type=client_credentials")),
                          {{QStringLiteral("content-type"), QStringLiteral("application/x-www-form-urlencoded")},
                           {QStringLiteral("x-extra"), QStringLiteral("1")}}));
        await(client.post(echo.url("/c"), HttpBody(json{{"z", 1}, {"a", 2}})));
        QCOMPARE(echo.requests().size(), 3);
        // The references point into the server's list, so they are taken after the last request; a
        // later append could move the elements.
        const auto &get = echo.requests()[0];
        QCOMPARE(get.method, "GET");
        QCOMPARE(get.header("Content-Type"), "application/json");
        QCOMPARE(get.header("Accept"), "application/json");
        const auto &form = echo.requests()[1];
        QCOMPARE(form.header("Content-Type"), "application/x-www-form-urlencoded");
        QCOMPARE(form.header("Accept"), "application/json");
        QCOMPARE(form.header("x-extra"), "1");
        QCOMPARE(form.body, "grant_type=client_credentials");
        // Counts the entries because header() returns the first match and would hide a default
        // header sent next to the caller's own.
        const auto contentTypes = std::count_if(form.headers.begin(), form.headers.end(), [](const auto &h) {
            return h.first.compare("content-type", Qt::CaseInsensitive) == 0;
        });
        QCOMPARE(contentTypes, 1);
        // The member z stays before a, as written: ordered_json keeps insertion order, and the
        // client must send it unchanged.
        QCOMPARE(echo.requests()[2].body, R"({"z":1,"a":2})");
    }

    void extraTravelsFromRequestHookToResponseAndFailureHooks() {
        HttpClient client(clock);
        auto hooks = std::make_shared<RecordingInterceptor>();
        client.setInterceptor(hooks);
        await(client.get(url("/status/404")));
        failureOf(client.get(url("/status/503")));
        // The 404 ends in the response hook and the 503 in the failure hook. Both find the 42 that
        // the request hook stored, so extra stays with its request on either path.
        QCOMPARE(hooks->seen, (QStringList{"request", "response stamp=42", "request", "failure stamp=42"}));
    }

    void loggingInterceptorWritesOneLinePerExchange() {
        QList<LogEvent> events;
        AppLogger logger(clock);
        // Added without a stage, so this output gets what the logger's filter lets pass, unlike
        // the everyEvent output used above.
        logger.addOutput(std::make_unique<RecordingOutput>(events));
        HttpClient quiet(clock);
        quiet.setInterceptor(std::make_shared<HttpLoggingInterceptor>(logger, clock, false));
        HttpClient verbose(clock);
        verbose.setInterceptor(std::make_shared<HttpLoggingInterceptor>(logger, clock, true));

        // Four exchanges, one per expected event: a quiet answer, a verbose answer, a failed
        // lookup and a bad response. The checks below rely on this order.
        await(quiet.get(url("/status/200?documentNumber=1234567890&token=abc")));
        await(verbose.get(url("/status/404?q=1")));
        failureOf(quiet.get(QUrl(QStringLiteral("http://movola-no-such-host.invalid/path?secret=1"))));
        failureOf(quiet.get(url("/status/503")));

        QCOMPARE(events.size(), 4); // the verbose body line is a debug line: the filter drops it
        // The quiet line drops the port as well as the query: the address ends at /status/200.
        // Only the duration varies between runs, so it is matched as digits.
        static const QRegularExpression ok(
            R"(^http_request method=GET uri=http://127\.0\.0\.1/status/200 status=200 duration_ms=\d+$)");
        QVERIFY2(ok.match(events[0].message).hasMatch(), qPrintable(events[0].message));
        QCOMPARE(events[0].level, LogLevel::info);
        // Verbose lines keep the port, never the query.
        QVERIFY2(events[1].message.startsWith(QStringLiteral("http_request method=GET uri=%1 status=404 duration_ms=")
                                                  .arg(url("/status/404").toString())),
                 qPrintable(events[1].message));
        // No answer came, so the status is null. The pattern has no end anchor because the rest of
        // the message may differ.
        static const QRegularExpression dns(
            R"(^http_request failed method=GET uri=http://movola-no-such-host\.invalid/path status=null )"
            R"(type=connectionError duration_ms=\d+ dns_hint=true message=Failed host lookup)");
        QVERIFY2(dns.match(events[2].message).hasMatch(), qPrintable(events[2].message));
        QCOMPARE(events[2].level, LogLevel::warning);
        // A 503 is logged as a failure too, but it has a status and must not be marked as a DNS
        // problem.
        QVERIFY2(events[3].message.contains(" status=503 type=badResponse ") &&
                     events[3].message.contains(" dns_hint=false "),
                 qPrintable(events[3].message));
        for (const auto &event : events) {
            QVERIFY(!event.message.contains("1234567890"));
            QVERIFY(!event.message.contains("secret"));
        }
    }

    void missingStartTimeMakesTheDurationNull() {
        QList<LogEvent> events;
        AppLogger logger(clock);
        logger.addOutput(std::make_unique<RecordingOutput>(events));
        // The hook is called directly, without a client. onRequest never ran for this request, so
        // there is no start time to measure from.
        HttpLoggingInterceptor interceptor(logger, clock, false);
        HttpRequest request;
        request.uri = QUrl("https://example.org:8443/x?y#z");
        HttpResponse response;
        response.statusCode = 200;
        interceptor.onResponse(request, response);
        QCOMPARE(events.size(), 1);
        // The request sets no method, so GET here is the default. An unknown duration is written
        // as null, not as 0.
        QCOMPARE(events[0].message, "http_request method=GET uri=https://example.org/x status=200 duration_ms=null");
    }
};

// Starts the tests with a QCoreApplication, which provides the event loop the sockets need without
// a GUI. The moc include below is required because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TstHttpClient)
#include "tst_http_client.moc"
