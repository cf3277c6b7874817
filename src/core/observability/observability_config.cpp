/*
 * Builds the log shipping settings from a key lookup and works out where batches are posted. Both
 * fromEnv() overloads end in the one taking a lookup function, which supplies the fallbacks for
 * missing keys. An intake override is checked there, so intakeUri() returns it without further
 * tests; a rejected one leaves intakeUrl empty and the site's address applies.
 */
#include "core/observability/observability_config.h"

#include "core/observability/datadog_log_client.h"
#include "core/platform/console.h"

#include <QHostAddress>

namespace movola {

namespace {

QString trimmedOr(const std::optional<QString> &value, const QString &fallback) {
    const QString trimmed = value.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

bool isThisMachine(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // QHostAddress parses address literals and does no name lookup, so other host names give a
    // null address and count as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> intakeOverride(const std::optional<QString> &value) {
    const QString text = value.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    const bool local = scheme == QLatin1String("http") && isThisMachine(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || local)) {
        // The API key travels with every post; it never goes out in the clear.
        Console::line(
            QStringLiteral("⚠️ [Observability] DD_INTAKE_URL no válida (se requiere https); se usa DD_SITE."));
        return std::nullopt;
    }
    return url;
}

} // namespace

ObservabilityConfig ObservabilityConfig::fromEnv(const EnvLookup &lookup, const DatadogIntakeSettings &settings) {
    // An empty std::function would throw when called, so without a lookup the keys count as not
    // set.
    const auto read = [&lookup](const char *key) { return lookup ? lookup(QLatin1String(key)) : std::nullopt; };
    ObservabilityConfig config;
    config.apiKey = read("DD_API_KEY").value_or(QString()).trimmed();
    const auto enabledValue = read("DD_ENABLED");
    // Without an API key shipping stays off whatever DD_ENABLED says. With one it is on by
    // default, and only "false" in any letter case turns it off: "FALSE" does, "0" does not.
    config.enabled = !config.apiKey.isEmpty() && (!enabledValue || enabledValue->toLower() != QLatin1String("false"));
    config.site = trimmedOr(read("DD_SITE"), settings.defaultSite);
    config.service = trimmedOr(read("DD_SERVICE"), QStringLiteral("movola"));
    const QString ddEnv = read("DD_ENV").value_or(QString()).trimmed();
    // A blank DD_ENV counts as not set; ENVIRONMENT and then ENV are taken as they stand.
    if (!ddEnv.isEmpty()) {
        config.env = ddEnv;
    } else if (const auto environment = read("ENVIRONMENT")) {
        config.env = *environment;
    } else if (const auto env = read("ENV")) {
        config.env = *env;
    } else {
        config.env = QStringLiteral("development");
    }
    // The default is the opposite of DD_ENABLED's: only "true" in any letter case switches these
    // two on, so "1" leaves them off.
    config.httpVerbose = read("DD_LOG_HTTP_VERBOSE").value_or(QString()).toLower() == QLatin1String("true");
    config.includeDebugLogs = read("DD_INCLUDE_DEBUG_LOGS").value_or(QString()).toLower() == QLatin1String("true");
    config.intakeUrl = intakeOverride(read("DD_INTAKE_URL"));
    config.intakeHostPrefix = settings.intakeHostPrefix;
    return config;
}

ObservabilityConfig ObservabilityConfig::fromEnv(const QHash<QString, QString> &values,
                                                 const DatadogIntakeSettings &settings) {
    // Capturing by reference is enough, since the lookup is used only before this call returns.
    return fromEnv(
        [&values](const QString &key) {
            const auto it = values.constFind(key);
            return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
        },
        settings);
}

QUrl ObservabilityConfig::intakeUri() const {
    return intakeUrl ? *intakeUrl : DatadogLogClient::intakeUriForSite(site, intakeHostPrefix);
}

} // namespace movola
