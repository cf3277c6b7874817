/*
 * Renders a row as one line of text, with null for the optional values that are absent.
 */
#include "core/storage/movola.h"

#include "core/storage/instant.h"

namespace movola {

QString Movola::toString() const {
    // All ten values go into one arg call, so a "%3" inside breakUrl stays as it is.
    return QStringLiteral("Movola(id: %1, scheduleId: %2, workoutId: %3, breakUrl: %4, completed: %5, "
                          "durationSeconds: %6, breakTime: %7, completedAt: %8, createdAt: %9, updatedAt: %10)")
        .arg(id, scheduleId, workoutId, breakUrl, completed ? QStringLiteral("true") : QStringLiteral("false"),
             durationSeconds ? QString::number(*durationSeconds) : QStringLiteral("null"), instant::text(breakTime),
             instant::text(completedAt), instant::text(createdAt), instant::text(updatedAt));
}

} // namespace movola
