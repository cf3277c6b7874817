#pragma once

#include "core/backend/http_failure.h"
#include "core/backend/http_request.h"
#include "core/backend/http_response.h"

namespace movola {

// A hook of the shared HTTP client. It observes every exchange and may only write the request's
// `extra`; what it throws is dropped, so a broken hook never stops a request.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual void onRequest(HttpRequest &request) = 0;
    virtual void onResponse(const HttpRequest &request, const HttpResponse &response) = 0;
    virtual void onFailure(const HttpFailure &failure) = 0;
};

} // namespace movola
