#pragma once

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/storage/busy_retry.h"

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
    static constexpr int kMaxAttempts = BusyRetry::kMaxAttempts;
    static constexpr std::chrono::milliseconds kRetryStep = BusyRetry::kRetryStep;

    AuthTokenDao(AppDatabase &database, Clock &clock) : _database(database), _clock(clock) {}

    // The legacy value of `key`, or none (also when it has expired, which deletes it).
    QCoro::Task<std::optional<QString>> getToken(QString key);
    QCoro::Task<> deleteToken(QString key);
    // Deletes access_token, refresh_token, id_token and token_expiry one by one. Never fails.
    QCoro::Task<> clearUserTokens();
    // Deletes every row; fails when the retry gives up.
    QCoro::Task<> clearAllTokens();

    // `action` under BusyRetry; `operation` names it in the console lines only.
    template <class T> QCoro::Task<T> _runWithRetry(std::function<QCoro::Task<T>()> action, QString operation);

private:
    QCoro::Task<> deleteKey(QString key);
    QCoro::Task<> deleteAll();

    AppDatabase &_database;
    Clock &_clock;
};

template <class T>
QCoro::Task<T> AuthTokenDao::_runWithRetry(std::function<QCoro::Task<T>()> action, QString operation) {
    return BusyRetry::run<T>(_clock, QStringLiteral("AuthTokenDao"), std::move(operation), std::move(action));
}

} // namespace movola
