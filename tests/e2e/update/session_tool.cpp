// movola-e2e-session: the throwaway user's session, made and read through the program's own
// composition root, so that the update test logs in exactly as the program does and sees the
// session exactly as the next program will.
//
//   movola-e2e-session login <document number> <document type> <organisation id>
//       Logs in (tokens in the keychain, user row in the database, department preferences in the
//       preferences store) and turns the break sound off, a preference the user chose.
//   movola-e2e-session show
//       Prints the stored session as one JSON object on the last line of standard output (the
//       program's console lines come before it): user, whether it has expired, break sound.
//
// Reads .prod.env from the working folder like the program. Exit code 0 on success, 1 otherwise.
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
#include "core/platform/exception_message.h"
#include "core/platform/json_text.h"
#include "core/platform/settings_preferences_store.h"
#include "core/scheduling/break_sound_settings_service.h"
#include "core/session/auth_notifier.h"
#include "core/session/auth_service.h"
#include "gui/shell/app_container.h"

#include <QApplication>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using namespace movola;

QCoro::Task<int> login(AppContainer &container, QString number, QString type, QString organizationId) {
    AuthNotifier &auth = container.authProvider();
    co_await auth.login(number, type, organizationId);
    if (!auth.state().isAuthenticated()) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(auth.state().error().value_or(QString())));
        co_return 1;
    }
    co_await container.breakSoundSettingsService().setEnabled(false);
    co_return 0;
}

QCoro::Task<int> show(AppContainer &container) {
    AuthService &auth = container.authServiceProvider();
    const std::optional<UserData> user = co_await auth.getCurrentUser();
    const bool expired = co_await auth.isSessionExpired();
    const bool sound = co_await container.breakSoundSettingsService().isEnabled();
    nlohmann::ordered_json report;
    report["user"] = user ? nlohmann::ordered_json{{"id", user->id.toStdString()},
                                                   {"documentNumber", user->documentNumber.toStdString()},
                                                   {"organizationId", user->organizationId.toStdString()}}
                          : nlohmann::ordered_json(nullptr);
    report["sessionExpired"] = expired;
    report["breakSoundEnabled"] = sound;
    std::printf("%s\n", qPrintable(JsonText::compact(report)));
    co_return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    if (!((command == QLatin1String("login") && arguments.size() == 4) ||
          (command == QLatin1String("show") && arguments.size() == 1))) {
        std::fprintf(stderr, "usage: movola-e2e-session login <number> <type> <organisation> | show\n");
        return 2;
    }

    SystemClock clock;
    AppPaths paths;
    DotEnvLoader environment(EnvironmentStore::instance(), DotEnvLoader::systemRoots(paths),
                             BuildTimeValues::compiled());
    SettingsPreferencesStore preferences;
    AppLogger logger(clock);
    AppVersionCache versions;
    ObservabilityStartup observability(clock, preferences, logger, ObservabilityLogContext::instance(), versions);
    AppContainer container({clock, paths, preferences, logger, versions, observability});
    try {
        environment.loadDotEnvFromKnownLocations();
        if (command == QLatin1String("login")) {
            return test::awaitTask(login(container, arguments[1], arguments[2], arguments[3]));
        }
        return test::awaitTask(show(container));
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(exceptionMessage(std::current_exception())));
        return 1;
    }
}
