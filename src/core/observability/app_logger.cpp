/*
 * Builds one event per message, with address queries removed and the clock's time attached, and
 * offers it to the outputs in the order they were added, after asking the release filter once for
 * all of them.
 */
#include "core/observability/app_logger.h"

#include "core/observability/console_log_output.h"
#include "core/observability/movola_release_filter.h"
#include "core/platform/address_text.h"

namespace movola {

AppLogger::AppLogger(Clock &clock) : _clock(clock) {
    addOutput(std::make_unique<ConsoleLogOutput>());
}

AppLogger::~AppLogger() = default;

void AppLogger::addOutput(std::unique_ptr<LogOutput> output, Stage stage) {
    if (output) {
        _outputs.push_back({std::move(output), stage});
    }
}

void AppLogger::log(LogLevel level, const QString &message) {
    // Whatever a caller wrote, an address's query string (document numbers, tokens) stays out.
    const LogEvent event{level, AddressText::withoutQueries(message), _clock.now()};
    const bool released = MovolaReleaseFilter::shouldLog(event);
    for (const auto &[output, stage] : _outputs) {
        if (!released && stage == Stage::afterReleaseFilter) {
            continue;
        }
        // An exception ends this output's turn only; the loop goes on with the next one.
        try {
            output->output(event);
        } catch (...) {
        }
    }
}

} // namespace movola
