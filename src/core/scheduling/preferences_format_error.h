#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// Department preferences that cannot be read: a stored or received JSON of the wrong shape, or a
// day's time that is not "HH:mm".
class PreferencesFormatError : public std::runtime_error {
public:
    explicit PreferencesFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace movola
