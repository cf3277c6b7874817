/*
 * Reads and deletes rows of `schedules` and `movolas` with fixed SQL. Each method passes a lambda
 * to the database's run, prepares one statement inside it, and returns the lambda's result as the
 * task's result. The selects name their columns, so row positions depend on the query text, not on
 * the table's layout.
 */
#include "core/storage/scheduling_dao.h"

#include "core/storage/app_database.h"
#include "core/storage/row_reader.h"

#include <SQLiteCpp/Statement.h>

namespace movola {

QCoro::Task<QList<Schedule>> SchedulingDao::getAllSchedules() {
    co_return _database.run([](SQLite::Database &db) {
        SQLite::Statement s(db, "SELECT \"id\", \"user_id\", \"workout_id\", \"base_url\", \"start_time\", "
                                "\"periodicity_minutes\", \"is_active\", \"created_at\", \"updated_at\", "
                                "\"last_executed_at\" FROM \"schedules\"");
        QList<Schedule> rows;
        while (s.executeStep()) {
            // Indexes follow the SELECT list, counted from 0, and the braces fill Schedule by
            // position, so query, indexes and struct must change together. A non-zero `is_active`
            // reads as true.
            rows.append(Schedule{row::text(s, 0), row::text(s, 1), row::text(s, 2), row::text(s, 3), row::time(s, 4),
                                 row::integer(s, 5), row::integer(s, 6) != 0, row::time(s, 7), row::time(s, 8),
                                 row::optionalTime(s, 9)});
        }
        return rows;
    });
}

QCoro::Task<QList<Movola>> SchedulingDao::getAllMovolas() {
    co_return _database.run([](SQLite::Database &db) {
        SQLite::Statement s(db, "SELECT \"id\", \"schedule_id\", \"workout_id\", \"break_url\", \"completed\", "
                                "\"duration_seconds\", \"break_time\", \"completed_at\", \"created_at\", "
                                "\"updated_at\" FROM \"movolas\"");
        QList<Movola> rows;
        while (s.executeStep()) {
            rows.append(Movola{row::text(s, 0), row::text(s, 1), row::text(s, 2), row::text(s, 3),
                               row::integer(s, 4) != 0, row::optionalInteger(s, 5), row::time(s, 6),
                               row::optionalTime(s, 7), row::time(s, 8), row::time(s, 9)});
        }
        return rows;
    });
}

QCoro::Task<int> SchedulingDao::deleteSchedule(QString id) {
    // The lambda refers to the coroutine's own copy of the id, since the parameter is taken by
    // value.
    co_return _database.run([&](SQLite::Database &db) {
        SQLite::Statement s(db, "DELETE FROM \"schedules\" WHERE \"id\" = ?");
        row::bind(s, 1, id);
        // The result is the number of rows deleted, so an unknown id gives 0 and no error.
        return s.exec();
    });
}

QCoro::Task<int> SchedulingDao::deleteMovola(QString id) {
    co_return _database.run([&](SQLite::Database &db) {
        SQLite::Statement s(db, "DELETE FROM \"movolas\" WHERE \"id\" = ?");
        row::bind(s, 1, id);
        return s.exec();
    });
}

} // namespace movola
