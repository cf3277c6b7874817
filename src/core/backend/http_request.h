#pragma once

#include "core/backend/http_body.h"

#include <QList>
#include <QPair>
#include <QUrl>
#include <QVariantMap>

namespace movola {

// Header name and value pairs in the order they are sent.
using HttpHeaders = QList<QPair<QString, QString>>;

// Per-request headers over the defaults: a header of `overrides` replaces the default of the same
// name (names compare without case); the rest keep their order.
HttpHeaders mergeHttpHeaders(const HttpHeaders &defaults, const HttpHeaders &overrides);
// The value of header `name` (any case), or an empty text.
QString httpHeaderValue(const HttpHeaders &headers, const QString &name);

struct HttpRequest {
    QByteArray method = "GET";
    QUrl uri;
    HttpHeaders headers;
    HttpBody body;
    // Travels with the request from the before-request hook to the response and failure hooks.
    QVariantMap extra;
};

} // namespace movola
