/*
 * Renders the user as text with the document number masked; the id and organization appear in
 * full.
 */
#include "core/session/user_data.h"

#include "core/observability/observability_log_context.h"

namespace movola {

QString UserData::toString() const {
    return QStringLiteral("UserData(id: %1, documentNumber: %2, documentType: %3, organizationId: %4)")
        .arg(id, ObservabilityLogContext::maskedDocumentNumber(documentNumber), documentType, organizationId);
}

} // namespace movola
