// The session store of DatabaseService: tokens in the secure store (with the move of legacy
// tokens out of `auth_tokens`), the user row, and the wipe at logout.
#include "core/platform/exception_message.h"
#include "core/storage/database_service.h"

#include "core/platform/console.h"
#include "core/platform/secure_store.h"

#include <exception>

namespace movola {

namespace {
// The same names serve as keys in the secure store and in `auth_tokens`, which lets readToken()
// look a token up in both with one key.
const QString kAccessToken = QStringLiteral("access_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
const QString kIdToken = QStringLiteral("id_token");

} // namespace

// Looks in the secure store first and touches the database only when that has no usable value. A
// stored token can thus be read before initialize(), while the fallback needs the data-access
// objects and throws std::logic_error without them.
QCoro::Task<std::optional<QString>> DatabaseService::readToken(QString key) {
    const std::optional<QString> stored = co_await _secureStore.read(key);
    // An empty stored value counts as missing and falls through to the legacy row.
    if (stored && !stored->isEmpty()) {
        co_return stored;
    }
    // Earlier versions kept tokens in the database: move one found there on its first read.
    const std::optional<QString> legacy = co_await authTokenDao().getToken(key);
    // An expired legacy token also ends here, since getToken() deletes it and returns none.
    if (!legacy || legacy->isEmpty()) {
        co_return std::nullopt;
    }
    // Written before the row is deleted: if the write fails, the legacy row is still there for the
    // next read. In the opposite order a failure would lose the token.
    co_await _secureStore.write(key, *legacy);
    co_await authTokenDao().deleteToken(key);
    co_return legacy;
}

QCoro::Task<std::optional<QString>> DatabaseService::getAccessToken() {
    // Passes the task on without being a coroutine itself; readToken() takes the key by value, so
    // its frame holds its own copy.
    return readToken(kAccessToken);
}

QCoro::Task<std::optional<QString>> DatabaseService::getIdToken() {
    return readToken(kIdToken);
}

QCoro::Task<std::optional<QString>> DatabaseService::getRefreshToken() {
    return readToken(kRefreshToken);
}

QCoro::Task<> DatabaseService::saveTokens(QString accessToken, QString idToken, QString refreshToken) {
    Console::line(QStringLiteral("🔐 [DatabaseService] Guardando tokens..."));
    // The writes are separate steps, not a transaction: if the second fails, the new access token
    // is stored while the other two keep their previous values.
    co_await _secureStore.write(kAccessToken, accessToken);
    co_await _secureStore.write(kRefreshToken, refreshToken);
    co_await _secureStore.write(kIdToken, idToken);
    // Comes after the writes, so a failed write leaves the legacy rows in place. Clearing them
    // matters because readToken() would fall back to an old row whenever the secure store has no
    // value.
    co_await authTokenDao().clearUserTokens();
    Console::line(QStringLiteral("✅ [DatabaseService] Tokens guardados correctamente"));
}

QCoro::Task<> DatabaseService::deleteTokens() {
    Console::line(QStringLiteral("🗑️ [DatabaseService] Eliminando tokens del usuario..."));
    // token_expiry stays: the next login overwrites it.
    co_await _secureStore.remove(kAccessToken);
    co_await _secureStore.remove(kRefreshToken);
    co_await _secureStore.remove(kIdToken);
    // Without this, the next readToken() would find a legacy row and move the deleted token back
    // into the secure store.
    co_await authTokenDao().clearUserTokens();
    Console::line(QStringLiteral("✅ [DatabaseService] Tokens del usuario eliminados de la base de datos"));
}

// Tries the insert first and turns to an update only when SQLite reports a duplicate, so there is
// no lookup beforehand.
QCoro::Task<> DatabaseService::saveUser(QString id, QString documentNumber, QString documentType, QString nit,
                                        QString firstName, QString lastName, QString email) {
    const UsersCompanion user =
        UsersCompanion::insert(id, documentNumber, documentType, nit, firstName, lastName, email);
    std::exception_ptr failure;
    try {
        co_await userDao().insertUser(user);
        Console::line(QStringLiteral("✅ [DatabaseService] Usuario insertado: ") + id);
        co_return;
    } catch (...) {
        // C++ doesn't allow co_await inside a catch handler, so the exception is kept and the
        // update runs after the block.
        failure = std::current_exception();
    }
    const QString text = exceptionMessage(failure, QStringLiteral("error desconocido"));
    // The duplicate is recognised by SQLite's message, as in "UNIQUE constraint failed: users.id".
    // Other failures, such as a locked file, are printed and passed on. The match relies on
    // DatabaseError keeping SQLite's wording in its text.
    if (!text.contains(QLatin1String("UNIQUE constraint failed"))) {
        Console::line(QStringLiteral("❌ [DatabaseService] Error al guardar usuario: ") + text);
        std::rethrow_exception(failure);
    }
    Console::line(QStringLiteral("⚠️ [DatabaseService] Usuario ya existe, actualizando: ") + id);
    co_await userDao().updateUser(user);
    Console::line(QStringLiteral("✅ [DatabaseService] Usuario actualizado: ") + id);
}

QCoro::Task<std::optional<User>> DatabaseService::getCurrentUser() {
    std::exception_ptr failure;
    try {
        Console::line(QStringLiteral("🔍 [DatabaseService] getCurrentUser() iniciado"));
        const QList<User> users = co_await userDao().getAllUsers();
        Console::line(QStringLiteral("🔍 [DatabaseService] Usuarios obtenidos: %1").arg(users.size()));
        std::optional<User> current;
        // An empty table is not an error: the result is then none, printed as "null".
        if (!users.isEmpty()) {
            current = users.first();
        }
        Console::line(QStringLiteral("🔍 [DatabaseService] Usuario actual: ") +
                      (current ? current->id : QStringLiteral("null")));
        co_return current;
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ [DatabaseService] Error en getCurrentUser(): ") +
                  exceptionMessage(failure, QStringLiteral("error desconocido")));
    std::rethrow_exception(failure);
}

QCoro::Task<> DatabaseService::clearAllUserData() {
    std::exception_ptr failure;
    try {
        Console::line(QStringLiteral("🗑️ [DatabaseService] Limpiando todos los datos del usuario..."));
        // Also true when an earlier test query failed; the first statement below then tries to
        // open the file again.
        if (!isInitialized()) {
            Console::line(QStringLiteral("⚠️ [DatabaseService] Base de datos no inicializada, inicializando..."));
            co_await initialize();
        }
        Console::line(QStringLiteral("🗑️ [DatabaseService] Eliminando TODOS los tokens..."));
        // Tokens go first, so a failure in a later step leaves no stored session behind even
        // though some rows remain.
        co_await _secureStore.remove(kAccessToken);
        co_await _secureStore.remove(kRefreshToken);
        co_await _secureStore.remove(kIdToken);
        // Unlike clearUserTokens(), this passes its failure on, and the steps below are then
        // skipped.
        co_await authTokenDao().clearAllTokens();

        Console::line(QStringLiteral("🗑️ [DatabaseService] Eliminando pausas programadas..."));
        co_await scheduledBreakDao().deleteAllBreaks();

        Console::line(QStringLiteral("🗑️ [DatabaseService] Eliminando usuarios..."));
        const QList<User> users = co_await userDao().getAllUsers();
        // Works on a list read beforehand, so deleting rows doesn't disturb the loop. Each
        // deletion is awaited on its own, and a failure midway leaves the earlier ones done;
        // running the wipe again picks up what remains.
        for (const User &user : users) {
            co_await userDao().deleteUser(user.id);
        }
        Console::line(QStringLiteral("🗑️ [DatabaseService] Eliminando schedules..."));
        const QList<Schedule> schedules = co_await schedulingDao().getAllSchedules();
        for (const Schedule &schedule : schedules) {
            co_await schedulingDao().deleteSchedule(schedule.id);
        }
        Console::line(QStringLiteral("🗑️ [DatabaseService] Eliminando movolas..."));
        const QList<Movola> movolas = co_await schedulingDao().getAllMovolas();
        for (const Movola &movola : movolas) {
            co_await schedulingDao().deleteMovola(movola.id);
        }
        Console::line(QStringLiteral("✅ [DatabaseService] Todos los datos del usuario eliminados correctamente"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ [DatabaseService] Error al limpiar datos del usuario: ") +
                  exceptionMessage(failure, QStringLiteral("error desconocido")));
    // Passed on after printing, so the caller learns that the wipe is incomplete.
    std::rethrow_exception(failure);
}

} // namespace movola
