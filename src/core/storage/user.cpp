/*
 * Builds the one-line text form of a user row. All nine values go into a single arg call, so a
 * "%1" inside a name is printed as it stands and not replaced.
 */
#include "core/storage/user.h"

#include "core/storage/instant.h"

namespace movola {

QString User::toString() const {
    return QStringLiteral("User(id: %1, documentNumber: %2, documentType: %3, nit: %4, firstName: %5, lastName: %6, "
                          "email: %7, createdAt: %8, updatedAt: %9)")
        .arg(id, documentNumber, documentType, nit, firstName, lastName, email, instant::text(createdAt),
             instant::text(updatedAt));
}

} // namespace movola
