/*
 * Names the log levels and decides which events pass the filter: severity alone settles it except
 * at info, where the start of the message does.
 */
#include "core/observability/movola_release_filter.h"

namespace movola {

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return QStringLiteral("trace");
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    case LogLevel::fatal:
        // Leaves the switch so that the final return also covers values outside the enum.
        break;
    }
    return QStringLiteral("fatal");
}

bool MovolaReleaseFilter::shouldLog(const LogEvent &event) {
    switch (event.level) {
    case LogLevel::warning:
    case LogLevel::error:
    case LogLevel::fatal:
        return true;
    case LogLevel::info:
        // Case-sensitive prefix test: "http_request GET" passes, "GET http_request" does not.
        return event.message.startsWith(QLatin1String("http_request")) ||
               event.message.startsWith(QLatin1String("break_triggered"));
    case LogLevel::trace:
    case LogLevel::debug:
        break;
    }
    return false;
}

} // namespace movola
