// One login's breaks from the first to the logout, as the user lives them.
#include "break_world.h"

#include "core/breaksystem/break_modal_service.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

namespace {

// An ordered_json iterates in insertion order, so comparing this list checks the order of the
// members as well as their presence.
QStringList metaKeys(const nlohmann::ordered_json &meta) {
    QStringList keys;
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    return keys;
}

// The JSON text of a value: shows its type as well (5, "5", 5.0).
QString jsonText(const nlohmann::ordered_json &value) {
    return QString::fromStdString(value.dump());
}

nlohmann::ordered_json metaOf(const ScheduledBreak &row) {
    // A row without meta gives an empty text, on which parse() throws, so this is for rows known
    // to carry meta.
    return nlohmann::ordered_json::parse(row.meta.value_or(QString()).toStdString());
}

} // namespace

// One long scenario instead of several short ones, because each stage needs what the stage before
// left behind: the row ids, the postponement count and the number of windows made so far.
class TstBreakCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeCycle_data();
    void wholeCycle();
};

void TstBreakCycle::wholeCycle_data() {
    QTest::addColumn<QString>("transport");
    QTest::newRow("tokens in the query") << QStringLiteral("query");
    QTest::newRow("tokens in the fragment") << QStringLiteral("fragment");
}

// The window and sound counts are running totals. Windows are made at 10:00, 10:05, 10:10, 10:30
// and 10:35, so a stage added in between shifts the numbers in all later checks.
void TstBreakCycle::wholeCycle() {
    QFETCH(QString, transport);
    BreakWorld w(QDateTime(QDate(2026, 3, 2), QTime(9, 30)), transport);
    w.seedSession();
    // An extra stored preference, put in only so that the end of the test can see the logout
    // remove it.
    w.preferencesStore.values.insert(QStringLiteral("work_schedule"), QStringLiteral("legacy"));
    // Read before the logout wipes the store, to compare with what the page address carries.
    const QString accessToken = w.secureStore.values.value(QStringLiteral("access_token"));
    const QString idToken = w.secureStore.values.value(QStringLiteral("id_token"));

    // Login state: the restored session turns authenticated once the event loop runs.
    w.createHolders();
    BreakWorld::pump();
    QVERIFY(w.authNotifier->state().isAuthenticated());
    QVERIFY(!w.breakSystem->state().isInitialized);
    // 150 ms stays below the 200 ms start delay and the next 100 ms go past it, so the two steps
    // enclose the delay from both sides.
    w.run(150ms, 50ms);
    QVERIFY2(!w.console.contains(QStringLiteral("🔍 [BreakModalService] Iniciando servicio completo...")),
             "the break system started before its 200 ms");
    w.run(100ms, 50ms);
    QVERIFY(w.breakSystem->state().isInitialized);
    QVERIFY(w.breakSystem->state().isRunning);
    QCOMPARE(w.breakSystem->state().preferences, BreakWorld::preferences());

    // Today's remaining breaks, nothing executed yet.
    QList<QTime> times;
    // The schedule has breaks from 08:30 to 11:30. The world starts at 09:30, so that one and the
    // earlier ones are not stored.
    for (const ScheduledBreak &row : w.storedBreaks()) {
        QVERIFY(!row.executed);
        times << row.scheduledAt.time();
    }
    QCOMPARE(times, (QList<QTime>{QTime(10, 0), QTime(10, 30), QTime(11, 0), QTime(11, 30)}));
    QCOMPARE(w.breakSystem->state().nextBreakTime, QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    // The ids are taken now because postponing changes a row's time but keeps its id, so a later
    // search by time would miss it.
    const qint64 firstId = w.storedBreakAt(QTime(10, 0)).id;
    const qint64 laterId = w.storedBreakAt(QTime(10, 30)).id;

    // 10:00: sound, log line, window with the user's address, marked executed.
    w.runUntil(QTime(9, 59, 59));
    // One second before the break nothing may have opened; the ten seconds that follow end at
    // 10:00:09.
    QCOMPARE(w.platform.creations, 0);
    w.run(10s);
    QCOMPARE(w.audioLog->calls.count(QStringLiteral("play:sounds/workout_sound.mp3")), 1);
    // The log writes UTC: 10:00 in the UTC-5 zone set by main() is 15:00Z.
    QVERIFY(w.logLines.contains(QStringLiteral("break_triggered break_id=%1 scheduled_at=2026-03-02T15:00:00.000Z "
                                               "sound=on app=2.3.1+45")
                                    .arg(firstId)));
    QCOMPARE(w.platform.creations, 1);
    const std::shared_ptr<FakeBrowserWindow> first = w.window();
    QCOMPARE(first->launchedUrls.size(), 1);
    const QUrl address(first->launchedUrls.first());
    QCOMPARE(address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment),
             QStringLiteral("https://pausas.example/pausa-activa"));
    const QUrlQuery query(address);
    // The fragment is written like a query string, so the same parser reads both. The tokens must
    // be in the chosen part and absent from the other.
    const QUrlQuery fragment(address.fragment());
    QCOMPARE(query.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows-kinetto-web"));
    const QUrlQuery &carrier = transport == QLatin1String("fragment") ? fragment : query;
    const QUrlQuery &other = transport == QLatin1String("fragment") ? query : fragment;
    QCOMPARE(carrier.queryItemValue(QStringLiteral("accessToken")), accessToken);
    QCOMPARE(carrier.queryItemValue(QStringLiteral("tokenId")), idToken);
    QVERIFY(!other.hasQueryItem(QStringLiteral("accessToken")));
    QVERIFY(!other.hasQueryItem(QStringLiteral("tokenId")));
    QVERIFY(w.console.contains(QStringLiteral("🏢 [BreakModalService] Organization ID en IdToken: 900123456")));
    // The row counts as executed while its window is still open, not only after it closes.
    QVERIFY(w.storedBreak(firstId).executed);
    QCOMPARE(w.movolaId(), firstId);

    // 10:02: first postponement, to 10:05 (five minutes from the scheduled time, not from now).
    w.runUntil(QTime(10, 2));
    w.postPostpone();
    w.run(3s);
    QVERIFY(first->isClosed());
    QCOMPARE(w.openWindowCount(), 0);
    QVERIFY(!w.hasBreakAt(QTime(10, 0)));
    ScheduledBreak moved = w.storedBreak(firstId);
    QCOMPARE(moved.scheduledAt, QDateTime(QDate(2026, 3, 2), QTime(10, 5)));
    QVERIFY(!moved.executed);
    nlohmann::ordered_json meta = metaOf(moved);
    // The first three members were there before the postponement; the other seven are appended by
    // it.
    QCOMPARE(metaKeys(meta),
             (QStringList{"generatedFrom", "agendaSignature", "generatedAt", "postponed", "delayMinutes", "postponedAt",
                          "postponeCount", "parentBreakId", "originalScheduledAt", "postponeAction"}));
    QCOMPARE(jsonText(meta["postponed"]), QStringLiteral("true"));
    QCOMPARE(jsonText(meta["delayMinutes"]), QStringLiteral("5"));
    QVERIFY(meta["postponeCount"].is_number_integer());
    QCOMPARE(jsonText(meta["postponeCount"]), QStringLiteral("1"));
    QCOMPARE(jsonText(meta["parentBreakId"]), QString::number(firstId));
    // Stored as local time without a zone, unlike the UTC time in the log line. The inner quotes
    // show that the value is JSON text.
    QCOMPARE(jsonText(meta["originalScheduledAt"]), QStringLiteral("\"2026-03-02T10:00:00.000\""));
    // The first 16 characters reach to the minute, so the check does not depend on the seconds
    // that handling takes.
    QCOMPARE(QString::fromStdString(meta["postponedAt"].get<std::string>()).left(16),
             QStringLiteral("2026-03-02T10:02"));
    QCOMPARE(jsonText(meta["postponeAction"]), QStringLiteral("\"POSPONED_KINETTO\""));
    QVERIFY(!w.modal->movola());
    QVERIFY2(!w.shell.calls.contains(QStringLiteral("closeWarning")), "a postponement closes without the warning");

    // 10:05: the same break again, same address; postponed at 10:06 to 10:10.
    w.runUntil(QTime(10, 4, 59));
    QCOMPARE(w.platform.creations, 1);
    w.run(10s);
    QCOMPARE(w.platform.creations, 2);
    QCOMPARE(w.window()->launchedUrls, first->launchedUrls);
    QVERIFY(w.storedBreak(firstId).executed);
    w.runUntil(QTime(10, 6));
    w.postPostpone();
    w.run(3s);
    moved = w.storedBreak(firstId);
    QCOMPARE(moved.scheduledAt, QDateTime(QDate(2026, 3, 2), QTime(10, 10)));
    meta = metaOf(moved);
    QCOMPARE(jsonText(meta["postponeCount"]), QStringLiteral("2"));
    // This is the time the break had just before this postponement, 10:05, not the 10:00 of the
    // first showing.
    QCOMPARE(jsonText(meta["originalScheduledAt"]), QStringLiteral("\"2026-03-02T10:05:00.000\""));
    // Still ten members: the second postponement overwrites the values of the first and adds none.
    QCOMPARE(metaKeys(meta).size(), 10);

    // 10:10: shown a third time; the third postponement is refused and changes nothing.
    w.runUntil(QTime(10, 10, 30));
    QCOMPARE(w.platform.creations, 3);
    const std::shared_ptr<FakeBrowserWindow> third = w.window();
    // The whole row is kept, so the comparison after the refusal covers its time, meta and
    // executed mark together.
    const ScheduledBreak beforeRefusal = w.storedBreak(firstId);
    QVERIFY(beforeRefusal.executed);
    w.runUntil(QTime(10, 11));
    w.postPostpone();
    w.run(3s);
    QVERIFY(w.console.contains(
        QStringLiteral("⚠️ [BreakModalService] Límite de posponer (2) alcanzado para la pausa %1.").arg(firstId)));
    QCOMPARE(w.storedBreak(firstId), beforeRefusal);
    QVERIFY(!third->isClosed());
    QCOMPARE(w.movolaId(), firstId);

    // 10:30: the next break arrives while the third window is still open and replaces it.
    w.runUntil(QTime(10, 30, 10));
    QVERIFY(w.console.contains(
        QStringLiteral("⚠️ [BreakModalService] Ya existe una pausa activa (%1), reemplazándola con pausa %2")
            .arg(firstId)
            .arg(laterId)));
    QVERIFY(third->isClosed());
    QCOMPARE(w.platform.creations, 4);
    QCOMPARE(w.openWindowCount(), 1);
    QCOMPARE(w.movolaId(), laterId);
    QVERIFY(w.storedBreak(laterId).executed);
    // One sound for each showing, at 10:00, 10:05, 10:10 and 10:30; the refused postponement adds
    // none.
    QCOMPARE(w.audioLog->calls.count(QStringLiteral("play:sounds/workout_sound.mp3")), 4);

    // The replacing window answers the page: postponed at 10:31 to 10:35, shown again then.
    w.runUntil(QTime(10, 31));
    w.postPostpone();
    w.run(3s);
    // The limit counts per break: this one may still be postponed although the first has used up
    // its two. Five minutes again run from the scheduled 10:30.
    QCOMPARE(w.storedBreak(laterId).scheduledAt, QDateTime(QDate(2026, 3, 2), QTime(10, 35)));
    w.runUntil(QTime(10, 35, 10));
    QCOMPARE(w.platform.creations, 5);
    QCOMPARE(w.movolaId(), laterId);

    // 10:40: logout from the tray; the window is gone before the break system stops.
    w.runUntil(QTime(10, 40));
    (void)w.initialToken->snapshot();
    // The cached token has to be started here, or finding it not started after the logout would
    // prove nothing.
    QVERIFY(w.initialToken->isStarted());
    const std::shared_ptr<FakeBrowserWindow> last = w.window();
    // Cleared so that the order check below sees only lines written from the logout on.
    w.console.clear();
    bool done = false;
    // The coroutine takes its data as parameters because captures would die with the temporary
    // lambda at the end of this statement. It runs on after the returned task is dropped, so the
    // scheduler and the flag must outlive it.
    [](AppScheduler &scheduler, bool &flag) -> QCoro::Task<> {
        co_await scheduler.logout();
        flag = true;
    }(*w.appScheduler, done);
    w.run(5s);
    QVERIFY(done);
    QVERIFY(last->isClosed());
    const QStringList expectedOrder{
        QStringLiteral("🔒 [AppScheduler] Iniciando logout completo..."),
        QStringLiteral("🧽 [WebView] clearPersistentSessionData() iniciado"),
        QStringLiteral("❌ [WebView] WebView cerrado - isProgrammaticClose: true"),
        QStringLiteral("🔍 [BreakSystemNotifier] Deteniendo sistema..."),
        QStringLiteral("🔍 [BreakScheduler] Deteniendo scheduler..."),
        QStringLiteral("✅ [BreakSystemNotifier] Sistema detenido"),
        QStringLiteral("✅ [Persistence] Todos los datos limpiados"),
        QStringLiteral("✅ [AppScheduler] Sesión cerrada, datos limpiados y providers invalidados"),
    };
    int at = -1;
    for (const QString &line : expectedOrder) {
        // Each search starts behind the previous match, so a line printed too early counts as
        // missing.
        const int next = w.console.indexOf(line, at + 1);
        QVERIFY2(next > at, qPrintable(QStringLiteral("out of order or missing: ") + line));
        at = next;
    }
    QVERIFY(!w.authNotifier->state().isAuthenticated());
    QVERIFY(!w.breakSystem->state().isInitialized);
    QVERIFY(!w.initialToken->isStarted());
    QVERIFY(!w.preferencesStore.values.contains(QStringLiteral("work_schedule")));
    QVERIFY(!w.secureStore.values.contains(QStringLiteral("access_token")));
    QVERIFY(w.storedBreaks().isEmpty());

    // Nothing fires after the logout, not even the break the scheduler had armed for 11:00.
    w.console.clear();
    // 12:30 lies beyond the remaining breaks at 11:00 and 11:30 and the end of work at 12:00, so a
    // timer left armed for them would show in the counts or the console.
    w.runUntil(QTime(12, 30));
    QCOMPARE(w.platform.creations, 5);
    QCOMPARE(w.audioLog->calls.count(QStringLiteral("play:sounds/workout_sound.mp3")), 5);
    QVERIFY(!w.console.contains(QStringLiteral("[BreakScheduler]")));
    QVERIFY(!w.console.contains(QStringLiteral("[BreakSystemNotifier] Actualizando estado")));
}

// main.cpp declares this function by hand instead of through a header, so a change of name or
// signature must be made in both places.
std::unique_ptr<QObject> makeTstBreakCycle() {
    return std::make_unique<TstBreakCycle>();
}

#include "tst_break_cycle.moc"
