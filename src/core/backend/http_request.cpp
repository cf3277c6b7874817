/*
 * Merges header lists and looks up values in them.
 */
#include "core/backend/http_request.h"

namespace movola {

HttpHeaders mergeHttpHeaders(const HttpHeaders &defaults, const HttpHeaders &overrides) {
    HttpHeaders merged;
    for (const auto &header : defaults) {
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto &o) {
            return o.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        if (!replaced) {
            merged.append(header);
        }
    }
    // Overrides go last, with their own duplicates kept: defaults A, B with override a give B, a.
    merged.append(overrides);
    return merged;
}

QString httpHeaderValue(const HttpHeaders &headers, const QString &name) {
    // The first match wins; a missing header and an empty value look the same to the caller.
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return {};
}

} // namespace movola
