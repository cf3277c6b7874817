// The break system against the login: when it starts (once per login), when it stops, what the
// minute tick does, and a new day that begins while the program runs.
#include "break_world.h"
#include "shifted_system_clock.h"
#include "zone_guard.h"

#include "core/breaksystem/break_system_notifier.h"
#include "core/scheduling/department_preferences_storage.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

namespace {

// Counting this line in the console is how the tests learn how many times the service started. The
// text must match the logged line character for character; if the two drift apart, the checks that
// expect a count of 0 still pass and prove nothing.
const QString kServiceStart = QStringLiteral("🔍 [BreakModalService] Iniciando servicio completo...");

// 2 March 2026 is a Monday, which matters because the preferences pick their window by weekday
// name. The result is in local time, so it depends on the zone in force when the helper is called.
QDateTime monday(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second));
}

QDateTime tuesday(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 3), QTime(hour, minute, second));
}

// Sorted, so that a comparison does not depend on the order in which the store returns its rows.
// Comparing the whole list also catches leftover or duplicate rows, and the full date and time
// catches a row on the wrong day.
QList<QDateTime> storedInstants(BreakWorld &w) {
    QList<QDateTime> instants;
    for (const ScheduledBreak &row : w.storedBreaks()) {
        instants << row.scheduledAt;
    }
    std::sort(instants.begin(), instants.end());
    return instants;
}

} // namespace

// Each test builds its own BreakWorld at a chosen local time, stores a session before creating the
// holders, then moves the clock and reads the results from the console lines, the stored rows and
// the count of windows created. Except for the last test, time advances only through calls such as
// run and runUntil, so delays and midnights are reached at exact moments.
class TstBreakSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAtOnceWhenAlreadyAuthenticated();
    void startsOnceForChangesWithinDelay();
    void startsOnceForChangeDuringRunningStart();
    void logoutWithinDelayStartsNothing();
    void loginAgainStartsAgain();
    void stopWhenNotInitializedChangesNothing();
    void minuteTickEndsExpiredSession();
    void minuteTickRefreshesState();
    void newDayWhileRunning_data();
    void newDayWhileRunning();
    void postponedAcrossMidnightStillFires();
    void newDayWhoseMidnightIsSkipped_data();
    void newDayWhoseMidnightIsSkipped();
    void timeZoneChangeRebuildsTodayInTheNewZone();
    void loginLineShowsOnlyTheDocumentSuffix();
    void breakFiresOnTheSystemClock();
};

void TstBreakSystem::startsAtOnceWhenAlreadyAuthenticated() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders(true);
    QVERIFY(w.console.contains(
        QStringLiteral("🔍 [BreakSystemNotifier] Usuario ya autenticado al crear provider, inicializando sistema")));
    // A single pump is enough here: with the user already authenticated when the notifier is
    // created, the start does not wait for the 200 ms that follow a later login.
    BreakWorld::pump();
    QVERIFY(w.breakSystem->state().isInitialized);
    QCOMPARE(w.console.count(kServiceStart), 1);
    // The window ends at 12:00 and breaks fall every 30 minutes, so at 09:30 there remain 10:00,
    // 10:30, 11:00 and 11:30.
    QCOMPARE(w.storedBreaks().size(), 4);
    // The minute tick runs.
    w.console.clear();
    // 61 seconds contain a minute tick whatever second it falls on. The console was cleared first,
    // so a refresh logged during the start cannot satisfy the check.
    w.run(61s, 1s);
    QVERIFY(w.console.contains(QStringLiteral("🔄 [BreakSystemNotifier] Actualizando estado...")));
}

void TstBreakSystem::startsOnceForChangesWithinDelay() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    BreakWorld::pump();
    QVERIFY(w.authNotifier->state().isAuthenticated());
    // More replacements of the authenticated state inside the 200 ms.
    w.run(50ms, 10ms);
    w.authNotifier->clearError();
    w.run(100ms, 10ms);
    w.authNotifier->clearError();
    w.run(40ms, 10ms);
    // 50 + 100 + 40 = 190 ms after the login, still inside the delay. The next 20 ms reach 210 ms
    // and the start must have happened, which shows that the delay counts from the login:
    // restarted by the change at 150 ms, it would end only at 350 ms.
    QCOMPARE(w.console.count(kServiceStart), 0);
    w.run(20ms, 10ms);
    QCOMPARE(w.console.count(kServiceStart), 1);
    // Two more seconds give a second start, queued by one of the later changes, time to show
    // itself.
    w.run(2s, 50ms);
    QCOMPARE(w.console.count(kServiceStart), 1);
    QCOMPARE(w.console.count(QStringLiteral("🔍 [BreakSystemNotifier] Inicializando sistema después del delay...")), 1);
    QVERIFY(w.breakSystem->state().isInitialized);
}

void TstBreakSystem::startsOnceForChangeDuringRunningStart() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    // An authentication change that arrives while the start runs (published as loading).
    bool changed = false;
    connect(w.breakSystem.get(), &BreakSystemNotifier::stateChanged, w.breakSystem.get(),
            [&](const BreakSystemState &, const BreakSystemState &next) {
                // The flag limits this to the first loading state, so the handler injects exactly
                // one change.
                if (next.isLoading && !changed) {
                    changed = true;
                    w.authNotifier->clearError();
                }
            });
    w.run(1s, 50ms);
    // Without this check the test would also pass if loading were never published and no change
    // had been injected.
    QVERIFY(changed);
    w.run(1s, 50ms);
    QCOMPARE(w.console.count(kServiceStart), 1);
    QVERIFY(w.breakSystem->state().isInitialized);
    QCOMPARE(w.storedBreaks().size(), 4);

    // While it runs, a change of the state that keeps the login does nothing.
    w.authNotifier->clearError();
    w.run(1s, 50ms);
    QCOMPARE(w.console.count(kServiceStart), 1);
    QVERIFY(w.breakSystem->state().isInitialized);
}

void TstBreakSystem::logoutWithinDelayStartsNothing() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    BreakWorld::pump();
    QVERIFY(w.authNotifier->state().isAuthenticated());
    w.run(100ms, 10ms);
    QCoro::waitFor(w.authNotifier->logout());
    w.run(1s, 50ms);
    QCOMPARE(w.console.count(kServiceStart), 0);
    QVERIFY(!w.breakSystem->state().isInitialized);
    // Runs past 10:00, when a break would have opened a window had anything been armed.
    w.runUntil(QTime(10, 30));
    QCOMPARE(w.platform.creations, 0);
}

void TstBreakSystem::loginAgainStartsAgain() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    w.run(500ms, 50ms);
    QCOMPARE(w.console.count(kServiceStart), 1);
    QCoro::waitFor(w.appScheduler->logout());
    w.run(1s, 50ms);
    QVERIFY(!w.breakSystem->state().isInitialized);

    // The same user comes back (a restart restores the stored session).
    w.dropHolders();
    // The session must be stored again before the holders are created, because they pick it up as
    // they start. The console keeps its lines across the restart, so the count below is 2 in
    // total, not 1.
    w.seedSession();
    w.createHolders();
    w.run(500ms, 50ms);
    QCOMPARE(w.console.count(kServiceStart), 2);
    QVERIFY(w.breakSystem->state().isInitialized);
}

void TstBreakSystem::stopWhenNotInitializedChangesNothing() {
    BreakWorld w(monday(9, 30));
    w.createHolders();
    BreakWorld::pump();
    QSignalSpy changes(w.breakSystem.get(), &BreakSystemNotifier::stateChanged);
    // No session was seeded, so nothing has started. The spy is attached after the pump, which
    // keeps state changes made during creation out of its count.
    QCoro::waitFor(w.breakSystem->stop());
    QVERIFY(w.console.contains(QStringLiteral("⚠️ [BreakSystemNotifier] Sistema no está inicializado")));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(w.breakSystem->state(), BreakSystemState{});
}

void TstBreakSystem::minuteTickEndsExpiredSession() {
    // Valid until 09:45:00, counted expired from 09:44:30; no break falls before 10:00.
    BreakWorld w(monday(9, 30));
    w.seedSession(15min);
    w.createHolders();
    w.run(500ms, 50ms);
    QVERIFY(w.breakSystem->state().isInitialized);

    // One second before the session counts as expired: the ticks up to here must leave the system
    // running.
    w.runUntil(QTime(9, 44, 29));
    QVERIFY(w.breakSystem->state().isInitialized);
    // A full minute holds one tick whatever its phase, and it ends at 09:45:29, well before the
    // 10:00 break.
    w.run(60s, 1s);
    QVERIFY(!w.breakSystem->state().isInitialized);
    QVERIFY(!w.authNotifier->state().isAuthenticated());
    QCOMPARE(w.authNotifier->state().error(), QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente."));
    QCOMPARE(w.console.count(
                 QStringLiteral("⏱️ [BreakSystemNotifier] Token expirado detectado en cron, cerrando sesión")),
             1);
    QVERIFY(!w.breakSystem->sessionExpiryInProgress());

    // The tick has ended with the system: no more refreshes, no break.
    w.console.clear();
    w.runUntil(QTime(10, 30));
    QVERIFY(!w.console.contains(QStringLiteral("🔄 [BreakSystemNotifier] Actualizando estado...")));
    QCOMPARE(w.platform.creations, 0);
}

void TstBreakSystem::minuteTickRefreshesState() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    w.run(500ms, 50ms);
    QCOMPARE(w.breakSystem->state().stats.value(QStringLiteral("today_executed")), 0);
    // The 90 seconds after 10:00 leave room for the break to run and for a whole tick period after
    // it, so the refreshed figures must include it.
    w.runUntil(QTime(10, 1, 30));
    const BreakSystemState &state = w.breakSystem->state();
    QCOMPARE(state.stats.value(QStringLiteral("today_executed")), 1);
    QCOMPARE(state.stats.value(QStringLiteral("total_executed")), 1);
    QCOMPARE(state.nextBreakTime, monday(10, 30));
    // The executed 10:00 break stays in the day's list; only the next break time moves on.
    QCOMPARE(state.scheduledBreaks.size(), 4);
    QVERIFY(
        w.console.contains(QStringLiteral("📊 [BreakSystemNotifier] Stats: {total_executed: 1, today_executed: 1}")));
}

void TstBreakSystem::newDayWhileRunning_data() {
    QTest::addColumn<bool>("sleeps");
    QTest::newRow("awake across midnight") << false;
    QTest::newRow("asleep across midnight") << true;
}

void TstBreakSystem::newDayWhileRunning() {
    QFETCH(bool, sleeps);
    BreakWorld w(monday(11, 20));
    // The test runs from Monday 11:20 to Tuesday 13:30, about 26 hours, so a shorter session would
    // be ended by the minute tick on the way.
    w.seedSession(std::chrono::hours(48));
    w.createHolders();
    w.run(500ms, 50ms);
    QCOMPARE(storedInstants(w), (QList<QDateTime>{monday(11, 30)}));

    // The department changed its Tuesday window since the login; the stored copy says so.
    DepartmentPreferences changed = BreakWorld::preferences().copyWith(
        std::nullopt, std::nullopt, std::nullopt,
        QList<DayPreference>{
            DayPreference(QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("12:00")),
            DayPreference(QStringLiteral("TUESDAY"), QStringLiteral("13:00"), QStringLiteral("15:00"))});
    // Written straight to the store, past the running notifier. It can therefore only learn of the
    // new window by reading the store again when the day changes.
    DepartmentPreferencesStorage(w.preferencesStore).saveDepartmentPreferences(changed);

    if (sleeps) {
        // The lid closes at 11:25 with the 11:30 break still ahead and opens on Tuesday at 13:10.
        w.runUntil(QTime(11, 25));
        // A jump of 25 h 45 min with no ticks in between. The 11:30 break missed during sleep must
        // not open a window late, hence the 0 creations below.
        w.clock.jumpWallClock(std::chrono::milliseconds(monday(11, 25).msecsTo(tuesday(13, 10))));
        w.run(5s, 100ms);
        QCOMPARE(w.platform.creations, 0);
        QCOMPARE(storedInstants(w), (QList<QDateTime>{tuesday(13, 30), tuesday(14, 0), tuesday(14, 30)}));
    } else {
        w.runUntil(QTime(11, 30, 10));
        QCOMPARE(w.platform.creations, 1);
        w.window()->simulateUserClose();
        w.runUntil(QTime(23, 59));
        // Midnight is crossed by duration, since runUntil takes a time of day without a date.
        w.run(2min, 1s);
        QCOMPARE(w.clock.now().date(), QDate(2026, 3, 3));
        // 13:00 plus 30-minute steps gives 13:30, 14:00 and 14:30; 15:00 is the end of the window
        // and gets no break. Monday's executed row is gone.
        QCOMPARE(storedInstants(w), (QList<QDateTime>{tuesday(13, 30), tuesday(14, 0), tuesday(14, 30)}));
        QCOMPARE(w.breakSystem->state().stats.value(QStringLiteral("today_executed")), 0);
    }
    QCOMPARE(w.breakSystem->state().preferences, changed);
    QCOMPARE(w.breakSystem->state().nextBreakTime, tuesday(13, 30));

    // Tuesday's breaks fire without a restart.
    const int before = w.platform.creations;
    w.runUntil(QTime(13, 30, 10));
    // Compared with the earlier count because the two data rows differ: none so far when asleep,
    // one when awake.
    QCOMPARE(w.platform.creations, before + 1);
    QVERIFY(w.storedBreakAt(QTime(13, 30)).executed);
}

void TstBreakSystem::postponedAcrossMidnightStillFires() {
    // One break on Monday night, at 23:58; Tuesday's first at 08:30.
    const DepartmentPreferences nightShift(
        QStringLiteral("2026-01-01T00:00:00.000"), QStringLiteral("2026-12-31T00:00:00.000"), 30,
        {DayPreference(QStringLiteral("MONDAY"), QStringLiteral("23:28"), QStringLiteral("23:59")),
         DayPreference(QStringLiteral("TUESDAY"), QStringLiteral("08:00"), QStringLiteral("09:00"))});
    BreakWorld w(monday(23, 50));
    w.seedSession(std::chrono::hours(48), nightShift);
    w.createHolders();
    w.run(500ms, 50ms);
    // 23:28 + 30 min = 23:58, and the next step would pass the end at 23:59.
    QCOMPARE(storedInstants(w), (QList<QDateTime>{monday(23, 58)}));

    w.runUntil(QTime(23, 58, 10));
    QCOMPARE(w.platform.creations, 1);
    w.postPostpone();
    w.run(2s, 100ms);
    // 23:58 + 5 min = 00:03 on the next date. The row is moved, not copied, and the time counts
    // from the scheduled minute, not from the moment of postponing about ten seconds later.
    QCOMPARE(storedInstants(w), (QList<QDateTime>{tuesday(0, 3)}));

    // Midnight: the new day's agenda is built, and the postponed break still comes at 00:03.
    w.run(6min, 1s);
    QVERIFY(w.console.contains(QStringLiteral("📅 [BreakSystemNotifier] Cambio de día detectado")));
    QCOMPARE(w.platform.creations, 2);
    // Building Tuesday's agenda must keep the postponed row, although 00:03 lies outside Tuesday's
    // 08:00-09:00 window.
    QCOMPARE(storedInstants(w), (QList<QDateTime>{tuesday(0, 3), tuesday(8, 30)}));
    QVERIFY(w.storedBreakAt(QTime(0, 3)).executed);
}

void TstBreakSystem::newDayWhoseMidnightIsSkipped_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("saturday");
    // Both zones move their clocks from 00:00 to 01:00 on these nights.
    QTest::newRow("America/Santiago") << QByteArray("America/Santiago") << QDate(2026, 9, 5);
    QTest::newRow("America/Havana") << QByteArray("America/Havana") << QDate(2026, 3, 7);
}

void TstBreakSystem::newDayWhoseMidnightIsSkipped() {
    QFETCH(QByteArray, zone);
    QFETCH(QDate, saturday);
    // Set before any local date is built, since 23:50 on Saturday means a different instant in
    // each zone.
    ZoneGuard guard(zone.constData());
    const DepartmentPreferences weekend(
        QStringLiteral("2026-01-01T00:00:00.000"), QStringLiteral("2026-12-31T00:00:00.000"), 60,
        {DayPreference(QStringLiteral("SATURDAY"), QStringLiteral("08:00"), QStringLiteral("12:00")),
         DayPreference(QStringLiteral("SUNDAY"), QStringLiteral("08:00"), QStringLiteral("12:00"))});
    const QDate sunday = saturday.addDays(1);
    BreakWorld w(QDateTime(saturday, QTime(23, 50)));
    w.seedSession(std::chrono::hours(48), weekend);
    w.createHolders();
    w.run(500ms, 50ms);
    QVERIFY(w.breakSystem->state().isInitialized);
    // Saturday's window closed at 12:00, so the system runs with an empty agenda and the day
    // change has to be noticed without any break pending.
    QVERIFY(storedInstants(w).isEmpty());

    // Ten minutes later it is 01:00 on Sunday.
    w.run(12min, 1s);
    QCOMPARE(w.time.now().date(), sunday);
    QCOMPARE(storedInstants(w), (QList<QDateTime>{QDateTime(sunday, QTime(9, 0)), QDateTime(sunday, QTime(10, 0)),
                                                  QDateTime(sunday, QTime(11, 0))}));
    // Sunday has no 00:00 in these zones. Day limits built from that missing time could make valid
    // breaks look out of range, and this line would report them.
    QVERIFY(!w.console.contains(QStringLiteral("Pausa fuera de rango filtrada")));
    QCOMPARE(w.breakSystem->state().nextBreakTime, QDateTime(sunday, QTime(9, 0)));
}

void TstBreakSystem::timeZoneChangeRebuildsTodayInTheNewZone() {
    ZoneGuard guard("America/Bogota");
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    w.run(500ms, 50ms);
    w.runUntil(QTime(10, 0, 10));
    QCOMPARE(w.platform.creations, 1);
    w.window()->simulateUserClose();
    w.run(1s, 100ms);

    // The traveller's machine now says Los Angeles: 07:00 there, the window 08:00-12:00 still ahead.
    w.console.clear();
    w.clock.changeTimeZone("America/Los_Angeles");
    w.run(2s, 100ms);
    QVERIFY(w.console.contains(
        QStringLiteral("🌐 [BreakSystemNotifier] Cambio de zona horaria detectado (America/Los_Angeles)")));
    QVERIFY(w.console.contains(QStringLiteral("🔍 [BreakAgendaService] Reconstruyendo agenda...")));
    QVERIFY(w.console.contains(QStringLiteral("✅ [BreakAgendaService] Agenda reconstruida: 7 pausas para hoy")));
    QList<QDateTime> losAngeles;
    // From 510 to 690 minutes in steps of 30: seven breaks, 08:30 to 11:30. The list is built
    // after the zone change, so monday() gives Los Angeles times.
    for (int minutes = 8 * 60 + 30; minutes < 12 * 60; minutes += 30) {
        losAngeles << monday(minutes / 60, minutes % 60);
    }
    // The Bogota rows must be gone, too: 10:30 there is 07:30 here and would show up as an extra
    // entry.
    QCOMPARE(storedInstants(w), losAngeles);

    // Each of them fires once, at its time in the new zone.
    for (const QDateTime &at : std::as_const(losAngeles)) {
        const int before = w.platform.creations;
        w.runUntil(at.time().addSecs(10));
        // Exactly one more window each time. The old 11:30 Bogota break is the same instant as
        // 08:30 here, so a timer left over from before the change could fire twice.
        QCOMPARE(w.platform.creations, before + 1);
        w.window()->simulateUserClose();
    }
    w.runUntil(QTime(13, 0));
    // The extra 1 is the 10:00 break that fired in Bogota before the change.
    QCOMPARE(w.platform.creations, 1 + losAngeles.size());
}

void TstBreakSystem::loginLineShowsOnlyTheDocumentSuffix() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders();
    w.runUntil(QTime(10, 0, 10));
    QCOMPARE(w.platform.creations, 1);
    QVERIFY(w.console.contains(QStringLiteral("✅ [AppScheduler] Usuario autenticado: ***4050")));
    // The masked line alone is not enough: no other line from this source may contain the full
    // number either.
    for (const QString &line : w.console.lines()) {
        if (line.contains(QStringLiteral("[AppScheduler]"))) {
            QVERIFY2(!line.contains(QStringLiteral("1020304050")), qPrintable(line));
        }
    }
}

void TstBreakSystem::breakFiresOnTheSystemClock() {
    // The real clock, set three seconds before the 10:00 break.
    ShiftedSystemClock realClock;
    realClock.setWallClock(monday(9, 59, 57));
    // Declared after the clock, so it is destroyed first and never outlives the clock it was
    // given.
    BreakWorld w(realClock);
    w.seedSession();
    w.createHolders(true);
    QTRY_VERIFY_WITH_TIMEOUT(w.breakSystem->state().isInitialized, 20000);
    // Real time cannot be stepped, so the checks poll while the event loop runs. The break is due
    // in about three seconds; the 20 seconds only leave room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(w.platform.creations, 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.storedBreakAt(QTime(10, 0)).executed, 20000);
    // Catches a timer that fires early, before the wall clock has reached 10:00.
    QVERIFY(realClock.now() >= monday(10, 0));
    // The next break is armed on the real clock; a logout cancels it.
    QCoro::waitFor(w.appScheduler->logout());
    QVERIFY(!w.breakSystem->state().isInitialized);
}

// Returns the test as a plain QObject, which is what QTest::qExec takes, so a runner needs no
// declaration of the class. The caller owns the object.
std::unique_ptr<QObject> makeTstBreakSystem() {
    return std::make_unique<TstBreakSystem>();
}

#include "tst_break_system.moc"
