#pragma once

#include "core/backend/directory/document_type.h"
#include "core/backend/http_client.h"
#include "core/observability/app_logger.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace movola {

// The document-type directory, protected by the static API key of the environment.
class DocumentTypeService {
public:
    DocumentTypeService(HttpClient &http, AppLogger &logger) : _http(http), _logger(logger) {}

    // The types in the order received. `xApiKey` may be empty: the request then goes without the
    // header (and a warning is logged). Failures: AppException with the user's message, or the
    // failure of reading an element, or a configuration error, passed on.
    QCoro::Task<QList<DocumentType>> getDocumentTypes(QString xApiKey);

private:
    QCoro::Task<QList<DocumentType>> fetch(QString xApiKey);

    HttpClient &_http;
    AppLogger &_logger;
};

} // namespace movola
