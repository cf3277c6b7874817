#pragma once

#include "core/observability/crash_diagnostics_collector.h"
#include "core/observability/datadog_log_client.h"
#include "core/observability/framework_error_hook.h"

#include <QPointer>

namespace movola {

// Sends unhandled failures to the log intake as crash events with diagnostics: kind
// "quillon_framework" for failures the UI framework caught, "platform" for failures escaping
// asynchronous code. Without a log client nothing is collected. Both reports return at once; a
// failure while reporting is dropped, never reported again.
class CrashReporter {
public:
    CrashReporter(CrashDiagnosticsCollector &collector, DatadogLogClient *client);

    void reportFrameworkErrorToDatadog(const FrameworkErrorDetails &details);
    void reportPlatformErrorToDatadog(const QString &error, const QString &stack);

private:
    QCoro::Task<> report(QString kind, QString error, std::optional<QString> stack);

    CrashDiagnosticsCollector *_collector;
    QPointer<DatadogLogClient> _client;
};

} // namespace movola
