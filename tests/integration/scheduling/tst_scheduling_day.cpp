/*
 * Plays one Monday from 07:00 to 18:00 through the agenda service and the scheduler together, on a
 * real database file and a test clock. The scheduler calls back for each break that falls due, the
 * callback marks it executed, and timers on the same clock bring in a postponement and a locked
 * file. The scheduler must be started after the agenda is built and restarted once a break has
 * been moved.
 */
#include "scheduling_test_support.h"

#include "console_capture.h"
#include "test_clock.h"

#include "core/scheduling/break_agenda_service.h"
#include "core/scheduling/break_scheduler.h"
#include "core/storage/app_database.h"

#include <SQLiteCpp/Database.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using movola::AppDatabase;
using movola::BreakAgendaService;
using movola::BreakScheduler;
using movola::DayPreference;
using movola::test::ConsoleCapture;
using movola::test::preferences;
using movola::test::settle;
using movola::test::TestClock;
using movola::test::ZoneGuard;

namespace {

const QDate kMonday(2026, 3, 2);

QDateTime at(int h, int m, int s = 0) {
    return QDateTime(kMonday, QTime(h, m, s));
}

} // namespace

// A working day as the break presentation runs it: the agenda rebuilt from the preferences, the
// scheduler firing each break, the callback marking it executed, a postponement from the break
// page, a busy database and a suspended machine on the way.
class TstSchedulingDay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aWorkingDay() {
        ZoneGuard zone("America/Bogota");
        QTemporaryDir dir;
        TestClock clock(at(7, 0));
        AppDatabase database(dir.filePath("db.sqlite"));
        BreakAgendaService agenda(database, clock);
        // Nothing has used the service's database yet, so this connection is allowed to create the
        // file.
        SQLite::Database other(dir.filePath("db.sqlite").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);

        QStringList fired;
        bool postponed = false;
        // Lets the postponement timer restart the scheduler, whose own constructor takes the
        // callback.
        BreakScheduler *schedulerRef = nullptr;
        BreakScheduler scheduler(
            agenda, clock, [&](qint64 id, QDateTime scheduledAt, std::optional<QString> meta) -> QCoro::Task<> {
                // Records the planned time and the clock time, so a late firing shows up as a
                // difference between the two.
                fired << scheduledAt.toString("HH:mm") + "@" + clock.now().toString("HH:mm:ss");
                if (scheduledAt == at(12, 0)) {
                    // Another program holds the file for 200 ms while the break is marked.
                    other.exec("BEGIN EXCLUSIVE");
                    // The attempts at 0 and 150 ms still meet the lock and the one at 450 ms
                    // succeeds, which accounts for the two busy lines counted at the end.
                    clock.singleShot(200ms, nullptr, [&] { other.exec("ROLLBACK"); });
                }
                co_await agenda.markBreakExecuted(id);
                if (scheduledAt == at(11, 0) && !postponed) {
                    postponed = true;
                    // Two minutes later the user postpones the break from its page.
                    clock.singleShot(2min, nullptr, [&, id, meta] {
                        auto decoded = BreakAgendaService::_decodeMeta(meta);
                        decoded["postponed"] = true;
                        decoded["postponeCount"] = 1;
                        auto run =
                            settle(agenda.rescheduleBreak(id, QString::fromStdString(decoded.dump()), at(11, 5)));
                        QVERIFY(run->done && !run->failure);
                        schedulerRef->stop();
                        schedulerRef->start();
                    });
                }
            });
        schedulerRef = &scheduler;

        ConsoleCapture console;
        QVERIFY(!settle(agenda.clearAllBreaks())->failure);
        QVERIFY(!settle(agenda.rebuildAgenda(preferences(60, {DayPreference("MONDAY", "08:00", "17:00")})))->failure);
        scheduler.start();

        clock.advanceTo(at(13, 30));
        clock.jumpWallClock(2h); // suspended until 15:30
        clock.advance(0ms);
        QCOMPARE(fired.mid(fired.size() - 2), (QStringList{"14:00@15:30:00", "15:00@15:30:00"}));
        clock.advanceTo(at(18, 0));

        QCOMPARE(fired,
                 (QStringList{"09:00@09:00:00", "10:00@10:00:00", "11:00@11:00:00", "11:05@11:05:00", "12:00@12:00:00",
                              "13:00@13:00:00", "14:00@15:30:00", "15:00@15:30:00", "16:00@16:00:00"}));
        QCOMPARE(console.count("encontró base bloqueada"), 2);
        const auto stats = settle(agenda.getBreakStats());
        // Nine firings but eight rows: the 11:00 break fired again at 11:05 under the same id.
        QCOMPARE(*stats->result, (QMap<QString, qint64>{{"today_executed", 8}, {"total_executed", 8}}));
        // Nothing pending: the one check-in timer runs.
        QCOMPARE(clock.activeTimerCount(), 1);
        QCOMPARE(clock.msUntilNextTimer(), 60000);

        scheduler.stop();
        QCOMPARE(clock.activeTimerCount(), 0);
    }
};

std::unique_ptr<QObject> makeTstSchedulingDay() {
    return std::make_unique<TstSchedulingDay>();
}

#include "tst_scheduling_day.moc"
