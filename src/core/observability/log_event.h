#pragma once

#include <QDateTime>
#include <QString>

namespace movola {

// In ascending order of severity.
enum class LogLevel { trace, debug, info, warning, error, fatal };

// "trace", "debug", "info", "warning", "error" or "fatal".
QString logLevelName(LogLevel level);

struct LogEvent {
    LogLevel level = LogLevel::info;
    QString message;
    QDateTime time;
};

// Where the application logger writes the events that pass its filter.
class LogOutput {
public:
    virtual ~LogOutput() = default;
    virtual void output(const LogEvent &event) = 0;
};

} // namespace movola
