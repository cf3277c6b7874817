/*
 * Turns the login choices into the JSON request body and into text for display. The JSON carries
 * the full document number, while the text form masks it, so only the latter suits log output.
 */
#include "core/session/login_request.h"

#include "core/observability/observability_log_context.h"

namespace movola {

nlohmann::ordered_json LoginRequest::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // members sent.
    json["organizationId"] = organizationId.toStdString();
    json["documentType"] = documentType.toStdString();
    json["documentNumber"] = documentNumber.toStdString();
    return json;
}

QString LoginRequest::toString() const {
    return QStringLiteral("LoginRequest(organizationId: %1, documentType: %2, documentNumber: %3)")
        .arg(organizationId, documentType, ObservabilityLogContext::maskedDocumentNumber(documentNumber));
}

} // namespace movola
