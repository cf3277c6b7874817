#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace movola {

// The answer of the token endpoint. `expiresIn` is in whole seconds.
struct OAuth2TokenResponse {
    QString accessToken;
    qint64 expiresIn = 0;
    QString tokenType;

    // access_token (string), expires_in (any number, a fraction truncated toward zero) and
    // token_type (string) are required; other members are ignored. Throws ResponseFormatError.
    static OAuth2TokenResponse fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const OAuth2TokenResponse &, const OAuth2TokenResponse &) = default;
};

} // namespace movola
