/*
 * Formats the exception text from the extended code and message, and tells lock conflicts, which
 * BusyRetry repeats, from other failures.
 */
#include "core/storage/database_error.h"

namespace movola {

DatabaseError::DatabaseError(int extendedCode, const QString &message)
    : std::runtime_error(QStringLiteral("SqliteException(%1): %2").arg(extendedCode).arg(message).toStdString()),
      _extendedCode(extendedCode), _message(message) {}

bool DatabaseError::isBusyOrLocked() const {
    switch (_extendedCode) {
    case 5:   // SQLITE_BUSY
    case 6:   // SQLITE_LOCKED
    case 261: // SQLITE_BUSY_RECOVERY
    case 262: // SQLITE_LOCKED_SHAREDCACHE
    case 517: // SQLITE_BUSY_SNAPSHOT
    case 518: // SQLITE_LOCKED_VTAB
        return true;
    default:
        // Catches other extended codes by their low byte: 773 & 0xFF is 5, so it counts as busy.
        return resultCode() == 5 || resultCode() == 6;
    }
}

} // namespace movola
