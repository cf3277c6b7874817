// The break system against the login: when it starts (once per login), when it stops, what the
// minute tick does, and a new day that begins while the program runs.
#include "break_world.h"

#include "core/breaksystem/break_system_notifier.h"
#include "core/scheduling/department_preferences_storage.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

namespace {

const QString kServiceStart = QStringLiteral("🔍 [BreakModalService] Iniciando servicio completo...");

QDateTime monday(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second));
}

QDateTime tuesday(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 3), QTime(hour, minute, second));
}

QList<QDateTime> storedInstants(BreakWorld &w) {
    QList<QDateTime> instants;
    for (const ScheduledBreak &row : w.storedBreaks()) {
        instants << row.scheduledAt;
    }
    std::sort(instants.begin(), instants.end());
    return instants;
}

} // namespace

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
};

void TstBreakSystem::startsAtOnceWhenAlreadyAuthenticated() {
    BreakWorld w(monday(9, 30));
    w.seedSession();
    w.createHolders(true);
    QVERIFY(w.console.contains(
        QStringLiteral("🔍 [BreakSystemNotifier] Usuario ya autenticado al crear provider, inicializando sistema")));
    BreakWorld::pump();
    QVERIFY(w.breakSystem->state().isInitialized);
    QCOMPARE(w.console.count(kServiceStart), 1);
    QCOMPARE(w.storedBreaks().size(), 4);
    // The minute tick runs.
    w.console.clear();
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
    QCOMPARE(w.console.count(kServiceStart), 0);
    w.run(20ms, 10ms);
    QCOMPARE(w.console.count(kServiceStart), 1);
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
                if (next.isLoading && !changed) {
                    changed = true;
                    w.authNotifier->clearError();
                }
            });
    w.run(1s, 50ms);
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

    w.runUntil(QTime(9, 44, 29));
    QVERIFY(w.breakSystem->state().isInitialized);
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
    w.runUntil(QTime(10, 1, 30));
    const BreakSystemState &state = w.breakSystem->state();
    QCOMPARE(state.stats.value(QStringLiteral("today_executed")), 1);
    QCOMPARE(state.stats.value(QStringLiteral("total_executed")), 1);
    QCOMPARE(state.nextBreakTime, monday(10, 30));
    QCOMPARE(state.scheduledBreaks.size(), 4);
}

void TstBreakSystem::newDayWhileRunning_data() {
    QTest::addColumn<bool>("sleeps");
    QTest::newRow("awake across midnight") << false;
    QTest::newRow("asleep across midnight") << true;
}

void TstBreakSystem::newDayWhileRunning() {
    QFETCH(bool, sleeps);
    BreakWorld w(monday(11, 20));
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
    DepartmentPreferencesStorage(w.preferencesStore).saveDepartmentPreferences(changed);

    if (sleeps) {
        // The lid closes at 11:25 with the 11:30 break still ahead and opens on Tuesday at 13:10.
        w.runUntil(QTime(11, 25));
        w.clock.jumpWallClock(std::chrono::milliseconds(monday(11, 25).msecsTo(tuesday(13, 10))));
        w.run(5s, 100ms);
        QCOMPARE(w.platform.creations, 0);
        QCOMPARE(storedInstants(w), (QList<QDateTime>{tuesday(13, 30), tuesday(14, 0), tuesday(14, 30)}));
    } else {
        w.runUntil(QTime(11, 30, 10));
        QCOMPARE(w.platform.creations, 1);
        w.window()->simulateUserClose();
        w.runUntil(QTime(23, 59));
        w.run(2min, 1s);
        QCOMPARE(w.clock.now().date(), QDate(2026, 3, 3));
        QCOMPARE(storedInstants(w), (QList<QDateTime>{tuesday(13, 30), tuesday(14, 0), tuesday(14, 30)}));
        QCOMPARE(w.breakSystem->state().stats.value(QStringLiteral("today_executed")), 0);
    }
    QCOMPARE(w.breakSystem->state().preferences, changed);
    QCOMPARE(w.breakSystem->state().nextBreakTime, tuesday(13, 30));

    // Tuesday's breaks fire without a restart.
    const int before = w.platform.creations;
    w.runUntil(QTime(13, 30, 10));
    QCOMPARE(w.platform.creations, before + 1);
    QVERIFY(w.storedBreakAt(QTime(13, 30)).executed);
}

std::unique_ptr<QObject> makeTstBreakSystem() {
    return std::make_unique<TstBreakSystem>();
}

#include "tst_break_system.moc"
