#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace movola {

// A failure that carries a finished, user-facing message (Spanish). Its text form is
// "Exception: " followed by the message.
class AppException : public std::exception {
public:
    explicit AppException(QString message) : _message(std::move(message)), _what(toString().toUtf8()) {}

    const QString &message() const { return _message; }
    QString toString() const { return QStringLiteral("Exception: ") + _message; }
    const char *what() const noexcept override { return _what.constData(); }

private:
    QString _message;
    QByteArray _what;
};

} // namespace movola
