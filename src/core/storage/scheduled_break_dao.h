#pragma once

#include "core/storage/scheduled_break.h"
#include "core/storage/scheduled_breaks_companion.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>

#include <optional>

namespace movola {

class AppDatabase;
class Clock;

// The only reader and writer of `scheduled_breaks`, the stored agenda. "Today" is the span from
// today's local midnight (by the clock) to that instant plus 86,400 seconds. Failures leave as
// DatabaseError (SQLite) or InvalidDataError (insert rules) unless said otherwise.
class ScheduledBreakDao {
public:
    ScheduledBreakDao(AppDatabase &database, Clock &clock);

    // Each row on its own statement (upsert on `id`); a failing row is printed and skipped.
    QCoro::Task<> insertMultipleBreaks(QList<ScheduledBreaksCompanion> rows);
    // Rows scheduled in [start of today, end of today), in no particular order.
    QCoro::Task<QList<ScheduledBreak>> getTodayBreaks();
    // The earliest row not executed, whatever its day.
    QCoro::Task<std::optional<ScheduledBreak>> getNextPendingBreak();
    // executed = 1 and executed_at = at; an unknown id is no error.
    QCoro::Task<> markExecuted(qint64 id, QDateTime at);
    // In one transaction: deletes another row at `at`, then moves this one there as pending with
    // the given meta (absent writes NULL). An unknown id is no error.
    QCoro::Task<> rescheduleBreak(qint64 id, std::optional<QString> meta, QDateTime at);
    // Executed rows stamped before their schedule or in the future become pending again. Never fails.
    QCoro::Task<> cleanupCorruptedData();
    // Deletes the rows scheduled before today.
    QCoro::Task<> resetForNewDay();
    // Deletes today's rows, whatever their source and state.
    QCoro::Task<> deleteTodayBreaks();
    QCoro::Task<> deleteAllBreaks();
    QCoro::Task<QList<ScheduledBreak>> getAllBreaks();
    // Exactly the keys "total_executed" and "today_executed".
    QCoro::Task<QMap<QString, qint64>> getBreakStats();

private:
    struct Day {
        qint64 start;
        qint64 end;
    };
    Day today() const;

    AppDatabase &_database;
    Clock &_clock;
};

} // namespace movola
