#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace movola {

// A payload that could not be decoded (Base64, UTF-8 or JSON, or not a JSON object).
class JwtDecodeError : public std::runtime_error {
public:
    explicit JwtDecodeError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reads the payload (the claims) of a JSON web token. The signature is not verified: the
// program only reads what the platform says about its own tokens (subject, expiry).
class JwtPayload {
public:
    // None when the token does not have exactly three dot-separated parts; throws JwtDecodeError
    // when the middle part is not base64url-encoded UTF-8 JSON of an object.
    static std::optional<nlohmann::ordered_json> read(const QString &token);
};

} // namespace movola
