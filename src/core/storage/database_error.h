#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// A failure reported by SQLite, with its primary and extended result codes. The text form is
// "SqliteException(<extended code>): <SQLite's message>", so a duplicate key reads
// "... UNIQUE constraint failed: users.id".
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int extendedCode, const QString &message);

    // The primary result code (the extended code's low 8 bits), e.g. 5 for SQLITE_BUSY.
    int resultCode() const { return _extendedCode & 0xFF; }
    int extendedResultCode() const { return _extendedCode; }
    const QString &message() const { return _message; }
    QString text() const { return QString::fromUtf8(what()); }

    // Busy or locked by another connection: 5, 6, 261, 262, 517, 518 (or their primary codes).
    bool isBusyOrLocked() const;

private:
    int _extendedCode;
    QString _message;
};

} // namespace movola
