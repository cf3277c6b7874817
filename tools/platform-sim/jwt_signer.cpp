/*
 * Turns claims into a signed token and checks such a token again. Signing and verifying both run
 * the MAC over the encoded header and payload text as it stands, so verification never depends on
 * serialising the JSON a second time. A token passes through form, algorithm and signature in that
 * order, and its claims are handed out only after the last step. Nothing here judges the claims
 * themselves, so Valid says nothing about expiry.
 */
#include "jwt_signer.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

namespace movola::platformsim {

JwtSigner::JwtSigner(QByteArray key) : _key(std::move(key)) {}

QByteArray JwtSigner::base64Url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray JwtSigner::mac(const QByteArray &signingInput) const {
    return QMessageAuthenticationCode::hash(signingInput, _key, QCryptographicHash::Sha256);
}

QString JwtSigner::sign(const nlohmann::ordered_json &claims) const {
    const nlohmann::ordered_json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const QByteArray signingInput =
        base64Url(QByteArray::fromStdString(header.dump())) + '.' + base64Url(QByteArray::fromStdString(claims.dump()));
    return QString::fromLatin1(signingInput + '.' + base64Url(mac(signingInput)));
}

JwtSigner::Verified JwtSigner::verify(const QString &token) const {
    Verified result;
    const QByteArray raw = token.toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return result;

    // Without the abort flag Qt would skip stray characters and decode the rest. Valid JSON that
    // is no object, such as 42 or [], fails too.
    const auto decode = [](const QByteArray &part, nlohmann::ordered_json *out) {
        const auto decoded = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding |
                                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *out = nlohmann::ordered_json::parse(decoded.decoded.toStdString(), nullptr, false);
        return !out->is_discarded() && out->is_object();
    };
    nlohmann::ordered_json header;
    nlohmann::ordered_json claims;
    if (!decode(parts[0], &header) || !decode(parts[1], &claims))
        return result;
    if (header.value("alg", std::string()) != "HS256")
        return result;

    // Compared in constant time: a verifier that leaks how much of a signature matched helps forgers.
    const QByteArray expected = base64Url(mac(parts[0] + '.' + parts[1]));
    const QByteArray &given = parts[2];
    // The 32-byte MAC encodes to 43 characters, so the loop makes 43 rounds whatever was given; a
    // shorter signature is padded with 0. A length mismatch starts at 1, and OR can never clear
    // it.
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    if (difference != 0) {
        result.check = Check::BadSignature;
        return result;
    }
    result.check = Check::Valid;
    result.claims = std::move(claims);
    return result;
}

} // namespace movola::platformsim
