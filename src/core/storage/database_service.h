#pragma once

#include "core/storage/app_database.h"
#include "core/storage/auth_token_dao.h"
#include "core/storage/scheduled_break_dao.h"
#include "core/storage/scheduling_dao.h"
#include "core/storage/user.h"
#include "core/storage/user_dao.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace movola {

class AppPaths;
class Clock;
class SecureStore;
class InitializationGate;

// The process-wide database facade: opens `db.sqlite` in the user's Documents folder, binds the
// four data-access objects to the one AppDatabase, and keeps the session (tokens in the secure
// store, the user row, the wipe at logout). All fields stay unset until `initialize`.
class DatabaseService {
public:
    static constexpr auto kFileName = "db.sqlite";
    static constexpr auto kStaleTempFileName = "movola_temp.db";

    // `paths` gives the Documents folder (the database file) and the per-user temporary folder
    // (the stale file removed at start); `clock` times the token-wipe retries and the legacy
    // token expiry; `secureStore` holds the tokens. All three outlive the service.
    DatabaseService(AppPaths &paths, Clock &clock, SecureStore &secureStore);
    ~DatabaseService();
    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

    // The program's instance. The composition root installs the one it built with setInstance();
    // without that, the first access builds one over the program's defaults (system clock,
    // platform folders, the keychain).
    static DatabaseService &instance();
    static void setInstance(DatabaseService *service);

    // Creates the AppDatabase and the data-access objects, then runs "SELECT 1" (which opens
    // the file and migrates it). Concurrent first calls share one pending initialisation. Once
    // open, later calls return at once; after a failed test query, a later call runs the test
    // query again on the same objects. Failures are printed and passed on.
    QCoro::Task<> initialize();
    // True once the AppDatabase is set (also when its test query failed).
    bool isInitialized() const { return _database != nullptr; }

    // The objects bound by `initialize`; each throws std::logic_error before it.
    AppDatabase &database();
    UserDao &userDao();
    SchedulingDao &schedulingDao();
    AuthTokenDao &authTokenDao();
    ScheduledBreakDao &scheduledBreakDao();

    // --- the session store ---
    // Writes the three tokens to the secure store, then clears the legacy token rows.
    QCoro::Task<> saveTokens(QString accessToken, QString idToken, QString refreshToken);
    // The token from the secure store; otherwise a legacy row, which is then moved into the
    // secure store. None when neither holds a non-empty value.
    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<std::optional<QString>> getIdToken();
    QCoro::Task<std::optional<QString>> getRefreshToken();
    // Deletes the three tokens (token_expiry stays) and the legacy token rows.
    QCoro::Task<> deleteTokens();
    // Inserts the user row, or replaces it when a row with that id exists.
    QCoro::Task<> saveUser(QString id, QString documentNumber, QString documentType, QString nit, QString firstName,
                           QString lastName, QString email);
    // The first user row SQLite returns, or none.
    QCoro::Task<std::optional<User>> getCurrentUser();
    // Tokens, agenda, users, legacy tables, in this order; stops at the first failure.
    QCoro::Task<> clearAllUserData();

private:
    QCoro::Task<> runInitialization();
    QCoro::Task<> createDatabaseAsync();
    void runTestQuery();
    QCoro::Task<std::optional<QString>> readToken(QString key);

    AppPaths &_paths;
    Clock &_clock;
    SecureStore &_secureStore;

    std::unique_ptr<AppDatabase> _database;
    std::unique_ptr<UserDao> _userDao;
    std::unique_ptr<SchedulingDao> _schedulingDao;
    std::unique_ptr<AuthTokenDao> _authTokenDao;
    std::unique_ptr<ScheduledBreakDao> _scheduledBreakDao;

    bool _open = false;
    std::shared_ptr<InitializationGate> _pending;
};

} // namespace movola
