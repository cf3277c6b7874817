// ConfigService: required keys, their validation, address expansion and the break page address.
#include "console_capture.h"
#include "core/config/config_error.h"
#include "core/config/config_service.h"
#include "core/config/environment_store.h"

#include <QtTest>

using namespace movola;

using Env = QHash<QString, QString>;

namespace {

Env validEnv() {
    return {
        {"ENVIRONMENT", "production"},
        {"BASE_URL", "https://api.example.com"},
        {"OAUTH2_URL", "https://auth.example.com/oauth2/token?x=$"},
        {"INIT_KINETTO_URL", "$/platform/init"},
        {"ORGANIZATIONS_URL", "$/directory/organizations"},
        {"DOCUMENTS_TYPES_URL", "https://other.example.com/document-types"},
        {"WEBVIEW_BASE_URL", "https://pausas.example.com/app?lang=es"},
        {"OAUTH2_CLIENT_ID", "client"},
        {"OAUTH2_CLIENT_SECRET", "s3cr3t-value"},
        {"OAUTH2_SCOPE", "platform.read"},
        {"X_API_KEY", "  key-with-blanks  "},
    };
}

// Turns a throwing call into a comparable string: the message of a ConfigError, or a null string
// when nothing was thrown. QString treats null and empty as equal, so rows can write "" for "no
// error". Other exception types pass through and fail the test.
QString errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const ConfigError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TstConfigService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this before each test function and each data row. The store is one shared
    // instance that tests reload or reset, so without this step one test's environment would leak
    // into the next.
    void init() { EnvironmentStore::instance().load(validEnv()); }

    void requiredKeyRules_data() {
        QTest::addColumn<QString>("value"); // null: key missing
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");

        QTest::newRow("trimmed") << "  abc \t"
                                 << "abc"
                                 << "";
        QTest::newRow("missing") << QString() << ""
                                 << "Variable de entorno no encontrada: X_API_KEY";
        // An empty literal becomes an empty but non-null QString, so the key stays in the
        // environment with nothing in it. That is a different error from the missing key above.
        QTest::newRow("empty") << ""
                               << ""
                               << "Variable de entorno vacía: X_API_KEY";
        QTest::newRow("blanks only") << "   "
                                     << ""
                                     << "Variable de entorno vacía: X_API_KEY";
        // The value starts with a blank, as in " SET_ME", so the prefix is only recognised if the
        // check runs on the trimmed text.
        for (const char *prefix : {"ROTATE_", "ACTUALIZAR_", "TU_", "SET_"}) {
            QTest::newRow(prefix) << QString(" %1ME").arg(prefix) << ""
                                  << "Variable con placeholder no permitido: X_API_KEY";
        }
        // The placeholder check is sensitive to letter case, and it looks at the start of the
        // value only, as the next row shows.
        QTest::newRow("prefix in other letter case") << "set_me"
                                                     << "set_me"
                                                     << "";
        QTest::newRow("prefix not at the start") << "MY_SET_ME"
                                                 << "MY_SET_ME"
                                                 << "";
    }

    void requiredKeyRules() {
        QFETCH(QString, value);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Env env = validEnv();
        if (value.isNull()) {
            env.remove("X_API_KEY");
        } else {
            env.insert("X_API_KEY", value);
        }
        EnvironmentStore::instance().load(env);
        // Stays null when the call throws, which equals the empty result expected in the error
        // rows.
        QString read;
        QCOMPARE(errorOf([&] { read = ConfigService::_getRequiredEnv("X_API_KEY"); }), error);
        QCOMPARE(read, result);
    }

    // A store that was never loaded is an error even for the token transport, although a loaded
    // environment that merely lacks that key gives "query". Validation then reports each required
    // key, in the order of requiredKeys().
    void readingBeforeLoadingFails() {
        EnvironmentStore::instance().reset();
        QVERIFY(!errorOf([] { ConfigService::baseUrl(); }).isEmpty());
        QVERIFY(!errorOf([] { ConfigService::webViewTokenTransport(); }).isEmpty());
        QCOMPARE(errorOf([] { ConfigService::validateRequiredEnv(); }),
                 "Variables de entorno obligatorias faltantes o inválidas: " +
                     ConfigService::requiredKeys().join(", "));
    }

    void validation_data() {
        QTest::addColumn<Env>("changes"); // a null value removes the key
        QTest::addColumn<QString>("error");

        QTest::newRow("all valid") << Env{} << "";
        // validEnv() does not contain this key, so removing it changes nothing. The row records
        // that validation does not ask for it.
        QTest::newRow("optional keys absent") << Env{{"WEBVIEW_TOKEN_TRANSPORT", QString()}} << "";
        QTest::newRow("placeholder") << Env{{"OAUTH2_CLIENT_SECRET", "SET_SECRET_HERE"}}
                                     << "Variables de entorno obligatorias faltantes o inválidas: OAUTH2_CLIENT_SECRET";
        QTest::newRow("blanks") << Env{{"ENVIRONMENT", "   "}}
                                << "Variables de entorno obligatorias faltantes o inválidas: ENVIRONMENT";
        // The changes sit in a hash, which has no order of its own. The message lists BASE_URL
        // first because it follows the order of the required keys.
        QTest::newRow("two bad, in key order") << Env{{"X_API_KEY", "TU_API_KEY"}, {"BASE_URL", QString()}}
                                               << "Variables de entorno obligatorias faltantes o inválidas: "
                                                  "BASE_URL, X_API_KEY";
        // Empty, placeholder and missing values all land in one list without their reasons,
        // whereas reading a single key stops with a message for that reason.
        QTest::newRow("mixed reasons")
            << Env{{"OAUTH2_SCOPE", ""}, {"WEBVIEW_BASE_URL", "ROTATE_ME"}, {"OAUTH2_URL", QString()}}
            << "Variables de entorno obligatorias faltantes o inválidas: OAUTH2_URL, WEBVIEW_BASE_URL, OAUTH2_SCOPE";
    }

    void validation() {
        QFETCH(Env, changes);
        QFETCH(QString, error);
        Env env = validEnv();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isNull()) {
                env.remove(it.key());
            } else {
                env.insert(it.key(), it.value());
            }
        }
        EnvironmentStore::instance().load(env);
        const QString message = errorOf([] { ConfigService::validateRequiredEnv(); });
        QCOMPARE(message, error);
        // The message may name the key but not quote its value: "SECRET_HERE" occurs in the
        // placeholder row's value and in none of the key names.
        QVERIFY(!message.contains("SECRET_HERE"));
    }

    void addressExpansion_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");

        QTest::newRow("dollar and path") << "ORGANIZATIONS_URL"
                                         << "$/api/orgs"
                                         << "https://api.example.com"
                                         << "https://api.example.com/api/orgs"
                                         << "";
        QTest::newRow("every dollar") << "INIT_KINETTO_URL"
                                      << "$/init?next=$"
                                      << "http://h:81"
                                      << "http://h:81/init?next=http://h:81"
                                      << "";
        // BASE_URL is needed only when the value contains a $, so its placeholder does no harm
        // here. In the next row the same base is an error, and the message names BASE_URL, not the
        // key that was asked for.
        QTest::newRow("no dollar, bad base") << "DOCUMENTS_TYPES_URL"
                                             << "https://x.example.com/types"
                                             << "SET_BASE"
                                             << "https://x.example.com/types"
                                             << "";
        QTest::newRow("dollar, bad base") << "ORGANIZATIONS_URL"
                                          << "$/orgs"
                                          << "SET_BASE"
                                          << ""
                                          << "Variable con placeholder no permitido: BASE_URL";
        QTest::newRow("dollar, no base") << "INIT_KINETTO_URL"
                                         << "$/init" << QString() << ""
                                         << "Variable de entorno no encontrada: BASE_URL";
        // The OAUTH2 address is handed out as it stands: a $ in it is ordinary text.
        QTest::newRow("not expanded") << "OAUTH2_URL"
                                      << "$/token"
                                      << "https://api.example.com"
                                      << "$/token"
                                      << "";
        QTest::newRow("bad value") << "ORGANIZATIONS_URL"
                                   << " "
                                   << "https://api.example.com"
                                   << ""
                                   << "Variable de entorno vacía: ORGANIZATIONS_URL";
    }

    void addressExpansion() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, baseUrl);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        Env env = validEnv();
        env.insert(key, value);
        // A null base means the key is absent, which gives the "not found" error instead of the
        // "empty" one.
        if (baseUrl.isNull()) {
            env.remove("BASE_URL");
        } else {
            env.insert("BASE_URL", baseUrl);
        }
        EnvironmentStore::instance().load(env);
        // Pairs each key with the accessor that reads it. A row with a key that is not listed
        // would get an empty std::function, and calling that throws std::bad_function_call.
        const QHash<QString, std::function<QString()>> accessors{
            {"ORGANIZATIONS_URL", &ConfigService::organizationsUrl},
            {"INIT_KINETTO_URL", &ConfigService::initKinettoUrl},
            {"DOCUMENTS_TYPES_URL", &ConfigService::documentTypesUrl},
            {"OAUTH2_URL", &ConfigService::oauth2Url},
        };
        QString result;
        QCOMPARE(errorOf([&] { result = accessors.value(key)(); }), error);
        QCOMPARE(result, expected);
    }

    void plainAccessors() {
        QCOMPARE(ConfigService::clientId(), QString("client"));
        QCOMPARE(ConfigService::clientSecret(), QString("s3cr3t-value"));
        QCOMPARE(ConfigService::scope(), QString("platform.read"));
        // Capture starts only here, so the list holds exactly the one line that reading the page
        // address prints.
        test::ConsoleCapture console;
        QCOMPARE(ConfigService::webViewBaseUrl(), QString("https://pausas.example.com/app?lang=es"));
        QCOMPARE(console.lines(),
                 QStringList{"🌐 [ConfigService] WEBVIEW_BASE_URL: \"https://pausas.example.com/app?lang=es\""});
    }

    // The setting is trimmed and lower-cased before it is compared, so "  Fragment \t" counts as
    // "fragment". A missing, empty or unknown value falls back to "query" without an error.
    void tokenTransport_data() {
        QTest::addColumn<QString>("value"); // null: missing
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QString() << "query";
        QTest::newRow("empty") << ""
                               << "query";
        QTest::newRow("query") << "query"
                               << "query";
        QTest::newRow("fragment") << "fragment"
                                  << "fragment";
        QTest::newRow("letter case and blanks") << "  Fragment \t"
                                                << "fragment";
        QTest::newRow("other word") << "hash"
                                    << "query";
    }

    void tokenTransport() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Env env = validEnv();
        // validEnv() has no transport key, so leaving it alone is enough to test the missing case.
        if (!value.isNull()) {
            env.insert("WEBVIEW_TOKEN_TRANSPORT", value);
        }
        EnvironmentStore::instance().load(env);
        QCOMPARE(ConfigService::webViewTokenTransport(), expected);
    }

    void breakPageAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<QString>("expected");

        const QString base = "https://pausas.example.com/app?lang=es";
        QTest::newRow("query") << base << "query"
                               << "acc"
                               << "id"
                               << "https://pausas.example.com/app?lang=es&platform=windows-kinetto-web"
                                  "&accessToken=acc&tokenId=id";
        // Only the tokens move behind the #; the platform parameter stays in the query with either
        // transport.
        QTest::newRow("fragment") << base << "fragment"
                                  << "acc"
                                  << "id"
                                  << "https://pausas.example.com/app?lang=es&platform=windows-kinetto-web"
                                     "#accessToken=acc&tokenId=id";
        // Values are encoded as form data. In the access token the blank becomes +, the plus %2B,
        // the slash %2F, é its two UTF-8 bytes %C3%A9 and the asterisk %2A, while ~ - . _ stay as
        // they are. In the other token = and & must be escaped, or they would split the parameter
        // in two.
        QTest::newRow("form encoding") << "http://127.0.0.1:8080/break/page"
                                       << "query"
                                       << "a b+c/é~-._*"
                                       << "x=y&z"
                                       << "http://127.0.0.1:8080/break/page?platform=windows-kinetto-web"
                                          "&accessToken=a+b%2Bc%2F%C3%A9~-._%2A&tokenId=x%3Dy%26z";
        QTest::newRow("form encoding in fragment") << "http://h/p"
                                                   << "fragment"
                                                   << "a b"
                                                   << "é"
                                                   << "http://h/p?platform=windows-kinetto-web"
                                                      "#accessToken=a+b&tokenId=%C3%A9";
        // A parameter with an empty value is written as its bare name, with no equals sign; "flag"
        // from a base address comes out the same way below.
        QTest::newRow("empty tokens, query") << base << "query"
                                             << ""
                                             << ""
                                             << "https://pausas.example.com/app?lang=es"
                                                "&platform=windows-kinetto-web&accessToken&tokenId";
        QTest::newRow("empty tokens, fragment") << base << "fragment"
                                                << ""
                                                << ""
                                                << "https://pausas.example.com/app?lang=es"
                                                   "&platform=windows-kinetto-web#accessToken&tokenId";
        // A parameter keeps the place where its name first appeared and takes the last value
        // given. So "platform" stays first with the new value, "a=1" and "a=2" merge into "a=2" in
        // second place, the stale access token is replaced where it stood, and only "tokenId", new
        // to this address, goes to the end.
        QTest::newRow("base parameters keep their place")
            << "https://h/p?platform=old&a=1&accessToken=stale&a=2&flag"
            << "query"
            << "new"
            << "id"
            << "https://h/p?platform=windows-kinetto-web&a=2&accessToken=new&flag&tokenId=id";
        // The base query is decoded and written again: %20 and + both read as a blank, so
        // "a%20b+c" comes out as "a+b+c". %C3%B1 survives the round trip unchanged.
        QTest::newRow("base values decoded and re-encoded") << "https://h/p?q=a%20b+c&r=%C3%B1"
                                                            << "query"
                                                            << "t"
                                                            << "i"
                                                            << "https://h/p?q=a+b+c&r=%C3%B1"
                                                               "&platform=windows-kinetto-web&accessToken=t&tokenId=i";
        // In query mode the base's own fragment is put back after the new query. In fragment mode,
        // in the row after this one, the tokens take its place and "/break" is lost.
        QTest::newRow("query keeps the base fragment") << "https://h/p#/break"
                                                       << "query"
                                                       << "t"
                                                       << "i"
                                                       << "https://h/p?platform=windows-kinetto-web"
                                                          "&accessToken=t&tokenId=i#/break";
        QTest::newRow("fragment replaces the base fragment") << "https://h/p#/break"
                                                             << "fragment"
                                                             << "t"
                                                             << "i"
                                                             << "https://h/p?platform=windows-kinetto-web"
                                                                "#accessToken=t&tokenId=i";
    }

    void breakPageAddress() {
        QFETCH(QString, base);
        QFETCH(QString, transport);
        QFETCH(QString, accessToken);
        QFETCH(QString, idToken);
        QFETCH(QString, expected);
        Env env = validEnv();
        env.insert("WEBVIEW_BASE_URL", base);
        env.insert("WEBVIEW_TOKEN_TRANSPORT", transport);
        EnvironmentStore::instance().load(env);
        test::ConsoleCapture console;
        // Building the address also prints a fixed set of lines, compared here in order. They give
        // token lengths in QString characters before encoding: the 12 characters of "a b+c/é~-._*"
        // count as 12, however long the escaped form is.
        QCOMPARE(ConfigService::buildWebViewUrl(accessToken, idToken), expected);
        QCOMPARE(console.lines(),
                 (QStringList{
                     "🔨 [ConfigService] Construyendo URL del WebView...",
                     "🔑 [ConfigService] accessToken length: " + QString::number(accessToken.size()),
                     "🔑 [ConfigService] idToken length: " + QString::number(idToken.size()),
                     "🌐 [ConfigService] WEBVIEW_BASE_URL: \"" + base + "\"",
                     "✅ [ConfigService] URL construida (length: " + QString::number(expected.size()) + ")",
                 }));
    }

    // Both values share the ending "TOKEN-VALUE", so one search per line covers the two. With the
    // environment from init() the tokens travel in the query, inside the built address, of which
    // only the length may be printed.
    void tokensNeverPrinted() {
        test::ConsoleCapture console;
        ConfigService::buildWebViewUrl("ACCESS-TOKEN-VALUE", "ID-TOKEN-VALUE");
        for (const QString &line : console.lines()) {
            QVERIFY2(!line.contains("TOKEN-VALUE"), qPrintable(line));
        }
    }

    // This text is neither empty nor a placeholder, so it passes the rules for required keys; it
    // is refused only when the page address is built from it.
    void badBreakPageBase() {
        Env env = validEnv();
        env.insert("WEBVIEW_BASE_URL", "not an address");
        EnvironmentStore::instance().load(env);
        QCOMPARE(errorOf([] { ConfigService::buildWebViewUrl("a", "b"); }),
                 "WEBVIEW_BASE_URL no es una dirección válida");
    }
};

// Supplies a main() with a QCoreApplication and no GUI, which is enough for tests that only read
// settings and compare strings.
QTEST_GUILESS_MAIN(TstConfigService)
#include "tst_config_service.moc"
