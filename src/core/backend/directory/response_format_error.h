#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// An answer of a backend service that does not have the expected shape (a member missing or of
// the wrong JSON type). Its text is the user-readable reason; it never carries a token.
class ResponseFormatError : public std::runtime_error {
public:
    explicit ResponseFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace movola
