#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola {

// One row of `scheduled_breaks`: a break of today's agenda. `meta` is opaque JSON text kept by
// the agenda and the postponement. Instants are local date-times, whole seconds.
struct ScheduledBreak {
    qint64 id = 0;
    QString source;
    QDateTime scheduledAt;
    bool executed = false;
    std::optional<QDateTime> executedAt;
    std::optional<QString> meta;

    bool operator==(const ScheduledBreak &other) const = default;
    // "ScheduledBreak(id: 1, source: department, scheduledAt: ..., executed: false, ...)"
    QString toString() const;
};

} // namespace movola
