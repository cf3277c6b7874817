/*
 * Renders a row as one line of text, with null for a last execution that is absent.
 */
#include "core/storage/schedule.h"

#include "core/storage/instant.h"

namespace movola {

QString Schedule::toString() const {
    // The number is turned into text first because the arg form that fills all places at once
    // takes strings.
    return QStringLiteral("Schedule(id: %1, userId: %2, workoutId: %3, baseUrl: %4, startTime: %5, "
                          "periodicityMinutes: %6, isActive: %7, createdAt: %8, updatedAt: %9, lastExecutedAt: %10)")
        .arg(id, userId, workoutId, baseUrl, instant::text(startTime), QString::number(periodicityMinutes),
             isActive ? QStringLiteral("true") : QStringLiteral("false"), instant::text(createdAt),
             instant::text(updatedAt), instant::text(lastExecutedAt));
}

} // namespace movola
