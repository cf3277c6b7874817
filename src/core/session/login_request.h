#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace movola {

// The three values a user chooses on the login screens. No password: the platform trusts the
// program's own client-credentials token.
struct LoginRequest {
    QString organizationId;
    QString documentType;
    QString documentNumber;

    // {"organizationId", "documentType", "documentNumber"}, in this order, values unchanged.
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    friend bool operator==(const LoginRequest &, const LoginRequest &) = default;
};

} // namespace movola
