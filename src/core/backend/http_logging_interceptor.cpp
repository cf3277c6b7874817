/*
 * Writes one summary line for an answered or failed exchange, with the time it took. onRequest
 * stamps the start time into the request's own extra map, so requests running at once keep
 * separate times and the object holds no state per request. onResponse and onFailure read the
 * stamp back through duration() and shorten the address through uriForLog().
 */
#include "core/backend/http_logging_interceptor.h"

#include "core/platform/address_text.h"

namespace movola {

namespace {

const QString kNull = QStringLiteral("null");

} // namespace

void HttpLoggingInterceptor::onRequest(HttpRequest &request) {
    // Inserting replaces an earlier stamp, so a request object sent again is timed afresh.
    request.extra.insert(QLatin1String(kStartKey), _clock.nowMsSinceEpoch());
}

void HttpLoggingInterceptor::onResponse(const HttpRequest &request, const HttpResponse &response) {
    _logger.info(QStringLiteral("http_request method=") + QString::fromLatin1(request.method.toUpper()) +
                 QStringLiteral(" uri=") + uriForLog(request.uri) + QStringLiteral(" status=") +
                 (response.statusCode ? QString::number(*response.statusCode) : kNull) +
                 QStringLiteral(" duration_ms=") + duration(request));
    if (_httpVerbose && !response.body.isAbsent()) {
        QString body = response.body.toString();
        // Taken before the cut: a body of 5000 characters logs body_len=5000, then its first 2000
        // characters and an ellipsis.
        const qsizetype length = body.size();
        if (body.size() > 2000) {
            body = body.left(2000) + QStringLiteral("…");
        }
        _logger.debug(QStringLiteral("http_response body_len=") + QString::number(length) + QStringLiteral(" body=") +
                      body);
    }
}

void HttpLoggingInterceptor::onFailure(const HttpFailure &failure) {
    const HttpRequest &request = failure.request();
    const QString message = failure.message().value_or(QString());
    // The match is on exact wording and case, so rewording the client's lookup message would turn
    // this hint off.
    const bool dnsHint =
        message.contains(QLatin1String("Failed host lookup")) || message.contains(QLatin1String("socket_patch"));
    const auto &response = failure.response();
    // Either the response or its status may be absent; both cases log "null".
    const QString status = response && response->statusCode ? QString::number(*response->statusCode) : kNull;
    _logger.warning(QStringLiteral("http_request failed method=") + QString::fromLatin1(request.method.toUpper()) +
                    QStringLiteral(" uri=") + uriForLog(request.uri) + QStringLiteral(" status=") + status +
                    QStringLiteral(" type=") + httpFailureKindName(failure.kind()) + QStringLiteral(" duration_ms=") +
                    duration(request) + QStringLiteral(" dns_hint=") +
                    (dnsHint ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" message=") +
                    message);
}

QString HttpLoggingInterceptor::uriForLog(const QUrl &uri) const {
    if (_httpVerbose) {
        // The address with its port, but never its query (document numbers, tokens) or user info.
        return AddressText::withoutQuery(uri);
    }
    // Built from chosen parts, so user info is left out along with the port and query.
    return uri.scheme() + QStringLiteral("://") + uri.host() + uri.path();
}

QString HttpLoggingInterceptor::duration(const HttpRequest &request) const {
    const QVariant start = request.extra.value(QLatin1String(kStartKey));
    bool ok = false;
    const qint64 startMs = start.toLongLong(&ok);
    // Without a usable stamp toLongLong() yields 0, and the subtraction would log the whole time
    // since the epoch as the duration.
    if (!start.isValid() || !ok) {
        return kNull;
    }
    return QString::number(_clock.nowMsSinceEpoch() - startMs);
}

} // namespace movola
