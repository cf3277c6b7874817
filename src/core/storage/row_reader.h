/*
 * Converts between SQLite columns or parameters and Qt values. Readers take column numbers from 0
 * and binders take parameter numbers from 1, as SQLite does. The optional forms deal with NULL and
 * pass the rest to the plain forms.
 */
#pragma once

#include "core/storage/instant.h"

#include <SQLiteCpp/Statement.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola::row {

// Column readers and binders shared by the data-access objects (instants as whole Unix seconds).

inline QString text(const SQLite::Statement &s, int column) {
    return QString::fromStdString(s.getColumn(column).getString());
}

// NULL is tested first because getString would turn it into an empty string, losing the difference
// between absent and empty.
inline std::optional<QString> optionalText(const SQLite::Statement &s, int column) {
    if (s.isColumnNull(column)) {
        return std::nullopt;
    }
    return text(s, column);
}

inline qint64 integer(const SQLite::Statement &s, int column) {
    return s.getColumn(column).getInt64();
}

inline std::optional<qint64> optionalInteger(const SQLite::Statement &s, int column) {
    if (s.isColumnNull(column)) {
        return std::nullopt;
    }
    return integer(s, column);
}

inline QDateTime time(const SQLite::Statement &s, int column) {
    return instant::fromUnixSeconds(integer(s, column));
}

// Without the NULL test an absent time would read as 0, the start of 1970 in UTC.
inline std::optional<QDateTime> optionalTime(const SQLite::Statement &s, int column) {
    if (s.isColumnNull(column)) {
        return std::nullopt;
    }
    return time(s, column);
}

inline void bind(SQLite::Statement &s, int index, const QString &value) {
    s.bind(index, value.toStdString());
}

inline void bind(SQLite::Statement &s, int index, const QDateTime &value) {
    s.bind(index, static_cast<int64_t>(instant::toUnixSeconds(value)));
}

// qint64 and int64_t can be distinct types of the same width; the cast selects the exact overload.
inline void bind(SQLite::Statement &s, int index, qint64 value) {
    s.bind(index, static_cast<int64_t>(value));
}

inline void bind(SQLite::Statement &s, int index, bool value) {
    s.bind(index, value ? 1 : 0);
}

// The plain overloads must stay above this template, because the lookup for a T such as qint64
// finds just those declared before it.
template <class T> void bind(SQLite::Statement &s, int index, const std::optional<T> &value) {
    if (value) {
        bind(s, index, *value);
    } else {
        // Called with an index alone, bind sets the parameter to NULL.
        s.bind(index);
    }
}

} // namespace movola::row
