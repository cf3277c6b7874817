/*
 * Turns framework and platform failures into one detached coroutine that awaits the diagnostics
 * and then queues an error event on the log client.
 */
#include "core/observability/crash_reporter.h"

#include "core/observability/platform_error_hook.h"

namespace movola {

CrashReporter::CrashReporter(CrashDiagnosticsCollector &collector, DatadogLogClient *client)
    : _collector(&collector), _client(client) {}

void CrashReporter::reportFrameworkErrorToDatadog(const FrameworkErrorDetails &details) {
    if (!_client) {
        return;
    }
    spawnDetached(report(QStringLiteral("quillon_framework"), details.exception, details.stack));
}

void CrashReporter::reportPlatformErrorToDatadog(const QString &error, const QString &stack) {
    if (!_client) {
        return;
    }
    spawnDetached(report(QStringLiteral("platform"), error, stack));
}

// Takes its texts by value because it runs on after the caller's references may have gone.
QCoro::Task<> CrashReporter::report(QString kind, QString error, std::optional<QString> stack) {
    try {
        const nlohmann::ordered_json diagnostics = co_await _collector->collect(kind, error, stack);
        // Checked again because the client can disappear while the diagnostics are collected. A
        // platform error "x" is logged as "crash[platform]: x".
        if (_client) {
            _client->log(QStringLiteral("crash[") + kind + QStringLiteral("]: ") + error, QStringLiteral("error"),
                         std::nullopt, diagnostics);
        }
    } catch (...) {
        // A failing report must not start a chain of reports.
    }
}

} // namespace movola
