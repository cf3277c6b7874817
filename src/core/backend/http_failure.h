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

// What lies under a transport failure, as the network layer reports it. Rules that must tell a
// refused port from a failed handshake read this, never the wording of a message, which differs
// between network stacks and languages.
enum class HttpTransportCause {
    unspecified,
    hostLookup,   // the name did not resolve
    refused,      // nothing listens on the port
    closed,       // the peer closed or reset the connection before answering
    tlsHandshake, // the TLS handshake failed (an alert, no common protocol), not the certificate
    timedOut,     // the network layer gave up waiting
    network,      // another socket-level failure (network unreachable, interface gone)
    proxy,        // the proxy in between failed or refused
};

// True for the causes that lie on the way to the server itself: name resolution, the socket,
// the TLS handshake, a reset or a time-out.
bool isNetworkPathCause(HttpTransportCause cause);

// What the shared HTTP client raises instead of a response. Only kind badResponse carries the
// response (status 500 or more, or none); the message of a failed name resolution contains
// "Failed host lookup". No text of a failure carries an address's query string.
class HttpFailure : public std::exception {
public:
    HttpFailure(HttpFailureKind kind, HttpRequest request, std::optional<QString> message = std::nullopt,
                std::optional<QString> error = std::nullopt, std::optional<HttpResponse> response = std::nullopt,
                HttpTransportCause cause = HttpTransportCause::unspecified);

    HttpFailureKind kind() const { return _kind; }
    HttpTransportCause cause() const { return _cause; }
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
    HttpTransportCause _cause;
    HttpRequest _request;
    std::optional<QString> _message;
    std::optional<QString> _error;
    std::optional<HttpResponse> _response;
    QByteArray _what;
};

} // namespace movola
