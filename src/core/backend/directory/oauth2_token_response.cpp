/*
 * Checks and converts the token endpoint's answer. Members are tested in a fixed order, so the
 * error names the first one that is absent or of the wrong type.
 */
#include "core/backend/directory/oauth2_token_response.h"

#include "core/backend/directory/response_format_error.h"

#include <cmath>
#include <limits>

namespace movola {

namespace {

[[noreturn]] void refuse(const char *member) {
    throw ResponseFormatError(QStringLiteral("Respuesta de token OAuth2 inválida: %1 ausente o de tipo incorrecto")
                                  .arg(QLatin1String(member)));
}

// Tests only presence and type: an empty string is accepted.
QString requiredString(const nlohmann::ordered_json &json, const char *member) {
    const auto it = json.find(member);
    if (it == json.end() || !it->is_string())
        refuse(member);
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

OAuth2TokenResponse OAuth2TokenResponse::fromJson(const nlohmann::ordered_json &json) {
    if (!json.is_object()) {
        throw ResponseFormatError(QStringLiteral("Respuesta de token OAuth2 inválida: no es un objeto JSON"));
    }
    OAuth2TokenResponse response;
    response.accessToken = requiredString(json, "access_token");
    const auto expires = json.find("expires_in");
    if (expires == json.end() || !expires->is_number())
        refuse("expires_in");
    if (expires->is_number_float()) {
        // The fraction is dropped toward zero, so 3599.9 gives 3599. The range check must come
        // before the cast, because casting a double that does not fit into an integer is
        // undefined.
        const double seconds = std::trunc(expires->get<double>());
        if (!std::isfinite(seconds) ||
            std::abs(seconds) > static_cast<double>(std::numeric_limits<qint64>::max() / 1000)) {
            refuse("expires_in");
        }
        response.expiresIn = static_cast<qint64>(seconds);
    } else if (expires->is_number_unsigned()) {
        const auto seconds = expires->get<std::uint64_t>();
        // The limit is 9223372036854775, so the accepted seconds can be multiplied by 1000 without
        // overflowing qint64.
        if (seconds > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max() / 1000))
            refuse("expires_in");
        response.expiresIn = static_cast<qint64>(seconds);
    } else {
        // The parser stores whole numbers from zero up as unsigned, so a parsed value that gets
        // here is negative and only the lower limit needs a test. A small negative such as -1 is
        // accepted.
        const auto seconds = expires->get<qint64>();
        if (seconds < -(std::numeric_limits<qint64>::max() / 1000))
            refuse("expires_in");
        response.expiresIn = seconds;
    }
    response.tokenType = requiredString(json, "token_type");
    return response;
}

} // namespace movola
