/*
 * Turns a log event into one line of text plus a status and hands both to the log shipping client.
 * The status merges levels, so the exact level name travels along as an attribute.
 */
#include "core/observability/datadog_log_output.h"

#include <QRegularExpression>

namespace movola {

QString DatadogLogOutput::statusFor(LogLevel level) {
    switch (level) {
    case LogLevel::error:
    case LogLevel::fatal:
        return QStringLiteral("error");
    case LogLevel::warning:
        return QStringLiteral("warn");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::trace:
    case LogLevel::debug:
        break;
    }
    return QStringLiteral("debug");
}

QString DatadogLogOutput::messageFor(const LogEvent &event) {
    // Matches sequences such as ESC[31m; static, so the pattern is built once.
    static const QRegularExpression ansiColour(QStringLiteral("\x1B\\[[0-9;]*m"));
    QString text = event.message;
    text.remove(ansiColour);
    return event.time.toUTC().toString(Qt::ISODateWithMs) + QStringLiteral(" [") + logLevelName(event.level) +
           QStringLiteral("] ") + text;
}

void DatadogLogOutput::output(const LogEvent &event) {
    // Relies on LogLevel's ascending order: only trace and debug compare below info.
    if (!_includeDebugLogs && event.level < LogLevel::info) {
        return;
    }
    nlohmann::ordered_json attributes;
    attributes["logger.level"] = logLevelName(event.level).toStdString();
    _client.log(messageFor(event), statusFor(event.level), attributes);
}

} // namespace movola
