#pragma once

#include <QByteArray>
#include <QString>

namespace movola {

// The client-credentials exchange with the OAuth2 token endpoint. The secret only ever travels in
// the form body; it is never logged.
struct OAuth2TokenRequest {
    static constexpr auto kContentType = "application/x-www-form-urlencoded";

    QString grantType = QStringLiteral("client_credentials");
    QString clientId;
    QString clientSecret;
    QString scope;

    // The environment's client id, secret and scope (throws ConfigError for a missing, empty or
    // placeholder value).
    static OAuth2TokenRequest fromConfig();

    // grant_type, client_id, client_secret, scope, in this order, each value form-encoded (a blank
    // as "+"), joined by "&".
    QByteArray toFormBody() const;
};

} // namespace movola
