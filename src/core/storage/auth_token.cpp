#include "core/storage/auth_token.h"

#include "core/storage/instant.h"

namespace movola {

QString AuthToken::toString() const {
    // A token never reaches a console line: only its length does.
    return QStringLiteral("AuthToken(key: %1, value: <%2 caracteres>, expiresAt: %3, createdAt: %4)")
        .arg(key)
        .arg(value.size())
        .arg(instant::text(expiresAt), instant::text(createdAt));
}

} // namespace movola
