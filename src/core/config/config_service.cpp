/*
 * Reads and checks the environment values that the program runs on, and assembles the break page
 * address from them. Accessors of required keys all go through _getRequiredEnv(), which trims the
 * value and rejects an empty or template one; three of them then expand "$" to the base address.
 * Since each call goes back to the store, the store has to be loaded first. validateRequiredEnv()
 * applies the same check to the whole list at once.
 */
#include "core/config/config_service.h"

#include "core/config/config_error.h"
#include "core/config/environment_store.h"
#include "core/config/form_encoding.h"
#include "core/platform/console.h"

#include <QUrl>

namespace movola {

namespace {

// webViewTokenTransport() returns one of these two, so callers can compare its result with
// kFragment and treat everything else as the query case.
const QString kFragment = QStringLiteral("fragment");
const QString kQuery = QStringLiteral("query");

} // namespace

const QStringList &ConfigService::requiredKeys() {
    // WEBVIEW_TOKEN_TRANSPORT is left out because it has a default.
    static const QStringList keys{
        QStringLiteral("ENVIRONMENT"),      QStringLiteral("BASE_URL"),          QStringLiteral("OAUTH2_URL"),
        QStringLiteral("INIT_KINETTO_URL"), QStringLiteral("ORGANIZATIONS_URL"), QStringLiteral("DOCUMENTS_TYPES_URL"),
        QStringLiteral("WEBVIEW_BASE_URL"), QStringLiteral("OAUTH2_CLIENT_ID"),  QStringLiteral("OAUTH2_CLIENT_SECRET"),
        QStringLiteral("OAUTH2_SCOPE"),     QStringLiteral("X_API_KEY"),
    };
    return keys;
}

const QStringList &ConfigService::placeholderPrefixes() {
    // Matching is case-sensitive: "SET_ME" is rejected, "set_me" passes.
    static const QStringList prefixes{QStringLiteral("ROTATE_"), QStringLiteral("ACTUALIZAR_"), QStringLiteral("TU_"),
                                      QStringLiteral("SET_")};
    return prefixes;
}

QString ConfigService::_getRequiredEnv(const QString &key) {
    // Trimming comes first, so a value of blanks counts as empty and leading blanks cannot hide a
    // template prefix.
    const QString value = EnvironmentStore::instance().get(key).trimmed();
    if (value.isEmpty()) {
        throw ConfigError(QStringLiteral("Variable de entorno vacía: ") + key);
    }
    for (const QString &prefix : placeholderPrefixes()) {
        if (value.startsWith(prefix)) {
            throw ConfigError(QStringLiteral("Variable con placeholder no permitido: ") + key);
        }
    }
    return value;
}

QString ConfigService::_buildUrl(const QString &value) {
    QString result = value;
    // With a base of B, "$/types" becomes "B/types". The inserted text is not scanned again, so a
    // "$" inside BASE_URL itself stays.
    return result.replace(QLatin1Char('$'), baseUrl());
}

QString ConfigService::expandedUrl(const QString &key) {
    const QString value = _getRequiredEnv(key);
    // The test keeps BASE_URL out of it when there is nothing to expand: _buildUrl() reads it
    // before replacing, so a bad BASE_URL would otherwise fail a complete address too.
    return value.contains(QLatin1Char('$')) ? _buildUrl(value) : value;
}

QString ConfigService::baseUrl() {
    return _getRequiredEnv(QStringLiteral("BASE_URL"));
}

QString ConfigService::oauth2Url() {
    return _getRequiredEnv(QStringLiteral("OAUTH2_URL"));
}

QString ConfigService::clientId() {
    return _getRequiredEnv(QStringLiteral("OAUTH2_CLIENT_ID"));
}

QString ConfigService::clientSecret() {
    return _getRequiredEnv(QStringLiteral("OAUTH2_CLIENT_SECRET"));
}

QString ConfigService::scope() {
    return _getRequiredEnv(QStringLiteral("OAUTH2_SCOPE"));
}

QString ConfigService::initKinettoUrl() {
    return expandedUrl(QStringLiteral("INIT_KINETTO_URL"));
}

QString ConfigService::organizationsUrl() {
    return expandedUrl(QStringLiteral("ORGANIZATIONS_URL"));
}

QString ConfigService::documentTypesUrl() {
    return expandedUrl(QStringLiteral("DOCUMENTS_TYPES_URL"));
}

QString ConfigService::webViewBaseUrl() {
    const QString value = _getRequiredEnv(QStringLiteral("WEBVIEW_BASE_URL"));
    Console::line(QStringLiteral("🌐 [ConfigService] WEBVIEW_BASE_URL: \"") + value + QLatin1Char('"'));
    return value;
}

QString ConfigService::webViewTokenTransport() {
    const auto value = EnvironmentStore::instance().maybeGet(QStringLiteral("WEBVIEW_TOKEN_TRANSPORT"));
    // Case and outer blanks are ignored, so " Fragment " selects the fragment; an absent key gives
    // the query.
    return value && value->trimmed().toLower() == kFragment ? kFragment : kQuery;
}

void ConfigService::validateRequiredEnv() {
    QStringList bad;
    for (const QString &key : requiredKeys()) {
        // The exception is swallowed on purpose so that the loop goes on and the final error lists
        // every bad key, not just the first. The individual reason is lost.
        try {
            _getRequiredEnv(key);
        } catch (const std::exception &) {
            bad.append(key);
        }
    }
    if (!bad.isEmpty()) {
        throw ConfigError(QStringLiteral("Variables de entorno obligatorias faltantes o inválidas: ") +
                          bad.join(QStringLiteral(", ")));
    }
}

QString ConfigService::buildWebViewUrl(const QString &accessToken, const QString &idToken) {
    Console::line(QStringLiteral("🔨 [ConfigService] Construyendo URL del WebView..."));
    Console::line(QStringLiteral("🔑 [ConfigService] accessToken length: ") + QString::number(accessToken.size()));
    Console::line(QStringLiteral("🔑 [ConfigService] idToken length: ") + QString::number(idToken.size()));

    // Strict mode refuses a malformed address instead of repairing it. The scheme test below is
    // needed as well, because a relative address such as "host/page" is valid to QUrl.
    const QUrl base(webViewBaseUrl(), QUrl::StrictMode);
    if (!base.isValid() || base.scheme().isEmpty()) {
        throw ConfigError(QStringLiteral("WEBVIEW_BASE_URL no es una dirección válida"));
    }

    // The query is passed on still percent-encoded, so an escaped "&" or "=" inside a value is not
    // mistaken for a separator.
    FormEncoding::Parameters query = FormEncoding::parseQuery(base.query(QUrl::FullyEncoded).toUtf8());
    FormEncoding::set(query, QStringLiteral("platform"), QStringLiteral("windows-kinetto-web"));

    // Query and fragment are cut off here because both are put back in their final form below.
    QByteArray address = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (webViewTokenTransport() == kFragment) {
        const FormEncoding::Parameters tokens{{QStringLiteral("accessToken"), accessToken},
                                              {QStringLiteral("tokenId"), idToken}};
        // The tokens take the place of any fragment the base had: a base ending in "#top" loses
        // "top" here, while the other branch keeps it. Browsers do not send the fragment to the
        // server, so the tokens stay out of the page request.
        address += '?' + FormEncoding::encodeParameters(query) + '#' + FormEncoding::encodeParameters(tokens);
    } else {
        FormEncoding::set(query, QStringLiteral("accessToken"), accessToken);
        FormEncoding::set(query, QStringLiteral("tokenId"), idToken);
        address += '?' + FormEncoding::encodeParameters(query);
        // The base's own fragment must come last, since everything after "#" belongs to the
        // fragment and the tokens would no longer be in the query.
        if (base.hasFragment()) {
            address += '#' + base.fragment(QUrl::FullyEncoded).toUtf8();
        }
    }

    const QString result = QString::fromLatin1(address);
    Console::line(QStringLiteral("✅ [ConfigService] URL construida (length: ") + QString::number(result.size()) +
                  QLatin1Char(')'));
    return result;
}

} // namespace movola
