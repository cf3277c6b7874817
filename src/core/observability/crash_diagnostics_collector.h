#pragma once

#include "core/observability/observability_config.h"
#include "core/observability/observability_log_context.h"
#include "core/platform/clock.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// Gathers the device and session diagnostics that a crash report carries.
class CrashDiagnosticsCollector {
public:
    // `environment` reads the process environment; tests pass their own.
    CrashDiagnosticsCollector(Clock &clock, ObservabilityLogContext &context,
                              ObservabilityConfig::EnvLookup environment = {});
    virtual ~CrashDiagnosticsCollector() = default;

    // Keys in the fixed order captured_at_utc, app, runtime, os, device, session, error; entries
    // without a value (and, in session and error, empty texts) are left out.
    virtual QCoro::Task<nlohmann::ordered_json> collect(QString kind, QString message,
                                                        std::optional<QString> stack = std::nullopt);
    // The same, at once: for a report that has to be written before the process ends.
    nlohmann::ordered_json collectNow(const QString &kind, const QString &message,
                                      const std::optional<QString> &stack = std::nullopt) const;

    // Total physical memory in MiB as the operating system reports it, or nullopt when it cannot say.
    static std::optional<qint64> totalPhysicalMemoryMb();
    // "windows", "linux", "macos" or the kernel type of another system.
    static QString osName();
    static QString osVersion();
    // The language runtime the program was built with (compiler and standard library).
    static QString runtimeVersion();

private:
    Clock &_clock;
    ObservabilityLogContext &_context;
    ObservabilityConfig::EnvLookup _environment;
};

} // namespace movola
