/*
 * Gathers the configured credentials and writes them as the form body of the token request.
 */
#include "core/backend/directory/oauth2_token_request.h"

#include "core/config/config_service.h"
#include "core/config/form_encoding.h"

namespace movola {

OAuth2TokenRequest OAuth2TokenRequest::fromConfig() {
    OAuth2TokenRequest request;
    // The values are read in this order, so with several of them missing the error concerns the
    // first.
    request.clientId = ConfigService::clientId();
    request.clientSecret = ConfigService::clientSecret();
    request.scope = ConfigService::scope();
    return request;
}

QByteArray OAuth2TokenRequest::toFormBody() const {
    QByteArray body;
    const std::pair<const char *, const QString *> fields[] = {
        {"grant_type", &grantType}, {"client_id", &clientId}, {"client_secret", &clientSecret}, {"scope", &scope}};
    for (const auto &[name, value] : fields) {
        // The separator goes before every field but the first. A scope of "a b" ends the body as
        // "&scope=a+b".
        if (!body.isEmpty())
            body += '&';
        body += name;
        body += '=';
        body += FormEncoding::encodeComponent(*value);
    }
    return body;
}

} // namespace movola
