/*
 * Builds a JSON report of a failure: program, runtime, system, device, session and the error
 * itself. collect is a coroutine wrapper that awaits nothing; collectNow does the work, drawing on
 * the clock, the log context, the environment lookup and the static helpers. Optional facts that
 * are missing first become JSON null, and compact then removes them from the device, session and
 * error parts. ordered_json keeps the keys in the order they are assigned, so the order of
 * statements in collectNow is the order in the report.
 */
#include "core/observability/crash_diagnostics_collector.h"

#include "core/observability/datadog_log_client.h"
#include "core/platform/package_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QThread>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <sys/sysctl.h>
#include <sys/types.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

#include <cstdlib>
#include <memory>

namespace movola {

namespace {

using json = nlohmann::ordered_json;

// An absent value becomes null, while a present but empty text stays an empty string, so compact
// can treat the two differently.
json text(const std::optional<QString> &value) {
    return value ? json(value->toStdString()) : json(nullptr);
}

// Removes null entries and, with `dropEmptyText`, empty texts too.
json compact(const json &object, bool dropEmptyText) {
    // Starts as an explicit object, so a part whose entries all fall away is written as {} and not
    // as null.
    json result = json::object();
    for (const auto &[key, value] : object.items()) {
        if (value.is_null() || (dropEmptyText && value.is_string() && value.get<std::string>().empty())) {
            continue;
        }
        result[key] = value;
    }
    return result;
}

// Tells an unset variable (nothing) from one that is set but empty (an empty text).
std::optional<QString> processEnvironment(const QString &key) {
    if (!qEnvironmentVariableIsSet(key.toLocal8Bit().constData())) {
        return std::nullopt;
    }
    return qEnvironmentVariable(key.toLocal8Bit().constData());
}

} // namespace

// An empty lookup is replaced by the process environment, so collectNow can call _environment
// without checking it.
CrashDiagnosticsCollector::CrashDiagnosticsCollector(Clock &clock, ObservabilityLogContext &context,
                                                     ObservabilityConfig::EnvLookup environment)
    : _clock(clock), _context(context),
      _environment(environment ? std::move(environment) : ObservabilityConfig::EnvLookup(processEnvironment)) {}

std::optional<qint64> CrashDiagnosticsCollector::totalPhysicalMemoryMb() {
    try {
#if defined(Q_OS_WIN)
        // A zeroed record that owns itself, released on every path.
        auto status = std::make_unique<MEMORYSTATUSEX>();
        ZeroMemory(status.get(), sizeof(MEMORYSTATUSEX));
        // GlobalMemoryStatusEx fails unless the record's size is filled in before the call.
        status->dwLength = sizeof(MEMORYSTATUSEX);
        if (!GlobalMemoryStatusEx(status.get())) {
            return std::nullopt;
        }
        return static_cast<qint64>(status->ullTotalPhys / (1024ull * 1024ull));
#elif defined(Q_OS_MACOS)
        int mib[2] = {CTL_HW, HW_MEMSIZE};
        quint64 bytes = 0;
        size_t length = sizeof(bytes);
        if (sysctl(mib, 2, &bytes, &length, nullptr, 0) != 0) {
            return std::nullopt;
        }
        return static_cast<qint64>(bytes / (1024ull * 1024ull));
#elif defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES)
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // sysconf returns -1 when it cannot tell; cast to unsigned, that would turn into a huge
        // number.
        if (pages <= 0 || pageSize <= 0) {
            return std::nullopt;
        }
        // Multiplied as unsigned long long because the byte count may not fit in a 32-bit long.
        // 4194304 pages of 4096 bytes give 16384; a part of a megabyte is cut off.
        return static_cast<qint64>(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) /
                                   (1024ull * 1024ull));
#else
        return std::nullopt;
#endif
    } catch (...) {
        return std::nullopt;
    }
}

QString CrashDiagnosticsCollector::osName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString CrashDiagnosticsCollector::osVersion() {
    return QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() +
           QStringLiteral(", ") + QSysInfo::currentCpuArchitecture() + QStringLiteral(")");
}

QString CrashDiagnosticsCollector::runtimeVersion() {
    QString compiler;
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested before GCC.
    compiler = QStringLiteral("Clang ") + QStringLiteral(__clang_version__);
#elif defined(__GNUC__)
    compiler = QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    compiler = QStringLiteral("MSVC %1").arg(_MSC_FULL_VER);
#else
    compiler = QStringLiteral("unknown compiler");
#endif
    // Stays empty when neither library macro is defined; the text then closes right after the
    // compiler.
    QString library;
#if defined(_GLIBCXX_RELEASE)
    library = QStringLiteral(", libstdc++ %1").arg(_GLIBCXX_RELEASE);
#elif defined(_LIBCPP_VERSION)
    library = QStringLiteral(", libc++ %1").arg(_LIBCPP_VERSION);
#endif
    return QStringLiteral("C++ %1 (").arg(__cplusplus) + compiler + library + QStringLiteral(")");
}

// The texts are taken by value, so the coroutine owns its copies and does not depend on how long
// the caller's arguments live.
QCoro::Task<nlohmann::ordered_json> CrashDiagnosticsCollector::collect(QString kind, QString message,
                                                                       std::optional<QString> stack) {
    co_return collectNow(kind, message, stack);
}

nlohmann::ordered_json CrashDiagnosticsCollector::collectNow(const QString &kind, const QString &message,
                                                             const std::optional<QString> &stack) const {
    json app;
    app["name"] = PackageInfo::appName().toStdString();
    // Only the last suffix is cut off: "tool.x.exe" gives "tool.x". The app name steps in when the
    // path yields no name.
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    app["package"] = (executable.isEmpty() ? PackageInfo::appName() : executable).toStdString();
    app["version"] = PackageInfo::version().toStdString();
    app["build"] = PackageInfo::buildNumber().toStdString();

    json runtime;
    runtime["kaskel"] = runtimeVersion().toStdString();
    // qVersion reports the Qt library loaded at run time, which can differ from the one compiled
    // against.
    runtime["qt"] = qVersion();

    json os;
    os["name"] = osName().toStdString();
    os["version"] = osVersion().toStdString();

    json device;
    device["hostname"] = DatadogLogClient::machineName().toStdString();
    device["processors"] = QThread::idealThreadCount();
    device["locale"] = QLocale::system().name().toStdString();
    // Windows sets these variables; where one is unset, its entry becomes null and is left out of
    // the report.
    device["processor_architecture"] = text(_environment(QStringLiteral("PROCESSOR_ARCHITECTURE")));
    device["processor_identifier"] = text(_environment(QStringLiteral("PROCESSOR_IDENTIFIER")));
    device["computer_name"] = text(_environment(QStringLiteral("COMPUTERNAME")));
    device["windows_username"] = text(_environment(QStringLiteral("USERNAME")));
    device["user_domain"] = text(_environment(QStringLiteral("USERDOMAIN")));
    const auto memory = totalPhysicalMemoryMb();
    device["total_physical_memory_mb"] = memory ? json(*memory) : json(nullptr);

    json session;
    session["session_id"] = text(_context.sessionId());
    session["user_id"] = text(_context.userId());
    session["organization_id"] = text(_context.organizationId());
    // Without a login attempt the key is absent altogether. With one, missing details stay in it
    // as null, because compact looks only at the top level of the session.
    if (_context.hasLoginAttempt()) {
        json attempt;
        attempt["organization_id"] = text(_context.loginOrganizationId());
        attempt["document_type"] = text(_context.loginDocumentType());
        attempt["document_suffix"] = text(_context.loginDocumentSuffix());
        session["login_attempt"] = std::move(attempt);
    }

    json error;
    error["kind"] = kind.toStdString();
    error["message"] = message.toStdString();
    error["stack"] = text(stack);

    json diagnostics;
    diagnostics["captured_at_utc"] = _clock.nowUtc().toString(Qt::ISODateWithMs).toStdString();
    diagnostics["app"] = std::move(app);
    diagnostics["runtime"] = std::move(runtime);
    diagnostics["os"] = std::move(os);
    // Empty texts are kept for the device but dropped from session and error, so an error with an
    // empty message has no "message" key at all.
    diagnostics["device"] = compact(device, false);
    diagnostics["session"] = compact(session, true);
    diagnostics["error"] = compact(error, true);
    return diagnostics;
}

} // namespace movola
