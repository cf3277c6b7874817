/*
 * Holds one answer; an unset statusCode means that no status is known.
 */
#pragma once

#include "core/backend/http_body.h"
#include "core/backend/http_request.h"

#include <optional>

namespace movola {

struct HttpResponse {
    std::optional<int> statusCode;
    HttpBody body;
    HttpHeaders headers;
};

} // namespace movola
