/*
 * Runs the database service against real files and checks the result from outside, through a
 * separate raw connection and the captured console lines. Each Env brings its own folders, clock,
 * secure store and service, and initialize() has to be awaited before a DAO is asked for. Old or
 * broken files are laid down by hand before the service sees them, so migration, refusal and retry
 * are all reached through the same initialize() call. Further tests cover what the DAOs accept and
 * return, the text forms of records, and the clearing of stored preferences.
 */
#include "console_capture.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "storage_test_support.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/platform/app_paths.h"
#include "core/platform/settings_preferences_store.h"
#include "core/storage/auth_token.h"
#include "core/storage/database_error.h"
#include "core/storage/database_service.h"
#include "core/storage/invalid_data_error.h"
#include "core/storage/persistence_service.h"
#include "core/storage/schedule.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace movola;

// This lets userInsertRules carry whole UsersCompanion values through its data table. The macro
// specialises a Qt template, so it has to stand at global scope and not in the unnamed namespace
// below.
Q_DECLARE_METATYPE(movola::UsersCompanion)
using namespace movola::test;

namespace {

// strftime gives text, hence the cast to an integer, and SQLite wants an expression used as a
// column default in parentheses. The text ends up inside the stored DDL that is compared character
// for character, so even its spacing matters.
const char *const kNow = "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// The schema of version 6 as SQLite must keep it, written out independently of the program.
QStringList expectedSchema() {
    // One arg() call replaces each %1 in a statement, so created_at and updated_at are filled
    // together. The '%s' in the inserted text is no place marker, as no digit follows the percent
    // sign.
    const QString now = QLatin1String(kNow);
    return {
        QStringLiteral(
            "CREATE TABLE \"users\" (\"id\" TEXT NOT NULL, \"document_number\" TEXT NOT NULL, "
            "\"document_type\" TEXT NOT NULL, \"nit\" TEXT NOT NULL, \"first_name\" TEXT NOT NULL, "
            "\"last_name\" TEXT NOT NULL, \"email\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL DEFAULT %1, "
            "\"updated_at\" INTEGER NOT NULL DEFAULT %1, PRIMARY KEY (\"id\"))")
            .arg(now),
        QStringLiteral(
            "CREATE TABLE \"schedules\" (\"id\" TEXT NOT NULL, \"user_id\" TEXT NOT NULL REFERENCES users (id), "
            "\"workout_id\" TEXT NOT NULL, \"base_url\" TEXT NOT NULL, \"start_time\" INTEGER NOT NULL, "
            "\"periodicity_minutes\" INTEGER NOT NULL, \"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK "
            "(\"is_active\" IN (0, 1)), \"created_at\" INTEGER NOT NULL DEFAULT %1, \"updated_at\" INTEGER "
            "NOT NULL DEFAULT %1, \"last_executed_at\" INTEGER NULL, PRIMARY KEY (\"id\"))")
            .arg(now),
        QStringLiteral(
            "CREATE TABLE \"movolas\" (\"id\" TEXT NOT NULL, \"schedule_id\" TEXT NOT NULL REFERENCES "
            "schedules (id), \"workout_id\" TEXT NOT NULL, \"break_url\" TEXT NOT NULL, \"completed\" "
            "INTEGER NOT NULL DEFAULT 0 CHECK (\"completed\" IN (0, 1)), \"duration_seconds\" INTEGER NULL, "
            "\"break_time\" INTEGER NOT NULL, \"completed_at\" INTEGER NULL, \"created_at\" INTEGER NOT NULL "
            "DEFAULT %1, \"updated_at\" INTEGER NOT NULL DEFAULT %1, PRIMARY KEY (\"id\"))")
            .arg(now),
        QStringLiteral("CREATE TABLE \"scheduled_breaks\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                       "\"source\" TEXT NOT NULL DEFAULT 'department', \"scheduled_at\" INTEGER NOT NULL, \"executed\" "
                       "INTEGER NOT NULL DEFAULT 0 CHECK (\"executed\" IN (0, 1)), \"executed_at\" INTEGER NULL, "
                       "\"meta\" TEXT NULL, UNIQUE (\"scheduled_at\"))"),
        QStringLiteral("CREATE TABLE \"auth_tokens\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, \"expires_at\" "
                       "INTEGER NULL, \"created_at\" INTEGER NOT NULL DEFAULT %1, PRIMARY KEY (\"key\"))")
            .arg(now),
    };
}

// The order must match expectedSchema(), because the fresh-file test pairs the two lists by index.
// The auth_tokens table has to stay last as well: the migration test takes its DDL with
// expectedSchema().last().
const QStringList kAllTables{"users", "schedules", "movolas", "scheduled_breaks", "auth_tokens"};

// Older layouts, as earlier versions of the program left them.
const char *const kOldUsers =
    "CREATE TABLE users (id TEXT NOT NULL PRIMARY KEY, document_number TEXT NOT NULL, "
    "document_type TEXT NOT NULL, nit TEXT NOT NULL, first_name TEXT NOT NULL, last_name "
    "TEXT NOT NULL, email TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)";
// This table and the next are cut down to an id and a parent id. That is enough for the migration
// test, which asks that they still exist, or for a newer file that their DDL is unchanged, and
// never reads their columns.
const char *const kOldSchedules = "CREATE TABLE schedules (id TEXT NOT NULL PRIMARY KEY, user_id TEXT NOT NULL)";
const char *const kOldMovolas = "CREATE TABLE movolas (id TEXT NOT NULL PRIMARY KEY, schedule_id TEXT NOT NULL)";
const char *const kOldBreaks = "CREATE TABLE scheduled_breaks (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT "
                               "NULL DEFAULT 'department', scheduled_at INTEGER NOT NULL UNIQUE, executed INTEGER NOT "
                               "NULL DEFAULT 0, executed_at INTEGER, meta TEXT)";
// The primary key here is id, and key is not unique, so two rows may share one key. The version 6
// table has key as its primary key and cannot hold both, which is what the duplicate-key row of
// the migration test relies on.
const char *const kOldTokens = "CREATE TABLE auth_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL, "
                               "value TEXT NOT NULL, expires_at INTEGER, created_at INTEGER NOT NULL DEFAULT 0)";

// The service is built from the three members above it, so it must stay declared after them.
// Members are destroyed in reverse order, which means the service also goes first.
struct Env {
    TempAppPaths paths;
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    MemorySecureStore secure;
    DatabaseService service{paths, clock, secure};
    QString dbPath() const { return QDir(paths.documentsDir()).filePath("db.sqlite"); }
};

} // namespace

// The tests keep no state in this object. Each one that needs a database builds its own Env, so
// they can run singly or in another order.
class TstAppDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshFileHasTheVersionSixSchema() {
        Env env;
        // Capture has to begin before initialize(), since the list compared at the end starts with
        // the first line the service prints.
        ConsoleCapture console;
        QVERIFY(!env.service.isInitialized());
        awaitTask(env.service.initialize());
        QVERIFY(env.service.isInitialized());

        QVERIFY(QFile::exists(env.dbPath()));
        // The service still has the file open here. A second connection sees only committed data,
        // so these checks show what was really written and not what the service holds in memory.
        auto raw = openRaw(env.dbPath());
        QCOMPARE(tableNames(*raw), kAllTables);
        const QStringList expected = expectedSchema();
        for (int i = 0; i < kAllTables.size(); ++i) {
            // SQLite keeps the column part of a CREATE statement as it was written. A change of
            // quoting, spacing or column order therefore fails here even if the table would behave
            // the same.
            QCOMPARE(storedDdl(*raw, kAllTables[i]), expected[i]);
        }
        QCOMPARE(userVersion(*raw), 6);

        // The start-up lines, in order, and no "existing file" line for a new profile.
        const QStringList order{
            "🔍 [DatabaseService] Iniciando inicialización...",
            "🔍 [DatabaseService] Creando AppDatabase de forma asíncrona...",
            "🔍 [DatabaseService] Creando base de datos de forma asíncrona...",
            "🗄️ [DatabaseService] Base de datos temporal ubicada en: " +
                QDir::toNativeSeparators(QDir(env.paths.tempDir()).filePath("movola_temp.db")),
            "🔍 [DatabaseService] Creando AppDatabase...",
            "✅ [DatabaseService] AppDatabase creada exitosamente",
            "🔍 [DatabaseService] AppDatabase creada",
            "🔍 [DatabaseService] UserDao creado",
            "🔍 [DatabaseService] SchedulingDao creado",
            "🔍 [DatabaseService] AuthTokenDao creado",
            "🔍 [DatabaseService] ScheduledBreakDao creado",
            "🔍 [DatabaseService] Ejecutando consulta de prueba...",
            "🗄️ [Database] Base de datos ubicada en: " + QDir::toNativeSeparators(env.dbPath()),
            "✅ [Database] Base de datos inicializada correctamente",
        };
        // The whole list is compared, so an extra line fails as surely as a missing or misplaced
        // one.
        QCOMPARE(console.lines(), order);
    }

    void schemaDefaultsAndConstraintsHold() {
        Env env;
        awaitTask(env.service.initialize());
        auto raw = openRaw(env.dbPath());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Only the column without a usable default is given, so the values read back next come
        // from the table definition: 'department', 0 and two NULLs.
        raw->exec("INSERT INTO scheduled_breaks (scheduled_at) VALUES (1000)");
        SQLite::Statement row(*raw, "SELECT source, executed, executed_at, meta FROM scheduled_breaks");
        QVERIFY(row.executeStep());
        QCOMPARE(QString::fromStdString(row.getColumn(0).getString()), QStringLiteral("department"));
        QCOMPARE(row.getColumn(1).getInt(), 0);
        QVERIFY(row.isColumnNull(2));
        QVERIFY(row.isColumnNull(3));
        raw->exec("INSERT INTO auth_tokens (key, value) VALUES ('k', 'v')");
        const qint64 created = raw->execAndGet("SELECT created_at FROM auth_tokens").getInt64();
        // The default and both bounds count whole seconds since the epoch, so a row written within
        // the same second as a bound still passes.
        QVERIFY(created >= before && created <= QDateTime::currentSecsSinceEpoch());

        // Each statement breaks one rule: executed = 2 fails the CHECK on 0 and 1, the time 1000
        // is already taken by the row above and is UNIQUE, and 'k' repeats a primary key.
        for (const char *bad : {"INSERT INTO scheduled_breaks (scheduled_at, executed) VALUES (2000, 2)",
                                "INSERT INTO scheduled_breaks (scheduled_at) VALUES (1000)",
                                "INSERT INTO auth_tokens (key, value) VALUES ('k', 'other')"}) {
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, raw->exec(bad));
        }
    }

    void migratesOlderAndNewerFiles_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("expectedTokens"); // "key=value" rows left in auth_tokens
        QTest::addColumn<bool>("rebuilt");               // the rebuild line, or the fallback lines
        QTest::addColumn<bool>("untouched");             // a newer file keeps its tables as they were

        // The file has neither scheduled_breaks nor auth_tokens, yet the rebuild line is expected,
        // and both tables must be there afterwards.
        QTest::newRow("v1: no agenda, no token table")
            << 1 << QStringList{kOldUsers, kOldSchedules, kOldMovolas} << QStringList{} << true << false;
        QTest::newRow("v3: tokens carried over") << 3
                                                 << QStringList{kOldUsers,
                                                                kOldSchedules,
                                                                kOldMovolas,
                                                                kOldBreaks,
                                                                kOldTokens,
                                                                "INSERT INTO auth_tokens (key, value, expires_at, "
                                                                "created_at) VALUES ('access_token', 'a1', NULL, 5)",
                                                                "INSERT INTO auth_tokens (key, value, expires_at, "
                                                                "created_at) VALUES ('id_token', 'i1', 99, 6)"}
                                                 << QStringList{"access_token=a1", "id_token=i1"} << true << false;
        // The star accepts 'first' or 'second' as the surviving access_token. The refresh_token
        // had a single row, so its value must still be r.
        QTest::newRow("v5: duplicate keys")
            << 5
            << QStringList{kOldUsers,
                           kOldSchedules,
                           kOldMovolas,
                           kOldBreaks,
                           kOldTokens,
                           "INSERT INTO auth_tokens (key, value) VALUES ('access_token', 'first')",
                           "INSERT INTO auth_tokens (key, value) VALUES ('access_token', 'second')",
                           "INSERT INTO auth_tokens (key, value) VALUES ('refresh_token', 'r')"}
            << QStringList{"access_token=*", "refresh_token=r"} << true << false;
        // The token table is missing as in the version 1 row, but from version 5 the expected
        // outcome is the other one: the error line followed by creation from scratch.
        QTest::newRow("v5: token table missing")
            << 5 << QStringList{kOldUsers, kOldSchedules, kOldMovolas, kOldBreaks} << QStringList{} << false << false;
        // Both access_token rows must survive, which is possible only while the old table with its
        // non-unique key stays in place. The stored version still has to end up as 6.
        QTest::newRow("v9: newer file only stamped")
            << 9
            << QStringList{kOldUsers,
                           kOldSchedules,
                           kOldMovolas,
                           kOldBreaks,
                           kOldTokens,
                           "INSERT INTO auth_tokens (key, value) VALUES ('access_token', 'x')",
                           "INSERT INTO auth_tokens (key, value) VALUES ('access_token', 'y')"}
            << QStringList{"access_token=x", "access_token=y"} << false << true;
    }

    void migratesOlderAndNewerFiles() {
        QFETCH(int, version);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, expectedTokens);
        QFETCH(bool, rebuilt);
        QFETCH(bool, untouched);

        Env env;
        QStringList ddlBefore;
        {
            // The inner scope closes this connection before the service opens the file, so the
            // setup cannot leave a lock or an open statement behind.
            auto raw = openRaw(env.dbPath());
            for (const QString &sql : setup) {
                raw->exec(sql.toStdString());
            }
            raw->exec(QStringLiteral("PRAGMA user_version = %1").arg(version).toStdString());
            // The snapshot is taken once all setup statements have run. For the newer file it is
            // compared, table by table in creation order, with the state after initialize().
            for (const QString &t : tableNames(*raw)) {
                ddlBefore << storedDdl(*raw, t);
            }
        }
        // Capture starts after the file has been prepared, so the lines looked for below come from
        // initialize().
        ConsoleCapture console;
        awaitTask(env.service.initialize());
        QVERIFY(console.contains("🗄️ [Database] Base de datos existente encontrada, verificando versión..."));

        auto raw = openRaw(env.dbPath());
        QCOMPARE(userVersion(*raw), 6);
        // No table of this name may be left behind, whichever way the migration went.
        QVERIFY(!tableNames(*raw).contains("auth_tokens_old"));
        if (untouched) {
            QStringList ddlAfter;
            for (const QString &t : tableNames(*raw)) {
                ddlAfter << storedDdl(*raw, t);
            }
            QCOMPARE(ddlAfter, ddlBefore);
            QVERIFY(!console.contains("[Database] Migración v6"));
            QVERIFY(!console.contains("[Database] Error en migración v6"));
        } else {
            // This matters most for version 1, where scheduled_breaks did not exist and has to be
            // created on the way to version 6.
            for (const QString &t : kAllTables) {
                QVERIFY2(tableNames(*raw).contains(t), qPrintable(t));
            }
            // A migrated token table must have the very same stored text as one in a fresh file,
            // so later code meets a single layout whatever the file's past.
            QCOMPARE(storedDdl(*raw, "auth_tokens"), expectedSchema().last());
            QCOMPARE(console.contains("✅ [Database] Migración v6: auth_tokens recreada con key como PK"), rebuilt);
            // The rebuild line and the two fallback lines exclude each other. With rebuilt = true
            // the first must be printed and the others absent, and with false it is the reverse.
            QCOMPARE(console.contains("⚠️ [Database] Error en migración v6: "), !rebuilt);
            QCOMPARE(console.contains("🔄 [Database] Creando tabla auth_tokens desde cero..."), !rebuilt);
        }

        // Sorting by key and then value gives a fixed order, so the rows can be compared with the
        // expected list directly, duplicates of the newer file included.
        SQLite::Statement s(*raw, "SELECT key, value FROM auth_tokens ORDER BY key, value");
        QStringList tokens;
        while (s.executeStep()) {
            const QString key = QString::fromStdString(s.getColumn(0).getString());
            const QString value = QString::fromStdString(s.getColumn(1).getString());
            // Which of two duplicates survives is SQLite's choice: only one per key must remain.
            const bool anyValue = expectedTokens.contains(key + "=*");
            // For the duplicate-key row, a surviving ('access_token', 'second') becomes
            // "access_token=*". Had both rows stayed, the list would hold that entry twice and no
            // longer match, so the star hides the value but not the count.
            tokens << key + "=" + (anyValue ? QStringLiteral("*") : value);
        }
        QCOMPARE(tokens, expectedTokens);
        // The version 3 setup is the one that writes an explicit expiry and creation time:
        // id_token has 99 and 6.
        if (version == 3) {
            // Every column of a carried-over row survives, the expiry included.
            QCOMPARE(raw->execAndGet("SELECT expires_at FROM auth_tokens WHERE key = 'id_token'").getInt64(), 99);
            QCOMPARE(raw->execAndGet("SELECT created_at FROM auth_tokens WHERE key = 'id_token'").getInt64(), 6);
        }
    }

    void unusableFileFailsInitializationAndIsKept_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage bytes") << "garbage";
        QTest::newRow("directory in its place") << "directory";
        QTest::newRow("read-only file") << "readonly";
        QTest::newRow("unreadable file") << "unreadable";
    }

    // Prepares one kind of unusable file, lets initialize() fail on it, then checks the error
    // text, the console lines and that what was on disk is still there. For the file kinds,
    // content holds the bytes expected at the end; for the directory it stays empty and is not
    // compared.
    void unusableFileFailsInitializationAndIsKept() {
        QFETCH(QString, kind);
        Env env;
        QByteArray content;
        if (kind == "directory") {
            QVERIFY(QDir().mkpath(env.dbPath()));
        } else if (kind == "garbage") {
            // These bytes do not begin with the header string of a SQLite file, so SQLite refuses
            // them when it first reads the file, not when it opens it.
            content = QByteArray(4096, '\x5a') + "not a database at all";
        } else {
            // A valid, current file that the user may not write (or read).
            {
                // The connection is closed at the end of this scope, before the file is read back,
                // so content is the finished file and not a state in the middle of writing.
                auto raw = openRaw(env.dbPath());
                for (const QString &sql : expectedSchema()) {
                    raw->exec(sql.toStdString());
                }
                raw->exec("PRAGMA user_version = 6");
            }
            QFile f(env.dbPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            content = f.readAll();
        }
        // The read-only and unreadable kinds also have content by now, but it was read from a file
        // that already exists; only the garbage has still to be written.
        if (!content.isEmpty() && kind == "garbage") {
            QFile f(env.dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // The bits are changed after the file is complete and its bytes have been read, since
        // afterwards the test itself may be unable to open it.
        if (kind == "readonly") {
            QFile::setPermissions(env.dbPath(), QFileDevice::ReadOwner);
        } else if (kind == "unreadable") {
            // An empty set of permissions takes away every bit, the owner's read bit included.
            QFile::setPermissions(env.dbPath(), QFileDevice::Permissions());
        }

        ConsoleCapture console;
        QString failure;
        {
            // Root normally bypasses the bits set above, so its overriding capabilities are
            // dropped, for the length of initialize() alone. The scope ends before the file is
            // examined. The garbage and directory kinds fail whatever the permissions, so only the
            // other two are skipped when the bits cannot be enforced.
            PermissionsEnforced enforced;
            if ((kind == "readonly" || kind == "unreadable") && !enforced.active()) {
                QSKIP("file permissions cannot be enforced for this process");
            }
            failure = failureOf(env.service.initialize());
        }
        QVERIFY2(!failure.isEmpty(), "initialize must fail");
        QVERIFY2(failure.startsWith("SqliteException("), qPrintable(failure));
        // The position is needed and not just the presence, because the stack trace line must
        // follow directly. value() yields an empty string past the end, so a missing line fails
        // the check instead of reading out of range.
        const int error = console.indexOf("⚠️ [Database] Error al inicializar base de datos: " + failure);
        QVERIFY2(error >= 0, qPrintable(console.lines().join('\n')));
        QVERIFY(console.lines().value(error + 1).startsWith("⚠️ [Database] Stack trace: "));
        QVERIFY(!console.contains("✅ [Database] Base de datos inicializada correctamente"));
        // The objects were set before the test query, so the service reports itself initialised.
        QVERIFY(env.service.isInitialized());

        // The user's file is still there, unchanged.
        QFile::setPermissions(env.dbPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The owner's read and write bits were given back just above; without them the unreadable
        // file could not be opened for the comparison below.
        QFileInfo info(env.dbPath());
        QVERIFY(info.exists());
        if (kind == "directory") {
            QVERIFY(info.isDir());
        } else {
            QFile f(env.dbPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            // An equal byte count would not be enough: a file that had been recreated or partly
            // overwritten must show up here too.
            QCOMPARE(f.readAll(), content);
        }
    }

    void failedTestQueryIsRetriedByALaterCall() {
        Env env;
        QFile f(env.dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
        // Closing flushes the buffered bytes, so the service finds the broken content on disk and
        // not an empty file, which SQLite would take for a new database.
        f.close();
        QVERIFY(!failureOf(env.service.initialize()).isEmpty());

        // The user replaces the broken file; the next call opens it with the same objects.
        UserDao *dao = &env.service.userDao();
        // The service object lives on while its file goes away, so the second initialize() has to
        // start from a missing file and create it anew.
        QVERIFY(QFile::remove(env.dbPath()));
        ConsoleCapture console;
        awaitTask(env.service.initialize());
        // The same address as before the retry shows that the DAO was kept, so a reference handed
        // out after the failed call is still good.
        QCOMPARE(&env.service.userDao(), dao);
        QVERIFY(console.contains("✅ [Database] Base de datos inicializada correctamente"));
        QVERIFY(!console.contains("Creando AppDatabase"));
        // An empty result is more than a count here: the query would fail if the retry had not
        // created the users table.
        QCOMPARE(awaitTask(env.service.userDao().getAllUsers()).size(), 0);
    }

    void concurrentFirstCallsShareOneInitialization() {
        Env env;
        ConsoleCapture console;
        // A QCoro task starts running when it is called, not when it is awaited, so both calls are
        // made before either is waited for.
        auto first = env.service.initialize();
        auto second = env.service.initialize();
        // The second task is awaited first on purpose. It has to finish even though nobody has yet
        // waited for the one that began the work.
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(console.count("🔍 [DatabaseService] Iniciando inicialización..."), 1);
        QCOMPARE(console.count("✅ [Database] Base de datos inicializada correctamente"), 1);
        AppDatabase *db = &env.service.database();
        // Once open, a later call changes nothing.
        awaitTask(env.service.initialize());
        // The same database object and a start line still counted once show that the third call
        // returned without opening anything again.
        QCOMPARE(&env.service.database(), db);
        QCOMPARE(console.count("🔍 [DatabaseService] Iniciando inicialización..."), 1);
    }

    void concurrentCallersShareAFailure() {
        Env env;
        // A folder in place of the database file makes the opening fail each time, so the failure
        // does not depend on timing.
        QVERIFY(QDir().mkpath(env.dbPath()));
        auto first = env.service.initialize();
        auto second = env.service.initialize();
        const QString secondFailure = failureOf(std::move(second));
        const QString firstFailure = failureOf(std::move(first));
        // Without this check, two calls that both succeeded would give two empty texts and pass
        // the comparison.
        QVERIFY(!firstFailure.isEmpty());
        QCOMPARE(secondFailure, firstFailure);
    }

    void staleTemporaryDatabaseIsRemoved() {
        Env env;
        // The name must match the temporary path that the service prints at start-up, or the file
        // would not be noticed at all.
        const QString stale = QDir(env.paths.tempDir()).filePath("movola_temp.db");
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        ConsoleCapture console;
        awaitTask(env.service.initialize());
        QVERIFY(!QFile::exists(stale));
        QVERIFY(console.contains("🗄️ [DatabaseService] Eliminando base de datos temporal existente..."));

        Env other; // nothing to remove: no line, no failure
        ConsoleCapture quiet;
        awaitTask(other.service.initialize());
        QVERIFY(!quiet.contains("Eliminando base de datos temporal"));

        // A folder of that name is not ours: it stays, and the database still opens.
        Env third;
        const QString folder = QDir(third.paths.tempDir()).filePath("movola_temp.db");
        // The folder is given a child so that it is not empty. Finding the child afterwards shows
        // that the contents were left alone too, and not just a folder of that name.
        QVERIFY(QDir().mkpath(folder + "/inside"));
        awaitTask(third.service.initialize());
        QVERIFY(QFileInfo(folder + "/inside").isDir());
        QVERIFY(third.service.isInitialized());
    }

    void missingDocumentsFolderIsCreatedOwnerOnly() {
        // Injected folders: Documents removed before the first start.
        {
            Env env;
            QVERIFY(QDir(env.paths.documentsDir()).removeRecursively());
            awaitTask(env.service.initialize());
            QVERIFY(QFile::exists(env.dbPath()));
            // In Qt's permission flags the last two hex digits stand for group and others. A
            // folder with mode 0755 would give 0x55 here, while 0700 gives 0.
            QCOMPARE(int(QFileInfo(env.paths.documentsDir()).permissions() & 0x0077), 0);
        }
        // The platform's own folders: a private home whose user-dirs name another documents folder,
        // which does not exist yet.
        QTemporaryDir home;
        // Both variables belong to the whole process, so their values are kept before they are
        // pointed at the private home.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        // The guard runs even when a failing QVERIFY returns early, so later tests do not inherit
        // the private home. A null saved value means the variable was not set, and it is then
        // unset again instead of being left as empty text.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            savedConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        QVERIFY(QDir().mkpath(home.path() + "/.config"));
        QFile dirs(home.path() + "/.config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // XDG_CONFIG_HOME leads Qt to this file, and $HOME in it stands for the private home, so
        // the documents folder becomes Documentos below it. The file must be written and closed
        // before the paths are asked for.
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
        dirs.close();

        AppPaths platformPaths;
        const QString documents = home.path() + "/Documentos";
        QCOMPARE(platformPaths.documentsDir(), documents);
        TestClock clock;
        MemorySecureStore secure;
        DatabaseService service(platformPaths, clock, secure);
        awaitTask(service.initialize());
        QVERIFY(service.isInitialized());
        QVERIFY(QFile::exists(documents + "/db.sqlite"));
        QCOMPARE(int(QFileInfo(documents).permissions() & 0x0077), 0);
        // The usual English folder must not appear next to the configured one, which would mean
        // that the user's setting was passed over somewhere.
        QVERIFY(!QFileInfo::exists(home.path() + "/Documents"));
    }

    void daoAccessBeforeInitializeIsAClearError() {
        Env env;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, env.service.userDao());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, env.service.scheduledBreakDao());
        // Asking too early must have no side effect: the refused calls may not create the database
        // file.
        QVERIFY(!QFile::exists(env.dbPath()));
    }

    void userInsertRules_data() {
        QTest::addColumn<UsersCompanion>("user");
        QTest::addColumn<QStringList>("offending");
        // The arguments are id, document number, document type, nit, first name, last name and
        // e-mail, in that order. The later rows copy this value and spoil single fields, so what
        // is reported can be put down to the change.
        const auto valid = UsersCompanion::insert("u1", "123456", "CC", "900123", "Ana", "Ruiz", "a@b.co");
        QTest::newRow("valid at the minimum lengths") << valid << QStringList{};
        // The document number of 32 characters is accepted here and one of 33 is refused further
        // down, which pins the upper limit from both sides.
        auto longest = UsersCompanion::insert("u1", QString(32, '1'), QString(32, 'C'), QString(32, '9'),
                                              QString(50, 'a'), QString(50, 'b'), QString(100, 'e'));
        QTest::newRow("valid at the maximum lengths") << longest << QStringList{};
        auto shortNit = valid;
        // One character fewer than the "900123" of the valid user, so the lower limit for nit is
        // exactly 6.
        shortNit.nit = "90012";
        QTest::newRow("nit of 5") << shortNit << QStringList{"nit"};
        auto longDoc = valid;
        longDoc.documentNumber = QString(33, '1');
        QTest::newRow("document number of 33") << longDoc << QStringList{"documentNumber"};
        auto missing = valid;
        missing.id.reset();
        missing.email.reset();
        missing.firstName = "A";
        // The names are expected in this order, not just as a set, because the test compares them
        // with the problems one by one. It also shows that all problems are gathered and not only
        // the first.
        QTest::newRow("absent and short") << missing << QStringList{"id", "firstName", "email"};
        auto wide = valid;
        wide.lastName = QString::fromUcs4(U"𝒜"); // one character, two UTF-16 units
        // QString::size() would give 2 for this name although it is a single character. The rule
        // must count characters, and so refuse it like the one-letter first name above.
        QTest::newRow("characters, not code units") << wide << QStringList{"lastName"};
    }

    void userInsertRules() {
        QFETCH(UsersCompanion, user);
        QFETCH(QStringList, offending);
        Env env;
        awaitTask(env.service.initialize());
        QString error;
        QStringList problems;
        // Only a validation failure is turned into a list. A database error is not caught here and
        // fails the test, so a constraint in SQLite cannot pass for the check that should come
        // before it.
        try {
            awaitTask(env.service.userDao().insertUser(user));
        } catch (const InvalidDataError &e) {
            error = e.text();
            problems = e.problems();
        }
        auto raw = openRaw(env.dbPath());
        // A refused user must leave no row behind, and a valid one exactly one.
        QCOMPARE(countRows(*raw, "users"), offending.isEmpty() ? 1 : 0);
        // The sizes are compared before the loop, so that problems[i] stays in range. For a valid
        // user both lists are empty and the loop does nothing.
        QCOMPARE(problems.size(), offending.size());
        for (int i = 0; i < offending.size(); ++i) {
            QVERIFY2(problems[i].startsWith(offending[i] + ":"), qPrintable(error));
        }
    }

    void userRowsRoundTripAndReplace() {
        Env env;
        awaitTask(env.service.initialize());
        UserDao &dao = env.service.userDao();
        auto user = UsersCompanion::insert("u1", "123456", "CC", "900123", "Ana", "Ruiz", "a@b.co");
        // The 900 milliseconds are there to be lost: the column stores whole seconds, so
        // 10:15:30.900 must come back as 10:15:30.
        user.createdAt = QDateTime(QDate(2025, 1, 1), QTime(10, 15, 30, 900));
        user.updatedAt = user.createdAt;
        awaitTask(dao.insertUser(user));

        const QList<User> rows = awaitTask(dao.getAllUsers());
        QCOMPARE(rows.size(), 1);
        // Whole seconds, back in local time.
        QCOMPARE(rows[0].createdAt, QDateTime(QDate(2025, 1, 1), QTime(10, 15, 30)));
        QCOMPARE(rows[0].createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(rows[0].nit, QStringLiteral("900123"));

        QString duplicate;
        try {
            awaitTask(dao.insertUser(user));
        } catch (const DatabaseError &e) {
            duplicate = e.text();
        }
        // insertUser does not overwrite: a second row with id u1 is refused by SQLite, and its
        // message must still be readable in the error text.
        QVERIFY2(duplicate.contains("UNIQUE constraint failed"), qPrintable(duplicate));

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // The two timestamps are left out here. The update replaces the whole row, so they must be
        // filled anew with the current time instead of keeping the values from 2025.
        auto replaced = UsersCompanion::insert("u1", "654321", "CE", "900123", "Ana", "Ruiz", "a@b.co");
        QVERIFY(awaitTask(dao.updateUser(replaced)));
        const User after = awaitTask(dao.getAllUsers()).value(0);
        QCOMPARE(after.documentType, QStringLiteral("CE"));
        QVERIFY(after.createdAt.toSecsSinceEpoch() >= before);
        QVERIFY(after.updatedAt.toSecsSinceEpoch() >= before);
        // An update that matches no id returns false and must not insert. The empty list after the
        // delete below confirms that no row for "nobody" was added.
        QVERIFY(!awaitTask(
            dao.updateUser(UsersCompanion::insert("nobody", "654321", "CE", "900123", "Ana", "Ruiz", "a@b.co"))));
        QCOMPARE(awaitTask(dao.deleteUser("u1")), 1);
        QVERIFY(awaitTask(dao.getAllUsers()).isEmpty());
    }

    void legacyTablesAreReadAndDeletedById() {
        Env env;
        awaitTask(env.service.initialize());
        auto raw = openRaw(env.dbPath());
        // There is no user u1 in the table. The insert works because SQLite does not enforce
        // REFERENCES on a connection by default, and the row is written raw since the test needs
        // it exactly as stored.
        raw->exec("INSERT INTO schedules (id, user_id, workout_id, base_url, start_time, periodicity_minutes, "
                  "last_executed_at) VALUES ('s1', 'u1', 'w', 'https://x.example', 100, 45, NULL)");
        raw->exec("INSERT INTO movolas (id, schedule_id, workout_id, break_url, break_time, duration_seconds) "
                  "VALUES ('m1', 's1', 'w', 'https://x.example/b', 200, 30)");
        SchedulingDao &dao = env.service.schedulingDao();
        const QList<Schedule> schedules = awaitTask(dao.getAllSchedules());
        QCOMPARE(schedules.size(), 1);
        QCOMPARE(schedules[0].periodicityMinutes, 45);
        // The insert did not name is_active, so this reads the column default of 0 back as false.
        QVERIFY(!schedules[0].isActive);
        QVERIFY(!schedules[0].lastExecutedAt.has_value());
        const QList<Movola> movolas = awaitTask(dao.getAllMovolas());
        QCOMPARE(movolas.size(), 1);
        QCOMPARE(movolas[0].durationSeconds, std::optional<qint64>(30));
        QCOMPARE(movolas[0].breakTime, QDateTime::fromSecsSinceEpoch(200));
        // The schedule is deleted while m1 still refers to it, and the call must nevertheless
        // report one deleted row.
        QCOMPARE(awaitTask(dao.deleteSchedule("s1")), 1);
        QCOMPARE(awaitTask(dao.deleteMovola("m1")), 1);
        // Counts cannot be negative, so a sum of 0 means that both tables are empty.
        QCOMPARE(countRows(*raw, "schedules") + countRows(*raw, "movolas"), 0);
    }

    void recordsCompareByValueAndNeverPrintTokens() {
        ScheduledBreak a{1, "department", QDateTime(QDate(2026, 3, 2), QTime(10, 0)), false, std::nullopt, "{}"};
        ScheduledBreak b = a;
        QCOMPARE(a, b);
        // An absent meta and the text "{}" must count as different values, so the optional itself
        // takes part in the comparison.
        b.meta = std::nullopt;
        QVERIFY(!(a == b));
        QCOMPARE(a.toString(), QStringLiteral("ScheduledBreak(id: 1, source: department, scheduledAt: 2026-03-02 "
                                              "10:00:00.000, executed: false, executedAt: null, meta: {})"));
        const AuthToken token{"access_token", "secret-value", std::nullopt, QDateTime::fromSecsSinceEpoch(0)};
        QVERIFY(!token.toString().contains("secret-value"));
        // The number looked for is the length of the hidden value: "secret-value" has 12
        // characters.
        QVERIFY(token.toString().contains("12"));

        // Stored addresses keep their percent escapes as written.
        const QDateTime at = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
        // The address contains %2 and %10, which QString::arg() would take for place markers. If
        // toString() put the address in and then called arg() again, a later value would land
        // inside it.
        const Schedule schedule{"s1", "u1", "w1", "https://x.example/a%2Fb%10", at, 30, true, at, at, std::nullopt};
        QCOMPARE(schedule.toString(),
                 QStringLiteral("Schedule(id: s1, userId: u1, workoutId: w1, baseUrl: https://x.example/a%2Fb%10, "
                                "startTime: 2026-03-02 10:00:00.000, periodicityMinutes: 30, isActive: true, "
                                "createdAt: 2026-03-02 10:00:00.000, updatedAt: 2026-03-02 10:00:00.000, "
                                "lastExecutedAt: null)"));
    }

    void persistenceClearsOnlyTheLegacyKeys() {
        QTemporaryDir dir;
        SettingsPreferencesStore prefs(dir.filePath("prefs.ini"));
        // The first three keys are to be removed, and the fourth is the control that must survive.
        for (const char *key : {"work_schedule", "user_data", "user_configuration", "break_sound_enabled"}) {
            prefs.setString(key, "x");
        }
        ConsoleCapture console;
        awaitTask(PersistenceService::clearAllData(prefs));
        QVERIFY(!prefs.contains("work_schedule") && !prefs.contains("user_data") &&
                !prefs.contains("user_configuration"));
        QVERIFY(prefs.contains("break_sound_enabled"));
        QCOMPARE(console.lines(), QStringList{"✅ [Persistence] Todos los datos limpiados"});

        MemoryPreferencesStore broken;
        broken.failing = true;
        // Emptying the capture first means that the last comparison covers the second call alone,
        // and so also shows that no success line is printed after the error.
        console.clear();
        awaitTask(PersistenceService::clearAllData(broken)); // never fails
        QCOMPARE(console.lines(), QStringList{"❌ [Persistence] Error al limpiar datos: preferences store unavailable"});
    }
};

// The test class is declared in this source file and in no header, so it is handed out as a plain
// QObject. The caller owns the object.
std::unique_ptr<QObject> makeTstAppDatabase() {
    return std::make_unique<TstAppDatabase>();
}

#include "tst_app_database.moc"
