#pragma once

#include "core/backend/http_interceptor.h"
#include "core/observability/app_logger.h"
#include "core/platform/clock.h"

namespace movola {

// The shared HTTP client's hook: one "http_request" line per exchange through the application
// logger, with its duration from the start time kept in the request's extra map. Without
// `httpVerbose` the logged address has no port, query or fragment.
class HttpLoggingInterceptor final : public HttpInterceptor {
public:
    static constexpr auto kStartKey = "_http_log_start_ms";

    HttpLoggingInterceptor(AppLogger &logger, Clock &clock, bool httpVerbose)
        : _logger(logger), _clock(clock), _httpVerbose(httpVerbose) {}

    void onRequest(HttpRequest &request) override;
    void onResponse(const HttpRequest &request, const HttpResponse &response) override;
    void onFailure(const HttpFailure &failure) override;

    QString uriForLog(const QUrl &uri) const;

private:
    QString duration(const HttpRequest &request) const;

    AppLogger &_logger;
    Clock &_clock;
    bool _httpVerbose;
};

} // namespace movola
