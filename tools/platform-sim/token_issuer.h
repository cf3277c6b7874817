#pragma once

#include "jwt_signer.h"
#include "people_directory.h"

#include <QByteArray>
#include <QString>

namespace movola::platformsim {

// Issues the simulated platform's tokens and checks the Bearer tokens that come back.
// Every token says what it is for in its "token_use" claim: "client" (client credentials),
// "access" and "id" (a user's login).
class TokenIssuer {
public:
    TokenIssuer(const JwtSigner &signer, QString issuer);

    struct UserTokens {
        QString accessToken;
        QString refreshToken;
        QString idToken;
    };

    QString issueClientToken(const QString &clientId, const QString &scope, qint64 lifetimeSeconds,
                             qint64 nowSeconds) const;
    UserTokens issueUserTokens(const PeopleDirectory::Person &person, const PeopleDirectory::Organization &organization,
                               const QString &clientId, qint64 lifetimeSeconds, qint64 nowSeconds) const;

    enum class BearerCheck { Valid, Missing, NotBearer, Malformed, BadSignature, Expired, WrongUse };
    // Checks an Authorization header value: "Bearer " and a token of ours, unexpired, of that use.
    BearerCheck checkBearer(const QByteArray &authorization, const char *expectedUse, qint64 nowSeconds,
                            nlohmann::ordered_json *claims = nullptr) const;
    static const char *describe(BearerCheck check);

private:
    static std::string newTokenId();

    const JwtSigner &_signer;
    QString _issuer;
};

} // namespace movola::platformsim
