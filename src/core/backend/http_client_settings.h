#pragma once

#include "core/backend/http_request.h"

#include <chrono>

namespace movola {

// The client's fixed settings. The program always uses the defaults; tests pass short timeouts.
struct HttpClientSettings {
    // Until the connection is up (name lookup included).
    std::chrono::milliseconds connectTimeout{30000};
    // While the request is being written.
    std::chrono::milliseconds sendTimeout{30000};
    // Longest silence of the server once the request is out.
    std::chrono::milliseconds receiveTimeout{30000};
    int maxRedirects = 3;
    // Statuses in this range are answers; any other status (or none) fails the request as
    // badResponse. The backend services accept everything below 500 and decide by the status.
    int minAcceptedStatus = 0;
    int maxAcceptedStatus = 499;
    HttpHeaders defaultHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                               {QStringLiteral("Accept"), QStringLiteral("application/json")}};
};

} // namespace movola
