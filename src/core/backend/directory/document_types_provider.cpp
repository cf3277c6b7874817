/*
 * Supplies the computation behind the cached document types: it reads the API key, asks the
 * service and refuses an empty list.
 */
#include "core/backend/directory/document_types_provider.h"

#include "core/backend/app_exception.h"
#include "core/config/environment_store.h"

namespace movola {

// The lambda keeps a bare pointer, so the service must outlive the provider and any computation
// still running.
DocumentTypesProvider::DocumentTypesProvider(DocumentTypeService &service, QObject *parent)
    : CachedAsyncValue<QList<DocumentType>>([s = &service] { return compute(s); }, parent) {}

QCoro::Task<QList<DocumentType>> DocumentTypesProvider::compute(DocumentTypeService *service) {
    // Present but possibly empty; a missing key is a configuration failure.
    const QString apiKey = EnvironmentStore::instance().get(QStringLiteral("X_API_KEY"));
    auto fetching = service->getDocumentTypes(apiKey);
    QList<DocumentType> types = co_await std::move(fetching);
    // Throwing here makes the cache hold a failure instead of an empty list.
    if (types.isEmpty())
        throw AppException(QStringLiteral("No se encontraron tipos de documentos"));
    co_return types;
}

} // namespace movola
