#pragma once

#include "await_task.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "platform_sim_process.h"
#include "temp_app_paths.h"

#include "core/backend/http_client.h"
#include "core/observability/app_logger.h"
#include "core/platform/clock.h"
#include "core/platform/keychain_secure_store.h"
#include "core/session/auth_service.h"
#include "core/storage/database_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace movola::test {

QString describeFailure(const std::exception_ptr &failure);

// The text form of what a task failed with, or "<no failure>".
template <class T> QString failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return describeFailure(std::current_exception());
    }
    return QStringLiteral("<no failure>");
}

// Every event that passed the application logger's filter.
class LogRecorder final : public LogOutput {
public:
    explicit LogRecorder(std::shared_ptr<QList<LogEvent>> events) : _events(std::move(events)) {}
    void output(const LogEvent &event) override { _events->append(event); }

private:
    std::shared_ptr<QList<LogEvent>> _events;
};

// The environment a running simulator prints, loaded into the process's environment store, with
// `overrides` on top.
void loadSimulatorEnvironment(const PlatformSimProcess &sim, const QHash<QString, QString> &overrides = {});
// A port on 127.0.0.1 that nothing listens on.
QUrl refusedUrl(const QString &path);
// A service name of its own for each keychain-backed test.
QString freshKeychainService();

// The parts of the account services over one clock, one logger, one HTTP client, a database in a
// temporary folder and a secure store (the real keychain when asked for, else in memory).
struct SessionRig {
    explicit SessionRig(bool useKeychain = false, HttpClientSettings settings = {});
    ~SessionRig();

    SecureStore &secureStore() { return keychain ? static_cast<SecureStore &>(*keychain) : memoryStore; }
    bool logged(LogLevel level, const QString &text) const;
    QStringList loggedTexts() const;
    // Every line written to the logger at any level, before the release filter.
    QStringList everyLoggedText() const;

    SystemClock clock;
    std::shared_ptr<QList<LogEvent>> events = std::make_shared<QList<LogEvent>>();
    std::shared_ptr<QList<LogEvent>> everyEvent = std::make_shared<QList<LogEvent>>();
    AppLogger logger{clock};
    HttpClient http;
    TempAppPaths paths;
    MemorySecureStore memoryStore;
    std::unique_ptr<KeychainSecureStore> keychain;
    MemoryPreferencesStore preferences;
    DatabaseService database;
    AuthService auth;
};

} // namespace movola::test
