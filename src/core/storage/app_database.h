#pragma once

#include "core/storage/database_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <type_traits>

namespace movola {

// The program's SQLite database: schema version 6 (users, schedules, movolas, scheduled_breaks,
// auth_tokens) over one connection that opens lazily. Nothing touches the disk until the first
// statement; that statement opens (or creates) the file with SQLite's defaults (no busy timeout:
// a lock held by another connection fails at once) and brings the schema to version 6 first.
// A failed opening leaves the connection closed, so the next statement tries again.
class AppDatabase {
public:
    static constexpr int kSchemaVersion = 6;

    explicit AppDatabase(QString filePath);
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    const QString &filePath() const { return _filePath; }
    bool isOpen() const { return _connection != nullptr; }
    int schemaVersion() const { return kSchemaVersion; }

    // Runs `work(SQLite::Database&)` on the connection, opening it first when needed. Every
    // SQLite failure (opening, migrating or the work itself) leaves as DatabaseError.
    template <class Work> auto run(Work &&work) -> std::invoke_result_t<Work, SQLite::Database &> {
        try {
            return std::forward<Work>(work)(connection());
        } catch (const SQLite::Exception &e) {
            throw toDatabaseError(e);
        }
    }

    // The CREATE TABLE statements of the current layout, in creation order.
    static QStringList createStatements();
    // The CREATE TABLE statement of one table ("users", ..., "auth_tokens").
    static QString createStatement(const QString &table);

    static DatabaseError toDatabaseError(const SQLite::Exception &e);

private:
    SQLite::Database &connection();
    std::unique_ptr<SQLite::Database> openConnection();
    void migrate(SQLite::Database &db);
    void rebuildAuthTokens(SQLite::Database &db);

    QString _filePath;
    std::unique_ptr<SQLite::Database> _connection;
};

} // namespace movola
