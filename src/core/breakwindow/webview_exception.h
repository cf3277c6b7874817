#pragma once

#include <QString>

#include <stdexcept>

namespace movola {

// A failure raised by the break window manager itself; its text form is "Exception: <message>".
class WebviewException : public std::runtime_error {
public:
    explicit WebviewException(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }
    QString toString() const { return QStringLiteral("Exception: ") + _message; }

private:
    QString _message;
};

// An open request that a close or a profile wipe overtook: no window is left open for it.
class WebviewOpenCancelled : public WebviewException {
public:
    WebviewOpenCancelled() : WebviewException(QStringLiteral("Apertura de WebView cancelada")) {}
};

} // namespace movola
