#pragma once

#include "core/backend/directory/organization.h"
#include "core/backend/http_client.h"
#include "core/observability/app_logger.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

namespace movola {

// The organisations a person belongs to, asked with the program's bootstrap token (never logged).
class OrganizationService {
public:
    OrganizationService(HttpClient &http, AppLogger &logger) : _http(http), _logger(logger) {}

    // The organisations in the order received; an empty list is a success. Failures: AppException
    // with the user's message, or the failure of reading an element, or a configuration error.
    QCoro::Task<QList<Organization>> getOrganizations(QString accessToken, QString documentNumber,
                                                      QString documentType);

    // `base` with documentType and documentNumber appended to its query, each value encoded as a
    // query component (so "&" or "+" in a number stay inside its value).
    static QUrl organizationsUrl(const QString &base, const QString &documentType, const QString &documentNumber);

private:
    QCoro::Task<QList<Organization>> fetch(QString accessToken, QString documentNumber, QString documentType);

    HttpClient &_http;
    AppLogger &_logger;
};

} // namespace movola
