/*
 * Builds signed tokens for clients and users, and checks the ones that come back in an
 * Authorization header. Issuing and checking share one signer, and the "token_use" claim written
 * at issue is what checkBearer later compares, so a token made for one purpose is refused for
 * another. The caller passes the current time in seconds to both sides, and no issued token is
 * stored.
 */
#include "token_issuer.h"

#include <QRandomGenerator>
#include <QUuid>

namespace movola::platformsim {

// The signer is kept by reference and has to outlive this object.
TokenIssuer::TokenIssuer(const JwtSigner &signer, QString issuer) : _signer(signer), _issuer(std::move(issuer)) {}

std::string TokenIssuer::newTokenId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

QString TokenIssuer::issueClientToken(const QString &clientId, const QString &scope, qint64 lifetimeSeconds,
                                      qint64 nowSeconds) const {
    nlohmann::ordered_json claims;
    claims["iss"] = _issuer.toStdString();
    claims["sub"] = clientId.toStdString();
    claims["client_id"] = clientId.toStdString();
    claims["scope"] = scope.toStdString();
    claims["token_use"] = "client";
    claims["iat"] = nowSeconds;
    // With nowSeconds 1000 and a lifetime of 3600, the token expires at 4600.
    claims["exp"] = nowSeconds + lifetimeSeconds;
    claims["jti"] = newTokenId();
    return _signer.sign(claims);
}

TokenIssuer::UserTokens TokenIssuer::issueUserTokens(const PeopleDirectory::Person &person,
                                                     const PeopleDirectory::Organization &organization,
                                                     const QString &clientId, qint64 lifetimeSeconds,
                                                     qint64 nowSeconds) const {
    UserTokens tokens;

    nlohmann::ordered_json access;
    access["iss"] = _issuer.toStdString();
    access["sub"] = person.userId.toStdString();
    access["custom:kinetto_org_id"] = organization.id.toStdString();
    access["token_use"] = "access";
    access["scope"] = "kinetto/breaks";
    access["iat"] = nowSeconds;
    access["exp"] = nowSeconds + lifetimeSeconds;
    access["jti"] = newTokenId();
    tokens.accessToken = _signer.sign(access);

    // Unlike the access token, this one names the client as its audience and carries the person's
    // name and document.
    nlohmann::ordered_json id;
    id["iss"] = _issuer.toStdString();
    id["aud"] = clientId.toStdString();
    id["sub"] = person.userId.toStdString();
    id["custom:kinetto_org_id"] = organization.id.toStdString();
    id["custom:document_type"] = person.documentType.toStdString();
    id["custom:document_number"] = person.documentNumber.toStdString();
    id["name"] = person.fullName.toStdString();
    id["token_use"] = "id";
    id["iat"] = nowSeconds;
    id["exp"] = nowSeconds + lifetimeSeconds;
    tokens.idToken = _signer.sign(id);

    // Refresh tokens are opaque on the platform; nobody redeems them here.
    QByteArray random(48, Qt::Uninitialized);
    // 48 bytes are filled as 12 words of 32 bits, so the size has to stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    tokens.refreshToken = QString::fromLatin1(JwtSigner::base64Url(random));
    return tokens;
}

TokenIssuer::BearerCheck TokenIssuer::checkBearer(const QByteArray &authorization, const char *expectedUse,
                                                  qint64 nowSeconds, nlohmann::ordered_json *claims) const {
    const QByteArray value = authorization.trimmed();
    if (value.isEmpty())
        return BearerCheck::Missing;
    if (!value.startsWith("Bearer ") && !value.startsWith("bearer "))
        return BearerCheck::NotBearer;
    // Skips the 7 characters of "Bearer ". The signature is checked before any claim is read, so a
    // forged token is reported as such even when it has also expired.
    const auto verified = _signer.verify(QString::fromLatin1(value.mid(7).trimmed()));
    if (verified.check == JwtSigner::Check::Malformed)
        return BearerCheck::Malformed;
    if (verified.check == JwtSigner::Check::BadSignature)
        return BearerCheck::BadSignature;
    const auto &payload = verified.claims;
    // A payload that isn't a JSON object fails here too, as contains() is then false; the value()
    // call below needs an object.
    if (!payload.contains("exp") || !payload["exp"].is_number_integer())
        return BearerCheck::Malformed;
    // A token is already expired in the very second its "exp" names.
    if (payload["exp"].get<qint64>() <= nowSeconds)
        return BearerCheck::Expired;
    // A token without "token_use" counts as an empty use and is refused as well.
    if (payload.value("token_use", std::string()) != expectedUse)
        return BearerCheck::WrongUse;
    // The caller's claims are written only on success and stay untouched after every other result.
    if (claims)
        *claims = payload;
    return BearerCheck::Valid;
}

const char *TokenIssuer::describe(BearerCheck check) {
    switch (check) {
    case BearerCheck::Valid:
        return "valid";
    case BearerCheck::Missing:
        return "missing";
    case BearerCheck::NotBearer:
        return "not-bearer";
    case BearerCheck::Malformed:
        return "malformed";
    case BearerCheck::BadSignature:
        return "bad-signature";
    case BearerCheck::Expired:
        return "expired";
    case BearerCheck::WrongUse:
        return "wrong-use";
    }
    return "unknown";
}

} // namespace movola::platformsim
