/*
 * Renders a row as one line of text, with null for an absent execution time or meta.
 */
#include "core/storage/scheduled_break.h"

#include "core/storage/instant.h"

namespace movola {

QString ScheduledBreak::toString() const {
    // The remaining places are filled in one call, so a percent sign in meta stays literal.
    return QStringLiteral("ScheduledBreak(id: %1, source: %2, scheduledAt: %3, executed: %4, executedAt: %5, meta: %6)")
        .arg(id)
        .arg(source, instant::text(scheduledAt), executed ? QStringLiteral("true") : QStringLiteral("false"),
             instant::text(executedAt), meta.value_or(QStringLiteral("null")));
}

} // namespace movola
