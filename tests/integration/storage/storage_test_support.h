#pragma once

#include "await_task.h"

#include <SQLiteCpp/Database.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace movola::test {

// A second, independent connection to a database file (as another process would hold it).
std::unique_ptr<SQLite::Database> openRaw(const QString &path);

// Table names in creation order (sqlite_master order), without SQLite's own tables.
QStringList tableNames(SQLite::Database &db);
// The stored CREATE statement of a table, or an empty text.
QString storedDdl(SQLite::Database &db, const QString &table);
int userVersion(SQLite::Database &db);
qint64 countRows(SQLite::Database &db, const QString &table);

// Runs a task to its end; returns the text of its failure, or a null text.
QString failureOf(QCoro::Task<> task);

// While alive, the process (even as root) is subject to file permission bits: the effective
// capabilities that bypass them are dropped and given back on destruction. `active()` tells
// whether the permissions are now enforced for this process.
class PermissionsEnforced {
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    bool active() const { return _active; }

private:
    bool _dropped = false;
    bool _active = false;
    unsigned int _saved[2] = {0, 0};
};

} // namespace movola::test
