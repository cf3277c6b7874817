/*
 * Plays the client-credentials exchange: form fields are collected, judged against the settings,
 * and answered with an issued token or an OAuth error. The verdicts are worked out before the
 * answer is chosen, so they describe what the client sent even when a scenario forces a failure.
 * Settings and scenarios are read on every request through references, so both must outlive the
 * endpoint.
 */
#include "oauth_endpoint.h"

#include <QSet>

namespace movola::platformsim {

OAuthEndpoint::OAuthEndpoint(const SimSettings &settings, const ScenarioState &scenarios, const TokenIssuer &issuer)
    : _settings(settings), _scenarios(scenarios), _issuer(issuer) {}

HttpReply OAuthEndpoint::oauthError(int status, const char *error, const char *description) {
    return HttpReply::json(status, {{"error", error}, {"error_description", description}});
}

// A wrong method or content type returns at once, without verdicts or the Cache-Control header
// that later answers get.
HttpReply OAuthEndpoint::handle(const SimRequest &request, qint64 nowSeconds) const {
    if (request.method != QLatin1String("POST"))
        return oauthError(405, "invalid_request", "The token endpoint only accepts POST");
    if (!request.contentTypeIs("application/x-www-form-urlencoded"))
        return oauthError(400, "invalid_request", "Content-Type must be application/x-www-form-urlencoded");

    QString grantType;
    QString clientId;
    QString clientSecret;
    QString scope;
    bool hasScope = false;
    // A field sent twice keeps its last value, and unknown fields are ignored.
    for (const auto &[name, value] : request.formFields()) {
        if (name == QLatin1String("grant_type"))
            grantType = value;
        else if (name == QLatin1String("client_id"))
            clientId = value;
        else if (name == QLatin1String("client_secret"))
            clientSecret = value;
        else if (name == QLatin1String("scope")) {
            scope = value;
            hasScope = true;
        }
    }

    const auto verdict = [](const QString &given, const QString &expected) {
        return given.isEmpty() ? "missing" : (given == expected ? "valid" : "invalid");
    };
    // A requested scope must stay within the scope granted to the client.
    const auto words = [](const QString &text) {
        const QStringList list = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return QSet<QString>(list.begin(), list.end());
    };
    // Compares sets of words, so order and repeats do not matter: with "a b" granted, "b" and "b
    // a" pass but "b c" does not. A scope that is absent, or sent empty, passes too.
    const bool scopeValid = !hasScope || words(_settings.scope).contains(words(scope));

    HttpReply reply;
    nlohmann::ordered_json checks;
    // The grant type is kept as sent, but the id and secret only as verdicts, so the secret itself
    // does not enter the checks.
    checks["grantType"] = grantType.toStdString();
    checks["clientId"] = verdict(clientId, _settings.clientId);
    checks["clientSecret"] = verdict(clientSecret, _settings.clientSecret);
    checks["scope"] = hasScope ? (scopeValid ? "valid" : "invalid") : "missing";

    // Order decides which error wins. The forced 401 comes before any check of the input, while
    // the HTML answer comes after them all, so only a request that would have earned a token sees
    // it.
    if (_scenarios.isActive(QStringLiteral("token-unauthorized")))
        reply = oauthError(401, "invalid_client", "Client authentication failed");
    else if (grantType != QLatin1String("client_credentials"))
        reply = oauthError(400, "unsupported_grant_type", "Only client_credentials is supported");
    else if (clientId != _settings.clientId || clientSecret != _settings.clientSecret)
        reply = oauthError(401, "invalid_client", "Client authentication failed");
    else if (!scopeValid)
        reply = oauthError(400, "invalid_scope", "The requested scope is not granted to this client");
    else if (_scenarios.isActive(QStringLiteral("token-not-json")))
        reply = HttpReply::text(200, "<html><body><h1>Mantenimiento programado</h1></body></html>",
                                "text/html; charset=utf-8");
    else {
        // Without a requested scope the client gets everything it was granted; otherwise the token
        // carries just the words asked for.
        const QString token = _issuer.issueClientToken(clientId, hasScope ? scope : _settings.scope,
                                                       _settings.tokenLifetimeSeconds, nowSeconds);
        nlohmann::ordered_json body;
        body["access_token"] = token.toStdString();
        body["expires_in"] = _settings.tokenLifetimeSeconds;
        // This scenario leaves out token_type and nothing else, so the body is still valid JSON
        // with a usable access_token.
        if (!_scenarios.isActive(QStringLiteral("token-malformed")))
            body["token_type"] = "Bearer";
        reply = HttpReply::json(200, body);
    }
    reply.addHeader("Cache-Control", "no-store");
    reply.checks = std::move(checks);
    return reply;
}

} // namespace movola::platformsim
