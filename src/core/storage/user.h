#pragma once

#include <QDateTime>
#include <QString>

namespace movola {

// The row of `users`: the logged-in user.
struct User {
    QString id;
    QString documentNumber;
    QString documentType;
    QString nit;
    QString firstName;
    QString lastName;
    QString email;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const User &other) const = default;
    QString toString() const;
};

} // namespace movola
