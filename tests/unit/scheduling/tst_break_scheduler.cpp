/*
 * Drives BreakScheduler through simulated days without real waiting: TestClock supplies wall time
 * and timers, FakeAgenda the pending rows, and Fixture ties them together with a callback that
 * records what fired. Control runs in a loop: start() looks up the next break, one timer waits for
 * it, the callback marks the row executed, and the following lookup then finds a later row. A case
 * fills the agenda, starts the scheduler, advances the clock, and compares fired breaks, lookups
 * and armed timers. With nothing pending the scheduler looks again every 60 seconds, and several
 * expected figures rest on that interval.
 */
#include "test_registry.h"

#include "console_capture.h"
#include "test_clock.h"

#include "core/scheduling/break_scheduler.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <ctime>
#include <stdexcept>

using namespace std::chrono_literals;
using movola::BreakScheduler;
using movola::Clock;
using movola::ScheduledBreak;
using movola::test::ConsoleCapture;
using movola::test::TestClock;

namespace {

// The expected console lines in logsOnePassAndOneBreak() spell this date out, so the two must
// change together.
const QDate kDay(2026, 3, 2);

// The result is in local time, so the instant it names depends on the process time zone;
// timeZoneChangeKeepsTheInstant() relies on that.
QDateTime at(int h, int m, int s = 0, QDate day = kDay) {
    return QDateTime(day, QTime(h, m, s));
}

// The agenda in memory: the earliest unexecuted row is the next one. A lookup may take time on
// the clock, as a busy database would.
class FakeAgenda final : public movola::PendingBreakSource {
public:
    explicit FakeAgenda(Clock &clock) : _clock(clock) {}

    QList<ScheduledBreak> rows;
    int lookups = 0;
    // Zero lets a lookup finish without suspending; a positive value leaves a window in which a
    // test can call stop() or start() during the read.
    std::chrono::milliseconds lookupTime{0};

    qint64 add(const QDateTime &scheduledAt) {
        ScheduledBreak row;
        // Ids count from 1 in the order of adding, not of time, so "3@..." in an expected list
        // means the third row added.
        row.id = rows.size() + 1;
        row.source = QStringLiteral("department");
        row.scheduledAt = scheduledAt;
        row.meta = QStringLiteral(R"({"generatedFrom":"departmentPreferences"})");
        rows << row;
        return row.id;
    }
    void markExecuted(qint64 id) {
        for (auto &row : rows) {
            if (row.id == id) {
                row.executed = true;
            }
        }
    }

    QCoro::Task<std::optional<ScheduledBreak>> getNextPendingBreak() override {
        // Counted before the wait, so a lookup still in progress is already included.
        ++lookups;
        if (lookupTime.count() > 0) {
            co_await _clock.sleepFor(lookupTime);
        }
        // The rows are scanned after the wait, so one added or marked executed during a slow
        // lookup is taken into account.
        std::optional<ScheduledBreak> next;
        for (const auto &row : std::as_const(rows)) {
            // The strict comparison keeps the row added first when two share a time. For 09:10,
            // 08:59:59 and 16:00 of the day before, each row replaces the previous one and the
            // third is returned.
            if (!row.executed && (!next || row.scheduledAt < next->scheduledAt)) {
                next = row;
            }
        }
        co_return next;
    }

private:
    // Not owned; Fixture declares its clock ahead of its agenda, so the clock outlives this
    // reference.
    Clock &_clock;
};

// A scheduler over the fake agenda whose callback records "id@HH:mm:ss" and, as the break
// presentation does, marks the break executed before it completes.
struct Fixture {
    // Member order matters. The scheduler is declared last, so it is built after, and destroyed
    // before, the clock, the agenda and the flags that its callback reads.
    TestClock clock{at(9, 0)};
    FakeAgenda agenda{clock};
    QStringList fired;
    std::chrono::milliseconds callbackTime{0};
    // How many callbacks are still to throw; each throw takes one off, so a value of 1 lets the
    // retry succeed.
    int failures = 0;
    // Unlike failures this is not counted down: while it is set, every callback throws.
    bool logicError = false;
    // When false, the callback completes normally but the row stays pending.
    bool marks = true;
    // Runs once the break is in fired and before any wait, so a hook can tell which break it is in
    // and can stop or restart the scheduler in the middle of handling.
    std::function<void()> onCallback;
    // The callback captures the fixture's address, so a Fixture must stay where it was built.
    BreakScheduler scheduler{agenda, clock,
                             [this](qint64 id, QDateTime scheduledAt, std::optional<QString>) -> QCoro::Task<> {
                                 Q_UNUSED(scheduledAt);
                                 // Records the wall time at which the break fired, with
                                 // milliseconds, not the time it was due: a break due at 09:11
                                 // that had to wait reads "2@09:11:30.000".
                                 fired << QStringLiteral("%1@%2").arg(id).arg(clock.now().toString("HH:mm:ss.zzz"));
                                 if (onCallback) {
                                     onCallback();
                                 }
                                 if (callbackTime.count() > 0) {
                                     co_await clock.sleepFor(callbackTime);
                                 }
                                 // Both throws come before markExecuted(), so a failed break stays
                                 // pending in the agenda.
                                 if (logicError) {
                                     throw std::logic_error("bad state");
                                 }
                                 if (failures > 0) {
                                     --failures;
                                     throw std::runtime_error("window could not open");
                                 }
                                 if (marks) {
                                     agenda.markExecuted(id);
                                 }
                             }};

    void advanceTo(const QDateTime &wall) { clock.advanceTo(wall); }
    // Moves no time; it lets breaks that are already due fire after start().
    void settle() { clock.advance(0ms); }
};

} // namespace

class TstBreakScheduler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firesEveryBreakOfADayOnTimeWithOneTimer() {
        Fixture f;
        QStringList expected;
        // Every half hour from 09:30 to 17:30 inclusive gives 17 breaks.
        for (QDateTime t = at(9, 30); t <= at(17, 30); t = t.addSecs(30 * 60)) {
            const qint64 id = f.agenda.add(t);
            expected << QStringLiteral("%1@%2.000").arg(id).arg(t.toString("HH:mm:ss"));
        }
        // A sum over all callbacks, so a single one that sees an armed timer makes it nonzero.
        int timersDuringCallbacks = 0;
        f.onCallback = [&] { timersDuringCallbacks += f.clock.activeTimerCount(); };

        f.scheduler.start();
        // The extra second keeps the steps off the whole minutes, so timers are never counted at
        // the instant of a break. The last step is 17:24:01, which leaves the 17:30 break to the
        // jump below.
        for (QDateTime t = at(9, 0, 1); t < at(17, 30); t = t.addSecs(7 * 60)) {
            f.advanceTo(t);
            QCOMPARE(f.clock.activeTimerCount(), 1);
        }
        // After the 17:30 break the agenda is empty, so check-ins run from 17:31 to 18:00, 30 of
        // them. Lookups come to 1 + 17 + 30 = 48.
        f.advanceTo(at(18, 0));

        QCOMPARE(f.fired, expected);
        QCOMPARE(timersDuringCallbacks, 0);
        // One lookup at start and one after each break; then the check-in every minute.
        QCOMPARE(f.agenda.lookups, 1 + expected.size() + 30);
        QCOMPARE(f.clock.activeTimerCount(), 1);
        // The 18:00 check-in has just run and armed the next one, so the full minute is left.
        QCOMPARE(f.clock.msUntilNextTimer(), 60000);
    }

    void logsOnePassAndOneBreak() {
        Fixture f;
        // With 10 min 30 s to go, the duration line prints both parts, while the timer line drops
        // the seconds and says 10 minutes.
        f.agenda.add(at(9, 10, 30));
        ConsoleCapture console;
        f.scheduler.start();
        f.settle();
        QCOMPARE(console.lines(), (QStringList{
                                      "🚀 [BreakScheduler] Iniciando scheduler...",
                                      "🚀 [BreakScheduler] Callback configurado: true",
                                      "🔍 [BreakScheduler] _scheduleNextBreak() llamado",
                                      "🔍 [BreakScheduler] Próxima pausa ID 1 programada para 2026-03-02 09:10:30.000",
                                      "🔍 [BreakScheduler] Hora actual: 2026-03-02 09:00:00.000",
                                      "🔍 [BreakScheduler] Duración hasta pausa: 10 minutos 30 segundos",
                                      "⏰ [BreakScheduler] Programando timer para 10 minutos",
                                      "✅ [BreakScheduler] Timer programado exitosamente",
                                  }));
        console.clear();
        // Stops before 09:11:30, when the check-in that follows the 09:10:30 break would add lines
        // of its own.
        f.advanceTo(at(9, 11));
        QCOMPARE(console.lines(), (QStringList{
                                      "🔔 [BreakScheduler] Timer disparado, ejecutando pausa",
                                      "🔔 [BreakScheduler] ====== EJECUTANDO PAUSA 1 ======",
                                      "🔔 [BreakScheduler] Programada para: 2026-03-02 09:10:30.000",
                                      R"(🔔 [BreakScheduler] Meta: {"generatedFrom":"departmentPreferences"})",
                                      "🔔 [BreakScheduler] Llamando callback onBreakTriggered...",
                                      "✅ [BreakScheduler] Callback onBreakTriggered completado",
                                      "🔄 [BreakScheduler] Programando siguiente pausa...",
                                      "🔍 [BreakScheduler] _scheduleNextBreak() llamado",
                                      "ℹ️ [BreakScheduler] No hay pausas pendientes",
                                      "✅ [BreakScheduler] ====== PAUSA 1 PROCESADA ======",
                                  }));
    }

    void lateBreaksRunAtOnceOldestFirst() {
        Fixture f;
        f.agenda.add(at(9, 10));
        f.agenda.add(at(8, 59, 59));
        // From 16:00 the day before to 09:00 is 17 hours, the 1020 minutes of the warning below.
        // This row has the highest id and still fires first.
        f.agenda.add(at(16, 0, 0, kDay.addDays(-1)));
        ConsoleCapture console;
        f.scheduler.start();
        f.settle();
        // Both fire with no clock movement between them: marking the oldest row lets the lookup
        // after it find the next late one.
        QCOMPARE(f.fired, (QStringList{"3@09:00:00.000", "2@09:00:00.000"}));
        QVERIFY(
            console.contains("⚠️ [BreakScheduler] Pausa retrasada por 1020 minutos, ejecutando inmediatamente"));
        QVERIFY(console.contains("⚠️ [BreakScheduler] Pausa retrasada por 0 minutos, ejecutando inmediatamente"));
        // One second late gives -1 seconds, and the minutes are cut towards zero.
        QVERIFY(console.contains("🔍 [BreakScheduler] Duración hasta pausa: 0 minutos -1 segundos"));
        f.advanceTo(at(9, 30));
        QCOMPARE(f.fired.last(), QStringLiteral("1@09:10:00.000"));
    }

    void nextPassWaitsForTheCallback() {
        Fixture f;
        f.agenda.add(at(9, 10));
        f.agenda.add(at(9, 11));
        // The first callback lasts from 09:10 to 09:11:30 and so runs past the second break's
        // time.
        f.callbackTime = 90s;
        f.scheduler.start();
        f.advanceTo(at(9, 10));
        // Still only the lookup made by start(): the next one waits for the callback to end.
        QCOMPARE(f.agenda.lookups, 1);
        f.advanceTo(at(9, 11, 29));
        QCOMPARE(f.agenda.lookups, 1);
        QCOMPARE(f.fired, (QStringList{"1@09:10:00.000"}));
        f.advanceTo(at(9, 11, 30));
        // The second break comes 30 s late, as soon as the first one is done.
        QCOMPARE(f.fired, (QStringList{"1@09:10:00.000", "2@09:11:30.000"}));
        // The second callback ends too: a break left in flight would outlive the fixture's clock.
        f.advanceTo(at(9, 13));
        QCOMPARE(f.fired.size(), 2);
    }

    void unhandledBreakIsRetriedAtTheCheckIn_data() {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("line");
        QTest::newRow("callback fails") << true << "❌ [BreakScheduler] Error al ejecutar pausa: window could not open";
        // Handing the same break over again at once would repeat it without end.
        QTest::newRow("callback completes without marking")
            << false
            << "⚠️ [BreakScheduler] Pausa 1 sigue pendiente tras el callback; se reintentará en 60 segundos";
    }
    void unhandledBreakIsRetriedAtTheCheckIn() {
        QFETCH(bool, throws);
        QFETCH(QString, line);
        Fixture f;
        f.agenda.add(at(9, 10));
        if (throws) {
            f.failures = 1;
        } else {
            f.marks = false;
        }
        ConsoleCapture console;
        f.scheduler.start();
        f.advanceTo(at(9, 10, 59));
        QCOMPARE(f.fired, (QStringList{"1@09:10:00.000"}));
        QVERIFY2(console.contains(line), qPrintable(console.lines().join('\n')));
        QCOMPARE(f.clock.activeTimerCount(), 1);
        // The check-in is due 60 s after the 09:10:00 attempt, and the clock stands at 09:10:59.
        QCOMPARE(f.clock.msUntilNextTimer(), 1000);

        // Set before the check-in so that the second attempt marks the row; left false, the break
        // would come back at later check-ins and fired would grow past two entries.
        f.marks = true;
        f.advanceTo(at(9, 30));
        QCOMPARE(f.fired, (QStringList{"1@09:10:00.000", "1@09:11:00.000"}));
        QVERIFY(console.contains("⚠️ [BreakScheduler] Pausa retrasada por 1 minutos, ejecutando inmediatamente"));
    }

    void programmingErrorReachesTheHookAndArmsNothing() {
        Fixture f;
        f.agenda.add(at(9, 10));
        f.logicError = true;
        QStringList reported;
        // A std::logic_error goes to this hook, while the runtime_error of the previous test is
        // logged and the break retried. The hook gets an exception_ptr, which has to be rethrown
        // to read its message.
        f.scheduler.setUnhandledErrorHook([&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::logic_error &error) {
                reported << QString::fromUtf8(error.what());
            }
        });
        f.scheduler.start();
        f.advanceTo(at(9, 15));
        QCOMPARE(reported, (QStringList{"bad state"}));
        // Five minutes on there is neither a break timer nor a check-in: the scheduler does not
        // carry on after such an error.
        QCOMPARE(f.clock.activeTimerCount(), 0);
    }

    // The scenario text is parsed by the test: a "reading" or "handling" ending selects the slow
    // lookup or the slow callback, and the beginning selects the action. The two timer columns are
    // read at 09:05 and at 12:00, where a count of 1 means the break timer and the check-in
    // respectively.
    void oneTimerAndNothingAfterStop_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("timersBeforeTheBreak");
        QTest::addColumn<int>("timersAtNoon");
        const QStringList both{"1@09:10:00.000", "2@09:40:00.000"};
        QTest::newRow("stop while a break timer is armed") << "stop armed" << QStringList() << 0 << 0;
        QTest::newRow("stop while the agenda is read") << "stop reading" << QStringList() << 0 << 0;
        QTest::newRow("second start while armed") << "start armed" << both << 1 << 1;
        QTest::newRow("second start while the agenda is read") << "start reading" << both << 1 << 1;
        QTest::newRow("stop and start while a break is handled") << "restart handling" << both << 1 << 1;
        QTest::newRow("stop while a break is handled") << "stop handling" << QStringList{"1@09:10:00.000"} << 1 << 0;
    }
    void oneTimerAndNothingAfterStop() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        QFETCH(int, timersBeforeTheBreak);
        QFETCH(int, timersAtNoon);
        Fixture f;
        f.agenda.add(at(9, 10));
        f.agenda.add(at(9, 40));
        if (scenario.endsWith("reading")) {
            // The lookup begun at 09:00:00 is still running at 09:00:01, when the test stops the
            // scheduler or starts it again.
            f.agenda.lookupTime = 5s;
        }
        if (scenario.endsWith("handling")) {
            f.callbackTime = 30s;
            f.onCallback = [&] {
                // Acts on the first break only, so the second is handled without interference.
                if (f.fired.size() == 1) {
                    f.scheduler.stop();
                    if (scenario.startsWith("restart")) {
                        // The first break is not marked yet, as its callback still has 30 s to
                        // sleep. A lookup made now would return it again, yet the expected list
                        // holds it once.
                        f.scheduler.start();
                    }
                }
            };
        }

        f.scheduler.start();
        f.advanceTo(at(9, 0, 1));
        // Compared in full because "stop handling" also begins with "stop" but must stop only from
        // inside the callback.
        if (scenario == "stop armed" || scenario == "stop reading") {
            f.scheduler.stop();
        } else if (scenario.startsWith("start")) {
            f.scheduler.start();
        }
        // Every lookup has ended by now; only the break timer may run.
        f.advanceTo(at(9, 5));
        QCOMPARE(f.clock.activeTimerCount(), timersBeforeTheBreak);
        f.advanceTo(at(12, 0));

        QCOMPARE(f.fired, expected);
        QCOMPARE(f.clock.activeTimerCount(), timersAtNoon);
    }

    void checkInPicksUpBreaksStoredLater() {
        Fixture f;
        ConsoleCapture console;
        f.scheduler.start();
        f.settle();
        QVERIFY(console.contains("ℹ️ [BreakScheduler] No hay pausas pendientes"));
        QCOMPARE(f.clock.msUntilNextTimer(), 60000);

        f.advanceTo(at(9, 0, 30));
        // Due before the 09:01 check-in that is the first to see it, so it fires 15 s late, at
        // 09:01:00.
        f.agenda.add(at(9, 0, 45));
        f.agenda.add(at(9, 10));
        f.advanceTo(at(9, 9, 59));
        QCOMPARE(f.fired, (QStringList{"1@09:01:00.000"}));
        // Check-in, then the pass after the break; the 09:10 timer needs no further lookup.
        QCOMPARE(f.agenda.lookups, 3);
        f.advanceTo(at(9, 10));
        QCOMPARE(f.fired, (QStringList{"1@09:01:00.000", "2@09:10:00.000"}));
    }

    void wallClockJumpsReArmTheOneTimer_data() {
        QTest::addColumn<qint64>("jumpMinutes");
        QTest::addColumn<QString>("firedAt");
        QTest::addColumn<qint64>("monotonicMinutesAtFire");
        // The break is at 09:30, armed at 09:00; the jump comes at 09:05.
        QTest::newRow("resume after 2 h of sleep: late, at once") << qint64(120) << "11:05:00.000" << qint64(5);
        // The jump turns 09:05 into 09:25, so 5 minutes remain: 5 + 5 = 10 on the monotonic clock.
        QTest::newRow("clock set 20 min ahead: at its time") << qint64(20) << "09:30:00.000" << qint64(10);
        // The jump turns 09:05 into 08:05, so 85 minutes remain: 5 + 85 = 90.
        QTest::newRow("clock set 1 h back: at its time") << qint64(-60) << "09:30:00.000" << qint64(90);
    }
    void wallClockJumpsReArmTheOneTimer() {
        QFETCH(qint64, jumpMinutes);
        QFETCH(QString, firedAt);
        QFETCH(qint64, monotonicMinutesAtFire);
        Fixture f;
        f.agenda.add(at(9, 30));
        qint64 monoAtFire = -1;
        // Monotonic time ignores the jump, so it shows how long the scheduler really waited.
        f.onCallback = [&] { monoAtFire = f.clock.monotonicMs(); };
        ConsoleCapture console;
        f.scheduler.start();
        f.advanceTo(at(9, 5));

        f.clock.jumpWallClock(std::chrono::minutes(jumpMinutes));
        // The timer set for the old wall time has been replaced, not joined by a second one.
        QCOMPARE(f.clock.activeTimerCount(), 1);
        QVERIFY(console.contains("⏱️ [BreakScheduler] Salto del reloj de"));
        // Long enough for the slowest row, which needs 85 more minutes.
        f.clock.advance(std::chrono::minutes(120));

        QCOMPARE(f.fired, (QStringList{"1@" + firedAt}));
        QCOMPARE(monoAtFire, monotonicMinutesAtFire * 60000);
    }

    void timeZoneChangeKeepsTheInstant() {
        const QByteArray previous = qgetenv("TZ");
        // POSIX TZ strings count hours west of Greenwich, so the 5 here means UTC-5 and the -3
        // below means UTC+3.
        qputenv("TZ", "<-05>5");
        tzset();
        // Built only after the zone is set, because its clock starts at 09:00 local time.
        Fixture f;
        f.agenda.add(at(9, 30));
        f.scheduler.start();
        f.advanceTo(at(9, 5));
        qputenv("TZ", "<+03>-3");
        tzset();
        f.clock.advance(std::chrono::minutes(30));
        // 09:30 at UTC-5 is 17:30 at UTC+3: the same instant, 25 minutes later.
        QCOMPARE(f.fired, (QStringList{"1@17:30:00.000"}));
        QCOMPARE(f.clock.activeTimerCount(), 1);
        qputenv("TZ", previous);
        tzset();
    }

    void resumeWhileOnlyTheCheckInRuns() {
        Fixture f;
        f.scheduler.start();
        f.advanceTo(at(9, 0, 30));
        // Stored between two check-ins, so the scheduler has not read this row when the clock
        // jumps.
        f.agenda.add(at(9, 20));
        f.clock.jumpWallClock(60min);
        // The check-in is due 30 s (monotonic) after the resume and finds the break late.
        f.clock.advance(30s);
        // The jump moves 09:00:30 to 10:00:30, and the remaining 30 s end at 10:01:00.
        QCOMPARE(f.fired, (QStringList{"1@10:01:00.000"}));
    }
};

// main() walks the registry by class name, so this class runs after TstAudioService.
MOVOLA_SCHEDULING_TEST(TstBreakScheduler)
#include "tst_break_scheduler.moc"
