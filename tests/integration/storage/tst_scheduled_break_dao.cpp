/*
 * Checks the scheduled break DAO end to end on a temporary SQLite file: storing, moving, marking,
 * cleaning up, counting and deleting breaks around a fixed day. Each test builds its own
 * environment, where a test clock set to 09:00 decides what counts as today, in the future or from
 * an earlier day. Rows go in through the DAO and are read back through it, while a raw connection
 * to the same file is opened where a test needs a lock, a trigger or a state the DAO would not
 * write. Console capture starts after the setup wherever the full list of log lines is compared.
 */
#include "console_capture.h"
#include "memory_secure_store.h"
#include "storage_test_support.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/storage/database_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

namespace {

// The test clock starts on this same date, so instants built with today() fall on the DAO's
// current day until a test moves the clock.
const QDate kToday(2026, 3, 2);

// Builds local times, so the midnights used in these tests are local ones.
QDateTime at(const QDate &day, int h, int m, int s = 0) {
    return QDateTime(day, QTime(h, m, s));
}
QDateTime today(int h, int m, int s = 0) {
    return at(kToday, h, m, s);
}

// As service is constructed from paths, clock and secure, they have to stay declared ahead of it.
struct Env {
    TempAppPaths paths;
    TestClock clock{today(9, 0)};
    MemorySecureStore secure;
    DatabaseService service{paths, clock, secure};
    // Stays null until initialize() has completed. It points into service, so it is valid for as
    // long as this Env lives.
    ScheduledBreakDao *dao = nullptr;

    Env() {
        awaitTask(service.initialize());
        dao = &service.scheduledBreakDao();
    }
    QString dbPath() const { return QDir(paths.documentsDir()).filePath("db.sqlite"); }

    // Sorted by id, which follows insertion order here, so rows[n] is the nth break a test stored,
    // whatever its time of day.
    QList<ScheduledBreak> all() {
        auto rows = awaitTask(dao->getAllBreaks());
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
        return rows;
    }
    // Reduces rows to sorted instants, for tests that care which breaks remain but not about ids
    // or query order.
    QList<QDateTime> times(QList<ScheduledBreak> rows) {
        QList<QDateTime> out;
        for (const auto &r : rows) {
            out << r.scheduledAt;
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The DAO logs a rejected row and goes on, so a duplicate instant passed here would not fail
    // the test; it would just leave fewer rows than expected.
    void insert(const QList<QDateTime> &instants) {
        QList<ScheduledBreaksCompanion> rows;
        for (const auto &i : instants) {
            rows << ScheduledBreaksCompanion::insert(i);
        }
        awaitTask(dao->insertMultipleBreaks(rows));
    }
    void executed(qint64 id, const QDateTime &when) { awaitTask(dao->markExecuted(id, when)); }
};

} // namespace

class TstScheduledBreakDao : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void duplicateInstantIsSkippedAndTheRestStored() {
        Env env;
        ConsoleCapture console;
        // Four rows go in and two are stored. Instants are kept to the second, so 10:00:00.400
        // becomes 10:00:00 and collides with the first row, and the last row has no instant at
        // all.
        QList<ScheduledBreaksCompanion> rows{
            ScheduledBreaksCompanion::insert(today(10, 0), QStringLiteral("{\"a\":1}")),
            ScheduledBreaksCompanion::insert(today(10, 0, 0).addMSecs(400)), // same second
            ScheduledBreaksCompanion::insert(today(11, 0), std::nullopt, QStringLiteral("manual")),
            ScheduledBreaksCompanion{}, // no instant: refused by the insert rules
        };
        awaitTask(env.dao->insertMultipleBreaks(rows));

        const auto stored = env.all();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].scheduledAt, today(10, 0));
        QCOMPARE(stored[0].meta, std::optional<QString>("{\"a\":1}"));
        // The companion gave no source, so the row carries the default one; the third companion
        // overrides it with "manual".
        QCOMPARE(stored[0].source, QStringLiteral("department"));
        QVERIFY(!stored[0].executed);
        QCOMPARE(stored[1].source, QStringLiteral("manual"));
        QCOMPARE(console.lines().value(0), QStringLiteral("🔍 [ScheduledBreakDao] Insertando 4 pausas..."));
        QCOMPARE(console.lines().value(1),
                 QStringLiteral("✅ [ScheduledBreakDao] Pausa insertada: 2026-03-02 10:00:00.000"));
        // The message prints the instant as it was passed in, with its .400, although the
        // collision happens on the value cut to whole seconds.
        QVERIFY(console.lines().value(2).startsWith(
            "⚠️ [ScheduledBreakDao] Error al insertar pausa 2026-03-02 10:00:00.400: "));
        QVERIFY(console.lines().value(2).contains("UNIQUE constraint failed"));
        QVERIFY(console.lines().value(4).startsWith(
            "⚠️ [ScheduledBreakDao] Error al insertar pausa null: InvalidDataException"));
        QCOMPARE(console.lines().last(), QStringLiteral("✅ [ScheduledBreakDao] Inserción de pausas completada"));
    }

    void givenIdUpdatesTheExistingRow() {
        Env env;
        env.insert({today(10, 0)});
        const qint64 id = env.all()[0].id;
        ScheduledBreaksCompanion again = ScheduledBreaksCompanion::insert(today(12, 0), QStringLiteral("m"));
        // With an id set, the insert acts as an update of that row: the count stays 1 and both
        // instant and meta are replaced.
        again.id = id;
        awaitTask(env.dao->insertMultipleBreaks({again}));
        const auto rows = env.all();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, id);
        QCOMPARE(rows[0].scheduledAt, today(12, 0));
        QCOMPARE(rows[0].meta, std::optional<QString>("m"));
    }

    void nextPendingIsTheEarliestUnexecutedWhateverItsDay() {
        Env env;
        ConsoleCapture console;
        QVERIFY(!awaitTask(env.dao->getNextPendingBreak()).has_value());
        QCOMPARE(console.lines().last(),
                 QStringLiteral("ℹ️ [ScheduledBreakDao] getNextPendingBreak: sin resultados"));

        // By insertion, rows[0] is today 15:00, rows[1] is yesterday 16:00 and rows[2] is today
        // 08:00.
        env.insert({today(15, 0), at(kToday.addDays(-1), 16, 0), today(8, 0)});
        const auto rows = env.all();
        env.executed(rows[2].id, today(8, 1)); // this morning's, done
        const auto next = awaitTask(env.dao->getNextPendingBreak());
        QVERIFY(next.has_value());
        // With 08:00 executed, yesterday 16:00 is the earliest one left. A missed break from an
        // earlier day thus comes before those of today.
        QCOMPARE(next->scheduledAt, at(kToday.addDays(-1), 16, 0));
        QCOMPARE(console.lines().last(),
                 QStringLiteral("✅ [ScheduledBreakDao] Próxima pausa: id=%1 scheduledAt=2026-03-01 16:00:00.000 "
                                "executed=false")
                     .arg(next->id));
    }

    void markExecutedChangesOnlyTheStateColumns() {
        Env env;
        awaitTask(env.dao->insertMultipleBreaks({ScheduledBreaksCompanion::insert(today(10, 0), QStringLiteral("m"))}));
        ScheduledBreak before = env.all()[0];
        // 10:00:07.999 is expected back as 10:00:07: fractions are cut off, not rounded up.
        env.executed(before.id, today(10, 0, 7).addMSecs(999));
        awaitTask(env.dao->markExecuted(9999, today(10, 0))); // unknown id: no error
        ScheduledBreak expected = before;
        expected.executed = true;
        expected.executedAt = today(10, 0, 7);
        // Comparing whole rows proves that instant, meta and source were left alone, and that
        // marking the unknown id added no row.
        QCOMPARE(env.all(), QList<ScheduledBreak>{expected});
    }

    void rescheduleOntoAnotherBreakKeepsTheMovedOne() {
        Env env;
        env.insert({today(10, 0), today(10, 5)});
        auto rows = env.all();
        env.executed(rows[0].id, today(10, 0));
        ConsoleCapture console;
        // Two breaks cannot share an instant, so the row already at 10:05 is deleted to make room.
        // The moved row keeps its id but turns pending again and loses its execution stamp.
        awaitTask(env.dao->rescheduleBreak(rows[0].id, QStringLiteral("{\"postponed\":1}"), today(10, 5)));
        const auto after = env.all();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].id, rows[0].id);
        QCOMPARE(after[0].scheduledAt, today(10, 5));
        QVERIFY(!after[0].executed);
        QVERIFY(!after[0].executedAt.has_value());
        QCOMPARE(after[0].meta, std::optional<QString>("{\"postponed\":1}"));
        QCOMPARE(
            console.lines(),
            (QStringList{QStringLiteral("⚠️ [ScheduledBreakDao] Reschedule con colisión: se eliminó pausa %1 en "
                                        "2026-03-02 10:05:00.000 para preservar breakId=%2")
                             .arg(rows[1].id)
                             .arg(rows[0].id),
                         QStringLiteral("✅ [ScheduledBreakDao] Pausa %1 reprogramada para 2026-03-02 10:05:00.000")
                             .arg(rows[0].id)}));

        // An absent meta clears it.
        awaitTask(env.dao->rescheduleBreak(rows[0].id, std::nullopt, today(10, 10)));
        QVERIFY(!env.all()[0].meta.has_value());
    }

    void rescheduleOfUnknownIdStillRemovesTheCollidingRow() {
        Env env;
        env.insert({today(10, 0), today(11, 0)});
        const auto rows = env.all();
        ConsoleCapture console;
        awaitTask(env.dao->rescheduleBreak(424242, std::nullopt, today(11, 0)));
        // The row at 11:00 is removed although no break takes its place: an id that matches
        // nothing is logged as a warning and does not undo the deletion.
        QCOMPARE(env.all(), QList<ScheduledBreak>{rows[0]});
        QCOMPARE(console.lines().last(),
                 QStringLiteral("⚠️ [ScheduledBreakDao] rescheduleBreak: no se encontró pausa con id=424242"));
    }

    void failedRescheduleChangesNothing() {
        Env env;
        env.insert({today(10, 0), today(10, 5)});
        const auto before = env.all();
        // A fault after the colliding row is deleted: the whole step must roll back.
        {
            // The inner scope closes this connection before the DAO writes, while the trigger
            // stays behind in the database file.
            auto raw = openRaw(env.dbPath());
            // The trigger fires just for meta 'boom', so the later call with 'ok' gets through.
            // RAISE(ABORT) undoes the failing UPDATE alone; the earlier deletion of the 10:05 row
            // comes back only if the DAO rolls back its transaction.
            raw->exec("CREATE TRIGGER fail_move BEFORE UPDATE ON scheduled_breaks WHEN NEW.meta = 'boom' "
                      "BEGIN SELECT RAISE(ABORT, 'move refused'); END");
        }
        const QString failure = failureOf(env.dao->rescheduleBreak(before[0].id, QStringLiteral("boom"), today(10, 5)));
        QVERIFY2(failure.contains("move refused"), qPrintable(failure));
        QCOMPARE(env.all(), before);
        // The connection is usable afterwards (no transaction left open).
        awaitTask(env.dao->rescheduleBreak(before[0].id, QStringLiteral("ok"), today(10, 5)));
        // One row is left because this second call succeeded, deleting the 10:05 row and moving
        // the other onto its instant.
        QCOMPARE(env.all().size(), 1);
    }

    void corruptedExecutionsBecomePendingAndKeepTheirStamp() {
        Env env; // now: 09:00
        env.insert({today(8, 0), today(8, 30), today(15, 0), today(7, 0)});
        const auto rows = env.all();
        env.executed(rows[0].id, today(7, 59)); // before its schedule
        env.executed(rows[1].id, today(8, 31)); // fine
        env.executed(rows[2].id, today(12, 0)); // before its schedule and in the future
        // rows[3] pending with a stray stamp: not executed, so not looked at
        {
            auto raw = openRaw(env.dbPath());
            // Written directly because markExecuted would set the executed flag along with the
            // stamp. The column holds seconds since the epoch.
            raw->exec(QStringLiteral("UPDATE scheduled_breaks SET executed_at = %1 WHERE id = %2")
                          .arg(today(6, 0).toSecsSinceEpoch())
                          .arg(rows[3].id)
                          .toStdString());
        }
        ConsoleCapture console;
        awaitTask(env.dao->cleanupCorruptedData());
        const auto after = env.all();
        QVERIFY(!after[0].executed);
        // Cleanup resets the flag and leaves the wrong stamp in place, so the row counts as
        // pending but still shows when it was marked.
        QCOMPARE(after[0].executedAt, std::optional<QDateTime>(today(7, 59)));
        QVERIFY(after[1].executed);
        QVERIFY(!after[2].executed);
        QCOMPARE(after[2].executedAt, std::optional<QDateTime>(today(12, 0)));
        // Three warnings but a count of 2: the 15:00 break, stamped 12:00 while the clock says
        // 09:00, breaks both rules and is logged for each, yet counted once.
        QCOMPARE(console.lines(), (QStringList{"🧹 [ScheduledBreakDao] Limpiando datos corruptos...",
                                               "⚠️ [ScheduledBreakDao] Pausa corrupta: 2026-03-02 08:00:00.000 "
                                               "ejecutada en 2026-03-02 07:59:00.000",
                                               "⚠️ [ScheduledBreakDao] Pausa corrupta: 2026-03-02 15:00:00.000 "
                                               "ejecutada en 2026-03-02 12:00:00.000",
                                               "⚠️ [ScheduledBreakDao] Pausa corrupta: 2026-03-02 15:00:00.000 "
                                               "ejecutada en futuro 2026-03-02 12:00:00.000",
                                               "✅ [ScheduledBreakDao] Limpiados 2 datos corruptos"}));
    }

    void cleanupNeverFails() {
        Env env;
        env.insert({today(8, 0)});
        // Stamped an hour before its schedule, so cleanup would have a row to repair if it could
        // get at the file.
        env.executed(env.all()[0].id, today(7, 0));
        auto raw = openRaw(env.dbPath());
        raw->exec("BEGIN EXCLUSIVE");
        ConsoleCapture console;
        // Returns normally despite the lock: the error ends up in the log and not with the caller,
        // unlike in the plain reads of this DAO.
        awaitTask(env.dao->cleanupCorruptedData());
        QVERIFY(console.lines().last().startsWith(
            "❌ [ScheduledBreakDao] Error al limpiar datos corruptos: SqliteException(5)"));
        raw->exec("ROLLBACK");
    }

    void dayBoundsAtMidnight() {
        Env env;
        const QDateTime midnight = today(0, 0);
        const QDateTime lastSecondYesterday = midnight.addSecs(-1);
        const QDateTime tomorrow = midnight.addDays(1);
        env.insert({midnight, lastSecondYesterday, today(23, 59, 59), tomorrow});

        // Today runs from midnight inclusive to the next midnight exclusive, so 00:00:00 and
        // 23:59:59 belong to it and tomorrow's 00:00:00 does not.
        QCOMPARE(env.times(awaitTask(env.dao->getTodayBreaks())), (QList<QDateTime>{midnight, today(23, 59, 59)}));

        ConsoleCapture console;
        awaitTask(env.dao->resetForNewDay());
        // Only yesterday's 23:59:59 is gone; the reset removes what lies before today's midnight
        // and leaves future days alone.
        QCOMPARE(env.times(env.all()), (QList<QDateTime>{midnight, today(23, 59, 59), tomorrow}));
        QCOMPARE(console.lines(), (QStringList{"🗑️ [ScheduledBreakDao] Limpiando pausas del día anterior...",
                                               "✅ [ScheduledBreakDao] Pausas del día anterior eliminadas"}));

        // Marks the midnight break, the first one inserted, to show that deleteTodayBreaks removes
        // executed breaks as well as pending ones.
        env.executed(env.all()[0].id, today(0, 1));
        awaitTask(env.dao->deleteTodayBreaks());
        QCOMPARE(env.times(env.all()), QList<QDateTime>{tomorrow});
    }

    void todayFollowsTheClock() {
        Env env;
        env.insert({today(10, 0), at(kToday.addDays(1), 10, 0)});
        // Moves to 30 seconds past the next midnight. The day is worked out from the clock on each
        // call, so the 10:00 break of the old day drops out without a restart.
        env.clock.advanceTo(at(kToday.addDays(1), 0, 0, 30));
        QCOMPARE(env.times(awaitTask(env.dao->getTodayBreaks())), QList<QDateTime>{at(kToday.addDays(1), 10, 0)});
    }

    void statisticsCountExecutionsOfToday() {
        Env env;
        using Stats = QMap<QString, qint64>;
        // Both keys are present with 0 on an empty table, so readers of the map need not handle a
        // missing entry.
        QCOMPARE(awaitTask(env.dao->getBreakStats()), (Stats{{"total_executed", 0}, {"today_executed", 0}}));

        env.insert({today(0, 0), today(8, 0), at(kToday.addDays(-1), 15, 0), today(16, 0)});
        const auto rows = env.all();
        env.executed(rows[0].id, today(0, 0));                   // exactly midnight: total only
        env.executed(rows[1].id, today(8, 2));                   // today
        env.executed(rows[2].id, at(kToday.addDays(-1), 15, 1)); // yesterday
        // An execution at exactly 00:00:00 is left out of today_executed, while getTodayBreaks
        // does include a break scheduled at that instant. So today counts 08:02 alone, and the
        // total counts three.
        QCOMPARE(awaitTask(env.dao->getBreakStats()), (Stats{{"total_executed", 3}, {"today_executed", 1}}));
    }

    void deleteAllReportsTheCount() {
        Env env;
        env.insert({today(10, 0), today(11, 0), today(12, 0)});
        ConsoleCapture console;
        awaitTask(env.dao->deleteAllBreaks());
        QVERIFY(env.all().isEmpty());
        QCOMPARE(console.lines(), (QStringList{"🗑️ [ScheduledBreakDao] Eliminando todas las pausas programadas...",
                                               "✅ [ScheduledBreakDao] 3 pausas eliminadas"}));
    }

    void busyDatabaseFailsAtOnce() {
        Env env;
        auto raw = openRaw(env.dbPath());
        raw->exec("BEGIN EXCLUSIVE");
        try {
            // Unlike the token DAO, this one does not wait and try again: the error surfaces at
            // once, and the check after the catch confirms that no timer was left on the clock.
            awaitTask(env.dao->getTodayBreaks());
            QFAIL("a locked file must fail the read");
        } catch (const DatabaseError &e) {
            QVERIFY(e.isBusyOrLocked());
            QCOMPARE(e.resultCode(), 5);
        }
        QCOMPARE(env.clock.activeTimerCount(), 0);
        raw->exec("ROLLBACK");
    }
};

// Hands out the file-local test class as a QObject owned by the caller.
std::unique_ptr<QObject> makeTstScheduledBreakDao() {
    return std::make_unique<TstScheduledBreakDao>();
}

#include "tst_scheduled_break_dao.moc"
