/*
 * Checks how the break agenda is rebuilt, reused, retried and reported on, against a real SQLite
 * file with a hand-moved clock and captured console output. A rebuild turns the weekday windows
 * into break times, compares their signature with the rows stored for today, and either keeps
 * those rows or replaces them with the breaks still ahead. Env ties the clock, the service and a
 * second connection together; through that connection the tests lock or alter the file from
 * outside the service. Tests that name a zone set it before building Env, because the times they
 * use are local.
 */
#include "scheduling_test_support.h"

#include "console_capture.h"
#include "test_clock.h"

#include "core/scheduling/break_agenda_service.h"
#include "core/storage/app_database.h"
#include "core/storage/scheduled_break_dao.h"

#include <SQLiteCpp/Database.h>

#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;
using movola::AppDatabase;
using movola::BreakAgendaService;
using movola::DatabaseError;
using movola::DayPreference;
using movola::ScheduledBreak;
using movola::test::ConsoleCapture;
using movola::test::preferences;
using movola::test::settle;
using movola::test::TestClock;
using movola::test::times;
using movola::test::ZoneGuard;

namespace {

// Monday.
const QDate kDay(2026, 3, 2);

// The result is a local time, so the instant behind it depends on the zone in force: 08:30 on kDay
// is 13:30 UTC under America/Bogota.
QDateTime at(int h, int m, int s = 0, QDate day = kDay) {
    return QDateTime(day, QTime(h, m, s));
}

// kDay is a Monday, so only the first window yields breaks. At 30 minutes it gives 08:30, 09:00
// and 09:30: neither the start nor the end of a window is itself a break. The Tuesday entry is
// still counted and printed as received, but it adds no slot and does not appear in the signature.
const QList<DayPreference> kMonday8to10{DayPreference("MONDAY", "08:00", "10:00"),
                                        DayPreference("tuesday", "09:00", "11:00")};

// The agenda service over a real database file, and a second connection to the same file as
// another program would hold it.
struct Env {
    // Member order matters. The directory must exist before the database takes a path inside it,
    // and the agenda is built from the database and the clock. Destruction runs in reverse, so
    // both connections are closed before the directory is removed.
    QTemporaryDir dir;
    TestClock clock;
    AppDatabase database;
    BreakAgendaService agenda;
    std::unique_ptr<SQLite::Database> other;

    // The default start of 07:00 lies before the 08:00 window, so a rebuild right after
    // construction drops no slot as already past.
    explicit Env(const QDateTime &start = at(7, 0))
        : clock(start), database(dir.filePath("db.sqlite")), agenda(database, clock) {
        // The second connection opens without OPEN_CREATE and would throw if the file were
        // missing. The empty job makes the service's own database come up first.
        database.run([](SQLite::Database &) {});
        other = std::make_unique<SQLite::Database>(dir.filePath("db.sqlite").toStdString(), SQLite::OPEN_READWRITE);
    }

    // getAllBreaks answers a database error with an empty list, so an empty result here does not
    // by itself prove that the table is empty.
    QList<ScheduledBreak> rows() { return *settle(agenda.getAllBreaks())->result; }
    // Matches the exact scheduled time and throws when there is none, so a test cannot carry on
    // with the id of a default row. After a postponement the row is found only under its new time.
    ScheduledBreak rowAt(const QDateTime &time) {
        for (const auto &row : rows()) {
            if (row.scheduledAt == time) {
                return row;
            }
        }
        throw std::logic_error("no row at that time");
    }
    // Throws instead of using QVERIFY, which would return from this helper only and let the test
    // go on with a half-built agenda. A rebuild that has not finished counts as a failure too.
    void rebuild(const movola::DepartmentPreferences &prefs) {
        const auto run = settle(agenda.rebuildAgenda(prefs));
        if (!run->done || run->failure) {
            throw std::runtime_error("rebuild failed: " + run->failureText().toStdString());
        }
    }
};

// Keeps the service's tagged lines and the indented detail lines that carry no tag, in their
// printed order. Output from other components is dropped, so an exact comparison does not depend
// on it.
QStringList agendaLines(const ConsoleCapture &console) {
    QStringList out;
    for (const QString &line : console.lines()) {
        if (line.contains("[BreakAgendaService]") || line.startsWith("   • ") ||
            line.startsWith("   Primera pausa local") || line.startsWith("   Primera pausa UTC")) {
            out << line;
        }
    }
    return out;
}

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests that need a database build their own Env, so no rows or clock state pass from
// one to the next.
class TstBreakAgendaService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one rebuild from the preferences to the stored rows. The console lines are compared
    // as a whole list, so their order is part of the check: the signature is computed first,
    // today's rows are read before earlier days are cleared, and the insert comes last. Changing a
    // message or moving a step fails here.
    void rebuildStoresTodaysFutureBreaks() {
        ZoneGuard zone("America/Bogota");
        Env env;
        ConsoleCapture console;
        env.rebuild(preferences(30, kMonday8to10));

        QCOMPARE(agendaLines(console),
                 (QStringList{
                     "🔍 [BreakAgendaService] Reconstruyendo agenda...",
                     "📋 [BreakAgendaService] Preferencias recibidas: start=2026-03-01T00:00:00.000, "
                     "end=2026-03-31T00:00:00.000, interval=30 min, dayPrefs=2",
                     "   • MONDAY: 08:00 - 10:00",
                     "   • tuesday: 09:00 - 11:00",
                     "📅 [BreakAgendaService] Fecha/hora actual: 2026-03-02 07:00:00.000",
                     "📋 [BreakAgendaService] Agenda generada con 3 slots",
                     "🔏 [BreakAgendaService] Firma de agenda: MONDAY|08:00|10:00|30",
                     "🧹 [BreakAgendaService] Limpiando datos corruptos...",
                     "🔍 [BreakAgendaService] Obteniendo pausas de hoy...",
                     "📊 [BreakAgendaService] Pausas existentes hoy: 0",
                     "🧹 [BreakAgendaService] Limpiando pausas del día anterior...",
                     "📅 [BreakAgendaService] Rango del día: 2026-03-02 00:00:00.000 - 2026-03-03 00:00:00.000",
                     "🔄 [BreakAgendaService] Agenda filtrada: 3 pausas (de 3 totales)",
                     "   Primera pausa local: 2026-03-02 08:30:00.000, Última pausa local: 2026-03-02 09:30:00.000",
                     "🔄 [BreakAgendaService] Convirtiendo agenda a UTC...",
                     "📅 [BreakAgendaService] Filtrando pausas UTC del día: 2026-3-2",
                     "📋 [BreakAgendaService] Agenda UTC filtrada: 3 pausas (de 3 totales)",
                     "   Primera pausa UTC: 2026-03-02 13:30:00.000Z, Última pausa UTC: 2026-03-02 14:30:00.000Z",
                     "📝 [BreakAgendaService] Creando datos para insertar...",
                     "📝 [BreakAgendaService] Datos creados: 3 registros",
                     "💾 [BreakAgendaService] Insertando pausas en base de datos...",
                     "✅ [BreakAgendaService] Agenda reconstruida: 3 pausas para hoy",
                 }));
        const auto rows = env.rows();
        QCOMPARE(times(rows), (QStringList{"08:30", "09:00", "09:30"}));
        for (const auto &row : rows) {
            QCOMPARE(row.source, QStringLiteral("department"));
            QVERIFY(!row.executed);
            QVERIFY(!row.executedAt.has_value());
            // Compared as raw text, which pins the member order as well as the values. generatedAt
            // is the clock's local time at the rebuild, while agendaSignature is the weekday, the
            // window and the interval joined by bars.
            QCOMPARE(
                row.meta.value_or(QString()),
                QStringLiteral(
                    R"({"generatedFrom":"departmentPreferences","agendaSignature":"MONDAY|08:00|10:00|30","generatedAt":"2026-03-02T07:00:00.000"})"));
        }
    }

    // Shows both outcomes of the signature comparison on a day already under way, with one break
    // executed, one postponed and one untouched.
    void rebuildKeepsTheStoredAgendaUntilThePreferencesChange() {
        ZoneGuard zone("America/Bogota");
        Env env;
        env.rebuild(preferences(30, kMonday8to10));
        // One minute past the first break, so 08:30 can be marked executed while 09:00 and 09:30
        // are still ahead.
        env.clock.advanceTo(at(8, 31));
        const qint64 first = env.rowAt(at(8, 30)).id;
        const ScheduledBreak second = env.rowAt(at(9, 0));
        settle(env.agenda.markBreakExecuted(first));
        // The postponement is added to the decoded meta instead of replacing it. The
        // agendaSignature member must survive, or the next rebuild would take the row as unsigned
        // and regenerate the day, losing the postponement.
        auto meta = BreakAgendaService::_decodeMeta(second.meta);
        meta["postponed"] = true;
        meta["postponeCount"] = 1;
        settle(env.agenda.rescheduleBreak(second.id, QString::fromStdString(meta.dump()), at(9, 5)));
        const QList<ScheduledBreak> before = env.rows();
        // An asterisk marks an executed break in the output of times().
        QCOMPARE(times(before), (QStringList{"08:30*", "09:05", "09:30"}));

        // Same preferences, later the same day: nothing is touched.
        env.clock.advanceTo(at(8, 40));
        ConsoleCapture console;
        env.rebuild(preferences(30, kMonday8to10));
        QVERIFY(
            console.contains("ℹ️ [BreakAgendaService] Agenda actual coincide con preferencias. Se reutilizan las "
                             "pausas existentes."));
        QVERIFY(!console.contains("Insertando pausas"));
        // Compares whole rows, not just times, so the executed mark and the postponement must
        // survive as well.
        QCOMPARE(env.rows(), before);

        // A new interval: today's rows go, executed ones included, and only breaks ahead are stored.
        console.clear();
        // Steps of 20 minutes from 08:00 give 08:20, 08:40, 09:00, 09:20 and 09:40. The clock
        // stands at 08:40, so 08:20 is past and 08:40 is not ahead either, which leaves the last
        // three.
        env.rebuild(preferences(20, kMonday8to10));
        QVERIFY(
            console.contains("ℹ️ [BreakAgendaService] Preferencias cambiaron. Se eliminarán pausas de hoy y se "
                             "regenerará la agenda."));
        QCOMPARE(times(env.rows()), (QStringList{"09:00", "09:20", "09:40"}));
    }

    // Begins on the Sunday before kDay, when the window yields a single break at 08:30. On Monday
    // the same preferences give nothing, yet Sunday's row must still go: the clearing of earlier
    // days may not depend on there being something to insert.
    void emptyAgendaStillClearsEarlierDays() {
        ZoneGuard zone("America/Bogota");
        Env env(at(7, 0, 0, kDay.addDays(-1)));
        env.rebuild(preferences(30, {DayPreference("SUNDAY", "08:00", "09:00")}));
        QCOMPARE(times(env.rows()), (QStringList{"08:30"}));

        env.clock.advanceTo(at(7, 0));
        ConsoleCapture console;
        env.rebuild(preferences(30, {DayPreference("SUNDAY", "08:00", "09:00")}));
        QVERIFY(console.contains("📊 [BreakAgendaService] Pausas existentes hoy: 0"));
        QVERIFY(console.contains("ℹ️ [BreakAgendaService] No hay pausas para programar hoy"));
        QVERIFY(!console.contains("Insertando pausas"));
        QVERIFY(env.rows().isEmpty());
    }

    void theWholeLocalWindowIsStoredInEveryZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("expected");
        QStringList bogota;
        // Hourly breaks from 09:00 to 20:00, twelve in all, for the window 08:00 to 21:00. The
        // hour is padded to two digits to match the output of times().
        for (int h = 9; h <= 20; ++h) {
            bogota << QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
        }
        // West of UTC the evening breaks fall on the next UTC date, east of it the morning ones on
        // the previous UTC date: they are today's breaks all the same.
        QTest::newRow("UTC-5, 08:00-21:00") << QByteArray("America/Bogota") << "08:00"
                                            << "21:00" << bogota;
        // 09:00 in Brisbane is 23:00 UTC on 1 March, while 10:00 is 00:00 UTC on 2 March, so this
        // window straddles the UTC date change.
        QTest::newRow("UTC+10, 08:00-12:00") << QByteArray("Australia/Brisbane") << "08:00"
                                             << "12:00" << QStringList{"09:00", "10:00", "11:00"};
        // 01:30 here is 11:30 UTC on 1 March, so both breaks fall on the previous UTC date.
        QTest::newRow("UTC+14, 00:30-03:00") << QByteArray("Pacific/Kiritimati") << "00:30"
                                             << "03:00" << QStringList{"01:30", "02:30"};
    }
    void theWholeLocalWindowIsStoredInEveryZone() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QStringList, expected);
        ZoneGuard guard(zone.constData());
        // Ten past midnight is before the earliest window start in the table, 00:30, so a break
        // missing from the result cannot be put down to having passed.
        Env env(at(0, 10));
        ConsoleCapture console;
        env.rebuild(preferences(60, {DayPreference("MONDAY", start, end)}));
        QCOMPARE(times(env.rows()), expected);
        QVERIFY(!console.contains("Pausa UTC fuera del día actual filtrada"));
        // Both counts use the same place marker, and one arg() call fills every occurrence of it.
        // The stored and the total count must therefore be equal.
        QVERIFY(console.contains(QStringLiteral("📋 [BreakAgendaService] Agenda UTC filtrada: %1 pausas (de %1 totales)")
                                     .arg(expected.size())));
    }

    // A day is bounded by its local midnight and the next one: 25 hours on the autumn change, 23 on
    // the spring one, and where the change skips midnight the day begins at 01:00. The neighbours
    // of the day (23:30 before it, 00:30 after it) are never today's.
    void todayEndsAtTheNextLocalMidnight_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QStringList>("expected");
        // The window 20:00 to 23:59 in steps of 30 minutes ends with 23:30, the last slot before
        // midnight and the first to be lost if the day were cut short.
        const QStringList evening{"20:30", "21:00", "21:30", "22:00", "22:30", "23:00", "23:30"};
        const QStringList morning{"09:00", "10:00", "11:00"};
        // Adding 24 hours to midnight would end this day at 23:00 local time and lose the breaks
        // at 23:00 and 23:30.
        QTest::newRow("Madrid, 25 h") << QByteArray("Europe/Madrid") << QDate(2026, 10, 25) << "20:00"
                                      << "23:59" << 30 << evening;
        // Here 24 hours after midnight is 01:00 on the next day, so a fixed length would take in
        // the neighbour at 00:30.
        QTest::newRow("Madrid, 23 h") << QByteArray("Europe/Madrid") << QDate(2026, 3, 29) << "20:00"
                                      << "23:59" << 30 << evening;
        QTest::newRow("New York, 25 h") << QByteArray("America/New_York") << QDate(2026, 11, 1) << "20:00"
                                        << "23:59" << 30 << evening;
        QTest::newRow("New York, 23 h") << QByteArray("America/New_York") << QDate(2026, 3, 8) << "20:00"
                                        << "23:59" << 30 << evening;
        QTest::newRow("Santiago, midnight skipped") << QByteArray("America/Santiago") << QDate(2026, 9, 6) << "08:00"
                                                    << "12:00" << 60 << morning;
        QTest::newRow("Havana, midnight skipped") << QByteArray("America/Havana") << QDate(2026, 3, 8) << "08:00"
                                                  << "12:00" << 60 << morning;
        // The clocks go back from 01:00 to 00:00, so midnight occurs twice and the day lasts 25
        // hours.
        QTest::newRow("Havana, first hour twice") << QByteArray("America/Havana") << QDate(2026, 11, 1) << "20:00"
                                                  << "23:59" << 30 << evening;
    }
    void todayEndsAtTheNextLocalMidnight() {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, interval);
        QFETCH(QStringList, expected);
        ZoneGuard guard(zone.constData());
        Env env(QDateTime(day, QTime(7, 0)));
        ConsoleCapture console;
        // Every date in the table is a Sunday, so one weekday name serves all the rows.
        env.rebuild(preferences(interval, {DayPreference("SUNDAY", start, end)}));
        QVERIFY(!console.contains("Pausa fuera de rango filtrada"));
        QCOMPARE(times(env.rows()), expected);

        // The neighbours go in through the DAO because a rebuild stores only today's breaks and
        // could not create them.
        movola::ScheduledBreakDao dao(env.database, env.clock);
        const QList<movola::ScheduledBreaksCompanion> neighbours{
            movola::ScheduledBreaksCompanion::insert(QDateTime(day.addDays(-1), QTime(23, 30))),
            movola::ScheduledBreaksCompanion::insert(QDateTime(day.addDays(1), QTime(0, 30)))};
        QVERIFY(!settle(dao.insertMultipleBreaks(neighbours))->failure);
        // Proves that both neighbours were stored. Without this, the next check would also pass if
        // the insert had done nothing.
        QCOMPARE(env.rows().size(), expected.size() + 2);
        QCOMPARE(times(*settle(dao.getTodayBreaks())->result), expected);
    }

    void reuseNeedsEveryDepartmentRowSigned_data() {
        QTest::addColumn<QStringList>("metas");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<bool>("reusable");
        // The signed meta matches the signature passed to the check. The postponed variant has
        // extra members and lacks generatedFrom, and still counts as signed: only agendaSignature
        // is compared.
        const QString signedMeta =
            R"({"generatedFrom":"departmentPreferences","agendaSignature":"MONDAY|08:00|10:00|30"})";
        const QString postponed = R"({"agendaSignature":"MONDAY|08:00|10:00|30","postponed":true,"postponeCount":2})";
        QTest::newRow("all signed, one postponed")
            << QStringList{signedMeta, postponed} << QStringList{"department", "department"} << true;
        QTest::newRow("no rows") << QStringList{} << QStringList{} << false;
        QTest::newRow("another signature") << QStringList{signedMeta, R"({"agendaSignature":"MONDAY|08:00|10:00|60"})"}
                                           << QStringList{"department", "department"} << false;
        QTest::newRow("unreadable meta") << QStringList{signedMeta, "{broken"}
                                         << QStringList{"department", "department"} << false;
        // A null QString stands for a row without meta; the test turns it into an empty optional.
        QTest::newRow("missing meta") << QStringList{signedMeta, QString()} << QStringList{"department", "department"}
                                      << false;
        // A number in place of the text must count as no match and must not throw.
        QTest::newRow("signature of another type")
            << QStringList{R"({"agendaSignature":30})"} << QStringList{"department"} << false;
        // Rows of other sources are skipped, and with no department row left there is nothing to
        // reuse, so the answer is the same as for no rows.
        QTest::newRow("only other sources") << QStringList{"{}"} << QStringList{"manual"} << false;
        QTest::newRow("other sources play no part")
            << QStringList{signedMeta, "{}"} << QStringList{"department", "manual"} << true;
    }
    void reuseNeedsEveryDepartmentRowSigned() {
        QFETCH(QStringList, metas);
        QFETCH(QStringList, sources);
        QFETCH(bool, reusable);
        QList<ScheduledBreak> rows;
        for (int i = 0; i < metas.size(); ++i) {
            ScheduledBreak row;
            row.id = i + 1;
            row.source = sources[i];
            row.scheduledAt = at(8, 30 + i);
            row.meta = metas[i].isNull() ? std::nullopt : std::optional<QString>(metas[i]);
            rows << row;
        }
        QCOMPARE(BreakAgendaService::_canReuseTodayAgenda(rows, "MONDAY|08:00|10:00|30"), reusable);
    }

    // Whatever the stored text is, the result must be an object, since callers add members to it
    // straight away. Valid JSON of another kind, such as an array or a string, becomes an empty
    // object just like broken text.
    void decodeMetaYieldsAnObject_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("absent") << QString() << "{}";
        QTest::newRow("empty") << ""
                               << "{}";
        QTest::newRow("not JSON") << "generated"
                                  << "{}";
        QTest::newRow("array") << "[1,2]"
                               << "{}";
        QTest::newRow("string") << R"("x")"
                                << "{}";
        // The members must come back as z, then a. A container that sorts its keys would return
        // them reversed and rewrite stored meta on each postponement.
        QTest::newRow("object keeps member order") << R"({"z":1,"a":true})"
                                                   << R"({"z":1,"a":true})";
    }
    void decodeMetaYieldsAnObject() {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        const auto meta = BreakAgendaService::_decodeMeta(text.isNull() ? std::nullopt : std::optional<QString>(text));
        QVERIFY(meta.is_object());
        QCOMPARE(QString::fromStdString(meta.dump()), decoded);
    }

    // Each row gives an error code, how many attempts fail, and when the attempts are expected, in
    // milliseconds from the first.
    void retryCoversTheBusyAndLockedFamilies_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QList<qint64>>("attemptsAtMs");
        // The waits are 150 ms and then 300 ms, so the third attempt comes at 150 + 300 = 450 ms.
        const QList<qint64> threeAttempts{0, 150, 450};
        // SQLite keeps the primary code in the low byte of an extended one: 261 is 256 + 5 and 518
        // is 512 + 6. Comparing whole codes with 5 and 6 would miss the last four.
        for (int code : {5, 6, 261, 262, 517, 518}) {
            QTest::addRow("code %d twice", code) << code << 2 << threeAttempts;
        }
        // The third failure uses up the last attempt, so the error goes to the caller and no
        // further wait starts.
        QTest::newRow("busy three times") << 5 << 3 << threeAttempts;
        QTest::newRow("constraint") << 19 << 1 << QList<qint64>{0};
        QTest::newRow("unique constraint") << 2067 << 1 << QList<qint64>{0};
        QTest::newRow("i/o error") << 10 << 1 << QList<qint64>{0};
        // -1 is no SQLite code; it tells the test to throw a plain runtime_error.
        QTest::newRow("not a SQLite error") << -1 << 1 << QList<qint64>{0};
    }
    void retryCoversTheBusyAndLockedFamilies() {
        QFETCH(int, code);
        QFETCH(int, failures);
        QFETCH(QList<qint64>, attemptsAtMs);
        Env env;
        QList<qint64> calls;
        ConsoleCapture console;
        const qint64 origin = env.clock.monotonicMs();
        auto run = movola::test::launch(env.agenda._runWithRetry<int>(
            [&]() -> QCoro::Task<int> {
                // The call is recorded before the decision to throw, so the size includes the
                // current attempt. With two failures, calls one and two throw and the third
                // returns 42.
                calls << env.clock.monotonicMs() - origin;
                if (calls.size() <= failures) {
                    if (code < 0) {
                        throw std::runtime_error("not sqlite");
                    }
                    throw DatabaseError(code, QStringLiteral("database is locked"));
                }
                co_return 42;
            },
            QStringLiteral("markBreakExecuted(7)")));
        // One second covers both waits, 450 ms in total, so the run must be over afterwards.
        env.clock.advance(1s);
        QVERIFY(run->done);
        QCOMPARE(calls, attemptsAtMs);

        const QStringList waits{
            "⚠️ [BreakAgendaService] markBreakExecuted(7) encontró base bloqueada (intento 1/3). Reintentando en "
            "150ms...",
            "⚠️ [BreakAgendaService] markBreakExecuted(7) encontró base bloqueada (intento 2/3). Reintentando en "
            "300ms...",
        };
        // Success means that there are fewer failures than attempts: 2 < 3 for the busy codes, but
        // not 3 < 3, nor 1 < 1 for errors that are not retried.
        if (failures < attemptsAtMs.size()) {
            QCOMPARE(run->result, std::optional<int>(42));
            QCOMPARE(console.lines(), waits);
        } else if (code < 0) {
            // Not a database failure: passed on without a line.
            QCOMPARE(run->failureText(), QStringLiteral("not sqlite"));
            QVERIFY(console.lines().isEmpty());
        } else {
            const QString given = QStringLiteral("❌ [BreakAgendaService] markBreakExecuted(7) falló (intento %1/3): "
                                                 "SqliteException(%2): database is locked")
                                      .arg(attemptsAtMs.size())
                                      .arg(code);
            // After three attempts the two waiting lines precede the final one. An error that is
            // not retried prints the final line alone, with attempt 1 of 3.
            QCOMPARE(console.lines(), attemptsAtMs.size() == 3 ? waits + QStringList{given} : QStringList{given});
            QCOMPARE(run->failureText(), QStringLiteral("SqliteException(%1): database is locked").arg(code));
        }
    }

    // Steps through the retries by hand. The lock outlasts the attempts at 0 and 150 ms and is
    // released before the one at 450 ms, yet the stored time must be that of the call, 08:30:05.
    void markExecutedWaitsOutABusyDatabase() {
        Env env;
        env.rebuild(preferences(30, kMonday8to10));
        const qint64 id = env.rowAt(at(8, 30)).id;
        env.clock.advanceTo(at(8, 30, 5));
        // An exclusive transaction on the second connection makes the service's write fail as busy
        // until the rollback.
        env.other->exec("BEGIN EXCLUSIVE");
        ConsoleCapture console;
        auto run = movola::test::launch(env.agenda.markBreakExecuted(id));
        QCOMPARE(env.clock.msUntilNextTimer(), 150);
        env.clock.advance(150ms);
        QCOMPARE(env.clock.msUntilNextTimer(), 300);
        env.other->exec("ROLLBACK");
        env.clock.advance(300ms);
        QVERIFY(run->done);
        QVERIFY2(!run->failure, qPrintable(run->failureText()));
        // Taken before rowAt() reads the table, so the comparison covers only the output of the
        // marking.
        const QStringList lines = console.lines();
        const auto row = env.rowAt(at(8, 30));
        QVERIFY(row.executed);
        // Stamped when the call was made, to the second.
        QCOMPARE(row.executedAt, std::optional<QDateTime>(at(8, 30, 5)));
        QCOMPARE(lines, (QStringList{
                            QStringLiteral("⚠️ [BreakAgendaService] markBreakExecuted(%1) encontró base bloqueada "
                                           "(intento 1/3). Reintentando en 150ms...")
                                .arg(id),
                            QStringLiteral("⚠️ [BreakAgendaService] markBreakExecuted(%1) encontró base bloqueada "
                                           "(intento 2/3). Reintentando en 300ms...")
                                .arg(id),
                            QStringLiteral("✅ [BreakAgendaService] Pausa %1 marcada como ejecutada").arg(id),
                        }));
    }

    void constraintErrorIsReportedAtOnce() {
        Env env;
        env.rebuild(preferences(30, kMonday8to10));
        const ScheduledBreak row = env.rowAt(at(9, 0));
        // The trigger refuses updates only, so the rows can still be read afterwards. RAISE(ABORT)
        // surfaces as code 1811, which is 7 * 256 + 19: a constraint error, not a busy one, and so
        // not retried.
        env.other->exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON scheduled_breaks BEGIN SELECT RAISE(ABORT, 'refused'); END");
        ConsoleCapture console;
        auto run = settle(env.agenda.rescheduleBreak(row.id, row.meta, at(9, 5)));
        QVERIFY(run->done);
        QVERIFY(run->failure);
        QVERIFY(!console.contains("Reintentando"));
        QVERIFY2(console.contains(QStringLiteral("❌ [BreakAgendaService] rescheduleBreak(%1 → 2026-03-02 09:05:00.000) "
                                                 "falló (intento 1/3): SqliteException(1811)")
                                      .arg(row.id)),
                 qPrintable(console.lines().join('\n')));
        // The failure is reported twice, first by the retry wrapper with the attempt count and
        // then by rescheduleBreak itself.
        QVERIFY(console.contains("❌ [BreakAgendaService] Error al reprogramar pausa: SqliteException(1811)"));
        QCOMPARE(times(env.rows()), (QStringList{"08:30", "09:00", "09:30"}));
    }

    // With the table gone, each reader must complete with a neutral value and log the error,
    // whereas the rebuild and the clearing must hand it to their caller.
    void readersNeverFailTheirCallers() {
        Env env;
        env.rebuild(preferences(30, kMonday8to10));
        env.other->exec("DROP TABLE scheduled_breaks");
        ConsoleCapture console;

        auto next = settle(env.agenda.getNextPendingBreak());
        QVERIFY(next->done && !next->failure);
        QVERIFY(!next->result->has_value());
        auto all = settle(env.agenda.getAllBreaks());
        QVERIFY(all->done && !all->failure);
        QVERIFY(all->result->isEmpty());
        auto stats = settle(env.agenda.getBreakStats());
        QVERIFY(stats->done && !stats->failure);
        // Both keys are present with zero, so a caller sees the same shape as after a successful
        // read.
        QCOMPARE(*stats->result, (QMap<QString, qint64>{{"total_executed", 0}, {"today_executed", 0}}));
        QVERIFY(console.contains(
            "❌ [BreakAgendaService] Error al obtener próxima pausa: SqliteException(1): no such table"));
        QVERIFY(console.contains("❌ [BreakAgendaService] Error al obtener todas las pausas: "));
        QVERIFY(console.contains("❌ [BreakAgendaService] Error al obtener estadísticas: "));

        // The writers pass the failure on.
        auto rebuild = settle(env.agenda.rebuildAgenda(preferences(30, kMonday8to10)));
        QVERIFY(rebuild->failure);
        QVERIFY(
            console.contains("❌ [BreakAgendaService] Error al reconstruir agenda: SqliteException(1): no such table"));
        QVERIFY(settle(env.agenda.clearAllBreaks())->failure);
    }

    // A window time without its colon cannot be read. The rebuild must fail as a whole and store
    // nothing, not treat the day as one without breaks.
    void unreadableWindowFailsTheRebuild() {
        Env env;
        ConsoleCapture console;
        auto run = settle(env.agenda.rebuildAgenda(preferences(30, {DayPreference("MONDAY", "0800", "10:00")})));
        QVERIFY(run->failure);
        QVERIFY(console.contains("❌ [BreakAgendaService] Error al reconstruir agenda: "));
        QVERIFY(env.rows().isEmpty());
    }
};

// The class is defined in this source file alone, so the test runner receives it as a plain
// QObject that it owns.
std::unique_ptr<QObject> makeTstBreakAgendaService() {
    return std::make_unique<TstBreakAgendaService>();
}

#include "tst_break_agenda_service.moc"
