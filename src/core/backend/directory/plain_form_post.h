#pragma once

#include "core/platform/clock.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <stdexcept>

namespace movola {

// A failure of a PlainFormPost (connection, timeout, TLS). The text never holds the body.
class PlainRequestError : public std::runtime_error {
public:
    explicit PlainRequestError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One form POST on a connection of its own, outside the shared HTTP client: no hook, no default
// headers, no redirects, its own connect and idle timeouts on the program's clock. The connection
// is closed, forcibly, when the call ends, whatever the outcome. Certificates are verified.
class PlainFormPost {
public:
    struct Result {
        int status = 0;
        QByteArray body;
    };

    PlainFormPost(Clock &clock, std::chrono::milliseconds connectTimeout, std::chrono::milliseconds idleTimeout)
        : _clock(clock), _connectTimeout(connectTimeout), _idleTimeout(idleTimeout) {}

    // Any status is a result; throws PlainRequestError when there is no answer.
    QCoro::Task<Result> post(QUrl url, QByteArray formBody);

private:
    Clock &_clock;
    std::chrono::milliseconds _connectTimeout;
    std::chrono::milliseconds _idleTimeout;
};

} // namespace movola
