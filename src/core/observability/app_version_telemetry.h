#pragma once

#include "core/observability/app_version_cache.h"
#include "core/observability/datadog_log_client.h"
#include "core/platform/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace movola {

// Tells the log service once when the program starts in another version than the run before.
// The last version is stored at every start, whether shipping is enabled or not.
class AppVersionTelemetry {
public:
    static constexpr auto kLastVersionKey = "telemetry_last_app_version_full";

    AppVersionTelemetry(PreferencesStore &preferences, AppVersionCache &versions, DatadogLogClient *client)
        : _preferences(preferences), _versions(versions), _client(client) {}

    QCoro::Task<> reportIfUpdatedSinceLastRun();

private:
    PreferencesStore &_preferences;
    AppVersionCache &_versions;
    QPointer<DatadogLogClient> _client;
};

} // namespace movola
