#pragma once

#include "core/observability/log_event.h"
#include "core/platform/clock.h"

#include <memory>
#include <vector>

namespace movola {

// The application logger of the backend services, the break presentation and the HTTP hook.
// MovolaReleaseFilter decides for every output; a failing output never reaches the caller.
// Outputs: the console from the start; the log-service output is added once shipping exists.
class AppLogger {
public:
    explicit AppLogger(Clock &clock);
    ~AppLogger();
    AppLogger(const AppLogger &) = delete;
    AppLogger &operator=(const AppLogger &) = delete;

    // Which events an output receives: those the release filter passes (every output of the
    // program), or every event before the filter (diagnostics that must see debug lines too).
    enum class Stage { afterReleaseFilter, everyEvent };

    void addOutput(std::unique_ptr<LogOutput> output, Stage stage = Stage::afterReleaseFilter);

    void log(LogLevel level, const QString &message);
    void trace(const QString &message) { log(LogLevel::trace, message); }
    void debug(const QString &message) { log(LogLevel::debug, message); }
    void info(const QString &message) { log(LogLevel::info, message); }
    void warning(const QString &message) { log(LogLevel::warning, message); }
    void error(const QString &message) { log(LogLevel::error, message); }
    void fatal(const QString &message) { log(LogLevel::fatal, message); }

private:
    Clock &_clock;
    struct Attached {
        std::unique_ptr<LogOutput> output;
        Stage stage;
    };
    std::vector<Attached> _outputs;
};

} // namespace movola
