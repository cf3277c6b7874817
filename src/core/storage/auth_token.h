#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola {

// A row of the legacy `auth_tokens` table, read only to move old tokens to the secure store.
// Its text form never shows the token value, only its length.
struct AuthToken {
    QString key;
    QString value;
    std::optional<QDateTime> expiresAt;
    QDateTime createdAt;

    bool operator==(const AuthToken &other) const = default;
    QString toString() const;
};

} // namespace movola
