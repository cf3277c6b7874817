#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace movola {

// A record that breaks an insert rule (a required column absent, a text too short or too long).
// Raised before any statement runs; nothing has been written. The text names each offending
// field and its reason.
class InvalidDataError : public std::runtime_error {
public:
    InvalidDataError(const QString &record, const QStringList &problems);

    const QStringList &problems() const { return _problems; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QStringList _problems;
};

// Collects the insert-rule problems of one record.
class InsertRules {
public:
    // A required column that must be given.
    void required(const char *field, bool given);
    // A length rule, counted in characters; only checked when the text is given.
    void length(const char *field, const std::optional<QString> &value, int min, int max);
    // Throws InvalidDataError naming every problem, when there is any.
    void check(const QString &record) const;

private:
    QStringList _problems;
};

} // namespace movola
