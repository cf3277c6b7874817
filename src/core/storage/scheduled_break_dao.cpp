/*
 * Keeps the agenda of breaks in SQLite and answers queries over it by day and by state. Each
 * public operation passes a lambda to the database's run, and the SQL is executed inside it. Full
 * rows are read through one shared column list and one row reader, whose positions must agree,
 * while rows to insert become SQL that names just the columns given. Operations limited to a day
 * take its bounds from the clock before they enter the database. The coroutines await nothing, so
 * each does its work straight through.
 */
#include "core/storage/scheduled_break_dao.h"

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/local_day.h"
#include "core/storage/app_database.h"
#include "core/storage/row_reader.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QStringList>

namespace movola {

namespace {

// The column order is a contract with readBreak, which reads positions 0 to 5; change both
// together.
const char *const kSelect =
    "SELECT \"id\", \"source\", \"scheduled_at\", \"executed\", \"executed_at\", \"meta\" FROM \"scheduled_breaks\"";

ScheduledBreak readBreak(const SQLite::Statement &s) {
    // The flag is stored as an integer, and a value other than 0 reads as true.
    return ScheduledBreak{row::integer(s, 0),      row::text(s, 1),         row::time(s, 2),
                          row::integer(s, 3) != 0, row::optionalTime(s, 4), row::optionalText(s, 5)};
}

// Steps the statement to its end, so it must arrive with its parameters bound. No matching row
// gives an empty list.
QList<ScheduledBreak> readAll(SQLite::Statement &s) {
    QList<ScheduledBreak> rows;
    while (s.executeStep()) {
        rows.append(readBreak(s));
    }
    return rows;
}

// The argument is the whole tail of the query, ORDER BY and LIMIT included. It is pasted in as
// SQL, so values belong in ? marks that are bound afterwards.
QString select(const char *where) {
    return QLatin1String(kSelect) + QLatin1Char(' ') + QLatin1String(where);
}

// INSERT of the given columns; a row with the same id is updated with them instead.
void upsert(SQLite::Database &db, const ScheduledBreaksCompanion &row) {
    // The order of these tests sets the order of the ? marks, and the binding further down must
    // repeat it. A field that is absent is not named at all: a new row then gets the column's
    // default, and an existing row keeps its value.
    QStringList columns;
    if (row.id)
        columns << QStringLiteral("\"id\"");
    if (row.source)
        columns << QStringLiteral("\"source\"");
    if (row.scheduledAt)
        columns << QStringLiteral("\"scheduled_at\"");
    if (row.executed)
        columns << QStringLiteral("\"executed\"");
    if (row.executedAt)
        columns << QStringLiteral("\"executed_at\"");
    if (row.meta)
        columns << QStringLiteral("\"meta\"");
    QStringList marks;
    QStringList updates;
    for (const QString &c : columns) {
        marks << QStringLiteral("?");
        // The id is the conflict key and is not rewritten. In SQLite, excluded stands for the row
        // that the insert tried to store.
        if (c != QLatin1String("\"id\"")) {
            updates << QStringLiteral("%1 = excluded.%1").arg(c);
        }
    }
    // With id and meta given, the result is INSERT INTO "scheduled_breaks" ("id", "meta") VALUES
    // (?, ?) ON CONFLICT("id") DO UPDATE SET "meta" = excluded."meta".
    QString sql = QStringLiteral("INSERT INTO \"scheduled_breaks\" (%1) VALUES (%2)")
                      .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // DO UPDATE SET needs at least one column. When the id is the only field given there is none,
    // so a conflict leaves the existing row alone.
    sql += updates.isEmpty()
               ? QStringLiteral(" ON CONFLICT(\"id\") DO NOTHING")
               : QStringLiteral(" ON CONFLICT(\"id\") DO UPDATE SET ") + updates.join(QStringLiteral(", "));
    SQLite::Statement s(db, sql.toStdString());
    // Advances only for fields that are present, which keeps parameter n on the nth column
    // collected above.
    int i = 1;
    if (row.id)
        row::bind(s, i++, *row.id);
    if (row.source)
        row::bind(s, i++, *row.source);
    if (row.scheduledAt)
        row::bind(s, i++, *row.scheduledAt);
    if (row.executed)
        row::bind(s, i++, *row.executed);
    if (row.executedAt)
        row::bind(s, i++, *row.executedAt);
    // This is an optional inside an optional: the outer one says whether the column is written,
    // and an empty inner one binds NULL.
    if (row.meta)
        row::bind(s, i++, *row.meta);
    s.exec();
}

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ScheduledBreakDao::ScheduledBreakDao(AppDatabase &database, Clock &clock) : _database(database), _clock(clock) {}

// Bounds in Unix seconds, the unit in which scheduled_at is stored; the end belongs to the next
// day. In a UTC+1 zone, 2 January 1970 gives 82800 and 169200.
ScheduledBreakDao::Day ScheduledBreakDao::today() const {
    const LocalDay day = LocalDay::containing(_clock.now());
    return Day{day.start().toSecsSinceEpoch(), day.end().toSecsSinceEpoch()};
}

QCoro::Task<> ScheduledBreakDao::insertMultipleBreaks(QList<ScheduledBreaksCompanion> rows) {
    Console::line(QStringLiteral("🔍 [ScheduledBreakDao] Insertando %1 pausas...").arg(rows.size()));
    // Each row has its own run and its own try, so a failing row does not stop the ones after it.
    for (const auto &row : rows) {
        // Worked out before validation because the error line needs it too, even for a row that
        // has no time.
        const QString at = row.scheduledAt ? instant::text(*row.scheduledAt) : QStringLiteral("null");
        try {
            // A row without a time throws here, before any SQL is built, and ends in the same
            // handler as a database error.
            row.validateForInsert();
            _database.run([&](SQLite::Database &db) { upsert(db, row); });
            Console::line(QStringLiteral("✅ [ScheduledBreakDao] Pausa insertada: ") + at);
        } catch (const std::exception &e) {
            Console::line(QStringLiteral("⚠️ [ScheduledBreakDao] Error al insertar pausa ") + at +
                          QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    Console::line(QStringLiteral("✅ [ScheduledBreakDao] Inserción de pausas completada"));
    co_return;
}

QCoro::Task<QList<ScheduledBreak>> ScheduledBreakDao::getTodayBreaks() {
    const Day day = today();
    co_return _database.run([&](SQLite::Database &db) {
        // The upper bound is exclusive, so a break at exactly midnight belongs to the day that
        // starts then and not to both.
        SQLite::Statement s(db, select("WHERE \"scheduled_at\" >= ? AND \"scheduled_at\" < ?").toStdString());
        row::bind(s, 1, day.start);
        row::bind(s, 2, day.end);
        return readAll(s);
    });
}

QCoro::Task<std::optional<ScheduledBreak>> ScheduledBreakDao::getNextPendingBreak() {
    const auto next = _database.run([](SQLite::Database &db) -> std::optional<ScheduledBreak> {
        // A pending row left from an earlier day sorts first, so it is returned until it is
        // executed, moved or deleted.
        SQLite::Statement s(db, select("WHERE \"executed\" = 0 ORDER BY \"scheduled_at\" ASC LIMIT 1").toStdString());
        if (!s.executeStep()) {
            return std::nullopt;
        }
        return readBreak(s);
    });
    if (next) {
        Console::line(QStringLiteral("✅ [ScheduledBreakDao] Próxima pausa: id=%1 scheduledAt=%2 executed=%3")
                          .arg(QString::number(next->id), instant::text(next->scheduledAt), flag(next->executed)));
    } else {
        Console::line(QStringLiteral("ℹ️ [ScheduledBreakDao] getNextPendingBreak: sin resultados"));
    }
    co_return next;
}

QCoro::Task<> ScheduledBreakDao::markExecuted(qint64 id, QDateTime at) {
    _database.run([&](SQLite::Database &db) {
        // Marking the same break again replaces its earlier execution time.
        SQLite::Statement s(db,
                            "UPDATE \"scheduled_breaks\" SET \"executed\" = 1, \"executed_at\" = ? WHERE \"id\" = ?");
        row::bind(s, 1, at);
        row::bind(s, 2, id);
        s.exec();
    });
    co_return;
}

QCoro::Task<> ScheduledBreakDao::rescheduleBreak(qint64 id, std::optional<QString> meta, QDateTime at) {
    _database.run([&](SQLite::Database &db) {
        // The moved break wins over any other break at the same second; both changes land
        // together or not at all.
        SQLite::Transaction transaction(db);
        // The id condition leaves out the moved break itself; otherwise moving it to the second it
        // already has would delete it.
        SQLite::Statement find(db,
                               "SELECT \"id\" FROM \"scheduled_breaks\" WHERE \"scheduled_at\" = ? AND \"id\" != ?");
        row::bind(find, 1, at);
        row::bind(find, 2, id);
        if (find.executeStep()) {
            const qint64 other = row::integer(find, 0);
            SQLite::Statement remove(db, "DELETE FROM \"scheduled_breaks\" WHERE \"id\" = ?");
            row::bind(remove, 1, other);
            remove.exec();
            Console::line(
                QStringLiteral("⚠️ [ScheduledBreakDao] Reschedule con colisión: se eliminó pausa %1 en %2 "
                               "para preservar breakId=%3")
                    .arg(QString::number(other), instant::text(at), QString::number(id)));
        }
        // After a collision the query still stands on a row. The reset ends that read before the
        // update and the commit.
        find.reset();
        // Flag and execution time are cleared together, so the moved break is pending again and
        // getNextPendingBreak can return it.
        SQLite::Statement update(db, "UPDATE \"scheduled_breaks\" SET \"scheduled_at\" = ?, \"executed\" = 0, "
                                     "\"executed_at\" = NULL, \"meta\" = ? WHERE \"id\" = ?");
        row::bind(update, 1, at);
        row::bind(update, 2, meta);
        row::bind(update, 3, id);
        // The number of rows changed; 0 means that no row has this id.
        const int changed = update.exec();
        // Until here the deletion above is provisional: if a statement throws first, the
        // transaction's destructor rolls it back.
        transaction.commit();
        if (changed > 0) {
            Console::line(QStringLiteral("✅ [ScheduledBreakDao] Pausa %1 reprogramada para %2")
                              .arg(QString::number(id), instant::text(at)));
        } else {
            Console::line(QStringLiteral("⚠️ [ScheduledBreakDao] rescheduleBreak: no se encontró pausa con id=") +
                          QString::number(id));
        }
    });
    co_return;
}

QCoro::Task<> ScheduledBreakDao::cleanupCorruptedData() {
    try {
        Console::line(QStringLiteral("🧹 [ScheduledBreakDao] Limpiando datos corruptos..."));
        // Read once, so that all rows are judged against the same instant.
        const QDateTime now = _clock.now();
        const int reset = _database.run([&](SQLite::Database &db) {
            SQLite::Statement s(db, select("WHERE \"executed\" = 1").toStdString());
            QList<qint64> corrupt;
            // readAll finishes the query before the loop starts, so no read is under way when the
            // updates run.
            for (const ScheduledBreak &b : readAll(s)) {
                // A row can meet both conditions: scheduled at 18:00 and stamped 15:00 when it is
                // 14:00. The flag makes its id count once. A row without an execution time meets
                // neither and stays executed.
                bool bad = false;
                // The comparison is strict: for a break at 10:00:00, a stamp of 09:59:59 is
                // corrupt and one of 10:00:00 is accepted.
                if (b.executedAt && *b.executedAt < b.scheduledAt) {
                    Console::line(QStringLiteral("⚠️ [ScheduledBreakDao] Pausa corrupta: %1 ejecutada en %2")
                                      .arg(instant::text(b.scheduledAt), instant::text(b.executedAt)));
                    bad = true;
                }
                if (b.executedAt && *b.executedAt > now) {
                    Console::line(QStringLiteral("⚠️ [ScheduledBreakDao] Pausa corrupta: %1 ejecutada en futuro %2")
                                      .arg(instant::text(b.scheduledAt), instant::text(b.executedAt)));
                    bad = true;
                }
                if (bad) {
                    corrupt.append(b.id);
                }
            }
            for (qint64 id : corrupt) {
                // Only the flag changes, and that is enough: getNextPendingBreak and getBreakStats
                // both filter on it.
                SQLite::Statement u(db, "UPDATE \"scheduled_breaks\" SET \"executed\" = 0 WHERE \"id\" = ?");
                row::bind(u, 1, id);
                u.exec();
            }
            return static_cast<int>(corrupt.size());
        });
        Console::line(QStringLiteral("✅ [ScheduledBreakDao] Limpiados %1 datos corruptos").arg(reset));
    } catch (const std::exception &e) {
        Console::line(QStringLiteral("❌ [ScheduledBreakDao] Error al limpiar datos corruptos: ") +
                      QString::fromUtf8(e.what()));
    }
    co_return;
}

QCoro::Task<> ScheduledBreakDao::resetForNewDay() {
    Console::line(QStringLiteral("🗑️ [ScheduledBreakDao] Limpiando pausas del día anterior..."));
    const Day day = today();
    _database.run([&](SQLite::Database &db) {
        // Rows at today's midnight or later stay, including those of future days. Executed and
        // pending rows are treated alike.
        SQLite::Statement s(db, "DELETE FROM \"scheduled_breaks\" WHERE \"scheduled_at\" < ?");
        row::bind(s, 1, day.start);
        s.exec();
    });
    Console::line(QStringLiteral("✅ [ScheduledBreakDao] Pausas del día anterior eliminadas"));
    co_return;
}

QCoro::Task<> ScheduledBreakDao::deleteTodayBreaks(QList<qint64> keep) {
    Console::line(QStringLiteral("🗑️ [ScheduledBreakDao] Eliminando pausas programadas de hoy..."));
    const Day day = today();
    _database.run([&](SQLite::Database &db) {
        // json_each turns one JSON array into rows, so the ids to keep need a single parameter
        // however many there are.
        SQLite::Statement s(db, "DELETE FROM \"scheduled_breaks\" WHERE \"scheduled_at\" >= ? AND \"scheduled_at\" < ? "
                                "AND \"id\" NOT IN (SELECT \"value\" FROM json_each(?))");
        QStringList ids;
        // as_const keeps the loop from detaching the list, which would copy it when its data is
        // shared.
        for (const qint64 id : std::as_const(keep)) {
            ids << QString::number(id);
        }
        row::bind(s, 1, day.start);
        row::bind(s, 2, day.end);
        // Ids 3 and 7 are bound as "[3,7]". An empty list is bound as "[]", which yields no rows,
        // so NOT IN holds throughout and all of today's rows are deleted.
        row::bind(s, 3, QStringLiteral("[%1]").arg(ids.join(QLatin1Char(','))));
        s.exec();
    });
    co_return;
}

QCoro::Task<> ScheduledBreakDao::deleteAllBreaks() {
    Console::line(QStringLiteral("🗑️ [ScheduledBreakDao] Eliminando todas las pausas programadas..."));
    const int deleted = _database.run([](SQLite::Database &db) { return db.exec("DELETE FROM \"scheduled_breaks\""); });
    Console::line(QStringLiteral("✅ [ScheduledBreakDao] %1 pausas eliminadas").arg(deleted));
    co_return;
}

QCoro::Task<QList<ScheduledBreak>> ScheduledBreakDao::getAllBreaks() {
    co_return _database.run([](SQLite::Database &db) {
        // There is no ORDER BY, so callers must not rely on the order of the rows.
        SQLite::Statement s(db, kSelect);
        return readAll(s);
    });
}

QCoro::Task<QMap<QString, qint64>> ScheduledBreakDao::getBreakStats() {
    // Taken outside the lambda, where the name today is a statement that hides the method.
    const Day day = today();
    co_return _database.run([&](SQLite::Database &db) {
        SQLite::Statement total(db, "SELECT COUNT(*) FROM \"scheduled_breaks\" WHERE \"executed\" = 1");
        // COUNT(*) gives exactly one row, even for an empty table, so the result of the step needs
        // no test.
        total.executeStep();
        // Strict lower bound: an execution stamped exactly at midnight is not counted for today.
        SQLite::Statement today(db, "SELECT COUNT(*) FROM \"scheduled_breaks\" WHERE \"executed\" = 1 "
                                    "AND \"executed_at\" > ? AND \"executed_at\" < ?");
        // The day is matched against the execution time, not the schedule: a break planned for
        // yesterday and executed today counts here.
        row::bind(today, 1, day.start);
        row::bind(today, 2, day.end);
        today.executeStep();
        QMap<QString, qint64> stats;
        stats.insert(QStringLiteral("total_executed"), row::integer(total, 0));
        stats.insert(QStringLiteral("today_executed"), row::integer(today, 0));
        return stats;
    });
}

} // namespace movola
