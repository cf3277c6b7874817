#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola {

// The insert record of `users`: each column given or absent (std::nullopt -> its SQL default).
struct UsersCompanion {
    std::optional<QString> id;
    std::optional<QString> documentNumber;
    std::optional<QString> documentType;
    std::optional<QString> nit;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> email;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    // The seven texts given, both timestamps absent.
    static UsersCompanion insert(const QString &id, const QString &documentNumber, const QString &documentType,
                                 const QString &nit, const QString &firstName, const QString &lastName,
                                 const QString &email);

    // The insert rules (required columns, text lengths). Throws InvalidDataError.
    void validateForInsert() const;

    bool operator==(const UsersCompanion &other) const = default;
    QString toString() const;
};

} // namespace movola
