/*
 * Builds, checks and prints a partial row, in which a field that was not given differs from one
 * given as NULL. A row is meant to pass validateForInsert before it is written.
 */
#include "core/storage/scheduled_breaks_companion.h"

#include "core/storage/instant.h"
#include "core/storage/invalid_data_error.h"

namespace movola {

namespace {
const QString kAbsent = QStringLiteral("absent");
}

ScheduledBreaksCompanion ScheduledBreaksCompanion::insert(const QDateTime &scheduledAt, std::optional<QString> meta,
                                                          std::optional<QString> source) {
    ScheduledBreaksCompanion row;
    row.scheduledAt = scheduledAt;
    // Assigned only when there is a text: wrapping an empty value would mean an explicit NULL
    // instead of a column left out.
    if (meta) {
        row.meta = std::optional<QString>(*meta);
    }
    row.source = std::move(source);
    return row;
}

void ScheduledBreaksCompanion::validateForInsert() const {
    InsertRules rules;
    // The time is the one field demanded here; the others may be absent.
    rules.required("scheduledAt", scheduledAt.has_value());
    rules.check(QStringLiteral("ScheduledBreaksCompanion"));
}

QString ScheduledBreaksCompanion::toString() const {
    // For meta, "absent" means not given and "null" means given as NULL.
    return QStringLiteral("ScheduledBreaksCompanion(id: %1, source: %2, scheduledAt: %3, executed: %4, "
                          "executedAt: %5, meta: %6)")
        .arg(id ? QString::number(*id) : kAbsent, source.value_or(kAbsent),
             scheduledAt ? instant::text(*scheduledAt) : kAbsent,
             executed ? (*executed ? QStringLiteral("true") : QStringLiteral("false")) : kAbsent,
             executedAt ? instant::text(*executedAt) : kAbsent,
             meta ? meta->value_or(QStringLiteral("null")) : kAbsent);
}

} // namespace movola
