#pragma once

#include "core/backend/http_request.h"
#include "core/backend/http_response.h"

#include <exception>
#include <optional>

namespace movola {

// In this order; the names are written into log lines.
enum class HttpFailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown,
};

QString httpFailureKindName(HttpFailureKind kind);

// What the shared HTTP client raises instead of a response. Only kind badResponse carries the
// response (status 500 or more, or none); the message of a failed name resolution contains
// "Failed host lookup".
class HttpFailure : public std::exception {
public:
    HttpFailure(HttpFailureKind kind, HttpRequest request, std::optional<QString> message = std::nullopt,
                std::optional<QString> error = std::nullopt, std::optional<HttpResponse> response = std::nullopt);

    HttpFailureKind kind() const { return _kind; }
    const std::optional<QString> &message() const { return _message; }
    // Text form of the underlying error, when there is one.
    const std::optional<QString> &error() const { return _error; }
    const std::optional<HttpResponse> &response() const { return _response; }
    const HttpRequest &request() const { return _request; }

    // "HttpFailure [<kind>]: <message>", then "\nError: <error>" when there is an error.
    QString toString() const;
    const char *what() const noexcept override { return _what.constData(); }

private:
    HttpFailureKind _kind;
    HttpRequest _request;
    std::optional<QString> _message;
    std::optional<QString> _error;
    std::optional<HttpResponse> _response;
    QByteArray _what;
};

} // namespace movola
