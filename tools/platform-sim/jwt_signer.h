#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace movola::platformsim {

// Compact JWTs signed with HMAC-SHA256 under one key of the simulator.
class JwtSigner {
public:
    explicit JwtSigner(QByteArray key);

    QString sign(const nlohmann::ordered_json &claims) const;

    enum class Check { Valid, Malformed, BadSignature };
    struct Verified {
        Check check = Check::Malformed;
        nlohmann::ordered_json claims;
    };
    // Checks the form, the algorithm and the signature; `claims` is filled only when valid.
    Verified verify(const QString &token) const;

    static QByteArray base64Url(const QByteArray &bytes);

private:
    QByteArray mac(const QByteArray &signingInput) const;

    QByteArray _key;
};

} // namespace movola::platformsim
