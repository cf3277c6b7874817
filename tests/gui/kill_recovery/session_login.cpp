// Logs the simulator's demo person in as the program does, with the program's own services and
// per-user stores (database, keychain, preferences), so that a movola started next in the same
// environment restores that session. Run in the folder that holds the simulator's .prod.env;
// exits 0 when the login succeeded.
#include "await_task.h"
#include "core/config/build_time_values.h"
#include "core/config/dot_env_loader.h"
#include "core/config/environment_store.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/observability_log_context.h"
#include "core/observability/observability_startup.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/settings_preferences_store.h"
#include "core/session/auth_notifier.h"
#include "gui/shell/app_container.h"
#include "platform_sim_process.h"

#include <QApplication>

#include <cstdio>

using namespace movola;

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    SystemClock clock;
    AppPaths paths;
    DotEnvLoader environment(EnvironmentStore::instance(), DotEnvLoader::systemRoots(paths),
                             BuildTimeValues::compiled());
    environment.loadDotEnvFromKnownLocations();
    SettingsPreferencesStore preferences;
    AppLogger logger(clock);
    AppVersionCache versions;
    ObservabilityStartup observability(clock, preferences, logger, ObservabilityLogContext::instance(), versions);
    AppContainer container({clock, paths, preferences, logger, versions, observability});
    AuthNotifier &auth = container.authProvider();
    test::awaitTask(auth.login(QString::fromLatin1(test::PlatformSimProcess::demoDocumentNumber),
                               QString::fromLatin1(test::PlatformSimProcess::demoDocumentType),
                               QString::fromLatin1(test::PlatformSimProcess::demoOrganizationId)));
    const bool loggedIn = auth.state().isAuthenticated();
    std::printf("logged-in=%s\n", loggedIn ? "yes" : "no");
    return loggedIn ? 0 : 1;
}
