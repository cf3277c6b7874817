#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// A failure of a platform layer (preferences store, secure store, files, audio...). The text is
// user-neutral and never carries a secret.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace movola
