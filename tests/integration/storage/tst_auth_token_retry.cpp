/*
 * Drives the token DAO against a real SQLite file in temporary paths, to pin down when a failed
 * write is repeated, when it is reported and what is logged. A second raw connection to the same
 * file plays the competing writer: it takes an exclusive lock, seeds the rows and reads back the
 * outcome. Back-off waits hang on a test clock, so a test starts a DAO task, advances the clock by
 * the expected wait and then checks the captured console lines, the table contents or the thrown
 * error.
 */
#include "console_capture.h"
#include "memory_secure_store.h"
#include "storage_test_support.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/platform/platform_error.h"
#include "core/storage/database_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtTest>

#include <memory>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

namespace {

// Member order matters: service is built from paths, clock and secure, so they must be declared
// before it. Destruction runs in reverse, which closes the raw connection first.
struct Env {
    TempAppPaths paths;
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    MemorySecureStore secure;
    DatabaseService service{paths, clock, secure};
    std::unique_ptr<SQLite::Database> other;

    Env() {
        // Initialization has to finish before the raw connection is used, because the inserts
        // below need the auth_tokens table to exist already.
        awaitTask(service.initialize());
        other = openRaw(QDir(paths.documentsDir()).filePath("db.sqlite"));
        // The first four keys are the ones clearUserTokens removes; "unrelated" must survive it.
        // No expiry is written here, so tests that need one set it themselves.
        for (const char *key : {"access_token", "refresh_token", "id_token", "token_expiry", "unrelated"}) {
            SQLite::Statement s(*other, "INSERT INTO auth_tokens (key, value) VALUES (?, 'v')");
            s.bind(1, key);
            s.exec();
        }
    }
    // Reads through the raw connection, so it sees what was committed to the file. Sorting by key
    // gives the comparisons a fixed order.
    QStringList keys() {
        SQLite::Statement s(*other, "SELECT key FROM auth_tokens ORDER BY key");
        QStringList out;
        while (s.executeStep()) {
            out << QString::fromStdString(s.getColumn(0).getString());
        }
        return out;
    }
    AuthTokenDao &dao() { return service.authTokenDao(); }
};

// Runs a task that waits on the test clock; `drive` moves the clock while it runs.
template <class Drive> QString runDriven(QCoro::Task<> task, Drive drive) {
    // Both locals are handed to the coroutine by reference, so they must outlive it; the awaitTask
    // call before the return guarantees that.
    bool done = false;
    QString failure;
    // The lambda captures nothing on purpose. Its temporary object dies at the end of this
    // statement, while parameters are kept in the coroutine frame, so captures would dangle after
    // the first suspension.
    auto wrapper = [](QCoro::Task<> t, bool &d, QString &f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            // The error is kept as text instead of escaping, so done is still set and a drive that
            // waits for it also ends when the task fails.
            f = QString::fromUtf8(e.what());
        }
        d = true;
    }(std::move(task), done, failure);
    // QCoro tasks start eagerly, so by now the wrapped task has run up to its first wait, or to
    // its end if it never suspended.
    drive(done);
    awaitTask(std::move(wrapper));
    return failure;
}

} // namespace

class TstAuthTokenRetry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void userTokenWipeRetriesWhileAnotherConnectionHoldsTheLock() {
        Env env;
        // From here on, writes by the service's connection fail with result code 5 until this
        // connection rolls back.
        env.other->exec("BEGIN EXCLUSIVE");
        ConsoleCapture console;
        const QString failure = runDriven(env.dao().clearUserTokens(), [&](bool &done) {
            // access_token: attempt 1 failed at once, the first wait is 150 ms.
            QCOMPARE(env.clock.msUntilNextTimer(), 150);
            // Attempt 2 runs as this wait expires and fails as well, which arms a wait of double
            // length: 150 ms, then 300 ms.
            env.clock.advance(150ms);
            QCOMPARE(env.clock.msUntilNextTimer(), 300);
            env.clock.advance(300ms);
            // Attempt 3 gave up; refresh_token's first attempt is waiting now.
            QCOMPARE(env.clock.msUntilNextTimer(), 150);
            // The lock must go before the clock moves again, so that attempt 2 for refresh_token
            // succeeds. The remaining two keys then pass at their first attempt.
            env.other->exec("ROLLBACK");
            env.clock.advance(150ms);
            QTRY_VERIFY(done);
        });
        QVERIFY(failure.isEmpty()); // never fails
        const QString locked = QStringLiteral("SqliteException(5): database is locked");
        // The final failure for access_token appears twice: once from the retry helper, and once
        // from the per-key handling, which swallows it and goes on to the next key. The
        // parentheses around the list keep the macro from splitting it at its commas.
        QCOMPARE(console.lines(), (QStringList{
                                      "🗑️ [AuthTokenDao] Eliminando solo tokens del usuario...",
                                      "⚠️ [AuthTokenDao] clearUserToken(access_token) encontró base bloqueada "
                                      "(intento 1/3). Reintentando en 150ms...",
                                      "⚠️ [AuthTokenDao] clearUserToken(access_token) encontró base bloqueada "
                                      "(intento 2/3). Reintentando en 300ms...",
                                      "❌ [AuthTokenDao] clearUserToken(access_token) falló (intento 3/3): " + locked,
                                      "⚠️ [AuthTokenDao] Error al eliminar token access_token: " + locked,
                                      "⚠️ [AuthTokenDao] clearUserToken(refresh_token) encontró base bloqueada "
                                      "(intento 1/3). Reintentando en 150ms...",
                                      "✅ [AuthTokenDao] Token del usuario eliminado: refresh_token",
                                      "✅ [AuthTokenDao] Token del usuario eliminado: id_token",
                                      "✅ [AuthTokenDao] Token del usuario eliminado: token_expiry",
                                      "✅ [AuthTokenDao] Tokens del usuario eliminados",
                                  }));
        QCOMPARE(env.keys(), (QStringList{"access_token", "unrelated"}));
    }

    void wipeOfAllTokensFailsWhenTheRetryGivesUp() {
        Env env;
        env.other->exec("BEGIN EXCLUSIVE");
        ConsoleCapture console;
        const QString failure = runDriven(env.dao().clearAllTokens(), [&](bool &done) {
            // Two waits are enough for three attempts: one at once, one after 150 ms and one after
            // a further 300 ms. The third failure ends the task with no new timer.
            env.clock.advance(150ms);
            env.clock.advance(300ms);
            QTRY_VERIFY(done);
        });
        // Unlike the per-key wipe, this one hands the last database error to its caller, who can
        // tell that nothing was deleted.
        QCOMPARE(failure, QStringLiteral("SqliteException(5): database is locked"));
        // Attempts 1 and 2 log a retry warning; attempt 3 logs the error line instead, hence two
        // and not three.
        QCOMPARE(console.count("encontró base bloqueada"), 2);
        QVERIFY(console.contains("❌ [AuthTokenDao] clearAllTokens falló (intento 3/3)"));
        env.other->exec("ROLLBACK");
        QCOMPARE(env.keys().size(), 5);
        awaitTask(env.dao().clearAllTokens());
        QVERIFY(env.keys().isEmpty());
    }

    void constraintErrorFailsAtTheFirstAttempt() {
        Env env;
        ConsoleCapture console;
        // The drive moves no clock. It just checks that done is already true, which proves that
        // the failure came without a wait.
        const QString failure =
            runDriven(env.dao()._runWithRetry<void>(
                          [&]() -> QCoro::Task<> {
                              // Env has already stored access_token, so this insert breaks the
                              // uniqueness of the key.
                              env.service.database().run([](SQLite::Database &db) {
                                  db.exec("INSERT INTO auth_tokens (key, value) VALUES ('access_token', 'x')");
                              });
                              co_return;
                          },
                          QStringLiteral("insertDuplicate")),
                      [](bool &done) { QVERIFY(done); });
        QVERIFY2(failure.contains("UNIQUE constraint failed"), qPrintable(failure));
        QCOMPARE(console.lines(), QStringList{"❌ [AuthTokenDao] insertDuplicate falló (intento 1/3): " + failure});
        QCOMPARE(env.clock.activeTimerCount(), 0);
    }

    void retryPolicyByResultCode_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retried");
        // Extended SQLite codes carry the primary code in their low byte: 261 = 256 + 5 and 518 =
        // 512 + 6. Retrying must therefore depend on that byte and not on the full number.
        for (int code : {5, 6, 261, 262, 517, 518}) {
            QTest::addRow("code %d", code) << code << true;
        }
        // The same rule keeps the extended constraint codes out: 1555 = 6 * 256 + 19 and 2067 = 8
        // * 256 + 19 both reduce to 19.
        for (int code : {1, 8, 11, 19, 1555, 2067}) {
            QTest::addRow("code %d", code) << code << false;
        }
    }

    void retryPolicyByResultCode() {
        QFETCH(int, code);
        QFETCH(bool, retried);
        Env env;
        int attempts = 0;
        ConsoleCapture console;
        std::optional<int> result;
        auto task = env.dao()._runWithRetry<int>(
            [&]() -> QCoro::Task<int> {
                // Just the first attempt throws, so a retried code ends in success on the second
                // and the value 7 shows that its result reaches the caller.
                if (++attempts == 1) {
                    throw DatabaseError(code, QStringLiteral("fault"));
                }
                co_return 7;
            },
            QStringLiteral("op"));
        if (retried) {
            // The first attempt already ran when the task was created, so its timer is pending
            // before anything awaits the task.
            QCOMPARE(env.clock.msUntilNextTimer(), 150);
            env.clock.advance(150ms);
            result = awaitTask(std::move(task));
            QCOMPARE(result, std::optional<int>(7));
            QCOMPARE(attempts, 2);
            QCOMPARE(console.lines(),
                     QStringList{
                         "⚠️ [AuthTokenDao] op encontró base bloqueada (intento 1/3). Reintentando en 150ms..."});
        } else {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, awaitTask(std::move(task)));
            QCOMPARE(attempts, 1);
            QCOMPARE(
                console.lines(),
                QStringList{
                    QStringLiteral("❌ [AuthTokenDao] op falló (intento 1/3): SqliteException(%1): fault").arg(code)});
        }
    }

    void otherFailuresPassThroughSilently() {
        Env env;
        ConsoleCapture console;
        int attempts = 0;
        auto task = env.dao()._runWithRetry<void>(
            [&]() -> QCoro::Task<> {
                ++attempts;
                throw PlatformError(QStringLiteral("not a database fault"));
                // Never reached, but its presence makes the lambda a coroutine, so the exception
                // is raised through the returned task.
                co_return;
            },
            QStringLiteral("op"));
        QVERIFY_THROWS_EXCEPTION(PlatformError, awaitTask(std::move(task)));
        QCOMPARE(attempts, 1);
        // An error that is not a database error is neither repeated nor logged by the helper.
        QVERIFY(console.lines().isEmpty());
    }

    void legacyTokenReadDropsExpiredRows() {
        Env env;
        // Expiry is stored in whole seconds since the epoch and judged by the test clock, so now -
        // 1 has expired and now + 60 has a minute left.
        const qint64 now = env.clock.now().toSecsSinceEpoch();
        env.other->exec(
            QStringLiteral("UPDATE auth_tokens SET value = 'old', expires_at = %1 WHERE key = 'access_token'")
                .arg(now - 1)
                .toStdString());
        env.other->exec(QStringLiteral("UPDATE auth_tokens SET value = 'fresh', expires_at = %1 WHERE key = 'id_token'")
                            .arg(now + 60)
                            .toStdString());
        QCOMPARE(awaitTask(env.dao().getToken("access_token")), std::nullopt);
        QCOMPARE(awaitTask(env.dao().getToken("id_token")), std::optional<QString>("fresh"));
        QCOMPARE(awaitTask(env.dao().getToken("missing")), std::nullopt);
        // Reading an expired token also deletes its row, while the valid one stays in place.
        QVERIFY(!env.keys().contains("access_token"));
        QVERIFY(env.keys().contains("id_token"));
    }
};

// The class is local to this source file, so callers receive it as a plain QObject that they own.
std::unique_ptr<QObject> makeTstAuthTokenRetry() {
    return std::make_unique<TstAuthTokenRetry>();
}

#include "tst_auth_token_retry.moc"
