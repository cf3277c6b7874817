/*
 * Reads, inserts, replaces and deletes rows of `users`. Writes first pass the companion through
 * validateForInsert, then build SQL whose shape depends on which timestamps are given. Values are
 * bound as parameters and only fixed column names and expressions enter the SQL text. The order of
 * the binds must match the order of the question marks.
 */
#include "core/storage/user_dao.h"

#include "core/storage/app_database.h"
#include "core/storage/row_reader.h"

#include <SQLiteCpp/Statement.h>

#include <QStringList>

namespace movola {

namespace {

// The current time as whole Unix seconds. It is SQL, so it has to be spliced into the statement;
// bound as a parameter it would be stored as plain text.
const char *const kNow = "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)";

// Relies on the column order of the SELECT in getAllUsers; the braces fill User by position.
User readUser(const SQLite::Statement &s) {
    return User{row::text(s, 0), row::text(s, 1), row::text(s, 2), row::text(s, 3), row::text(s, 4),
                row::text(s, 5), row::text(s, 6), row::time(s, 7), row::time(s, 8)};
}

} // namespace

QCoro::Task<QList<User>> UserDao::getAllUsers() {
    co_return _database.run([](SQLite::Database &db) {
        SQLite::Statement s(db, "SELECT \"id\", \"document_number\", \"document_type\", \"nit\", \"first_name\", "
                                "\"last_name\", \"email\", \"created_at\", \"updated_at\" FROM \"users\"");
        QList<User> users;
        while (s.executeStep()) {
            users.append(readUser(s));
        }
        return users;
    });
}

QCoro::Task<> UserDao::insertUser(UsersCompanion user) {
    // Must come first: the double dereferences below need all seven texts present. The exception
    // reaches the caller when the task is awaited.
    user.validateForInsert();
    _database.run([&](SQLite::Database &db) {
        QStringList columns{
            QStringLiteral("\"id\""),   QStringLiteral("\"document_number\""), QStringLiteral("\"document_type\""),
            QStringLiteral("\"nit\""),  QStringLiteral("\"first_name\""),      QStringLiteral("\"last_name\""),
            QStringLiteral("\"email\"")};
        // An absent timestamp is left out of the column list altogether, because naming the column
        // and binding NULL would bypass its SQL default.
        if (user.createdAt) {
            columns << QStringLiteral("\"created_at\"");
        }
        if (user.updatedAt) {
            columns << QStringLiteral("\"updated_at\"");
        }
        QStringList marks;
        // One mark per column: 7 without timestamps, 8 with one, 9 with both.
        for (int i = 0; i < columns.size(); ++i) {
            marks << QStringLiteral("?");
        }
        const QString sql = QStringLiteral("INSERT INTO \"users\" (%1) VALUES (%2)")
                                .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        SQLite::Statement s(db, sql.toStdString());
        // SQLite numbers parameters from 1. The counter moves only when something is bound, so
        // with only updatedAt given, that value takes position 8.
        int i = 1;
        for (const auto *v : {&user.id, &user.documentNumber, &user.documentType, &user.nit, &user.firstName,
                              &user.lastName, &user.email}) {
            row::bind(s, i++, **v);
        }
        if (user.createdAt) {
            row::bind(s, i++, *user.createdAt);
        }
        if (user.updatedAt) {
            row::bind(s, i++, *user.updatedAt);
        }
        s.exec();
    });
    co_return;
}

QCoro::Task<bool> UserDao::updateUser(UsersCompanion user) {
    // The insert rules apply here too, so a partial companion is rejected and cannot serve to
    // change single columns.
    user.validateForInsert();
    co_return _database.run([&](SQLite::Database &db) {
        // A full-row replace: a timestamp not given goes back to its default, the current time.
        const QString sql =
            QStringLiteral("UPDATE \"users\" SET \"document_number\" = ?, \"document_type\" = ?, \"nit\" = ?, "
                           "\"first_name\" = ?, \"last_name\" = ?, \"email\" = ?, \"created_at\" = %1, "
                           "\"updated_at\" = %2 WHERE \"id\" = ?")
                .arg(user.createdAt ? QStringLiteral("?") : QLatin1String(kNow),
                     user.updatedAt ? QStringLiteral("?") : QLatin1String(kNow));
        SQLite::Statement s(db, sql.toStdString());
        int i = 1;
        for (const auto *v :
             {&user.documentNumber, &user.documentType, &user.nit, &user.firstName, &user.lastName, &user.email}) {
            row::bind(s, i++, **v);
        }
        if (user.createdAt) {
            row::bind(s, i++, *user.createdAt);
        }
        if (user.updatedAt) {
            row::bind(s, i++, *user.updatedAt);
        }
        // The id is bound last because its mark stands in the WHERE clause: position 7 without
        // timestamps, 9 with both.
        row::bind(s, i, *user.id);
        // Counts matched rows, so writing identical values still gives true; false means that no
        // row has this id.
        return s.exec() > 0;
    });
}

QCoro::Task<int> UserDao::deleteUser(QString id) {
    co_return _database.run([&](SQLite::Database &db) {
        SQLite::Statement s(db, "DELETE FROM \"users\" WHERE \"id\" = ?");
        row::bind(s, 1, id);
        return s.exec();
    });
}

} // namespace movola
