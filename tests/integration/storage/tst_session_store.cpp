// The session store against the real keychain (run inside scripts/with-test-session.sh, without
// DISPLAY): tokens, the legacy token move, the user row and the wipe at logout.
#include "console_capture.h"
#include "storage_test_support.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/platform/keychain_secure_store.h"
#include "core/platform/platform_error.h"
#include "core/storage/database_service.h"
#include "core/storage/invalid_data_error.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace movola;
using namespace movola::test;

namespace {

// These are the keys that Env's destructor clears. token_expiry is listed because the tests expect
// deleteTokens() and clearAllUserData() to leave that entry alone, so nothing else would remove it
// after a test that writes it.
const QStringList kTokenKeys{"access_token", "refresh_token", "id_token", "token_expiry"};

// Each test uses a service name of its own, so runs never see each other's entries.
QString freshService() {
    // Every call makes a new random name, so two calls within one test also give two separate
    // services. A test that needs the same entries again must reuse keychain.service().
    return QStringLiteral("MovolaTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Everything one test needs. Members are built in declaration order and service is constructed
// from paths, clock and keychain, so it has to stay below them. The destructor body runs before
// any member is destroyed, which leaves the keychain store usable for the cleanup.
struct Env {
    TempAppPaths paths;
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    KeychainSecureStore keychain{freshService()};
    // Held by pointer so that a test can replace the service while keeping the same folders, clock
    // and keychain, which is how clearAllUserDataOpensTheDatabaseFirstThenWipes imitates a
    // restart.
    std::unique_ptr<DatabaseService> service = std::make_unique<DatabaseService>(paths, clock, keychain);

    ~Env() {
        for (const QString &key : kTokenKeys) {
            // An exception leaving a destructor would end the whole test program, so everything is
            // swallowed here. The try sits inside the loop so that a failure on one key does not
            // keep the later keys from being removed.
            try {
                awaitTask(keychain.remove(key));
            } catch (...) {
            }
        }
    }
    QString dbPath() const { return QDir(paths.documentsDir()).filePath("db.sqlite"); }
    std::optional<QString> stored(const QString &key) {
        // A separate store object over the same service: what a restarted program would read.
        KeychainSecureStore again(keychain.service());
        return awaitTask(again.read(key));
    }
    // Inserts a row behind the service's back, over a connection of its own. The auth_tokens table
    // must already exist, so the tests call initialize() first. expiresAt is in seconds since the
    // epoch; without it the row has no expiry.
    void legacyRow(const QString &key, const QString &value, std::optional<qint64> expiresAt = std::nullopt) {
        auto raw = openRaw(dbPath());
        SQLite::Statement s(*raw, "INSERT INTO auth_tokens (key, value, expires_at) VALUES (?, ?, ?)");
        s.bind(1, key.toStdString());
        s.bind(2, value.toStdString());
        if (expiresAt) {
            // qint64 is long long, while int64_t is plain long on 64-bit Linux. Without the cast
            // the call would be ambiguous between the numeric bind overloads there.
            s.bind(3, static_cast<int64_t>(*expiresAt));
        } else {
            // Binding with an index alone stores NULL.
            s.bind(3);
        }
        s.exec();
    }
    // Counts over a separate connection, so it sees what the service has committed and not work
    // still inside an open transaction.
    qint64 rows(const QString &table) {
        auto raw = openRaw(dbPath());
        return countRows(*raw, table);
    }
};

} // namespace

// The class serves two kinds of run. With MOVOLA_EXPECT_NO_KEYCHAIN set,
// keychainUnavailableFailsClearly does the work and the other tests skip themselves; without it
// the roles are reversed. A new test that touches the keychain needs the same check at its top.
class TstSessionStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // In this run the probe below is bound to throw, and a failure here would keep the test
        // for the missing keychain from running too.
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN")) {
            return;
        }
        // Without the test session there is no keychain: say so instead of failing obscurely.
        try {
            // The service name is new, so the entry cannot exist. A working keychain answers a
            // missing entry with an empty result, which means an exception points at the keychain
            // itself.
            KeychainSecureStore probe(freshService());
            awaitTask(probe.read(QStringLiteral("probe")));
        } catch (const PlatformError &e) {
            // Qt Test runs none of the test functions once initTestCase() has failed, so this
            // message appears once instead of an error per test.
            QFAIL(qPrintable("no keychain; run inside scripts/with-test-session.sh: " + e.message()));
        }
    }

    void keychainStoresReplacesAndDeletes() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN")) {
            QSKIP("no keychain in this run");
        }
        Env env;
        QCOMPARE(awaitTask(env.keychain.read("access_token")), std::nullopt);
        awaitTask(env.keychain.write("access_token", "first"));
        // The second write goes to the same key and must replace the first value. Its letters
        // outside ASCII also show that the text encoding survives the way in and out.
        awaitTask(env.keychain.write("access_token", QStringLiteral("sëcond ✓")));
        QCOMPARE(env.stored("access_token"), std::optional<QString>(QStringLiteral("sëcond ✓")));
        awaitTask(env.keychain.remove("access_token"));
        awaitTask(env.keychain.remove("access_token")); // absent: no error
        QCOMPARE(env.stored("access_token"), std::nullopt);
        // Another service never sees these entries.
        awaitTask(env.keychain.write("id_token", "mine"));
        KeychainSecureStore other(freshService());
        QCOMPARE(awaitTask(other.read("id_token")), std::nullopt);
    }

    // Tries read, write and remove in turn and expects a PlatformError from each. When an
    // operation does not throw, message stays empty and the prefix check below fails, so silence
    // counts as a failure too.
    void keychainUnavailableFailsClearly() {
        if (!qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN")) {
            QSKIP("runs as tst_session_store_no_keychain, without a session bus");
        }
        KeychainSecureStore store(freshService());
        for (int op = 0; op < 3; ++op) {
            // Declared inside the loop so that the text of one operation cannot satisfy the check
            // for the next.
            QString message;
            try {
                if (op == 0)
                    awaitTask(store.read("access_token"));
                if (op == 1)
                    awaitTask(store.write("access_token", "never-in-the-clear"));
                if (op == 2)
                    awaitTask(store.remove("access_token"));
            } catch (const PlatformError &e) {
                message = e.message();
            }
            QVERIFY2(message.startsWith("Almacén seguro: no se pudo"), qPrintable(message));
            // The value passed to write() must not be repeated in the error text, since such
            // messages can end up in a log.
            QVERIFY(!message.contains("never-in-the-clear"));
        }
        // Nothing fell back to a plain file in the user's folders.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Walks all subfolders, because the name and place of a fallback file would not be known
        // beforehand. Files that cannot be opened are passed over.
        QDirIterator it(config, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) {
                QVERIFY2(!f.readAll().contains("never-in-the-clear"), qPrintable(f.fileName()));
            }
        }
    }

    // Follows one token through the move: the keychain holds only an empty text, so the read falls
    // back to the auth_tokens row, copies its value to the keychain and deletes the row. The
    // second read therefore can no longer come from the table.
    void legacyTokenMovesIntoTheKeychainOnFirstRead() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        awaitTask(env.keychain.write("id_token", "")); // an empty text counts as absent
        env.legacyRow("id_token", "legacy-id");
        // Capture starts only after initialize(), which prints a line of its own and would break
        // the check for an empty console.
        ConsoleCapture console;
        QCOMPARE(awaitTask(env.service->getIdToken()), std::optional<QString>("legacy-id"));
        QCOMPARE(env.stored("id_token"), std::optional<QString>("legacy-id"));
        QCOMPARE(env.rows("auth_tokens"), 0);
        QVERIFY(console.lines().isEmpty()); // reads print nothing
        // From now on the keychain answers.
        QCOMPARE(awaitTask(env.service->getIdToken()), std::optional<QString>("legacy-id"));
        QCOMPARE(awaitTask(env.service->getRefreshToken()), std::nullopt);
    }

    void expiredLegacyTokenIsDeletedAndAbsent() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        // The expiry lies one second before the test clock: the clock starts at 09:00:00, so the
        // token ran out at 08:59:59. The service has to compare against the injected clock and in
        // seconds.
        env.legacyRow("access_token", "stale", env.clock.now().toSecsSinceEpoch() - 1);
        QCOMPARE(awaitTask(env.service->getAccessToken()), std::nullopt);
        QCOMPARE(env.rows("auth_tokens"), 0);
        // The stale value must not have been copied to the keychain before it was dropped;
        // otherwise the next read would return it as valid.
        QCOMPARE(env.stored("access_token"), std::nullopt);
    }

    void saveAndDeleteTokensKeepTheExpiry() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        awaitTask(env.keychain.write("token_expiry", "1772463600000"));
        // A leftover row under a key that is about to be saved. saveTokens() must delete it, while
        // the row named "other" shows that it does not empty the whole table.
        env.legacyRow("refresh_token", "legacy");
        env.legacyRow("other", "kept");
        ConsoleCapture console;
        const QStringList secrets{"acc-7f3e9", "idt-51c2a", "ref-90b4d"};
        // The order is access, id, refresh, which differs from the order in kTokenKeys. All three
        // are strings, so a swap would compile; the three comparisons below catch it.
        awaitTask(env.service->saveTokens(secrets[0], secrets[1], secrets[2]));
        QCOMPARE(env.stored("access_token"), std::optional<QString>(secrets[0]));
        QCOMPARE(env.stored("id_token"), std::optional<QString>(secrets[1]));
        QCOMPARE(env.stored("refresh_token"), std::optional<QString>(secrets[2]));
        QCOMPARE(env.rows("auth_tokens"), 1); // only the unrelated legacy row stays
        QCOMPARE(console.lines().first(), QStringLiteral("🔐 [DatabaseService] Guardando tokens..."));
        QCOMPARE(console.lines().last(), QStringLiteral("✅ [DatabaseService] Tokens guardados correctamente"));
        QCOMPARE(awaitTask(env.service->getAccessToken()), std::optional<QString>(secrets[0]));
        QCOMPARE(awaitTask(env.service->getIdToken()), std::optional<QString>(secrets[1]));
        QCOMPARE(awaitTask(env.service->getRefreshToken()), std::optional<QString>(secrets[2]));

        // Copied before clear(), so that the lines of save and read can still be searched later
        // while first() and last() further down see only the lines of deleteTokens().
        const QStringList saved = console.lines();
        console.clear();
        awaitTask(env.service->deleteTokens());
        // No token is printed, whole or in part, by a save, a read or a delete.
        for (const QString &line : saved + console.lines()) {
            for (const QString &secret : secrets) {
                // Checking both ends also catches shortened output: for "acc-7f3e9" neither
                // "acc-7" nor "7f3e9" may appear in a line.
                QVERIFY2(!line.contains(secret.left(5)), qPrintable(line));
                QVERIFY2(!line.contains(secret.right(5)), qPrintable(line));
            }
        }
        for (const char *key : {"access_token", "refresh_token", "id_token"}) {
            QCOMPARE(env.stored(key), std::nullopt);
        }
        QCOMPARE(env.stored("token_expiry"), std::optional<QString>("1772463600000"));
        QCOMPARE(console.lines().first(), QStringLiteral("🗑️ [DatabaseService] Eliminando tokens del usuario..."));
        QCOMPARE(console.lines().last(),
                 QStringLiteral("✅ [DatabaseService] Tokens del usuario eliminados de la base de datos"));
    }

    void saveUserTwiceReplacesTheRow() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        ConsoleCapture console;
        awaitTask(env.service->saveUser("sub-1", "1234567", "CC", "900123", "Ana", "Ruiz", "ana@x.co"));
        // An old creation instant, so that a replace that kept it would show.
        openRaw(env.dbPath())->exec("UPDATE users SET created_at = 0");
        // The lower bound comes from the system clock, not from env.clock, because createdAt is
        // compared with real time here. Whole seconds are used on both sides, so a row created
        // within the same second still passes.
        const qint64 beforeSecond = QDateTime::currentSecsSinceEpoch();
        awaitTask(env.service->saveUser("sub-1", "1234567", "CE", "900123", "Ana", "Ruiz", "ana@x.co"));
        QCOMPARE(console.lines(), (QStringList{"✅ [DatabaseService] Usuario insertado: sub-1",
                                               "⚠️ [DatabaseService] Usuario ya existe, actualizando: sub-1",
                                               "✅ [DatabaseService] Usuario actualizado: sub-1"}));
        const auto users = awaitTask(env.service->userDao().getAllUsers());
        QCOMPARE(users.size(), 1);
        QCOMPARE(users[0].documentType, QStringLiteral("CE"));
        QVERIFY(users[0].createdAt.toSecsSinceEpoch() >= beforeSecond);
        QVERIFY(users[0].createdAt.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch());

        console.clear();
        // The rejected value is "90012", with five digits, where "900123" was accepted above. The
        // other fields are well formed, and the printed line has to name nit as the cause.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, awaitTask(env.service->saveUser("sub-2", "1234567", "CC", "90012",
                                                                                   "Bo", "Ruiz", "bo@x.co")));
        QCOMPARE(console.lines().size(), 1);
        // The console says InvalidDataException although the C++ type is InvalidDataError, so
        // renaming the type must not change this text.
        QVERIFY(console.lines()[0].startsWith("❌ [DatabaseService] Error al guardar usuario: InvalidDataException"));
        QVERIFY(console.lines()[0].contains("nit"));
        QCOMPARE(env.rows("users"), 1);
    }

    void currentUserIsTheFirstRowOrNone() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        ConsoleCapture console;
        // An empty table is an ordinary case: the result is absent, nothing is thrown, and the
        // console reports 0 users and null.
        QCOMPARE(awaitTask(env.service->getCurrentUser()), std::nullopt);
        QCOMPARE(console.lines(), (QStringList{"🔍 [DatabaseService] getCurrentUser() iniciado",
                                               "🔍 [DatabaseService] Usuarios obtenidos: 0",
                                               "🔍 [DatabaseService] Usuario actual: null"}));
        awaitTask(env.service->saveUser("sub-1", "1234567", "CC", "900123", "Ana", "Ruiz", "ana@x.co"));
        const auto user = awaitTask(env.service->getCurrentUser());
        QVERIFY(user.has_value());
        QCOMPARE(user->email, QStringLiteral("ana@x.co"));
        // Only the last line is compared, since saveUser() and the first call have printed into
        // the same capture.
        QCOMPARE(console.lines().last(), QStringLiteral("🔍 [DatabaseService] Usuario actual: sub-1"));
    }

    void clearAllUserDataOpensTheDatabaseFirstThenWipes() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        awaitTask(env.service->saveUser("sub-1", "1234567", "CC", "900123", "Ana", "Ruiz", "ana@x.co"));
        awaitTask(env.service->saveTokens("acc", "idt", "ref"));
        awaitTask(env.keychain.write("token_expiry", "123"));
        // Exactly one break is inserted; the line "1 pausas eliminadas" in the expected steps
        // depends on that number.
        awaitTask(env.service->scheduledBreakDao().insertMultipleBreaks(
            {ScheduledBreaksCompanion::insert(QDateTime(QDate(2026, 3, 2), QTime(10, 0)))}));
        env.legacyRow("whatever", "x");
        {
            auto raw = openRaw(env.dbPath());
            raw->exec("INSERT INTO schedules (id, user_id, workout_id, base_url, start_time, periodicity_minutes) "
                      "VALUES ('s1', 'sub-1', 'w', 'https://x.example', 1, 45), "
                      "('s2', 'sub-1', 'w', 'https://x.example', 1, 45)");
            raw->exec("INSERT INTO movolas (id, schedule_id, workout_id, break_url, break_time) "
                      "VALUES ('m1', 's1', 'w', 'https://x.example/b', 2)");
        }

        // A new program run: the service has not opened the database yet.
        env.service = std::make_unique<DatabaseService>(env.paths, env.clock, env.keychain);
        // Confirms the starting point of the test. With a database already open, the steps about
        // initializing it would not be printed and the order check would prove nothing about them.
        QVERIFY(!env.service->isInitialized());
        ConsoleCapture console;
        awaitTask(env.service->clearAllUserData());

        for (const char *table : {"users", "schedules", "movolas", "scheduled_breaks", "auth_tokens"}) {
            QVERIFY2(env.rows(table) == 0, table);
        }
        for (const char *key : {"access_token", "refresh_token", "id_token"}) {
            QCOMPARE(env.stored(key), std::nullopt);
        }
        // Even the full wipe leaves the expiry entry in place, just as deleteTokens() does.
        QCOMPARE(env.stored("token_expiry"), std::optional<QString>("123"));
        const QStringList steps{"🗑️ [DatabaseService] Limpiando todos los datos del usuario...",
                                "⚠️ [DatabaseService] Base de datos no inicializada, inicializando...",
                                "✅ [Database] Base de datos inicializada correctamente",
                                "🗑️ [DatabaseService] Eliminando TODOS los tokens...",
                                "🗑️ [DatabaseService] Eliminando pausas programadas...",
                                "✅ [ScheduledBreakDao] 1 pausas eliminadas",
                                "🗑️ [DatabaseService] Eliminando usuarios...",
                                "🗑️ [DatabaseService] Eliminando schedules...",
                                "🗑️ [DatabaseService] Eliminando movolas...",
                                "✅ [DatabaseService] Todos los datos del usuario eliminados correctamente"};
        int from = 0;
        for (const QString &step : steps) {
            // Each search starts after the previous match, so the steps must appear in this order,
            // though other lines may stand between them. If a step is found at 0, the next is
            // looked for from 1, and one line cannot serve two steps.
            const int at = console.indexOf(step, from);
            QVERIFY2(at >= from, qPrintable("missing or out of order: " + step));
            from = at + 1;
        }
    }

    void clearAllUserDataStopsAtTheFirstFailure() {
        if (qEnvironmentVariableIsSet("MOVOLA_EXPECT_NO_KEYCHAIN"))
            QSKIP("no keychain in this run");
        Env env;
        awaitTask(env.service->initialize());
        awaitTask(env.service->saveUser("sub-1", "1234567", "CC", "900123", "Ana", "Ruiz", "ana@x.co"));
        auto other = openRaw(env.dbPath());
        // Holds the database lock on a second connection, so the wipe's writes cannot go through
        // until the ROLLBACK below.
        other->exec("BEGIN EXCLUSIVE");
        ConsoleCapture console;
        bool done = false;
        QString failure;
        // The lambda captures nothing on purpose. It is a temporary that is gone after this
        // statement, and captures would go with it while the coroutine is still suspended. The
        // reference parameters are kept in the coroutine's frame and name objects that outlive it.
        auto run = [](DatabaseService &s, bool &d, QString &f) -> QCoro::Task<> {
            try {
                co_await s.clearAllUserData();
            } catch (const std::exception &e) {
                f = QString::fromUtf8(e.what());
            }
            // Set after success and failure alike, because the loop below waits for it.
            d = true;
        }(*env.service, done, failure);
        // The keychain answers from the event loop; the retry waits run on the test clock.
        QDeadlineTimer deadline(30000);
        // Alternates between real events and jumps of the test clock, so the retry waits take no
        // real time. The 30 seconds are real time and end the loop if the wipe never finishes.
        while (!done && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const qint64 next = env.clock.msUntilNextTimer();
            // A negative value means that no timer is pending, and then there is nothing to
            // advance. Otherwise the clock moves exactly to the next timer.
            if (next >= 0) {
                env.clock.advance(std::chrono::milliseconds(next));
            }
        }
        awaitTask(std::move(run));
        QVERIFY(done);
        // The lock must be released before rows() below, which reads over yet another connection.
        other->exec("ROLLBACK");
        QCOMPARE(failure, QStringLiteral("SqliteException(5): database is locked"));
        QCOMPARE(console.lines().last(),
                 QStringLiteral("❌ [DatabaseService] Error al limpiar datos del usuario: ") + failure);
        // Removing the breaks is the step right after the tokens, so its absence shows that the
        // wipe ended at the tokens.
        QVERIFY(!console.contains("Eliminando pausas programadas"));
        QCOMPARE(env.rows("users"), 1); // later steps did not run
    }
};

// The guiless main creates a QCoreApplication, which supplies the event loop for the keychain
// calls without needing a display.
QTEST_GUILESS_MAIN(TstSessionStore)
#include "tst_session_store.moc"
