#pragma once

#include "core/backend/directory/document_type_service.h"
#include "core/platform/cached_async_value.h"

namespace movola {

// The document types as a cached asynchronous value: computed on first watch and kept, failure
// included, until the login screen's retry invalidates it. An empty directory is a failure.
class DocumentTypesProvider final : public CachedAsyncValue<QList<DocumentType>> {
public:
    explicit DocumentTypesProvider(DocumentTypeService &service, QObject *parent = nullptr);

private:
    static QCoro::Task<QList<DocumentType>> compute(DocumentTypeService *service);
};

} // namespace movola
