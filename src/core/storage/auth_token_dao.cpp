/*
 * Reads and deletes rows of the legacy token table, with each statement run through
 * AppDatabase::run, so SQLite failures leave as DatabaseError. Reading a token and deleting a
 * single one run their SQL once. The wipes hand a private coroutine to _runWithRetry, which calls
 * it again for each attempt. The SQL itself runs synchronously inside the coroutines; a wipe gives
 * control back only while it waits between attempts.
 */
#include "core/storage/auth_token_dao.h"

#include "core/platform/exception_message.h"
#include "core/storage/app_database.h"
#include "core/storage/row_reader.h"

#include <SQLiteCpp/Statement.h>

namespace movola {

namespace {
const char *const kUserTokenKeys[] = {"access_token", "refresh_token", "id_token", "token_expiry"};
}

QCoro::Task<std::optional<QString>> AuthTokenDao::getToken(QString key) {
    // Holds copies of the row's columns, so the statement is already finalized when an expired row
    // is deleted further down.
    struct Found {
        QString value;
        std::optional<qint64> expiresAt;
    };
    const auto found = _database.run([&](SQLite::Database &db) -> std::optional<Found> {
        SQLite::Statement s(db, "SELECT \"value\", \"expires_at\" FROM \"auth_tokens\" WHERE \"key\" = ? LIMIT 1");
        row::bind(s, 1, key);
        if (!s.executeStep()) {
            return std::nullopt;
        }
        return Found{row::text(s, 0), row::optionalInteger(s, 1)};
    });
    if (!found) {
        co_return std::nullopt;
    }
    // expires_at counts seconds and the clock milliseconds: 1700000000 becomes 1700000000000, and
    // the token has expired from 1700000000001 on. A row with a null expiry does not expire.
    if (found->expiresAt && _clock.nowMsSinceEpoch() > *found->expiresAt * 1000) {
        // This deletion has no retry, so a locked database makes the read itself fail with
        // DatabaseError.
        co_await deleteToken(key);
        co_return std::nullopt;
    }
    co_return found->value;
}

QCoro::Task<> AuthTokenDao::deleteToken(QString key) {
    return deleteKey(std::move(key));
}

QCoro::Task<> AuthTokenDao::deleteKey(QString key) {
    _database.run([&](SQLite::Database &db) {
        SQLite::Statement s(db, "DELETE FROM \"auth_tokens\" WHERE \"key\" = ?");
        row::bind(s, 1, key);
        s.exec();
    });
    co_return;
}

QCoro::Task<> AuthTokenDao::clearUserTokens() {
    Console::line(QStringLiteral("🗑️ [AuthTokenDao] Eliminando solo tokens del usuario..."));
    for (const char *k : kUserTokenKeys) {
        const QString key = QString::fromLatin1(k);
        bool failed = false;
        QString failure;
        // The action is built outside the co_await expression: GCC 12 destroys a capturing
        // lambda twice when both appear in one.
        std::function<QCoro::Task<>()> action = [this, key]() { return deleteKey(key); };
        const QString operation = QStringLiteral("clearUserToken(%1)").arg(key);
        try {
            co_await _runWithRetry<void>(std::move(action), operation);
        } catch (...) {
            // The failure ends here as a console line and the loop goes on, so one key that can't
            // be deleted doesn't keep the later ones in the table.
            failed = true;
            failure = exceptionMessage(std::current_exception(), QStringLiteral("error desconocido"));
        }
        if (!failed) {
            Console::line(QStringLiteral("✅ [AuthTokenDao] Token del usuario eliminado: ") + key);
        } else {
            Console::line(QStringLiteral("⚠️ [AuthTokenDao] Error al eliminar token ") + key +
                          QStringLiteral(": ") + failure);
        }
    }
    Console::line(QStringLiteral("✅ [AuthTokenDao] Tokens del usuario eliminados"));
}

QCoro::Task<> AuthTokenDao::clearAllTokens() {
    // Builds a new task on each call, because a finished coroutine can't be run a second time.
    std::function<QCoro::Task<>()> action = [this]() { return deleteAll(); };
    const QString operation = QStringLiteral("clearAllTokens");
    co_await _runWithRetry<void>(std::move(action), operation);
}

QCoro::Task<> AuthTokenDao::deleteAll() {
    _database.run([](SQLite::Database &db) { db.exec("DELETE FROM \"auth_tokens\""); });
    co_return;
}

} // namespace movola
