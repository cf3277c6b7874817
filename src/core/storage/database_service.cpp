/*
 * Sets up the database for the process and hands out the objects bound to it. A first initialize()
 * removes a stale temporary file, makes sure the Documents folder exists, creates the AppDatabase
 * and its data-access objects, and runs a test query that opens the file. Calls that arrive
 * meanwhile wait on a shared gate and get the same outcome. The accessors throw until the objects
 * exist, so initialize() has to come before them.
 */
#include "core/storage/database_service.h"

#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/keychain_secure_store.h"
#include "core/platform/platform_error.h"
#include "core/storage/call_stack.h"
#include "core/storage/initialization_gate.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>

namespace movola {

namespace {

// Returns a reference to the pointer itself, so that instance(), setInstance() and the destructor
// all read and write the same slot.
DatabaseService *&installedInstance() {
    static DatabaseService *service = nullptr;
    return service;
}

} // namespace

DatabaseService::DatabaseService(AppPaths &paths, Clock &clock, SecureStore &secureStore)
    : _paths(paths), _clock(clock), _secureStore(secureStore) {}

DatabaseService::~DatabaseService() {
    // Clears the slot only when it holds this object: destroying another service must not
    // uninstall the current one.
    if (installedInstance() == this) {
        installedInstance() = nullptr;
    }
}

DatabaseService &DatabaseService::instance() {
    DatabaseService *&service = installedInstance();
    if (service == nullptr) {
        // Lives until the process ends, as do its clock, folders and store; nothing is closed
        // explicitly at exit.
        static AppPaths *paths = new AppPaths();
        static SystemClock *clock = new SystemClock();
        static KeychainSecureStore *store = new KeychainSecureStore();
        service = new DatabaseService(*paths, *clock, *store);
    }
    return *service;
}

// The slot does not own the service, so the caller keeps it alive while installed. Passing nullptr
// makes the next instance() build a default service.
void DatabaseService::setInstance(DatabaseService *service) {
    installedInstance() = service;
}

namespace {
template <class T> T &bound(const std::unique_ptr<T> &object, const char *name) {
    if (!object) {
        throw std::logic_error(std::string("DatabaseService no inicializado: ") + name + " no disponible");
    }
    return *object;
}
} // namespace

AppDatabase &DatabaseService::database() {
    return bound(_database, "AppDatabase");
}
UserDao &DatabaseService::userDao() {
    return bound(_userDao, "UserDao");
}
SchedulingDao &DatabaseService::schedulingDao() {
    return bound(_schedulingDao, "SchedulingDao");
}
AuthTokenDao &DatabaseService::authTokenDao() {
    return bound(_authTokenDao, "AuthTokenDao");
}
ScheduledBreakDao &DatabaseService::scheduledBreakDao() {
    return bound(_scheduledBreakDao, "ScheduledBreakDao");
}

QCoro::Task<> DatabaseService::initialize() {
    if (_open) {
        co_return;
    }
    if (_pending) {
        // The start-up gate and the first session restore can both ask before either finished:
        // they share the one initialisation, so there is only ever one connection.
        const std::shared_ptr<InitializationGate> gate = _pending;
        // The local shared_ptr keeps the gate alive across the wait, since the call that runs the
        // initialisation drops _pending before it signals.
        co_await qCoro(gate.get(), &InitializationGate::finished);
        if (gate->failure) {
            std::rethrow_exception(gate->failure);
        }
        co_return;
    }
    const auto gate = std::make_shared<InitializationGate>();
    _pending = gate;
    try {
        co_await runInitialization();
    } catch (...) {
        // Kept instead of rethrown here, because the gate must first be taken down and signalled;
        // otherwise the waiting calls would never resume.
        gate->failure = std::current_exception();
    }
    // Reset before the signal: a caller that resumes and calls initialize() again must start a new
    // attempt, not wait on a gate that has already fired.
    _pending.reset();
    Q_EMIT gate->finished();
    if (gate->failure) {
        std::rethrow_exception(gate->failure);
    }
}

QCoro::Task<> DatabaseService::runInitialization() {
    try {
        Console::line(QStringLiteral("🔍 [DatabaseService] Iniciando inicialización..."));
        // Set only at the very end of createDatabaseAsync(), so a failure in there leaves it null
        // and the next call does the whole creation again. After a failed test query it is set,
        // and only the query is repeated. The data-access objects keep a reference to this
        // AppDatabase, so it must not be replaced under them.
        if (!_database) {
            Console::line(QStringLiteral("🔍 [DatabaseService] Creando AppDatabase de forma asíncrona..."));
            co_await createDatabaseAsync();
            Console::line(QStringLiteral("🔍 [DatabaseService] AppDatabase creada"));
            _userDao = std::make_unique<UserDao>(*_database);
            Console::line(QStringLiteral("🔍 [DatabaseService] UserDao creado"));
            _schedulingDao = std::make_unique<SchedulingDao>(*_database);
            Console::line(QStringLiteral("🔍 [DatabaseService] SchedulingDao creado"));
            _authTokenDao = std::make_unique<AuthTokenDao>(*_database, _clock);
            Console::line(QStringLiteral("🔍 [DatabaseService] AuthTokenDao creado"));
            _scheduledBreakDao = std::make_unique<ScheduledBreakDao>(*_database, _clock);
            Console::line(QStringLiteral("🔍 [DatabaseService] ScheduledBreakDao creado"));
        }
        Console::line(QStringLiteral("🔍 [DatabaseService] Ejecutando consulta de prueba..."));
        runTestQuery();
        // Reached only when the test query succeeded; until then each new call to initialize()
        // tries again.
        _open = true;
        Console::line(QStringLiteral("✅ [Database] Base de datos inicializada correctamente"));
    } catch (const std::exception &e) {
        Console::line(QStringLiteral("⚠️ [Database] Error al inicializar base de datos: ") +
                      QString::fromUtf8(e.what()));
        // Shows the stack of this handler, not of the place that threw, which has been unwound by
        // now.
        Console::line(QStringLiteral("⚠️ [Database] Stack trace: ") + currentCallStack());
        throw;
    }
}

QCoro::Task<> DatabaseService::createDatabaseAsync() {
    Console::line(QStringLiteral("🔍 [DatabaseService] Creando base de datos de forma asíncrona..."));
    // One turn of the event loop before touching the disk, so that the first frame is painted.
    co_await _clock.sleepFor(std::chrono::milliseconds(0));
    const QString tempDir = _paths.tempDir();
    // With no temporary folder there is nothing to clean up, and the start goes on.
    if (!tempDir.isEmpty()) {
        const QString stale = QDir(tempDir).filePath(QLatin1String(kStaleTempFileName));
        Console::line(QStringLiteral("🗄️ [DatabaseService] Base de datos temporal ubicada en: ") +
                      QDir::toNativeSeparators(stale));
        // Only a file (or a link) of that name is ours to delete; a folder in its place is left
        // alone rather than failing every start.
        const QFileInfo staleInfo(stale);
        if (staleInfo.isFile() || staleInfo.isSymLink()) {
            Console::line(QStringLiteral("🗄️ [DatabaseService] Eliminando base de datos temporal existente..."));
            // A file that can't be removed stops the initialisation before any AppDatabase exists.
            if (!QFile::remove(stale)) {
                throw PlatformError(QStringLiteral("No se pudo eliminar la base de datos temporal: ") +
                                    QDir::toNativeSeparators(stale));
            }
        }
    }
    Console::line(QStringLiteral("🔍 [DatabaseService] Creando AppDatabase..."));
    Console::line(QStringLiteral("✅ [DatabaseService] AppDatabase creada exitosamente"));
    // A fresh account may have no Documents folder yet; SQLite creates the file, not the folder.
    const QString documents = _paths.documentsDir();
    if (!AppPaths::ensurePrivateDir(documents)) {
        throw PlatformError(QStringLiteral("No se pudo crear la carpeta de documentos: ") +
                            QDir::toNativeSeparators(documents));
    }
    // Only stores the path; the file is opened by the first statement, in runTestQuery().
    _database = std::make_unique<AppDatabase>(QDir(documents).filePath(QLatin1String(kFileName)));
}

void DatabaseService::runTestQuery() {
    // The first statement: it opens the file and brings the schema up to date.
    _database->run([](SQLite::Database &db) {
        SQLite::Statement s(db, "SELECT 1");
        // Steps to the end of the result so that the query runs to completion; the row itself
        // isn't used.
        while (s.executeStep()) {
        }
    });
}

} // namespace movola
