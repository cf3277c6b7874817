/*
 * Draws a log event as a framed text block and hands it to the console as one text in a single
 * call.
 */
#include "core/observability/console_log_output.h"

#include "core/platform/console.h"

#include <QStringList>

namespace movola {

namespace {

QString emojiFor(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return QStringLiteral("🔎");
    case LogLevel::debug:
        return QStringLiteral("🐛");
    case LogLevel::info:
        return QStringLiteral("💡");
    case LogLevel::warning:
        return QStringLiteral("⚠️");
    case LogLevel::error:
        return QStringLiteral("⛔");
    // Leaves the switch, so fatal shares the final return with a value outside the enum and the
    // function ends with a text either way.
    case LogLevel::fatal:
        break;
    }
    return QStringLiteral("👾");
}

} // namespace

void ConsoleLogOutput::output(const LogEvent &event) {
    QStringList lines;
    lines << QStringLiteral("┌───────────────────────────────────────");
    lines << QStringLiteral("│ ") + emojiFor(event.level) + QStringLiteral(" [Logger] ") +
                 logLevelName(event.level).toUpper() + QStringLiteral(" ") +
                 event.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    // Each line gets its own bar, so "a\nb" fills two rows inside the frame; an empty message
    // still gives one empty row.
    for (const QString &line : event.message.split(QLatin1Char('\n'))) {
        lines << QStringLiteral("│ ") + line;
    }
    lines << QStringLiteral("└───────────────────────────────────────");
    Console::line(lines.join(QLatin1Char('\n')));
}

} // namespace movola
