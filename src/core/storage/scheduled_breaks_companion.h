#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola {

// The insert record of `scheduled_breaks`: each column is given or absent (std::nullopt). An
// absent column takes its SQL default on insert. For the nullable columns the inner optional is
// the value itself, so "given as NULL" is `std::optional<QDateTime>()` wrapped in the outer one.
struct ScheduledBreaksCompanion {
    std::optional<qint64> id;
    std::optional<QString> source;
    std::optional<QDateTime> scheduledAt;
    std::optional<bool> executed;
    std::optional<std::optional<QDateTime>> executedAt;
    std::optional<std::optional<QString>> meta;

    // A new agenda row: `scheduledAt` given, `meta` and `source` given only when passed.
    static ScheduledBreaksCompanion insert(const QDateTime &scheduledAt, std::optional<QString> meta = std::nullopt,
                                           std::optional<QString> source = std::nullopt);

    // The insert rules: `scheduledAt` is required. Throws InvalidDataError.
    void validateForInsert() const;

    bool operator==(const ScheduledBreaksCompanion &other) const = default;
    QString toString() const;
};

} // namespace movola
