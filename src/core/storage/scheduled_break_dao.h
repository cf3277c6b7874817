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

// The only reader and writer of `scheduled_breaks`, the stored agenda. "Today" is the local day
// of the clock's now, from its local midnight to the next one (LocalDay), so that a day of 23 or
// 25 hours keeps all of its breaks and none of the next day's. Failures leave as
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
    // Deletes today's rows, whatever their source and state, except the rows with an id in `keep`.
    QCoro::Task<> deleteTodayBreaks(QList<qint64> keep = {});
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
