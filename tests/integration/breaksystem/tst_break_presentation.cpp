// What happens around one break: postponements at the edges, a window that is slow or fails,
// missing tokens, an expired session, a restart, and the small readings of meta and tokens.
#include "break_world.h"

#include "core/breaksystem/break_modal_service.h"
#include "core/storage/scheduled_breaks_companion.h"

#include <QFileInfo>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

// The points at which a logout can meet a break that is being handled.
enum class LogoutPoint { SoundStarting, SessionCheck, AccessTokenRead, IdTokenRead, HostStarting, WindowPrepared };
Q_DECLARE_METATYPE(LogoutPoint)

namespace {

const QString kSound = QStringLiteral("play:sounds/workout_sound.mp3");

QDateTime monday(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second));
}

// The JSON text of a value: shows its type as well (5, "5", 5.0).
QString jsonText(const nlohmann::ordered_json &value) {
    return QString::fromStdString(value.dump());
}

nlohmann::ordered_json metaOf(const ScheduledBreak &row) {
    return nlohmann::ordered_json::parse(row.meta.value_or(QString()).toStdString());
}

// Starts a logout from the tray (or the page) without waiting for it.
void startLogout(AppScheduler &scheduler, std::shared_ptr<bool> done) {
    [](AppScheduler &s, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await s.logout();
        *flag = true;
    }(scheduler, std::move(done));
}

// A logged-in user whose break system has started (09:30 unless told otherwise).
std::unique_ptr<BreakWorld> startedWorld(const QDateTime &start = monday(9, 30)) {
    auto w = std::make_unique<BreakWorld>(start);
    w->seedSession();
    w->createHolders();
    w->run(500ms, 50ms);
    return w;
}

} // namespace

class TstBreakPresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postponeLateFiresAgainAtOnce();
    void postponeDeletesBreakAtNewTime();
    void postponeIgnoredForOtherOrNoBreak_data();
    void postponeIgnoredForOtherOrNoBreak();
    void postponeWhileWindowOpensKeepsBreakPending();
    void breakFiringWhilePostponedWindowClosesKeepsItPending();
    void logoutWhileABreakIsHandled_data();
    void logoutWhileABreakIsHandled();
    void soundThatNeverStartsDoesNotHoldTheBreakBack();
    void missingTokensRetriedByCheckIn();
    void windowFailingToOpenFiresAgain();
    void soundOffStillShowsBreak();
    void unreadableIdTokenStillOpensTheBreak();
    void expiredSessionAtBreakTime();
    void restartAtNoonKeepsOnlyAfternoon();
    void extractPostponeCount_data();
    void extractPostponeCount();
    void composePostponeMeta();
    void extractOrgIdFromIdToken_data();
    void extractOrgIdFromIdToken();
};

void TstBreakPresentation::postponeLateFiresAgainAtOnce() {
    auto w = startedWorld();
    w->runUntil(QTime(10, 0, 10));
    const qint64 id = w->movolaId();

    // The page stayed open for seven minutes: 10:00 + 5 min is already past.
    w->runUntil(QTime(10, 7));
    w->postPostpone();
    w->run(10s);
    QCOMPARE(w->platform.creations, 2);
    QCOMPARE(w->openWindowCount(), 1);
    ScheduledBreak row = w->storedBreak(id);
    QCOMPARE(row.scheduledAt, monday(10, 5));
    QVERIFY(row.executed);
    QCOMPARE(w->movolaId(), id);

    // The new window answers the page like the first one: a second postponement moves it on.
    w->postPostpone();
    w->run(3s);
    row = w->storedBreak(id);
    QCOMPARE(row.scheduledAt, monday(10, 10));
    QCOMPARE(jsonText(metaOf(row)["postponeCount"]), QStringLiteral("2"));
    QVERIFY(!w->shell.calls.contains(QStringLiteral("closeWarning")));
}

void TstBreakPresentation::postponeDeletesBreakAtNewTime() {
    auto w = startedWorld();
    QCoro::waitFor(w->database->scheduledBreakDao().insertMultipleBreaks(
        {ScheduledBreaksCompanion::insert(monday(10, 5), std::nullopt, QStringLiteral("manual"))}));
    const qint64 other = w->storedBreakAt(QTime(10, 5)).id;

    w->runUntil(QTime(10, 1));
    const qint64 id = w->movolaId();
    w->postPostpone();
    w->run(3s);
    QCOMPARE(w->storedBreak(other).id, BreakWorld::kMissing);
    QCOMPARE(w->storedBreakAt(QTime(10, 5)).id, id);
    QCOMPARE(w->storedBreaks().size(), 4);

    // The lines in their order; the scheduler itself restarts only once the window has gone.
    const QStringList order{
        QStringLiteral("✅ [BreakModalService] Pausa %1 reprogramada para ").arg(id),
        QStringLiteral("   - Mismo ID, mismo link, solo cambió la hora"),
        QStringLiteral("✅ [BreakModalService] Scheduler reiniciado con pausa reprogramada"),
        QStringLiteral("📦 [BreakModalService] Cerrando WebView después de posponer..."),
        QStringLiteral("✅ [BreakModalService] WebView cerrado después de posponer"),
        QStringLiteral("✅ [BreakModalService] POSPONER COMPLETADO EXITOSAMENTE"),
        QStringLiteral("✅ [BreakModalService] Pausa %1 pospuesta a ").arg(id),
    };
    int at = -1;
    for (const QString &line : order) {
        const int next = w->console.indexOf(line, at + 1);
        QVERIFY2(next > at, qPrintable(QStringLiteral("out of order or missing: ") + line));
        at = next;
    }
}

void TstBreakPresentation::postponeIgnoredForOtherOrNoBreak_data() {
    QTest::addColumn<bool>("windowClosedFirst");
    QTest::addColumn<QString>("message");
    QTest::newRow("another break on screen")
        << false
        << QStringLiteral(
               "⚠️ [BreakModalService] Evento POSPONED_KINETTO ignorado: no coincide con la pausa activa");
    QTest::newRow("no break on screen")
        << true
        << QStringLiteral(
               "⚠️ [BreakModalService] Evento POSPONED_KINETTO ignorado: no hay pausa activa (_movola es null)");
}

void TstBreakPresentation::postponeIgnoredForOtherOrNoBreak() {
    QFETCH(bool, windowClosedFirst);
    QFETCH(QString, message);
    auto w = startedWorld();
    w->runUntil(QTime(10, 0, 10));
    QVERIFY(w->modal->movola());
    const BreakModalService::MovolaContext onScreen = *w->modal->movola();
    if (windowClosedFirst) {
        w->window()->simulateUserClose();
        w->run(1s);
        QVERIFY(!w->modal->movola());
    }
    const QList<ScheduledBreak> before = w->storedBreaks();

    // A late message from a window of another break (or of no break at all any more).
    BreakModalService::MovolaContext stale = onScreen;
    stale.breakId = windowClosedFirst ? onScreen.breakId : onScreen.breakId + 1;
    stale.sequence = 0;
    QCoro::waitFor(w->modal->_handleMovolaPostponed(stale, std::nullopt));
    QVERIFY(w->console.contains(message));
    QCOMPARE(w->storedBreaks(), before);
    QCOMPARE(w->openWindowCount(), windowClosedFirst ? 0 : 1);
}

void TstBreakPresentation::postponeWhileWindowOpensKeepsBreakPending() {
    auto w = startedWorld();
    w->runUntil(QTime(10, 0));
    // The window exists and takes page messages, but its opening (focus, bridge) is still running.
    w->run(2s);
    QCOMPARE(w->platform.creations, 1);
    QVERIFY(w->webview->state().isLoading());
    const qint64 id = w->movolaId();
    w->postPostpone();
    w->run(10s);
    QVERIFY(w->console.contains(
        QStringLiteral("ℹ️ [BreakModalService] skipExecutionMark activo, no se marca pausa %1").arg(id)));
    const ScheduledBreak row = w->storedBreak(id);
    QCOMPARE(row.scheduledAt, monday(10, 5));
    QVERIFY2(!row.executed, "a break postponed while its window opened must stay pending");
    QVERIFY(!w->modal->skipExecutionMark());

    w->runUntil(QTime(10, 5, 10));
    QCOMPARE(w->platform.creations, 2);
    QVERIFY(w->storedBreak(id).executed);
}

// The page stays open until just before the next break and then asks to postpone; the window is
// slow to close, and the 10:30 break fires meanwhile. It replaces the postponed break without
// marking it executed, so the postponed break (already due again) is shown once more.
void TstBreakPresentation::breakFiringWhilePostponedWindowClosesKeepsItPending() {
    auto w = startedWorld();
    w->runUntil(QTime(10, 0, 10));
    const qint64 postponed = w->movolaId();
    QCOMPARE(w->platform.creations, 1);
    w->runUntil(QTime(10, 29, 59));
    w->run(700ms, 50ms);
    w->window()->closeBehaviour = FakeBrowserWindow::CloseBehaviour::NeverCloses;
    w->postPostpone();
    w->run(2s, 50ms);
    const qint64 later = w->storedBreakAt(QTime(10, 30)).id;
    QVERIFY(w->console.contains(
        QStringLiteral("ℹ️ [BreakModalService] Pausa anterior %1 pospuesta, no se marca como ejecutada")
            .arg(postponed)));
    QVERIFY(!w->console.contains(
        QStringLiteral("✅ [BreakModalService] Marcando pausa anterior %1 como ejecutada").arg(postponed)));

    // The postponed break (10:05, already past) comes back after the 10:30 one.
    w->run(20s);
    QCOMPARE(w->platform.creations, 3);
    QCOMPARE(w->movolaId(), postponed);
    QCOMPARE(w->storedBreak(postponed).scheduledAt, monday(10, 5));
    QVERIFY(w->storedBreak(postponed).executed);
    QVERIFY(w->storedBreak(later).executed);
}

void TstBreakPresentation::logoutWhileABreakIsHandled_data() {
    QTest::addColumn<LogoutPoint>("point");
    QTest::newRow("while the sound starts") << LogoutPoint::SoundStarting;
    QTest::newRow("during the session check") << LogoutPoint::SessionCheck;
    QTest::newRow("while the access token is read") << LogoutPoint::AccessTokenRead;
    QTest::newRow("while the id token is read") << LogoutPoint::IdTokenRead;
    QTest::newRow("while the window host starts") << LogoutPoint::HostStarting;
    QTest::newRow("while the window is prepared") << LogoutPoint::WindowPrepared;
}

// A logout (from the tray or the page) that meets the 10:00 break at any of its waits ends that
// break: no window stays or opens with the departed user's tokens, no session-expiry handling
// runs after the deliberate logout, and the wiped profile folder is not made again.
void TstBreakPresentation::logoutWhileABreakIsHandled() {
    QFETCH(LogoutPoint, point);
    auto w = startedWorld();
    w->runUntil(QTime(9, 59, 59));
    w->run(900ms, 50ms);
    const auto done = std::make_shared<bool>(false);
    AppScheduler &scheduler = *w->appScheduler;
    int reads = 0;
    const int readToMeet = point == LogoutPoint::SessionCheck      ? 1
                           : point == LogoutPoint::AccessTokenRead ? 3
                           : point == LogoutPoint::IdTokenRead     ? 4
                                                                   : 0;
    if (readToMeet > 0) {
        w->secureStore.beforeRead = [&](const QString &) {
            if (++reads == readToMeet) {
                startLogout(scheduler, done);
            }
        };
    } else if (point == LogoutPoint::SoundStarting) {
        w->audioLog->startGate = OneShotSignal::create();
        w->audioLog->onPlay = [&] { startLogout(scheduler, done); };
    } else if (point == LogoutPoint::HostStarting) {
        w->platform.hold();
    }
    w->run(150ms, 50ms);
    if (point == LogoutPoint::SoundStarting) {
        // The sound starts late, after the logout, but before the break stops waiting for it.
        w->audioLog->startGate->complete();
    } else if (point == LogoutPoint::HostStarting) {
        QCOMPARE(w->platform.availabilityChecks, 1);
        startLogout(scheduler, done);
        w->platform.release();
    } else if (point == LogoutPoint::WindowPrepared) {
        QCOMPARE(w->platform.creations, 1);
        startLogout(scheduler, done);
    }
    w->run(10s, 50ms);
    w->secureStore.beforeRead = nullptr;
    w->audioLog->onPlay = nullptr;

    QVERIFY(*done);
    QCOMPARE(
        w->console.count(QStringLiteral("✅ [AppScheduler] Sesión cerrada, datos limpiados y providers invalidados")),
        1);
    QVERIFY(!w->console.contains(QStringLiteral("Sesión expirada detectada")));
    QVERIFY(!w->authNotifier->state().isAuthenticated());
    QVERIFY(!w->authNotifier->state().error());
    QVERIFY(!w->breakSystem->state().isInitialized);
    QCOMPARE(w->platform.creations, point == LogoutPoint::WindowPrepared ? 1 : 0);
    QCOMPARE(w->openWindowCount(), 0);
    QVERIFY(!QFileInfo::exists(w->webview->webViewUserDataFolderPath()));
    QVERIFY(!w->console.contains(QStringLiteral("✅ [BreakModalService] Marcando pausa")));

    // Nothing of that user's day comes back.
    w->runUntil(QTime(11, 0));
    QCOMPARE(w->platform.creations, point == LogoutPoint::WindowPrepared ? 1 : 0);
    QVERIFY(!QFileInfo::exists(w->webview->webViewUserDataFolderPath()));
}

// An audio device that never starts playing holds the break window back by a fraction of a
// second, not by seconds.
void TstBreakPresentation::soundThatNeverStartsDoesNotHoldTheBreakBack() {
    auto w = startedWorld();
    w->audioLog->startGate = OneShotSignal::create();
    w->runUntil(QTime(9, 59, 59));
    w->run(1s + AudioService::kStartWait + 50ms, 50ms);
    QCOMPARE(w->platform.availabilityChecks, 1);
    w->run(5s);
    QCOMPARE(w->platform.creations, 1);
    QVERIFY(w->storedBreakAt(QTime(10, 0)).executed);
}

void TstBreakPresentation::missingTokensRetriedByCheckIn() {
    auto w = startedWorld();
    // The session check at the break still finds both tokens; the id token is gone when the
    // address is built (a missing token counts as an expired session, so only a token that goes
    // between the two readings takes this path).
    const QString idToken = w->secureStore.values.value(QStringLiteral("id_token"));
    int idReads = 0;
    w->runUntil(QTime(9, 59, 59));
    w->secureStore.beforeRead = [&](const QString &key) {
        if (key == QLatin1String("id_token") && ++idReads == 2) {
            w->secureStore.values.remove(key);
        }
    };
    w->run(1100ms, 50ms);
    w->secureStore.beforeRead = nullptr;
    QVERIFY(w->console.contains(QStringLiteral("❌ [BreakModalService] Tokens no encontrados en BD")));
    QVERIFY(w->console.contains(QStringLiteral(
        "❌ [BreakScheduler] Error al ejecutar pausa: Exception: No se encontraron tokens de autenticación")));
    QCOMPARE(w->platform.creations, 0);
    QCOMPARE(w->audioLog->calls.count(kSound), 1);
    const ScheduledBreak pending = w->storedBreakAt(QTime(10, 0));
    QVERIFY(pending.id != BreakWorld::kMissing);
    QVERIFY(!pending.executed);

    // The token is back before the minute tick looks at the session; the check-in retries.
    w->secureStore.values.insert(QStringLiteral("id_token"), idToken);
    w->runUntil(QTime(10, 1, 10));
    QCOMPARE(w->platform.creations, 1);
    QVERIFY(w->storedBreak(pending.id).executed);
    QCOMPARE(w->audioLog->calls.count(kSound), 2);
    QVERIFY(w->authNotifier->state().isAuthenticated());
}

void TstBreakPresentation::windowFailingToOpenFiresAgain() {
    auto w = startedWorld();
    w->platform.availabilityOutcomes = {FakeBrowserWindowPlatform::Outcome::Fail};
    w->runUntil(QTime(10, 0, 10));
    QVERIFY(w->console.contains(QStringLiteral("❌ [BreakModalService] Error al mostrar pausa: ")));
    const qint64 id = w->storedBreakAt(QTime(10, 0)).id;
    QVERIFY(!w->storedBreak(id).executed);
    QVERIFY(!w->modal->movola());

    w->runUntil(QTime(10, 1, 20));
    QCOMPARE(w->platform.creations, 1);
    QVERIFY(w->storedBreak(id).executed);
}

// The organisation id is only printed: a stored id token it cannot be read from still travels to
// the page, and the break opens.
void TstBreakPresentation::unreadableIdTokenStillOpensTheBreak() {
    auto w = startedWorld();
    const QString twoParts = QStringLiteral("aGVhZGVy.cGF5bG9hZA");
    w->secureStore.values.insert(QStringLiteral("id_token"), twoParts);
    w->runUntil(QTime(10, 0, 10));
    QVERIFY(w->console.contains(QStringLiteral("⚠️ [BreakModalService] Token JWT inválido (partes: 2)")));
    QCOMPARE(w->platform.creations, 1);
    QCOMPARE(w->window()->launchedUrls.size(), 1);
    const QUrlQuery query(QUrl(w->window()->launchedUrls.first()));
    QCOMPARE(query.queryItemValue(QStringLiteral("tokenId")), twoParts);
    QVERIFY(w->storedBreakAt(QTime(10, 0)).executed);
}

void TstBreakPresentation::soundOffStillShowsBreak() {
    auto w = startedWorld();
    QCoro::waitFor(w->soundSettings->setEnabled(false));
    w->runUntil(QTime(10, 0, 10));
    QCOMPARE(w->audioLog->calls.count(kSound), 0);
    const qint64 id = w->storedBreakAt(QTime(10, 0)).id;
    QVERIFY(w->logLines.contains(
        QStringLiteral("break_triggered break_id=%1 scheduled_at=2026-03-02T15:00:00.000Z sound=off app=2.3.1+45")
            .arg(id)));
    QCOMPARE(w->platform.creations, 1);
}

void TstBreakPresentation::expiredSessionAtBreakTime() {
    // Valid until 10:00:10, so counted expired from 09:59:40: the minute tick at 09:59:00 still
    // finds the session good, the 10:00 break finds it expired.
    BreakWorld w(monday(9, 30));
    w.seedSession(30min + 10s);
    w.createHolders();
    w.run(500ms, 50ms);
    QVERIFY(w.breakSystem->state().isInitialized);

    w.runUntil(QTime(10, 0, 0));
    w.run(2s);
    QVERIFY(w.console.contains(
        QStringLiteral("🔒 [BreakModalService] Sesión expirada detectada antes de construir URL de WebView")));
    QCOMPARE(w.platform.creations, 0);
    QVERIFY(w.console.contains(QStringLiteral(
        "❌ [BreakScheduler] Error al ejecutar pausa: Exception: Tu sesión expiró. Inicia sesión nuevamente.")));
    QCOMPARE(w.authNotifier->state().error(), QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente."));
    QVERIFY(!w.authNotifier->state().isAuthenticated());
    QVERIFY(!w.breakSystem->state().isInitialized);
    QVERIFY(!w.console.contains(QStringLiteral("⏱️ [BreakSystemNotifier] Token expirado detectado en cron")));

    w.runUntil(QTime(12, 0));
    QCOMPARE(w.platform.creations, 0);
}

void TstBreakPresentation::restartAtNoonKeepsOnlyAfternoon() {
    const DepartmentPreferences allDay = BreakWorld::preferences().copyWith(
        std::nullopt, std::nullopt, 60,
        QList<DayPreference>{
            DayPreference(QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("17:00"))});
    BreakWorld w(monday(8, 30));
    w.seedSession(std::chrono::hours(24), allDay);
    w.createHolders();
    w.run(500ms, 50ms);
    w.runUntil(QTime(9, 0, 10));
    w.window()->simulateUserClose();
    w.runUntil(QTime(10, 0, 10));
    w.window()->simulateUserClose();
    w.run(1s);
    QCOMPARE(QCoro::waitFor(w.modal->getStats()).value(QStringLiteral("today_executed")), 2);

    // The program ends and starts again at noon with the restored session.
    w.dropHolders();
    w.clock.advanceTo(monday(12, 0));
    w.createHolders();
    w.run(500ms, 50ms);
    QList<QTime> times;
    for (const ScheduledBreak &row : w.storedBreaks()) {
        times << row.scheduledAt.time();
    }
    QCOMPARE(times, (QList<QTime>{QTime(13, 0), QTime(14, 0), QTime(15, 0), QTime(16, 0)}));
    QCOMPARE(w.breakSystem->state().stats.value(QStringLiteral("today_executed")), 0);
    QCOMPARE(w.breakSystem->state().stats.value(QStringLiteral("total_executed")), 0);
    QCOMPARE(w.breakSystem->state().nextBreakTime, monday(13, 0));
}

void TstBreakPresentation::extractPostponeCount_data() {
    QTest::addColumn<QString>("meta");
    QTest::addColumn<int>("count");
    QTest::newRow("integer") << R"({"postponeCount":1})" << 1;
    QTest::newRow("decimal text") << R"({"postponeCount":"2"})" << 2;
    QTest::newRow("text that is no number") << R"({"postponeCount":"dos"})" << 0;
    QTest::newRow("real number") << R"({"postponeCount":1.5})" << 0;
    QTest::newRow("boolean") << R"({"postponeCount":true})" << 0;
    QTest::newRow("absent") << R"({"generatedFrom":"departmentPreferences"})" << 0;
    QTest::newRow("meta no object") << R"([1,2])" << 0;
    QTest::newRow("meta no JSON") << "{postponeCount:2" << 0;
}

void TstBreakPresentation::extractPostponeCount() {
    QFETCH(QString, meta);
    QFETCH(int, count);
    QCOMPARE(BreakModalService::_extractPostponeCount(BreakModalService::_decodeMeta(meta)), count);
}

void TstBreakPresentation::composePostponeMeta() {
    // Members already there keep their place and take the new value; a record without a type
    // adds no "postponeAction".
    const auto meta = nlohmann::ordered_json::parse(
        R"({"generatedFrom":"departmentPreferences","postponeCount":1,"extra":"kept","postponed":false})");
    const QString text = BreakModalService::_composePostponeMeta(
        meta, nlohmann::ordered_json::parse(R"({"payload":null,"meta":{}})"), monday(10, 5), 7, 2, monday(10, 6, 30));
    QCOMPARE(text, QStringLiteral(R"({"generatedFrom":"departmentPreferences","postponeCount":2,"extra":"kept",)"
                                  R"("postponed":true,"delayMinutes":5,"postponedAt":"2026-03-02T10:06:30.000",)"
                                  R"("parentBreakId":7,"originalScheduledAt":"2026-03-02T10:05:00.000"})"));
    const QString bare = BreakModalService::_composePostponeMeta(nlohmann::ordered_json::object(), std::nullopt,
                                                                 monday(10, 0), 7, 1, monday(10, 1));
    QVERIFY(!bare.contains(QStringLiteral("postponeAction")));
}

void TstBreakPresentation::extractOrgIdFromIdToken_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("orgId");
    QTest::addColumn<QString>("line");
    QTest::newRow("text claim") << BreakWorld::makeJwt({{"sub", "u"}, {"custom:kinetto_org_id", "900123456"}})
                                << QStringLiteral("900123456") << QString();
    QTest::newRow("number claim") << BreakWorld::makeJwt({{"custom:kinetto_org_id", 77}}) << QStringLiteral("77")
                                  << QString();
    QTest::newRow("no claim") << BreakWorld::makeJwt({{"sub", "u"}}) << QString() << QString();
    QTest::newRow("two parts") << QStringLiteral("aGVhZGVy.cGF5bG9hZA") << QString()
                               << QStringLiteral("⚠️ [BreakModalService] Token JWT inválido (partes: 2)");
    QTest::newRow("payload no JSON") << QStringLiteral("aGVhZGVy.bm8ganNvbg.c2ln") << QString()
                                     << QStringLiteral("❌ [BreakModalService] Error al decodificar idToken: ");
}

void TstBreakPresentation::extractOrgIdFromIdToken() {
    QFETCH(QString, token);
    QFETCH(QString, orgId);
    QFETCH(QString, line);
    ConsoleCapture console;
    const std::optional<QString> read = BreakModalService::_extractOrgIdFromIdToken(token);
    QCOMPARE(read.value_or(QString()), orgId);
    QCOMPARE(read.has_value(), !orgId.isEmpty());
    if (!line.isEmpty()) {
        QVERIFY(console.contains(line));
    }
}

std::unique_ptr<QObject> makeTstBreakPresentation() {
    return std::make_unique<TstBreakPresentation>();
}

#include "tst_break_presentation.moc"
