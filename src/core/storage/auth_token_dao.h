#pragma once

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/storage/database_error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace movola {

class AppDatabase;

// Data access for the legacy token table `auth_tokens`: reads old tokens (expired ones are
// deleted on reading) and wipes them. The wipes retry while another connection holds the file
// busy or locked.
class AuthTokenDao {
public:
    static constexpr int kMaxAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryStep{150};

    AuthTokenDao(AppDatabase &database, Clock &clock) : _database(database), _clock(clock) {}

    // The legacy value of `key`, or none (also when it has expired, which deletes it).
    QCoro::Task<std::optional<QString>> getToken(QString key);
    QCoro::Task<> deleteToken(QString key);
    // Deletes access_token, refresh_token, id_token and token_expiry one by one. Never fails.
    QCoro::Task<> clearUserTokens();
    // Deletes every row; fails when the retry gives up.
    QCoro::Task<> clearAllTokens();

    // Runs `action` up to three times while it fails with a busy or locked SQLite error, waiting
    // n x 150 ms (on the clock, never blocking) before attempt n + 1. Other failures pass at once.
    // `operation` names the action in the console lines only.
    template <class T> QCoro::Task<T> _runWithRetry(std::function<QCoro::Task<T>()> action, QString operation);

private:
    QCoro::Task<> deleteKey(QString key);
    QCoro::Task<> deleteAll();

    AppDatabase &_database;
    Clock &_clock;
};

template <class T>
QCoro::Task<T> AuthTokenDao::_runWithRetry(std::function<QCoro::Task<T>()> action, QString operation) {
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        std::chrono::milliseconds wait{0};
        try {
            if constexpr (std::is_void_v<T>) {
                co_await action();
                co_return;
            } else {
                co_return co_await action();
            }
        } catch (const DatabaseError &e) {
            if (!e.isBusyOrLocked() || attempt >= kMaxAttempts) {
                Console::line(QStringLiteral("❌ [AuthTokenDao] %1 falló (intento %2/%3): %4")
                                  .arg(operation)
                                  .arg(attempt)
                                  .arg(kMaxAttempts)
                                  .arg(e.text()));
                failure = std::current_exception();
            } else {
                wait = kRetryStep * attempt;
                Console::line(QStringLiteral("⚠️ [AuthTokenDao] %1 encontró base bloqueada (intento %2/%3). "
                                             "Reintentando en %4ms...")
                                  .arg(operation)
                                  .arg(attempt)
                                  .arg(kMaxAttempts)
                                  .arg(wait.count()));
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_await _clock.sleepFor(wait);
    }
}

} // namespace movola
