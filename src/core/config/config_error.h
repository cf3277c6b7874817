#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// A failure of the environment configuration: no environment found, an unreadable file, a key
// that is missing, empty or still holds a template value. The text names keys, never values.
class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace movola
