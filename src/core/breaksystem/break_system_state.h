#pragma once

#include "core/scheduling/department_preferences.h"
#include "core/storage/scheduled_break.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace movola {

// What the break system is doing, as the shell, the tray and the main page see it. Immutable:
// every change publishes a new record.
struct BreakSystemState {
    // The break presentation service was started and not stopped since.
    bool isInitialized = false;
    // As isInitialized, but also cleared by a failed start.
    bool isRunning = false;
    // A start is in progress.
    bool isLoading = false;
    // Text of the last failed start or stop.
    std::optional<QString> error;
    // Local instant of the next pending break.
    std::optional<QDateTime> nextBreakTime;
    // "total_executed" and "today_executed".
    QMap<QString, qint64> stats = initialStats();
    // The preferences of the last successful start.
    std::optional<DepartmentPreferences> preferences;
    // Every stored break.
    QList<ScheduledBreak> scheduledBreaks;

    static QMap<QString, qint64> initialStats();

    // An absent argument keeps the current value, so error, nextBreakTime and preferences, once
    // set, stay set.
    BreakSystemState copyWith(std::optional<bool> isInitialized = std::nullopt,
                              std::optional<bool> isRunning = std::nullopt,
                              std::optional<bool> isLoading = std::nullopt, std::optional<QString> error = std::nullopt,
                              std::optional<QDateTime> nextBreakTime = std::nullopt,
                              std::optional<QMap<QString, qint64>> stats = std::nullopt,
                              std::optional<DepartmentPreferences> preferences = std::nullopt,
                              std::optional<QList<ScheduledBreak>> scheduledBreaks = std::nullopt) const;

    bool operator==(const BreakSystemState &other) const = default;
    // "BreakSystemState(isInitialized: true, isRunning: true, isLoading: false, error: null, ...)"
    QString toString() const;
};

} // namespace movola
