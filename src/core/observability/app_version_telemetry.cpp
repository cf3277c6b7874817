/*
 * Compares this run's version with the one saved earlier and reports a difference on the console
 * and, while the client still exists, to the log service.
 */
#include "core/observability/app_version_telemetry.h"

#include "core/platform/console.h"

namespace movola {

QCoro::Task<> AppVersionTelemetry::reportIfUpdatedSinceLastRun() {
    co_await _versions.warmUp();
    const QString current = _versions.versionFull();
    // Storing "unknown" would make the next start report a change that never happened.
    if (current == QLatin1String("unknown")) {
        co_return;
    }
    const QString key = QLatin1String(kLastVersionKey);
    const std::optional<QString> previous = _preferences.getString(key);
    // Stored before the comparison, so a first run reports nothing but leaves a value to compare
    // with.
    _preferences.setString(key, current);
    if (!previous || *previous == current) {
        co_return;
    }
    Console::line(QStringLiteral("[App] Versión cambió: ") + *previous + QStringLiteral(" -> ") + current);
    if (_client) {
        _client->log(QStringLiteral("app_updated running_version=") + current + QStringLiteral(" previous_run=") +
                         *previous,
                     QStringLiteral("info"));
    }
}

} // namespace movola
