/*
 * Opens the local SQLite file on first use, brings its schema up to date and hands out the
 * connection it keeps. connection() calls openConnection(), which refuses a read-only database and
 * runs migrate() before the connection is stored, so a failed migration leaves nothing half-ready
 * behind. The table texts sit in one ordered list that serves both the creation of a fresh schema
 * and the lookup by name. For older files migrate() picks single texts from the same set.
 */
#include "core/storage/app_database.h"

#include "core/platform/console.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace movola {

namespace {

// The default of every timestamp column: the current Unix time in whole seconds, taken by SQLite.
#define MOVOLA_NOW "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"

const char *const kCreateUsers = "CREATE TABLE IF NOT EXISTS \"users\" ("
                                 "\"id\" TEXT NOT NULL, "
                                 "\"document_number\" TEXT NOT NULL, "
                                 "\"document_type\" TEXT NOT NULL, "
                                 "\"nit\" TEXT NOT NULL, "
                                 "\"first_name\" TEXT NOT NULL, "
                                 "\"last_name\" TEXT NOT NULL, "
                                 "\"email\" TEXT NOT NULL, "
                                 "\"created_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                 "\"updated_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                 "PRIMARY KEY (\"id\"))";

// Every row needs a user_id that refers to a users row. Times are integers, and last_executed_at
// stays NULL until a value is set.
const char *const kCreateSchedules = "CREATE TABLE IF NOT EXISTS \"schedules\" ("
                                     "\"id\" TEXT NOT NULL, "
                                     "\"user_id\" TEXT NOT NULL REFERENCES users (id), "
                                     "\"workout_id\" TEXT NOT NULL, "
                                     "\"base_url\" TEXT NOT NULL, "
                                     "\"start_time\" INTEGER NOT NULL, "
                                     "\"periodicity_minutes\" INTEGER NOT NULL, "
                                     "\"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_active\" IN (0, 1)), "
                                     "\"created_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                     "\"updated_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                     "\"last_executed_at\" INTEGER NULL, "
                                     "PRIMARY KEY (\"id\"))";

const char *const kCreateMovolas = "CREATE TABLE IF NOT EXISTS \"movolas\" ("
                                   "\"id\" TEXT NOT NULL, "
                                   "\"schedule_id\" TEXT NOT NULL REFERENCES schedules (id), "
                                   "\"workout_id\" TEXT NOT NULL, "
                                   "\"break_url\" TEXT NOT NULL, "
                                   "\"completed\" INTEGER NOT NULL DEFAULT 0 CHECK (\"completed\" IN (0, 1)), "
                                   "\"duration_seconds\" INTEGER NULL, "
                                   "\"break_time\" INTEGER NOT NULL, "
                                   "\"completed_at\" INTEGER NULL, "
                                   "\"created_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                   "\"updated_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                   "PRIMARY KEY (\"id\"))";

// UNIQUE on scheduled_at allows one row per instant, whatever its source. AUTOINCREMENT keeps the
// ids of deleted rows from being handed out again.
const char *const kCreateScheduledBreaks = "CREATE TABLE IF NOT EXISTS \"scheduled_breaks\" ("
                                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                           "\"source\" TEXT NOT NULL DEFAULT 'department', "
                                           "\"scheduled_at\" INTEGER NOT NULL, "
                                           "\"executed\" INTEGER NOT NULL DEFAULT 0 CHECK (\"executed\" IN (0, 1)), "
                                           "\"executed_at\" INTEGER NULL, "
                                           "\"meta\" TEXT NULL, "
                                           "UNIQUE (\"scheduled_at\"))";

// Used for fresh files, for the step to version 3 and for the version 6 rebuild, so a change to
// this text affects all three paths.
const char *const kCreateAuthTokens = "CREATE TABLE IF NOT EXISTS \"auth_tokens\" ("
                                      "\"key\" TEXT NOT NULL, "
                                      "\"value\" TEXT NOT NULL, "
                                      "\"expires_at\" INTEGER NULL, "
                                      "\"created_at\" INTEGER NOT NULL DEFAULT " MOVOLA_NOW ", "
                                      "PRIMARY KEY (\"key\"))";

#undef MOVOLA_NOW

// Pairs a table's name with its creation text. The name must match the one inside the text, since
// createStatement() searches by it. Tables that others refer to come first in the list: users,
// then schedules, then movolas.
struct TableDdl {
    const char *name;
    const char *ddl;
};

// Creation order.
const TableDdl kTables[] = {
    {"users", kCreateUsers},
    {"schedules", kCreateSchedules},
    {"movolas", kCreateMovolas},
    {"scheduled_breaks", kCreateScheduledBreaks},
    {"auth_tokens", kCreateAuthTokens},
};

} // namespace

AppDatabase::AppDatabase(QString filePath) : _filePath(std::move(filePath)) {}

AppDatabase::~AppDatabase() = default;

QStringList AppDatabase::createStatements() {
    QStringList out;
    for (const auto &table : kTables) {
        out << QString::fromUtf8(table.ddl);
    }
    return out;
}

// The match is exact and case-sensitive: "users" finds its text, while "Users" or an unknown name
// gives an empty string.
QString AppDatabase::createStatement(const QString &table) {
    for (const auto &t : kTables) {
        if (table == QLatin1String(t.name)) {
            return QString::fromUtf8(t.ddl);
        }
    }
    return {};
}

// Prefers the extended code because it is more specific: a UNIQUE violation is 2067 there but only
// 19 as a primary code. If the exception carries neither, SQLITE_ERROR is used, so the resulting
// code is always positive.
DatabaseError AppDatabase::toDatabaseError(const SQLite::Exception &e) {
    int code = e.getExtendedErrorCode();
    if (code <= 0) {
        code = e.getErrorCode() > 0 ? e.getErrorCode() : SQLITE_ERROR;
    }
    return DatabaseError(code, QString::fromUtf8(e.what()));
}

SQLite::Database &AppDatabase::connection() {
    // The member is assigned only after opening and migrating succeed. If either throws, it stays
    // empty and the next call starts again from the beginning.
    if (!_connection) {
        _connection = openConnection();
    }
    return *_connection;
}

std::unique_ptr<SQLite::Database> AppDatabase::openConnection() {
    Console::line(QStringLiteral("🗄️ [Database] Base de datos ubicada en: ") +
                  QDir::toNativeSeparators(_filePath));
    // Asked before opening, because OPEN_CREATE would make a missing file and the answer would
    // then always be yes. It affects only the message.
    if (QFileInfo::exists(_filePath)) {
        Console::line(QStringLiteral("🗄️ [Database] Base de datos existente encontrada, verificando versión..."));
    }
    // SQLite's defaults: no busy timeout, so another connection's lock fails a statement at once.
    auto db = std::make_unique<SQLite::Database>(_filePath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // SQLite quietly falls back to read-only when it may not write the file; the program must
    // write its agenda and session, so such a file is refused at opening rather than on the
    // first write.
    if (sqlite3_db_readonly(db->getHandle(), "main") == 1) {
        throw DatabaseError(SQLITE_READONLY, QStringLiteral("attempt to write a readonly database"));
    }
    // If this throws, the local owner closes the connection on the way out.
    migrate(*db);
    return db;
}

// Chooses the steps from the version number stored in the file. A file at version 1 gets
// scheduled_breaks and auth_tokens and then the rebuild; one at version 4 gets only the rebuild;
// one already at kSchemaVersion is left untouched.
void AppDatabase::migrate(SQLite::Database &db) {
    const int from = db.execAndGet("PRAGMA user_version;").getInt();
    // SQLite reports 0 for a file whose version was never set, which includes a new one. IF NOT
    // EXISTS means that tables already there are kept as they are.
    if (from == 0) {
        for (const auto &table : kTables) {
            db.exec(table.ddl);
        }
    } else if (from != kSchemaVersion) {
        // The tests are cumulative, not exclusive, and run from oldest to newest, because the
        // rebuild expects auth_tokens to exist by then.
        if (from < 2) {
            db.exec(kCreateScheduledBreaks);
        }
        if (from < 3) {
            db.exec(kCreateAuthTokens);
        }
        if (from < 6) {
            rebuildAuthTokens(db);
        }
    }
    // The version is written last, so if a step throws, the file keeps its old number and the
    // steps run again at the next opening. The 6 is a literal inside the SQL and has to be changed
    // together with kSchemaVersion.
    if (from != kSchemaVersion) {
        db.exec("PRAGMA user_version = 6;");
    }
}

// Older layouts let a key appear more than once; version 6 makes `key` the primary key, keeping
// one row per key. When the old table cannot be carried over, the legacy tokens are dropped: a
// missing legacy row only means that token is absent.
void AppDatabase::rebuildAuthTokens(SQLite::Database &db) {
    try {
        // The old table must be moved aside first: the creation text says IF NOT EXISTS and would
        // otherwise silently keep the old layout.
        db.exec("ALTER TABLE auth_tokens RENAME TO auth_tokens_old");
        db.exec(kCreateAuthTokens);
        // GROUP BY reduces each key to one row, so three rows for the same key become one; SQLite
        // picks which of them supplies the other columns. OR IGNORE skips rows that break a
        // constraint, such as a NULL value, instead of stopping the copy.
        db.exec("INSERT OR IGNORE INTO auth_tokens (key, value, expires_at, created_at) "
                "SELECT key, value, expires_at, created_at FROM auth_tokens_old GROUP BY key");
        db.exec("DROP TABLE auth_tokens_old");
        Console::line(QStringLiteral("✅ [Database] Migración v6: auth_tokens recreada con key como PK"));
    } catch (const SQLite::Exception &e) {
        Console::line(QStringLiteral("⚠️ [Database] Error en migración v6: ") + toDatabaseError(e).text());
        Console::line(QStringLiteral("🔄 [Database] Creando tabla auth_tokens desde cero..."));
        // Both names are dropped because the failure may have come before or after the rename. A
        // leftover auth_tokens_old, for instance, makes the rename itself fail. An error in these
        // statements is not caught here and ends the opening.
        db.exec("DROP TABLE IF EXISTS auth_tokens");
        db.exec("DROP TABLE IF EXISTS auth_tokens_old");
        db.exec(kCreateAuthTokens);
    }
}

} // namespace movola
