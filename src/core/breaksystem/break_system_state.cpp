/*
 * Holds the starting statistics, the copy step and the log text of the break system's state. A
 * change is made by copying the state with new values for some fields; the original stays as it
 * was.
 */
#include "core/breaksystem/break_system_state.h"

#include "core/storage/instant.h"

namespace movola {

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Both counters are present from the start, at zero.
QMap<QString, qint64> BreakSystemState::initialStats() {
    return {{QStringLiteral("total_executed"), 0}, {QStringLiteral("today_executed"), 0}};
}

// An argument left empty keeps the old field. copyWith(std::nullopt, false, false, text) thus sets
// isRunning, isLoading and error and keeps isInitialized and the rest.
BreakSystemState BreakSystemState::copyWith(std::optional<bool> isInitialized, std::optional<bool> isRunning,
                                            std::optional<bool> isLoading, std::optional<QString> error,
                                            std::optional<QDateTime> nextBreakTime,
                                            std::optional<QMap<QString, qint64>> stats,
                                            std::optional<DepartmentPreferences> preferences,
                                            std::optional<QList<ScheduledBreak>> scheduledBreaks) const {
    BreakSystemState next = *this;
    if (isInitialized)
        next.isInitialized = *isInitialized;
    if (isRunning)
        next.isRunning = *isRunning;
    if (isLoading)
        next.isLoading = *isLoading;
    if (error)
        next.error = std::move(error);
    if (nextBreakTime)
        next.nextBreakTime = std::move(nextBreakTime);
    if (stats)
        next.stats = std::move(*stats);
    if (preferences)
        next.preferences = std::move(preferences);
    if (scheduledBreaks)
        next.scheduledBreaks = std::move(*scheduledBreaks);
    return next;
}

QString BreakSystemState::toString() const {
    QStringList statParts;
    // QMap iterates by key, so today_executed comes before total_executed here.
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
        statParts << it.key() + QStringLiteral(": ") + QString::number(it.value());
    }
    // This arg() overload fills its markers in one pass, so a %1 inside the error text stays as it
    // is.
    return QStringLiteral("BreakSystemState(isInitialized: %1, isRunning: %2, isLoading: %3, error: %4, "
                          "nextBreakTime: %5, stats: {%6}, preferences: %7, scheduledBreaks: %8)")
        .arg(boolText(isInitialized), boolText(isRunning), boolText(isLoading), error ? *error : QStringLiteral("null"),
             nextBreakTime ? instant::text(*nextBreakTime) : QStringLiteral("null"),
             statParts.join(QStringLiteral(", ")), preferences ? preferences->toString() : QStringLiteral("null"),
             QString::number(scheduledBreaks.size()));
}

} // namespace movola
