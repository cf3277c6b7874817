#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// A "latest.json" that lacks a member the updater needs.
class UpdateFormatError : public std::runtime_error {
public:
    explicit UpdateFormatError(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace movola
