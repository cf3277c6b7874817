/*
 * Decodes the claims of a JSON web token in stages: split, base64url, UTF-8, JSON, object check. A
 * wrong number of parts returns none, while a failure in a later stage throws, so callers have to
 * handle both outcomes.
 */
#include "core/session/jwt_payload.h"

#include "core/platform/outside_json.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

namespace movola {

std::optional<nlohmann::ordered_json> JwtPayload::read(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;

    QByteArray encoded = parts.at(1).toLatin1();
    // toLatin1() replaces characters it cannot represent, so comparing the round trip reveals a
    // payload that was altered by the conversion.
    if (QString::fromLatin1(encoded) != parts.at(1)) {
        throw JwtDecodeError(QStringLiteral("payload is not base64url text"));
    }
    // Tokens omit the base64 padding, so it is restored to a multiple of four: 10 characters gain
    // two "=".
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw JwtDecodeError(QStringLiteral("payload is not valid base64url"));

    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next chunk. The error flag is meaningful only after the decode below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        throw JwtDecodeError(QStringLiteral("payload is not valid UTF-8"));

    nlohmann::ordered_json payload = OutsideJson::parse(text.toStdString());
    if (payload.is_discarded())
        throw JwtDecodeError(QStringLiteral("payload is not JSON"));
    if (!payload.is_object())
        throw JwtDecodeError(QStringLiteral("payload is not a JSON object"));
    return payload;
}

} // namespace movola
