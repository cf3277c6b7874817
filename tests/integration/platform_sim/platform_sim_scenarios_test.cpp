// The scenario switches of movola-platform-sim, its slow answers, the update feed, the log intake,
// the break page service, the control interface and the command line.
#include "platform_sim_client.h"
#include "platform_sim_process.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using movola::test::PlatformSimClient;
using movola::test::PlatformSimProcess;

namespace {

// Identity shared by the login and directory tests; login() needs the organization as well as the
// document.
const QString demoOrganization = QStringLiteral("900123456");
const QString demoType = QStringLiteral("CC");
const QString demoNumber = QStringLiteral("1020304050");
// The feed publishes for the platform of this build.
const QString kPlatform = QStringLiteral(MOVOLA_TEST_PLATFORM_TAG);
// Suffix that updateFeed() expects on installer names. A tag such as "windows-x64" gives ".exe",
// and a tag with another beginning gives ".run".
const QString kInstallerExtension =
    kPlatform.startsWith(QLatin1String("windows")) ? QStringLiteral(".exe") : QStringLiteral(".run");

} // namespace

// Runs the tests against one simulator process that stays up for the whole class. QtTest calls
// init() before each test function and each data row, so scenarios, changed settings and recorded
// requests from one row do not reach the next. The command line tests start processes of their own
// and leave the shared one alone.
class PlatformSimScenariosTest : public QObject {
    Q_OBJECT

private:
    // Other tests depend on these values: updateFeed() expects 2.3.4+40 as the current release,
    // the slow tests need a delay well above their 300 ms time-out, and controlInterface() expects
    // 1500 to come back after a reset.
    PlatformSimProcess _sim{{QStringLiteral("--app-version"), QStringLiteral("2.3.4"), QStringLiteral("--app-build"),
                             QStringLiteral("40"), QStringLiteral("--slow-ms"), QStringLiteral("1500")}};
    // Holds a reference to _sim, so it has to stay declared after it: members are destroyed in
    // reverse order, and the process object then outlives its client.
    PlatformSimClient _client{_sim};

    // Makes two requests, token first and then init, both under whatever scenario is active at the
    // time.
    PlatformSimClient::Reply loginDemo() {
        return _client.login(_client.clientToken(), demoOrganization, demoType, demoNumber);
    }

    // An empty key leaves the DD-API-KEY header out altogether, which is a different case from
    // sending a wrong key.
    PlatformSimClient::Reply postLogs(const QByteArray &key, const QByteArray &body,
                                      const QByteArray &contentType = "application/json") {
        PlatformSimClient::Headers headers;
        if (!key.isEmpty())
            headers.append({"DD-API-KEY", key});
        return _sim.post(QStringLiteral("/api/v2/logs"), body, contentType, headers);
    }

private slots:
    // A failure here makes QtTest give up the remaining test functions, so they do not each fail
    // against a process that is not there.
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }

    // Tests that count recorded requests or log batches rely on this reset to start from zero.
    void init() { QVERIFY2(_sim.reset(), qPrintable(_sim.errorString())); }

    // Rows for initScenarios(). For a failing status only the phrase column matters; for 200 only
    // preferencesMember does.
    void initScenarios_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("preferencesMember"); // where the preferences object is, if anywhere
        QTest::addColumn<QString>("phrase");            // expected in "message", or "error:" + text in "error"
        QTest::newRow("unknown user") << QStringLiteral("login-unknown-user") << 404 << QString()
                                      << QStringLiteral("no corresponden a un usuario");
        QTest::newRow("no breaks") << QStringLiteral("login-no-breaks") << 403 << QString()
                                   << QStringLiteral("pausas activas");
        QTest::newRow("500 with error") << QStringLiteral("init-500-error") << 500 << QString()
                                        << QStringLiteral("error:");
        QTest::newRow("500 empty") << QStringLiteral("init-500-empty") << 500 << QString() << QString();
        QTest::newRow("no preferences") << QStringLiteral("init-no-preferences") << 200 << QString() << QString();
        QTest::newRow("departmentPreferences") << QStringLiteral("init-department-preferences") << 200
                                               << QStringLiteral("departmentPreferences") << QString();
        // Here departmentPreferences carries the values while "preferences" is present as an
        // explicit null; initScenarios() recognises this row by its scenario name.
        QTest::newRow("preferences null")
            << QStringLiteral("init-preferences-null") << 200 << QStringLiteral("departmentPreferences") << QString();
        QTest::newRow("interval as text")
            << QStringLiteral("init-interval-string") << 200 << QStringLiteral("preferences") << QString();
        QTest::newRow("default") << QStringLiteral("default") << 200 << QStringLiteral("preferences") << QString();
    }

    void initScenarios() {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(QString, preferencesMember);
        QFETCH(QString, phrase);
        // The scenario is set before loginDemo(), so the token request runs under it too. Only the
        // init reply is examined.
        QVERIFY(_sim.setScenario(scenario));
        const auto reply = loginDemo();
        QCOMPARE(reply.status, status);
        // An empty or non-JSON body gives an empty object here, so the lookups below stay valid
        // and simply find nothing.
        const QJsonObject body = PlatformSimClient::json(reply).object();

        // Failures come in three shapes, chosen by the phrase: empty means a body of zero bytes,
        // "error:" means a filled "error" member with no "message", and other text must occur
        // inside "message".
        if (status != 200) {
            if (phrase.isEmpty()) {
                QVERIFY(reply.body.isEmpty());
            } else if (phrase == QLatin1String("error:")) {
                QVERIFY(!body.contains(QStringLiteral("message")));
                QVERIFY(!body.value(QStringLiteral("error")).toString().isEmpty());
            } else {
                QVERIFY(body.value(QStringLiteral("message")).toString().contains(phrase));
            }
            return;
        }
        // toString() gives an empty text for a missing member as well as for one of another type,
        // so this demands three non-empty strings.
        for (const char *token : {"accessToken", "refreshToken", "idToken"})
            QVERIFY(!body.value(QLatin1String(token)).toString().isEmpty());
        const bool nullPreferences = scenario == QLatin1String("init-preferences-null");
        // The member is expected in two cases: when it holds the preferences, or when it is the
        // explicit null. With init-department-preferences both conditions are false, so
        // "preferences" has to be absent.
        QCOMPARE(body.contains(QStringLiteral("preferences")),
                 preferencesMember == QLatin1String("preferences") || nullPreferences);
        if (nullPreferences)
            QVERIFY(body.value(QStringLiteral("preferences")).isNull());
        // With no preferences in the answer there is no interval to compare, so the row ends after
        // checking that the other member name is missing too.
        if (preferencesMember.isEmpty()) {
            QVERIFY(!body.contains(QStringLiteral("departmentPreferences")));
            return;
        }
        const QJsonValue interval =
            body.value(preferencesMember).toObject().value(QStringLiteral("reminderIntervalMinutes"));
        // The conversions check the type as well as the value. toString() on a number gives an
        // empty text, and toInteger(-1) on the text "3" gives -1, so neither form can pass for the
        // other.
        if (scenario == QLatin1String("init-interval-string"))
            QCOMPARE(interval.toString(), QStringLiteral("3"));
        else
            QCOMPARE(interval.toInteger(-1), 3);
    }

    // Rows for directoryScenarios(). In the JSON rows the form column is also the name of the
    // member that carries the text: "message" for 404, "errorMessage" for 400.
    void directoryScenarios_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("form"); // "message", "errorMessage", "text" or "empty"
        QTest::newRow("404 json") << QStringLiteral("directories-404-json") << 404 << QStringLiteral("message");
        QTest::newRow("404 text") << QStringLiteral("directories-404-text") << 404 << QStringLiteral("text");
        QTest::newRow("404 empty") << QStringLiteral("directories-404-empty") << 404 << QStringLiteral("empty");
        QTest::newRow("400 json") << QStringLiteral("directories-400-json") << 400 << QStringLiteral("errorMessage");
        QTest::newRow("400 text") << QStringLiteral("directories-400-text") << 400 << QStringLiteral("text");
    }

    void directoryScenarios() {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(QString, form);
        QVERIFY(_sim.setScenario(scenario));
        const QString token = _client.clientToken();
        // Both directories are asked with valid credentials, so the failure comes from the
        // scenario and not from a refused key or token.
        const QList<PlatformSimClient::Reply> replies{
            _client.documentTypes(_sim.env(QStringLiteral("X_API_KEY")).toUtf8()),
            _client.organizations(token, demoType, demoNumber)};
        for (const auto &reply : replies) {
            QCOMPARE(reply.status, status);
            if (form == QLatin1String("empty")) {
                QVERIFY(reply.body.isEmpty());
            } else if (form == QLatin1String("text")) {
                QVERIFY(reply.header("Content-Type").startsWith("text/plain"));
                QVERIFY(!reply.body.trimmed().isEmpty());
                // The plain text must have whitespace around it as well as visible characters, so
                // a reader that compares it untrimmed would see a different text.
                QVERIFY(reply.body != reply.body.trimmed());
                // A null document means that parsing failed: the body must not happen to be valid
                // JSON.
                QVERIFY(PlatformSimClient::json(reply).isNull());
            } else {
                const QJsonObject body = PlatformSimClient::json(reply).object();
                // Comparing the whole key list also rules out additional members, which a lookup
                // by name would let through.
                QCOMPARE(body.keys(), QStringList{form});
                QVERIFY(!body.value(form).toString().isEmpty());
            }
        }
    }

    // An empty list is a successful answer, unlike the refusals in directoryScenarios(), and the
    // scenario must leave the document types untouched.
    void emptyOrganizationList() {
        QVERIFY(_sim.setScenario(QStringLiteral("organizations-empty")));
        const auto organizations = _client.organizations(_client.clientToken(), demoType, demoNumber);
        QCOMPARE(organizations.status, 200);
        // Compared as text because a body that fails to parse would also yield an empty array.
        QCOMPARE(organizations.body.trimmed(), QByteArray("[]"));
        const auto types = _client.documentTypes(_sim.env(QStringLiteral("X_API_KEY")).toUtf8());
        QCOMPARE(types.status, 200);
        QVERIFY(!PlatformSimClient::json(types).array().isEmpty());
    }

    // Rows for updateFeed(). The default scenario offers the version given on the command line,
    // 2.3.4+40; the newer release raises both patch and build by one, to 2.3.5+41.
    void updateFeed_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("versionFull");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("checksumMatches");
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("current") << QStringLiteral("default") << 200 << QStringLiteral("2.3.4+40") << kPlatform << true
                                 << true;
        QTest::newRow("newer") << QStringLiteral("update-newer") << 200 << QStringLiteral("2.3.5+41") << kPlatform
                               << true << true;
        QTest::newRow("wrong checksum") << QStringLiteral("update-bad-checksum") << 200 << QStringLiteral("2.3.5+41")
                                        << kPlatform << false << true;
        QTest::newRow("foreign platform")
            << QStringLiteral("update-foreign-platform") << 200 << QStringLiteral("2.3.5+41")
            << QStringLiteral("windows-arm64") << true << true;
        QTest::newRow("no content length") << QStringLiteral("update-no-content-length") << 200
                                           << QStringLiteral("2.3.5+41") << kPlatform << true << false;
        // updateFeed() returns after the status check for this row, so the remaining columns are
        // fillers.
        QTest::newRow("unavailable") << QStringLiteral("update-unavailable") << 404 << QString() << QString() << false
                                     << false;
    }

    // Follows the feed as an updater would: reads the metadata, resolves the installer address
    // against it, downloads the file and compares its hash with the published one.
    void updateFeed() {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(QString, versionFull);
        QFETCH(QString, platform);
        QFETCH(bool, checksumMatches);
        QFETCH(bool, contentLength);
        QVERIFY(_sim.setScenario(scenario));
        const QUrl metadataUrl(_sim.env(QStringLiteral("UPDATE_METADATA_URL")));
        const auto metadata = _sim.get(metadataUrl.path());
        QCOMPARE(metadata.status, status);
        if (status != 200)
            return;

        const QByteArray &raw = metadata.body;
        QStringList order;
        // Member order is checked on the raw bytes because QJsonObject sorts its keys and would
        // hide it. The quotes are part of the search, so "version" does not match inside
        // "version_full".
        for (const char *member : {"version", "build", "version_full", "platform", "installer_url", "installer_sha256"})
            order.append(QString::number(raw.indexOf(QByteArray("\"") + member + "\"")));
        // indexOf() gives -1 for a missing member. If "version" were missing, positions such as
        // -1, 12, 25 would still be sorted, hence the separate search for "-1".
        QVERIFY2(std::is_sorted(order.begin(), order.end(),
                                [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); }) &&
                     !order.contains(QStringLiteral("-1")),
                 raw.constData());
        const QJsonObject body = PlatformSimClient::json(metadata).object();
        QCOMPARE(body.value(QStringLiteral("version_full")).toString(), versionFull);
        // The parts must add up to the full text: "2.3.5", "+" and build 41 give "2.3.5+41". A
        // build sent as text would become 0 through toInteger() and fail.
        QCOMPARE(body.value(QStringLiteral("version")).toString() + QLatin1Char('+') +
                     QString::number(body.value(QStringLiteral("build")).toInteger()),
                 versionFull);
        QCOMPARE(body.value(QStringLiteral("platform")).toString(), platform);

        const QString installerUrl = body.value(QStringLiteral("installer_url")).toString();
        QVERIFY(QUrl(installerUrl).isRelative());
        // Resolving replaces the last segment of the metadata path, so a plain file name next to
        // /updates/latest.json becomes /updates/ plus that name.
        const QUrl resolved = metadataUrl.resolved(QUrl(installerUrl));
        QCOMPARE(resolved.fileName(), QStringLiteral("Movola-Setup-%1").arg(versionFull) + kInstallerExtension);
        // The encoded form is requested, so characters that need escaping in the file name survive
        // the trip into the request line.
        const auto installer = _sim.get(resolved.path(QUrl::FullyEncoded));
        QCOMPARE(installer.status, 200);
        // More than 102400 bytes, so the download is not a token-sized body.
        QVERIFY(installer.body.size() > 100 * 1024);
        // The expectation is inverted: contentLength false means that the header must be absent,
        // as in update-no-content-length.
        QCOMPARE(installer.header("Content-Length").isEmpty(), !contentLength);
        const QString checksum =
            QString::fromLatin1(QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex());
        // Compares two truth values, so update-bad-checksum fails if the hash happens to match.
        // toHex() writes lower case and the comparison is case-sensitive, so the feed has to
        // publish lower case too.
        QCOMPARE(checksum == body.value(QStringLiteral("installer_sha256")).toString(), checksumMatches);

        // An installer name with a version that is not on offer must be refused, whichever release
        // the scenario publishes.
        QCOMPARE(_sim.get(QStringLiteral("/updates/Movola-Setup-0.0.1+1") + kInstallerExtension).status, 404);
    }

    // Rows for logIntake(). The key column holds the word "right" because the real key is known
    // only to the running simulator; logIntake() swaps it in.
    void logIntake_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("key"); // "right", "wrong" or empty
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("recordedEvents");
        // The two raw literals join into one JSON array with two events, which is why the accepted
        // row expects 2.
        const QByteArray batch =
            R"([{"message":"uno","service":"movola","status":"info","ddsource":"quillon",)"
            R"("ddtags":"env:test,service:movola","hostname":"pc"},{"message":"dos","status":"error"}])";
        QTest::newRow("accepted") << QStringLiteral("default") << QByteArray("right") << batch << 202 << 2;
        QTest::newRow("one event object")
            << QStringLiteral("default") << QByteArray("right") << QByteArray(R"({"message":"solo"})") << 202 << 1;
        QTest::newRow("wrong key") << QStringLiteral("default") << QByteArray("wrong") << batch << 403 << 0;
        QTest::newRow("no key") << QStringLiteral("default") << QByteArray() << batch << 403 << 0;
        QTest::newRow("key refused") << QStringLiteral("logs-forbidden") << QByteArray("right") << batch << 403 << 0;
        QTest::newRow("not json") << QStringLiteral("default") << QByteArray("right") << QByteArray("hola") << 400 << 0;
        // This body is valid JSON, but its elements are numbers: an array is not enough, its
        // entries have to be objects.
        QTest::newRow("not objects") << QStringLiteral("default") << QByteArray("right") << QByteArray("[1,2]") << 400
                                     << 0;
    }

    void logIntake() {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, recordedEvents);
        QVERIFY(_sim.setScenario(scenario));
        if (key == "right")
            key = _sim.env(QStringLiteral("DD_API_KEY")).toUtf8();
        const auto reply = postLogs(key, body);
        QCOMPARE(reply.status, status);
        const QJsonObject answer = PlatformSimClient::json(reply).object();
        // Each refusal, whether 403 or 400, must explain itself with an "errors" member, and an
        // accepted batch must not have one.
        QCOMPARE(answer.contains(QStringLiteral("errors")), status != 202);

        const QJsonArray batches = _sim.logBatches();
        // One accepted post is one batch however many events it holds, and a refused post leaves
        // no batch behind. The count works because init() cleared the earlier ones.
        QCOMPARE(batches.size(), recordedEvents > 0 ? 1 : 0);
        if (recordedEvents == 0)
            return;
        const QJsonArray events = batches[0].toArray();
        QCOMPARE(events.size(), recordedEvents);
        const QJsonDocument sent = QJsonDocument::fromJson(body);
        // A lone object is recorded as an array of one event. Whole events are compared, so a
        // dropped, added or altered member fails the test.
        QCOMPARE(events, sent.isArray() ? sent.array() : QJsonArray{sent.object()});
    }

    // Rows for slowScenariosHoldTheAnswer(): one route for each slow scenario. The last row uses a
    // style sheet to show that slow-all reaches static files as well.
    void slowScenariosHoldTheAnswer_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("token") << QStringLiteral("slow-token") << QByteArray("POST") << QStringLiteral("/oauth2/token");
        QTest::newRow("document types") << QStringLiteral("slow-document-types") << QByteArray("GET")
                                        << QStringLiteral("/api/v1/document-types");
        QTest::newRow("organizations") << QStringLiteral("slow-organizations") << QByteArray("GET")
                                       << QStringLiteral("/api/v1/organizations");
        QTest::newRow("init") << QStringLiteral("slow-init") << QByteArray("POST")
                              << QStringLiteral("/api/v1/kinetto/init");
        QTest::newRow("page") << QStringLiteral("slow-page") << QByteArray("GET") << QStringLiteral("/break");
        QTest::newRow("latest.json") << QStringLiteral("slow-update") << QByteArray("GET")
                                     << QStringLiteral("/updates/latest.json");
        QTest::newRow("installer") << QStringLiteral("slow-installer") << QByteArray("GET")
                                   << QStringLiteral("/updates/Movola-Setup-2.3.4+40.exe");
        QTest::newRow("log intake") << QStringLiteral("slow-logs") << QByteArray("POST")
                                    << QStringLiteral("/api/v2/logs");
        QTest::newRow("everything") << QStringLiteral("slow-all") << QByteArray("GET")
                                    << QStringLiteral("/break/break.css");
    }

    void slowScenariosHoldTheAnswer() {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // The same request is sent with two different time-outs, so the outcomes differ by the
        // scenario and not by the request.
        const auto request = [&](int timeoutMs) {
            return method == "GET" ? _sim.get(path, {}, timeoutMs)
                                   : _sim.post(path, "{}", "application/json", {}, timeoutMs);
        };
        // The route must answer at all before the scenario is set; otherwise the time-out below
        // would prove nothing. A refusal counts too, since "{}" without credentials is not a valid
        // request for some routes.
        QVERIFY(request(3000).status > 0);
        QVERIFY(_sim.setScenario(scenario));
        // The simulator holds answers for 1500 ms, so a client that waits 300 ms gives up, which
        // is reported as status -1.
        QCOMPARE(request(300).status, -1);
        // Only the answer is held: the server goes on serving everything else.
        QCOMPARE(_sim.get(QStringLiteral("/"), {}, 1000).status, 200);
    }

    // Shows that a held answer is late but complete, and that a client that went away does not
    // bring the server down.
    void heldAnswerStillArrives() {
        // A shorter delay than the 1500 ms from the command line keeps the test quick; init()
        // restores the old value before the next test.
        QVERIFY(_sim.setSettings({{QStringLiteral("slowMs"), 800}}));
        // Fetched ahead of the timer, so that the elapsed time covers the init request alone.
        const QString token = _client.clientToken();
        QVERIFY(_sim.setScenario(QStringLiteral("slow-init")));
        // A client that gives up leaves the server a closed connection to answer later.
        QCOMPARE(_sim.post(QStringLiteral("/api/v1/kinetto/init"), "{}", "application/json", {}, 100).status, -1);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto reply = _client.login(token, demoOrganization, demoType, demoNumber);
        QCOMPARE(reply.status, 200);
        // The limit lies 100 ms below the 800 ms delay to leave room for timer inaccuracy.
        QVERIFY(elapsed.elapsed() >= 700);
        // Waits longer than the 800 ms delay, so the answer to the abandoned request has fallen
        // due before the health check asks whether the server still runs.
        QTest::qWait(900);
        QCOMPARE(_sim.get(QStringLiteral("/__control/health")).status, 200);
    }

    // Sends one request of each kind that carries a secret and then reads the simulator's own
    // record. The order of the calls matters: the checks below pick entries by index, from 0 for
    // the token, 1 for document types and 3 for login to 4 for the page.
    void recordedRequestsMaskSecrets() {
        const QString secret = _sim.env(QStringLiteral("OAUTH2_CLIENT_SECRET"));
        const QString apiKey = _sim.env(QStringLiteral("X_API_KEY"));
        const QString ddKey = _sim.env(QStringLiteral("DD_API_KEY"));
        const QString clientToken = _client.clientToken();
        QCOMPARE(_client.documentTypes(apiKey.toUtf8()).status, 200);
        QCOMPARE(_client.organizations(clientToken, demoType, demoNumber).status, 200);
        const QJsonObject login =
            PlatformSimClient::json(_client.login(clientToken, demoOrganization, demoType, demoNumber)).object();
        const QString accessToken = login.value(QStringLiteral("accessToken")).toString();
        const QString idToken = login.value(QStringLiteral("idToken")).toString();
        QCOMPARE(_sim.get(QStringLiteral("/break?platform=windows-kinetto-web&accessToken=%1&tokenId=%2")
                              .arg(accessToken, idToken))
                     .status,
                 200);
        // An empty array is an acceptable batch, so the key is recorded without the need for an
        // event.
        QCOMPARE(postLogs(ddKey.toUtf8(), "[]").status, 202);

        const QJsonArray recorded = _sim.requests();
        QCOMPARE(recorded.size(), 6);
        const QString text = QString::fromUtf8(QJsonDocument(recorded).toJson());
        // Searches the whole record, so a secret that leaked into an unexpected member is found as
        // well. The failure text shows at most the first 12 characters of the value.
        for (const QString &value : {secret, apiKey, ddKey, clientToken, accessToken, idToken})
            QVERIFY2(!text.contains(value), qPrintable(value.left(12)));

        const QJsonObject tokenRequest = recorded[0].toObject();
        // The mask keeps the length of the hidden value. requestToken() sends spaces as "+", yet
        // "%20" is expected here, so the recorded body is not a byte copy. A single arg() call
        // fills only the lowest marker, %1, and leaves "%2F" and "%20" alone; a second call would
        // damage them.
        QCOMPARE(tokenRequest.value(QStringLiteral("body")).toString(),
                 QStringLiteral("grant_type=client_credentials&client_id=movola-desktop&client_secret=[masked:%1]"
                                "&scope=kinetto%2Finit%20kinetto%2Fdirectory")
                     .arg(secret.size()));
        // The verdict on the secret is recorded beside the masked body, so a test can still tell
        // that the right one was sent.
        QCOMPARE(tokenRequest.value(QStringLiteral("checks"))[QStringLiteral("clientSecret")].toString(),
                 QStringLiteral("valid"));
        // Headers are recorded as [name, value] pairs. Names are compared without regard to case,
        // the first match wins, and a missing header gives an empty text.
        const auto headerOf = [](const QJsonObject &entry, const QString &name) {
            for (const auto &pair : entry.value(QStringLiteral("headers")).toArray()) {
                if (pair[0].toString().compare(name, Qt::CaseInsensitive) == 0)
                    return pair[1].toString();
            }
            return QString();
        };
        QCOMPARE(headerOf(recorded[1].toObject(), QStringLiteral("x-api-key")),
                 QStringLiteral("[masked:%1]").arg(apiKey.size()));
        // The scheme stays readable and only the token after "Bearer " is masked.
        QCOMPARE(headerOf(recorded[3].toObject(), QStringLiteral("Authorization")),
                 QStringLiteral("Bearer [masked:%1]").arg(clientToken.size()));
        QCOMPARE(headerOf(recorded[3].toObject(), QStringLiteral("x-norvane-platform")),
                 QStringLiteral("windows-kinetto-web"));
        QCOMPARE(recorded[4][QStringLiteral("query")].toString(),
                 QStringLiteral("platform=windows-kinetto-web&accessToken=[masked:%1]&tokenId=[masked:%2]")
                     .arg(accessToken.size())
                     .arg(idToken.size()));
    }

    // Checks the page, the files it refers to, and the session call that judges the token.
    void breakPageService() {
        const auto page = _sim.get(QUrl(_sim.env(QStringLiteral("WEBVIEW_BASE_URL"))).path());
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").startsWith("text/html"));
        QCOMPARE(page.header("Cache-Control"), QByteArray("no-store"));
        const QString html = QString::fromUtf8(page.body);
        QVERIFY(html.contains(QStringLiteral(">Posponer</button>")));
        QVERIFY(html.contains(QStringLiteral(">Terminé</button>")));
        const QList<QPair<QString, QByteArray>> assets{{QStringLiteral("/break/break.css"), "text/css"},
                                                       {QStringLiteral("/break/break.js"), "text/javascript"},
                                                       {QStringLiteral("/break/icon.svg"), "image/svg+xml"}};
        for (const auto &[path, type] : assets) {
            // The path must appear literally in the HTML, which ties the served files to the ones
            // the page really refers to.
            QVERIFY2(html.contains(path), qPrintable(path));
            const auto asset = _sim.get(path);
            QCOMPARE(asset.status, 200);
            // Only the beginning is compared, so a charset parameter after the type is accepted.
            QVERIFY(asset.header("Content-Type").startsWith(type));
        }
        QCOMPARE(_sim.get(QStringLiteral("/break/missing.js")).status, 404);

        const QString clientToken = _client.clientToken();
        const QString accessToken =
            PlatformSimClient::json(_client.login(clientToken, demoOrganization, demoType, demoNumber))
                .object()
                .value(QStringLiteral("accessToken"))
                .toString();
        // Both tokens are genuine, but the session wants the one issued by login: the
        // client-credentials token is told apart as "wrong-use" and not treated as unknown.
        const QList<QPair<QString, QString>> verdicts{{accessToken, QStringLiteral("valid")},
                                                      {clientToken, QStringLiteral("wrong-use")},
                                                      {QString(), QStringLiteral("missing")}};
        for (const auto &[token, reason] : verdicts) {
            PlatformSimClient::Headers headers;
            if (!token.isEmpty())
                headers.append({"Authorization", "Bearer " + token.toLatin1()});
            const auto session = _sim.get(QStringLiteral("/break/api/session"), headers);
            // The call answers 200 even for a missing or unsuitable token; the verdict is in the
            // body.
            QCOMPARE(session.status, 200);
            const QJsonObject body = PlatformSimClient::json(session).object();
            QCOMPARE(body.value(QStringLiteral("reason")).toString(), reason);
            QCOMPARE(body.value(QStringLiteral("valid")).toBool(), reason == QLatin1String("valid"));
        }
    }

    // Covers refused and accepted control calls, then shows that reset() clears scenarios,
    // settings and the record together.
    void controlInterface() {
        QVERIFY(!_sim.setScenario(QStringLiteral("no-such-scenario")));
        // One unknown name makes the whole list fail, and the next line shows that the valid name
        // beside it was not activated either.
        QVERIFY(!_sim.setScenarios({QStringLiteral("update-newer"), QStringLiteral("typo")}));
        QCOMPARE(_sim.activeScenarios(), QStringList());
        QVERIFY(_sim.setScenarios({QStringLiteral("slow-init"), QStringLiteral("update-newer")}));
        // The names were sent with slow-init first but come back with update-newer first, so the
        // reported order is not the order of the call.
        QCOMPARE(_sim.activeScenarios(), (QStringList{QStringLiteral("update-newer"), QStringLiteral("slow-init")}));
        QVERIFY(_sim.setSettings({{QStringLiteral("intervalMinutes"), 9}}));
        QVERIFY(!_sim.setSettings({{QStringLiteral("nonsense"), 1}}));
        QCOMPARE(_sim.post(QStringLiteral("/__control/scenario"), "not json", "application/json").status, 400);
        // A refused request is recorded too: this one, with a wrong key, is the single entry
        // counted below.
        QCOMPARE(_client.documentTypes("x").status, 403);
        QCOMPARE(_sim.requests().size(), 1); // control calls are not recorded

        QVERIFY(_sim.reset());
        QCOMPARE(_sim.activeScenarios(), QStringList());
        QCOMPARE(_sim.requests().size(), 0);
        const auto settings = PlatformSimClient::json(_sim.get(QStringLiteral("/__control/settings"))).object();
        // The interval had been set to 9 above, so finding 3 shows that the reset went back to the
        // starting value. The 1500 below comes from this class's command line.
        QCOMPARE(settings.value(QStringLiteral("intervalMinutes")).toInt(), 3);
        QCOMPARE(settings.value(QStringLiteral("slowMs")).toInt(), 1500);
    }

    // Rows for commandLine(). Bad arguments end with code 2 and a text that names the problem;
    // 70000 is refused because a port cannot exceed 65535.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("unknown scenario") << QStringList{QStringLiteral("--scenario"), QStringLiteral("nope")} << 2
                                          << QStringLiteral("Unknown scenario: nope");
        QTest::newRow("bad port") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")} << 2
                                  << QStringLiteral("--port");
        QTest::newRow("bad window") << QStringList{QStringLiteral("--window-start"), QStringLiteral("8h")} << 2
                                    << QStringLiteral("HH:MM");
        QTest::newRow("list") << QStringList{QStringLiteral("--list-scenarios")} << 0
                              << QStringLiteral("init-500-empty");
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QProcess process;
        process.start(PlatformSimProcess::executablePath(), arguments);
        // In these cases the program must end by itself; one that began to serve would run into
        // this time-out.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        // Both output streams are joined, so the test does not depend on which of them carries the
        // text.
        const QString text = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(text.contains(output), qPrintable(text));
    }

    // Starts a simulator of its own, because the shared one was given no scenario and must not be
    // stopped while other tests need it.
    void scenariosFromTheCommandLineAndCleanStop() {
        QProcess process;
        process.start(PlatformSimProcess::executablePath(),
                      {QStringLiteral("--scenario"), QStringLiteral("logs-forbidden,update-newer")});
        QVERIFY(process.waitForReadyRead(10000));
        // The first line of output is the base address. No port was requested, so this line is how
        // the test learns where to connect.
        const QUrl base(QString::fromUtf8(process.readLine()).trimmed());
        QVERIFY(base.port() > 0);
        QVERIFY(process.readAll().isEmpty()); // only the address without --print-env

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(base.port()));
        QVERIFY(socket.waitForConnected(3000));
        // The request is written by hand because PlatformSimClient works on the shared process.
        // "Connection: close" lets the end of the answer show as a disconnect.
        socket.write("GET /__control/scenario HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // Bytes that have already arrived also count, so the check does not hinge on seeing the
        // disconnect itself.
        QVERIFY(socket.waitForDisconnected(3000) || socket.bytesAvailable() > 0);
        const QByteArray answer = socket.readAll();
        // Again the order differs from the one given: logs-forbidden came first on the command
        // line and is listed second.
        QVERIFY2(answer.contains(R"("active":["update-newer","logs-forbidden"])"), answer.constData());

        // Only the loopback interface listens.
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            // Loopback is where the simulator should listen, and IPv6 addresses are left out, so
            // this covers the machine's other IPv4 addresses. Without any such address the loop
            // checks nothing.
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket outside;
            outside.connectToHost(address, static_cast<quint16>(base.port()));
            // Each address may take up to a second when the connection attempt gets no reply, so
            // many interfaces lengthen the test.
            QVERIFY2(!outside.waitForConnected(1000), qPrintable(address.toString()));
        }

        // A second simulator cannot take the same port.
        QProcess second;
        second.start(PlatformSimProcess::executablePath(), {QStringLiteral("--port"), QString::number(base.port())});
        QVERIFY(second.waitForFinished(10000));
        // Code 1 sets a failed start apart from the 2 that commandLine() expects for bad
        // arguments.
        QCOMPARE(second.exitCode(), 1);

        // A polite request to stop, unlike kill(). The simulator has to react to it and leave with
        // code 0; on Unix, a process ended by the signal itself would be reported as a crash exit.
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

// Returns the test as a plain QObject, so the class can stay private to this source file. The
// caller owns it, and destroying it also destroys the simulator's process object.
std::unique_ptr<QObject> createPlatformSimScenariosTest() {
    return std::make_unique<PlatformSimScenariosTest>();
}

#include "platform_sim_scenarios_test.moc"
