/*
 * Builds, checks and prints the insert record of `users`. insert fills the seven texts without
 * checking them; validateForInsert applies the rules later, when UserDao is about to write.
 * Timestamps may stay absent throughout.
 */
#include "core/storage/users_companion.h"

#include "core/storage/instant.h"
#include "core/storage/invalid_data_error.h"

namespace movola {

UsersCompanion UsersCompanion::insert(const QString &id, const QString &documentNumber, const QString &documentType,
                                      const QString &nit, const QString &firstName, const QString &lastName,
                                      const QString &email) {
    UsersCompanion row;
    row.id = id;
    row.documentNumber = documentNumber;
    row.documentType = documentType;
    row.nit = nit;
    row.firstName = firstName;
    row.lastName = lastName;
    row.email = email;
    return row;
}

void UsersCompanion::validateForInsert() const {
    // Presence and length are separate rules: an absent text is reported by required, while one
    // that is given must also fit its bounds. A five-character documentNumber, for example, is
    // below the minimum of 6. The timestamps have no rule, since UserDao handles their absence.
    InsertRules rules;
    rules.required("id", id.has_value());
    rules.required("documentNumber", documentNumber.has_value());
    rules.length("documentNumber", documentNumber, 6, 32);
    rules.required("documentType", documentType.has_value());
    rules.length("documentType", documentType, 2, 32);
    rules.required("nit", nit.has_value());
    rules.length("nit", nit, 6, 32);
    rules.required("firstName", firstName.has_value());
    rules.length("firstName", firstName, 2, 50);
    rules.required("lastName", lastName.has_value());
    rules.length("lastName", lastName, 2, 50);
    rules.required("email", email.has_value());
    rules.length("email", email, 6, 100);
    // Comes after the last rule, with the record's name for the error.
    rules.check(QStringLiteral("UsersCompanion"));
}

QString UsersCompanion::toString() const {
    const QString absent = QStringLiteral("absent");
    // An absent column prints as the word absent, while an empty text prints as nothing, so the
    // two can be told apart.
    const auto show = [&](const std::optional<QString> &v) { return v.value_or(absent); };
    const auto showTime = [&](const std::optional<QDateTime> &v) { return v ? instant::text(*v) : absent; };
    return QStringLiteral("UsersCompanion(id: %1, documentNumber: %2, documentType: %3, nit: %4, firstName: %5, "
                          "lastName: %6, email: %7, createdAt: %8, updatedAt: %9)")
        .arg(show(id), show(documentNumber), show(documentType), show(nit), show(firstName), show(lastName),
             show(email), showTime(createdAt), showTime(updatedAt));
}

} // namespace movola
