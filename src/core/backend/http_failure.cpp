/*
 * Names failure kinds, sorts transport causes and builds the exception the HTTP client raises.
 * Construction strips queries from both texts, then renders the text form once, so what() only
 * hands out stored bytes.
 */
#include "core/backend/http_failure.h"

#include "core/platform/address_text.h"

namespace movola {

QString httpFailureKindName(HttpFailureKind kind) {
    switch (kind) {
    case HttpFailureKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case HttpFailureKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpFailureKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpFailureKind::badCertificate:
        return QStringLiteral("badCertificate");
    case HttpFailureKind::badResponse:
        return QStringLiteral("badResponse");
    case HttpFailureKind::cancel:
        return QStringLiteral("cancel");
    case HttpFailureKind::connectionError:
        return QStringLiteral("connectionError");
    case HttpFailureKind::unknown:
        // Shares the final return with any value outside the enum.
        break;
    }
    return QStringLiteral("unknown");
}

bool isNetworkPathCause(HttpTransportCause cause) {
    switch (cause) {
    case HttpTransportCause::hostLookup:
    case HttpTransportCause::refused:
    case HttpTransportCause::closed:
    case HttpTransportCause::tlsHandshake:
    case HttpTransportCause::timedOut:
    case HttpTransportCause::network:
        return true;
    case HttpTransportCause::unspecified:
    // A proxy failure and the default cause both count as not on the path.
    case HttpTransportCause::proxy:
        break;
    }
    return false;
}

namespace {

// An absent text stays absent instead of becoming empty, which toString() relies on to leave out
// the error line.
std::optional<QString> withoutQueries(std::optional<QString> text) {
    if (text) {
        *text = AddressText::withoutQueries(*text);
    }
    return text;
}

} // namespace

// Members are initialised in the order the class declares them. _what must stay declared last,
// because toString() reads _kind, _message and _error.
HttpFailure::HttpFailure(HttpFailureKind kind, HttpRequest request, std::optional<QString> message,
                         std::optional<QString> error, std::optional<HttpResponse> response, HttpTransportCause cause)
    : _kind(kind), _cause(cause), _request(std::move(request)), _message(withoutQueries(std::move(message))),
      _error(withoutQueries(std::move(error))), _response(std::move(response)), _what(toString().toUtf8()) {}

QString HttpFailure::toString() const {
    // A receiveTimeout with message "slow" and error "x" gives "HttpFailure [receiveTimeout]:
    // slow", then "Error: x" on a second line.
    QString text = QStringLiteral("HttpFailure [") + httpFailureKindName(_kind) + QStringLiteral("]: ") +
                   _message.value_or(QString());
    if (_error) {
        text += QStringLiteral("\nError: ") + *_error;
    }
    return text;
}

} // namespace movola
