#pragma once

#include "core/storage/user.h"
#include "core/storage/users_companion.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace movola {

class AppDatabase;

// Data access for `users`.
class UserDao {
public:
    explicit UserDao(AppDatabase &database) : _database(database) {}

    // Every row, in the order SQLite returns them.
    QCoro::Task<QList<User>> getAllUsers();
    // Plain INSERT; a second row with the same id fails with "UNIQUE constraint failed".
    QCoro::Task<> insertUser(UsersCompanion user);
    // Full-row replace by id; absent columns take their default (the timestamps become the
    // current time). True when a row changed.
    QCoro::Task<bool> updateUser(UsersCompanion user);
    // The number of rows deleted.
    QCoro::Task<int> deleteUser(QString id);

private:
    AppDatabase &_database;
};

} // namespace movola
