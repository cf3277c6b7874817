// The services of movola-platform-sim in their well-behaved form: each answers the wire format
// the program relies on, checks what the platform checks, and issues tokens with the claims the
// program reads.
#include "platform_sim_client.h"
#include "platform_sim_process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QtTest>

#include <memory>

using movola::test::PlatformSimClient;
using movola::test::PlatformSimProcess;

namespace {

// Handed to the simulator through --jwt-secret and used again in signatureValid, so both sides
// compute the HMAC with the same key. If the two ever differ, the signature checks in this file
// fail.
const QByteArray jwtKey = "platform-sim-test-key";

// Recomputes the HMAC-SHA256 over the text "header.payload" exactly as it arrived, without
// decoding it, and compares the result with the third part. A token that does not split into three
// parts is refused before any part is indexed. Claims such as exp play no role here.
bool signatureValid(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    const QByteArray mac = QMessageAuthenticationCode::hash((parts[0] + QLatin1Char('.') + parts[1]).toLatin1(), jwtKey,
                                                            QCryptographicHash::Sha256);
    // A JWT signature is base64url without padding. The 32 bytes of a SHA-256 MAC take 43
    // characters this way, where plain base64 would end in "=" and never match.
    return mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) == parts[2].toLatin1();
}

// QJsonObject hands out its keys sorted, not in wire order, so expected lists compared with this
// must be alphabetical.
QStringList keysOf(const QJsonObject &object) {
    return object.keys();
}

} // namespace

// One simulator process serves the whole class. QtTest calls init() before each data row as well
// as before each plain test, so every row starts from a reset simulator and tests may change
// settings or the scenario without undoing it.
class PlatformSimServicesTest : public QObject {
    Q_OBJECT

private:
    PlatformSimProcess _sim{{QStringLiteral("--jwt-secret"), QString::fromLatin1(jwtKey),
                             QStringLiteral("--app-version"), QStringLiteral("2.3.4"), QStringLiteral("--app-build"),
                             QStringLiteral("40"), QStringLiteral("--slow-ms"), QStringLiteral("1500")}};
    // Must stay declared after _sim: members are initialised in declaration order, and the client
    // is built from the simulator.
    PlatformSimClient _client{_sim};

    QString clientToken() { return _client.clientToken(); }

private slots:
    // When this fails, QtTest runs none of the test functions, so a simulator that cannot start is
    // reported once with its own error text.
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }

    // Also what lets a test count recorded requests: without the reset, the second row of
    // tokenEndpointChecksTheClient would find two token requests instead of one.
    void init() { QVERIFY2(_sim.reset(), qPrintable(_sim.errorString())); }

    void printEnvPointsTheProgramAtTheSimulator() {
        // The list is compared with its order, so a variable that is added, dropped or moved in
        // the simulator's output fails the test until this list follows.
        const QStringList expected{QStringLiteral("ENVIRONMENT"),
                                   QStringLiteral("BASE_URL"),
                                   QStringLiteral("OAUTH2_URL"),
                                   QStringLiteral("INIT_KINETTO_URL"),
                                   QStringLiteral("ORGANIZATIONS_URL"),
                                   QStringLiteral("DOCUMENTS_TYPES_URL"),
                                   QStringLiteral("WEBVIEW_BASE_URL"),
                                   QStringLiteral("OAUTH2_CLIENT_ID"),
                                   QStringLiteral("OAUTH2_CLIENT_SECRET"),
                                   QStringLiteral("OAUTH2_SCOPE"),
                                   QStringLiteral("X_API_KEY"),
                                   QStringLiteral("UPDATE_METADATA_URL"),
                                   QStringLiteral("DD_API_KEY"),
                                   QStringLiteral("DD_INTAKE_URL")};
        QStringList keys;
        // Takes the text before the first "=", so a value that itself holds "=" does no harm:
        // "A=b=c" gives "A".
        for (const QString &line : _sim.envLines())
            keys.append(line.section(QLatin1Char('='), 0, 0));
        QCOMPARE(keys, expected);

        const QString base = _sim.baseUrl().toString();
        QVERIFY(base.startsWith(QLatin1String("http://127.0.0.1:")));
        QCOMPARE(_sim.env(QStringLiteral("BASE_URL")), base);
        for (const QString &key : expected) {
            const QString value = _sim.env(key);
            QVERIFY2(!value.trimmed().isEmpty(), qPrintable(key));
            // A value that still starts with one of these prefixes, such as "SET_ME", counts as
            // not filled in. The failure message names the variable.
            for (const char *placeholder : {"ROTATE_", "ACTUALIZAR_", "TU_", "SET_"})
                QVERIFY2(!value.startsWith(QLatin1String(placeholder)), qPrintable(key));
            // Ties every variable ending in _URL to the simulator's own address and port, so none
            // of them can lead the program to a real host.
            if (key.endsWith(QLatin1String("_URL")))
                QVERIFY2(value.startsWith(base), qPrintable(key + QStringLiteral("=") + value));
        }
        QCOMPARE(QUrl(_sim.env(QStringLiteral("DD_INTAKE_URL"))).path(), QStringLiteral("/api/v2/logs"));
    }

    // An empty secret stands for the right one, which tokenEndpointChecksTheClient fetches from
    // the running simulator. Each refused row therefore has one wrong value: "wrong client" still
    // sends the right secret, and "wrong grant" sends good credentials.
    void tokenEndpointChecksTheClient_data() {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("grant");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString id = QStringLiteral("movola-desktop");
        QTest::newRow("right credentials")
            << id << QString() << QStringLiteral("client_credentials") << 200 << QString();
        QTest::newRow("wrong secret") << id << QStringLiteral("guess") << QStringLiteral("client_credentials") << 401
                                      << QStringLiteral("invalid_client");
        QTest::newRow("wrong client") << QStringLiteral("intruder") << QString() << QStringLiteral("client_credentials")
                                      << 401 << QStringLiteral("invalid_client");
        QTest::newRow("wrong grant") << id << QString() << QStringLiteral("password") << 400
                                     << QStringLiteral("unsupported_grant_type");
    }

    void tokenEndpointChecksTheClient() {
        QFETCH(QString, clientId);
        QFETCH(QString, secret);
        QFETCH(QString, grant);
        QFETCH(int, status);
        QFETCH(QString, error);
        if (secret.isEmpty())
            secret = _sim.env(QStringLiteral("OAUTH2_CLIENT_SECRET"));

        // The scope holds a blank, which the form carries as "+".
        const auto reply = _client.requestToken(clientId, secret, _sim.env(QStringLiteral("OAUTH2_SCOPE")), grant);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        const QJsonObject body = PlatformSimClient::json(reply).object();
        if (status == 200) {
            // Compares the complete set of members in sorted order, so an extra member in the
            // answer fails as well as a missing one.
            QCOMPARE(keysOf(body), (QStringList{QStringLiteral("access_token"), QStringLiteral("expires_in"),
                                                QStringLiteral("token_type")}));
            QCOMPARE(body.value(QStringLiteral("token_type")).toString(), QStringLiteral("Bearer"));
            QCOMPARE(body.value(QStringLiteral("expires_in")).toInteger(), 3600);
        } else {
            QCOMPARE(body.value(QStringLiteral("error")).toString(), error);
        }
        const QJsonArray recorded = _sim.requests(QStringLiteral("/oauth2/token"));
        // Exactly one request is expected, because init() has emptied the record since the
        // previous row.
        QCOMPARE(recorded.size(), 1);
        // Checked for the refused rows too: the simulator must record its verdict on the scope
        // even when it turns the client or the grant down.
        QCOMPARE(recorded[0][QStringLiteral("checks")][QStringLiteral("scope")].toString(), QStringLiteral("valid"));
    }

    void clientTokenIsSignedAndCarriesItsClaims() {
        // Read before the request, so the expiry can be held between two clock readings instead of
        // a guessed tolerance. With 1000 here, a token issued at 1001 and checked at 1002, exp is
        // 4601 and must lie in 4600 to 4602.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString token = _client.clientToken();
        QVERIFY(!token.isEmpty());
        QVERIFY(signatureValid(token));
        const QJsonObject claims = PlatformSimProcess::jwtClaims(token);
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), _sim.env(QStringLiteral("OAUTH2_CLIENT_ID")));
        const qint64 exp = claims.value(QStringLiteral("exp")).toInteger();
        QVERIFY(exp >= before + 3600 && exp <= QDateTime::currentSecsSinceEpoch() + 3600);
    }

    // The scenarios differ in how far a reader gets: an error status, a JSON object without
    // token_type, or a body that is no JSON object although the status is 200. The "default" row
    // is the control, showing that the same request succeeds.
    void tokenScenarios_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("hasTokenType");
        QTest::newRow("unauthorized") << QStringLiteral("token-unauthorized") << 401 << true << false;
        QTest::newRow("malformed") << QStringLiteral("token-malformed") << 200 << true << false;
        QTest::newRow("not json") << QStringLiteral("token-not-json") << 200 << false << false;
        QTest::newRow("default") << QStringLiteral("default") << 200 << true << true;
    }

    void tokenScenarios() {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(bool, json);
        QFETCH(bool, hasTokenType);
        QVERIFY(_sim.setScenario(scenario));
        const auto reply = _client.requestToken(_sim.env(QStringLiteral("OAUTH2_CLIENT_ID")),
                                                _sim.env(QStringLiteral("OAUTH2_CLIENT_SECRET")),
                                                _sim.env(QStringLiteral("OAUTH2_SCOPE")));
        QCOMPARE(reply.status, status);
        const QJsonDocument body = PlatformSimClient::json(reply);
        QCOMPARE(body.isObject(), json);
        // For a body that is not a JSON object, object() gives an empty object, so this is false
        // without a special case for "not json".
        QCOMPARE(body.object().contains(QStringLiteral("token_type")), hasTokenType);
    }

    // Two cells are markers: an empty key means the right one, and "-" means that no key is to be
    // given. A missing key is answered with 401, a wrong one with 403.
    void documentTypesNeedTheApiKey_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("status");
        QTest::newRow("right key") << QByteArray() << 200;
        QTest::newRow("no key") << QByteArray("-") << 401;
        QTest::newRow("wrong key") << QByteArray("not-the-key") << 403;
    }

    void documentTypesNeedTheApiKey() {
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        // The two markers must be handled in one if/else chain. As separate steps in the reverse
        // order, the key cleared for "-" would be replaced by the right one and the 401 case would
        // go untested.
        if (key.isEmpty())
            key = _sim.env(QStringLiteral("X_API_KEY")).toUtf8();
        else if (key == "-")
            key.clear();
        const auto reply = _client.documentTypes(key);
        QCOMPARE(reply.status, status);
        const QJsonDocument body = PlatformSimClient::json(reply);
        if (status != 200) {
            QVERIFY(!body.object().value(QStringLiteral("message")).toString().isEmpty());
            // A refusal is an object with a message, not an array, so the checks on the list below
            // do not apply.
            return;
        }
        QVERIFY(body.isArray());
        QStringList names;
        for (const auto &value : body.array()) {
            const QJsonObject type = value.toObject();
            // Three members, with the three names below each holding a string, together mean
            // exactly id, name and description and nothing else.
            QCOMPARE(keysOf(type).size(), 3);
            for (const char *member : {"id", "name", "description"})
                QVERIFY(type.value(QLatin1String(member)).isString());
            names.append(type.value(QStringLiteral("name")).toString());
        }
        // CC is the type most of the people in the other tests are looked up with, so the list has
        // to offer it.
        QVERIFY(names.contains(QStringLiteral("CC")));
    }

    // idMember names the member that holds the organisation's identifier, since one person's list
    // uses "nit" in place of "id". It stays empty where no organisation is expected.
    void organizationsOfEachPerson_data() {
        QTest::addColumn<QString>("documentType");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("idMember");
        QTest::newRow("demo person") << QStringLiteral("CC") << QStringLiteral("1020304050") << 200
                                     << QStringList{QStringLiteral("900123456")} << QStringLiteral("id");
        QTest::newRow("several") << QStringLiteral("CC") << QStringLiteral("1030405060") << 200
                                 << QStringList{QStringLiteral("900123456"), QStringLiteral("800765432"),
                                                QStringLiteral("901555777")}
                                 << QStringLiteral("id");
        QTest::newRow("nit and nombre") << QStringLiteral("CC") << QStringLiteral("1040506070") << 200
                                        << QStringList{QStringLiteral("901234567")} << QStringLiteral("nit");
        // A known person without organisations is a success with an empty list, unlike the unknown
        // number in the next row, which is a 404.
        QTest::newRow("none") << QStringLiteral("CC") << QStringLiteral("1050607080") << 200 << QStringList()
                              << QString();
        QTest::newRow("unknown number") << QStringLiteral("CC") << QStringLiteral("1111111111") << 404 << QStringList()
                                        << QString();
        // A person is found by type and number together; the demo number under another type
        // belongs to nobody.
        QTest::newRow("demo number, other type")
            << QStringLiteral("PA") << QStringLiteral("1020304050") << 404 << QStringList() << QString();
    }

    void organizationsOfEachPerson() {
        QFETCH(QString, documentType);
        QFETCH(QString, number);
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QString, idMember);
        const auto reply = _client.organizations(clientToken(), documentType, number);
        QCOMPARE(reply.status, status);
        const QJsonDocument body = PlatformSimClient::json(reply);
        if (status == 404) {
            QVERIFY(body.object()
                        .value(QStringLiteral("message"))
                        .toString()
                        .contains(QStringLiteral("no corresponden a un usuario")));
            return;
        }
        QStringList received;
        for (const auto &value : body.array()) {
            // One member is the identifier read below; the count of two leaves room for just one
            // more.
            QCOMPARE(value.toObject().size(), 2);
            received.append(value.toObject().value(idMember).toString());
        }
        // The order counts here too: the organisations must arrive in the sequence given in the
        // table.
        QCOMPARE(received, ids);
        // The organisation that uses "nit" carries its name in "nombre". Index 0 is valid because
        // the comparison above has already shown that one entry arrived.
        if (idMember == QLatin1String("nit"))
            QVERIFY(!body.array()[0].toObject().value(QStringLiteral("nombre")).toString().isEmpty());
    }

    // "forge" and "user" are markers that the test replaces with tokens built at run time, since
    // these need answers from the simulator. "abc" and the empty token are sent as they stand.
    void organizationsNeedAGoodClientToken_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("none") << QString() << QStringLiteral("missing");
        QTest::newRow("not a jwt") << QStringLiteral("abc") << QStringLiteral("malformed");
        // Signed with another key: header and payload of a real token, signature of a stranger.
        QTest::newRow("forged") << QStringLiteral("forge") << QStringLiteral("bad-signature");
        QTest::newRow("a user's access token") << QStringLiteral("user") << QStringLiteral("wrong-use");
    }

    void organizationsNeedAGoodClientToken() {
        QFETCH(QString, token);
        QFETCH(QString, verdict);
        if (token == QLatin1String("forge")) {
            // Header and payload stay those of a good token, so the signature is the one thing
            // that can be refused.
            const QStringList parts = clientToken().split(QLatin1Char('.'));
            token = parts[0] + QLatin1Char('.') + parts[1] + QStringLiteral(".c2lnbmVkLWJ5LXNvbWVvbmUtZWxzZQ");
        } else if (token == QLatin1String("user")) {
            // A user's access token is signed with the same key as a client token, so its
            // signature holds. It must be refused for its purpose, which the recorded verdict
            // "wrong-use" shows.
            const auto login = _client.login(clientToken(), QStringLiteral("900123456"), QStringLiteral("CC"),
                                             QStringLiteral("1020304050"));
            token = PlatformSimClient::json(login).object().value(QStringLiteral("accessToken")).toString();
            QVERIFY(!token.isEmpty());
        }
        const auto reply = _client.organizations(token, QStringLiteral("CC"), QStringLiteral("1020304050"));
        QCOMPARE(reply.status, 401);
        QVERIFY(!PlatformSimClient::json(reply).object().value(QStringLiteral("message")).toString().isEmpty());
        const QJsonArray recorded = _sim.requests(QStringLiteral("/api/v1/organizations"));
        // The caller sees a 401 in all four rows. Only the verdict in the simulator's record tells
        // whether the token was refused for the intended reason.
        QCOMPARE(recorded.last()[QStringLiteral("checks")][QStringLiteral("bearer")].toString(), verdict);
    }

    void expiredClientTokenIsRefused() {
        // Has to come before the token is requested, because the expiry is written into the token
        // when it is issued.
        QVERIFY(_sim.setSettings({{QStringLiteral("tokenLifetimeSeconds"), 1}}));
        const QString token = _client.clientToken();
        QVERIFY(!token.isEmpty());
        // More than a second beyond the lifetime of 1 s, so the result does not hang on rounding
        // to whole seconds. Issued at 10.0 the token expires at 11, and the request goes out at
        // 12.1 or later.
        QTest::qWait(2100);
        QCOMPARE(_client.organizations(token, QStringLiteral("CC"), QStringLiteral("1020304050")).status, 401);
        QCOMPARE(_sim.requests(QStringLiteral("/api/v1/organizations"))
                     .last()[QStringLiteral("checks")][QStringLiteral("bearer")]
                     .toString(),
                 QStringLiteral("expired"));
    }

    // Guards the encoding of the query. If "&" were sent bare, the simulator would read the number
    // as "10" and take the rest for another parameter. The 404 alone would not show this, so the
    // recorded, decoded value is compared.
    void documentNumberIsOneQueryValue() {
        const auto reply = _client.organizations(clientToken(), QStringLiteral("CC"), QStringLiteral("10&20 30"));
        QCOMPARE(reply.status, 404);
        const QJsonObject checks =
            _sim.requests(QStringLiteral("/api/v1/organizations")).last()[QStringLiteral("checks")].toObject();
        QCOMPARE(checks.value(QStringLiteral("documentNumber")).toString(), QStringLiteral("10&20 30"));
    }

    void loginAnswersTokensAndPreferences() {
        // Read once before the login, so that the dates, the weekday and the expiry below are
        // measured against the same moment.
        const QDateTime now = QDateTime::currentDateTime();
        const auto reply = _client.login(clientToken(), QStringLiteral("900123456"), QStringLiteral("CC"),
                                         QStringLiteral("1020304050"));
        QCOMPARE(reply.status, 200);
        // Member order as the platform writes it.
        const QByteArray &raw = reply.body;
        // Order can be seen only in the raw bytes: QJsonObject sorts its members, which would put
        // refreshToken last.
        QVERIFY(raw.indexOf("\"accessToken\"") < raw.indexOf("\"refreshToken\""));
        QVERIFY(raw.indexOf("\"refreshToken\"") < raw.indexOf("\"idToken\""));
        QVERIFY(raw.indexOf("\"idToken\"") < raw.indexOf("\"preferences\""));
        // Fixes the exact spelling: a bare number, no blank after the colon, and a further member
        // behind it.
        QVERIFY(raw.contains("\"reminderIntervalMinutes\":3,"));

        const QJsonObject body = PlatformSimClient::json(reply).object();
        const QString accessToken = body.value(QStringLiteral("accessToken")).toString();
        const QString idToken = body.value(QStringLiteral("idToken")).toString();
        QVERIFY(!body.value(QStringLiteral("refreshToken")).toString().isEmpty());
        QVERIFY(signatureValid(accessToken));
        QVERIFY(signatureValid(idToken));
        for (const QString &token : {accessToken, idToken}) {
            const QJsonObject claims = PlatformSimProcess::jwtClaims(token);
            QCOMPARE(claims.value(QStringLiteral("custom:kinetto_org_id")).toString(), QStringLiteral("900123456"));
            QVERIFY(!claims.value(QStringLiteral("sub")).toString().isEmpty());
            // Both tokens must name the same subject. For the idToken itself the comparison holds
            // trivially; it matters for the accessToken.
            QCOMPARE(claims.value(QStringLiteral("sub")),
                     PlatformSimProcess::jwtClaims(idToken).value(QStringLiteral("sub")));
            // The expiry has to be a JSON number. A string would make toInteger() return 0 and
            // hide the cause behind a failed time check.
            QVERIFY(claims.value(QStringLiteral("exp")).isDouble());
            const qint64 exp = claims.value(QStringLiteral("exp")).toInteger();
            // The default session lasts 8 hours, 28800 s. The 5 s allow for the time between
            // reading the clock and the simulator issuing the token.
            QVERIFY(qAbs(exp - (now.toSecsSinceEpoch() + 8 * 3600)) <= 5);
        }

        const QJsonObject preferences = body.value(QStringLiteral("preferences")).toObject();
        // The dates are local ones at midnight, written without a zone, and the period runs from
        // today to 30 days ahead.
        QCOMPARE(preferences.value(QStringLiteral("reminderStartDate")).toString(),
                 now.date().toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
        QCOMPARE(preferences.value(QStringLiteral("reminderEndDate")).toString(),
                 now.date().addDays(30).toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
        const QJsonArray days = preferences.value(QStringLiteral("dayPreferences")).toArray();
        QCOMPARE(days.size(), 1);
        const QJsonObject today = days[0].toObject();
        // The English locale is named explicitly so that the expected name, "MONDAY" for instance,
        // does not depend on the language of the machine.
        QCOMPARE(today.value(QStringLiteral("dayOfWeek")).toString(),
                 QLocale(QLocale::English).dayName(now.date().dayOfWeek()).toUpper());
        const QTime start =
            QTime::fromString(today.value(QStringLiteral("reminderStartTime")).toString(), QStringLiteral("HH:mm"));
        const QTime end =
            QTime::fromString(today.value(QStringLiteral("reminderEndTime")).toString(), QStringLiteral("HH:mm"));
        // A time not written as HH:mm parses as invalid. The window must also lie within one day,
        // as an end past midnight would compare as earlier than the start.
        QVERIFY(start.isValid() && end.isValid() && start < end);
        // A demo sees its first break within one interval (unless the day is about to end).
        if (now.time() < QTime(23, 50)) {
            // Breaks fall at the start plus multiples of 3 minutes, and the first one later than
            // now counts. With a start of 09:00 and 10:04 now, next becomes 10:06, 120 s away. The
            // 23:50 limit also keeps addSecs() from wrapping past midnight, where the loop would
            // go on from 00:00.
            QTime next = start;
            while (next <= now.time())
                next = next.addSecs(3 * 60);
            QVERIFY(next < end);
            // Matters when the window has not opened yet: the loop then does not run, and the
            // start itself must be at most 3 minutes away.
            QVERIFY(now.time().secsTo(next) <= 3 * 60);
        }
    }

    // The refused rows depart from an accepted login in one point each, so the status can be
    // traced to that point. An empty platform or timezone leaves the header out, and an empty
    // phrase asks for no particular wording.
    void loginRefusals_data() {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("timezone");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("phrase");
        const QByteArray demo = R"({"organizationId":"900123456","documentType":"CC","documentNumber":"1020304050"})";
        const QByteArray platform = "windows-kinetto-web";
        QTest::newRow("accepted, UTC-5") << true << demo << platform << QByteArray("-5") << 200 << QString();
        QTest::newRow("accepted, UTC+5") << true << demo << platform << QByteArray("5") << 200 << QString();
        QTest::newRow("no token") << false << demo << platform << QByteArray("0") << 401 << QString();
        QTest::newRow("other platform") << true << demo << QByteArray("web") << QByteArray("0") << 400 << QString();
        QTest::newRow("no platform") << true << demo << QByteArray() << QByteArray("0") << 400 << QString();
        // Offsets are whole numbers with either sign: "-5" and "5" are accepted above, while
        // "-5.5" is a bad request.
        QTest::newRow("fractional offset") << true << demo << platform << QByteArray("-5.5") << 400 << QString();
        QTest::newRow("no offset") << true << demo << platform << QByteArray() << 400 << QString();
        QTest::newRow("member missing") << true << QByteArray(R"({"organizationId":"900123456","documentType":"CC"})")
                                        << platform << QByteArray("0") << 400 << QString();
        // The same digits as the demo person, but as a JSON number. The member must be a string,
        // so this is a 400 and not a successful login.
        QTest::newRow("number as a number")
            << true << QByteArray(R"({"organizationId":"900123456","documentType":"CC","documentNumber":1020304050})")
            << platform << QByteArray("0") << 400 << QString();
        QTest::newRow("not json") << true << QByteArray("organizationId=900123456") << platform << QByteArray("0")
                                  << 400 << QString();
        QTest::newRow("unknown person")
            << true << QByteArray(R"({"organizationId":"900123456","documentType":"CC","documentNumber":"99999999"})")
            << platform << QByteArray("0") << 404 << QStringLiteral("no corresponden a un usuario");
        // The organisation exists, as another person's list in organizationsOfEachPerson shows,
        // but it is not in this person's. The answer is the same as for an unknown person.
        QTest::newRow("organisation of someone else")
            << true << QByteArray(R"({"organizationId":"800765432","documentType":"CC","documentNumber":"1020304050"})")
            << platform << QByteArray("0") << 404 << QStringLiteral("no corresponden a un usuario");
        // Answered with 403 instead of 404, and with a message of its own, so this case can be
        // told apart from a person who is not found.
        QTest::newRow("person without breaks")
            << true << QByteArray(R"({"organizationId":"900123456","documentType":"CE","documentNumber":"1060708090"})")
            << platform << QByteArray("0") << 403 << QStringLiteral("pausas activas");
    }

    void loginRefusals() {
        QFETCH(bool, withToken);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, timezone);
        QFETCH(int, status);
        QFETCH(QString, phrase);
        PlatformSimClient::Headers headers;
        // An absent header is the case to test, so an empty cell adds none instead of sending a
        // header with an empty value.
        if (!platform.isEmpty())
            headers.append({"x-norvane-platform", platform});
        if (!timezone.isEmpty())
            headers.append({"x-norvane-timezone-diff", timezone});
        const auto reply = _client.login(withToken ? clientToken() : QString(), body, headers);
        QCOMPARE(reply.status, status);
        const QJsonObject answer = PlatformSimClient::json(reply).object();
        if (status == 200) {
            QVERIFY(answer.value(QStringLiteral("preferences")).isObject());
            return;
        }
        const QString message = answer.value(QStringLiteral("message")).toString();
        QVERIFY(!message.isEmpty());
        // Every string contains the empty one, so rows without a phrase pass here and are held
        // only to having some message.
        QVERIFY2(message.contains(phrase), qPrintable(message));
    }

    // Values set through setSettings must reach the next login. They differ from the defaults seen
    // in loginAnswersTokensAndPreferences, 45 against 3 minutes and 120 s against 8 hours, so an
    // ignored setting cannot pass unnoticed.
    void preferencesFollowTheSettings() {
        QVERIFY(_sim.setSettings({{QStringLiteral("intervalMinutes"), 45},
                                  {QStringLiteral("windowStart"), QStringLiteral("08:00")},
                                  {QStringLiteral("windowEnd"), QStringLiteral("17:30")},
                                  {QStringLiteral("sessionLifetimeSeconds"), 120}}));
        const auto reply = _client.login(clientToken(), QStringLiteral("900123456"), QStringLiteral("CC"),
                                         QStringLiteral("1020304050"));
        QCOMPARE(reply.status, 200);
        const QJsonObject body = PlatformSimClient::json(reply).object();
        const QJsonObject preferences = body.value(QStringLiteral("preferences")).toObject();
        QCOMPARE(preferences.value(QStringLiteral("reminderIntervalMinutes")).toInt(), 45);
        const QJsonObject today = preferences.value(QStringLiteral("dayPreferences")).toArray()[0].toObject();
        QCOMPARE(today.value(QStringLiteral("reminderStartTime")).toString(), QStringLiteral("08:00"));
        QCOMPARE(today.value(QStringLiteral("reminderEndTime")).toString(), QStringLiteral("17:30"));
        const qint64 exp = PlatformSimProcess::jwtClaims(body.value(QStringLiteral("idToken")).toString())
                               .value(QStringLiteral("exp"))
                               .toInteger();
        QVERIFY(qAbs(exp - (QDateTime::currentSecsSinceEpoch() + 120)) <= 5);

        // Impossible values must be refused, and setSettings reports that as false. An hour of 25
        // is no time of day, and an interval of 0 would never move on from one break to the next.
        QVERIFY(!_sim.setSettings({{QStringLiteral("windowStart"), QStringLiteral("25:00")}}));
        QVERIFY(!_sim.setSettings({{QStringLiteral("intervalMinutes"), 0}}));
    }
};

// The class is defined in this source file alone, so other code gets it through this function, as
// a QObject that the caller owns.
std::unique_ptr<QObject> createPlatformSimServicesTest() {
    return std::make_unique<PlatformSimServicesTest>();
}
#include "platform_sim_services_test.moc"
