#pragma once

#include <QString>

namespace movola {

// The logged-in user as the program knows it. `id` is the subject of the platform's id token.
struct UserData {
    QString id;
    QString documentNumber;
    QString documentType;
    QString organizationId;

    QString toString() const;

    friend bool operator==(const UserData &, const UserData &) = default;
};

} // namespace movola
