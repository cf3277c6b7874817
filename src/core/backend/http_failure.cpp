#include "core/backend/http_failure.h"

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
        break;
    }
    return QStringLiteral("unknown");
}

HttpFailure::HttpFailure(HttpFailureKind kind, HttpRequest request, std::optional<QString> message,
                         std::optional<QString> error, std::optional<HttpResponse> response)
    : _kind(kind), _request(std::move(request)), _message(std::move(message)), _error(std::move(error)),
      _response(std::move(response)), _what(toString().toUtf8()) {}

QString HttpFailure::toString() const {
    QString text = QStringLiteral("HttpFailure [") + httpFailureKindName(_kind) + QStringLiteral("]: ") +
                   _message.value_or(QString());
    if (_error) {
        text += QStringLiteral("\nError: ") + *_error;
    }
    return text;
}

} // namespace movola
