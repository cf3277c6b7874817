#include "core/observability/app_logger.h"

#include "core/observability/console_log_output.h"
#include "core/observability/movola_release_filter.h"

namespace movola {

AppLogger::AppLogger(Clock &clock) : _clock(clock) {
    _outputs.push_back(std::make_unique<ConsoleLogOutput>());
}

AppLogger::~AppLogger() = default;

void AppLogger::addOutput(std::unique_ptr<LogOutput> output) {
    if (output) {
        _outputs.push_back(std::move(output));
    }
}

void AppLogger::log(LogLevel level, const QString &message) {
    const LogEvent event{level, message, _clock.now()};
    if (!MovolaReleaseFilter::shouldLog(event)) {
        return;
    }
    for (const auto &output : _outputs) {
        try {
            output->output(event);
        } catch (...) {
        }
    }
}

} // namespace movola
