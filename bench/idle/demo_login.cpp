/*
 * Carries out a real login inside the benchmark process and leaves its result in the stores that
 * outlive it. The simulator's settings go into the shared environment store first, then the chain
 * of services is built on top of it and the login is awaited. Setting the close-warning flag is a
 * separate write to the preferences that needs no login.
 */
#include "demo_login.h"

#include "platform_sim_process.h"

#include "core/backend/http_client.h"
#include "core/config/environment_store.h"
#include "core/observability/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/keychain_secure_store.h"
#include "core/platform/settings_preferences_store.h"
#include "core/session/auth_notifier.h"
#include "core/session/auth_service.h"
#include "core/storage/database_service.h"

#include <QCoro/QCoroTask>

namespace movola::bench {

bool DemoLogin::run(const test::PlatformSimProcess &sim, QString *error) {
    QHash<QString, QString> values;
    for (const QString &line : sim.envLines()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without a key or an equals sign. The split is at the first one, so "A=b=c"
        // gives key A and value "b=c".
        if (eq > 0) {
            values.insert(line.left(eq), line.mid(eq + 1));
        }
    }
    EnvironmentStore::instance().load(values);

    // Each object is built from ones declared above it, so the order of these declarations
    // matters.
    SystemClock clock;
    AppPaths paths;
    AppLogger logger(clock);
    HttpClient http(clock);
    KeychainSecureStore secureStore;
    DatabaseService database(paths, clock, secureStore);
    SettingsPreferencesStore preferences;
    AuthService auth(http, database, logger, secureStore, clock);
    AuthNotifier notifier(auth, preferences);
    // Runs an event loop until the login coroutine has finished, so the state read below is its
    // outcome.
    QCoro::waitFor(notifier.login(QString::fromLatin1(test::PlatformSimProcess::demoDocumentNumber),
                                  QString::fromLatin1(test::PlatformSimProcess::demoDocumentType),
                                  QString::fromLatin1(test::PlatformSimProcess::demoOrganizationId)));
    if (!notifier.state().isAuthenticated()) {
        *error = QStringLiteral("the demo login failed: ") + notifier.state().error().value_or(QString());
        return false;
    }
    return true;
}

void DemoLogin::markCloseWarningSeen() {
    SettingsPreferencesStore preferences;
    preferences.setBool(QStringLiteral("webview_close_warning_shown"), true);
}

} // namespace movola::bench
