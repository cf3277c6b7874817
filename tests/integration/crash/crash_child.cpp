// A small program with the real crash handlers of movola installed, for the crash report tests:
//   crash_child <mode> <crash report folder>
// Modes: "abort", "segfault", "terminate", "qfatal" end the process that way after a user logged
// in; "ship" sends what earlier children left and prints "shipped=<n>". Log shipping is set up
// from the process environment (DD_API_KEY, DD_INTAKE_URL, ...), as the program reads its keys.
#include "await_task.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/observability_log_context.h"
#include "core/observability/observability_startup.h"
#include "core/platform/clock.h"
#include "memory_preferences_store.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace movola;

namespace {

std::optional<QString> fromProcess(const QString &key) {
    const QByteArray name = key.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(name.constData())) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name.constData());
}

// Read through a volatile, so that the compiler cannot see the null pointer and drop the write.
int *volatile nowhere = nullptr;

// The write through the null pointer is the point: in the sanitizer build the undefined-behaviour
// check would end the process before the fault, so it is left out here, and the process dies of
// the signal as it does in the product build.
#if defined(__GNUC__)
__attribute__((no_sanitize("null"), noinline))
#endif
void writeThroughNull() {
    *nowhere = 42;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// This program is meant to die of its fatal signals. AddressSanitizer would otherwise catch them
// itself where the program installs no handler (no log shipping), print its report and exit with
// a code instead of dying of the signal. Settings in ASAN_OPTIONS still take precedence.
extern "C" const char *__asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}
#endif

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: crash_child <abort|segfault|terminate|qfatal|ship> <folder>\n", stderr);
        return 2;
    }
    const QString mode = arguments.at(1);
    const QString folder = arguments.at(2);

    SystemClock clock;
    test::MemoryPreferencesStore preferences;
    AppLogger logger(clock);
    AppVersionCache versions;
    ObservabilityStartup observability(clock, preferences, logger, ObservabilityLogContext::instance(), versions);
    test::awaitTask(observability.run(fromProcess));
    observability.installErrorHooks(folder);

    if (mode == QLatin1String("ship")) {
        const int shipped = test::awaitTask(observability.shipStoredCrashReports());
        std::printf("shipped=%d\n", shipped);
        return 0;
    }

    // The session changes after the handlers are in place: the report must carry the new one.
    ObservabilityLogContext::instance().setUser(QStringLiteral("user-4711"), QStringLiteral("org-9"));
    std::fflush(stdout);
    if (mode == QLatin1String("abort")) {
        std::abort();
    } else if (mode == QLatin1String("segfault")) {
        writeThroughNull();
    } else if (mode == QLatin1String("terminate")) {
        std::terminate();
    } else if (mode == QLatin1String("qfatal")) {
        qFatal("layout engine gave up");
    }
    return 3;
}
