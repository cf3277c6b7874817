#pragma once

#include "core/backend/directory/oauth2_token_response.h"
#include "core/backend/http_client.h"
#include "core/observability/app_logger.h"
#include "core/platform/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace movola {

// The program's own access token (client-credentials grant), needed before anybody has logged in
// to query the organisation directory. Every call performs a new exchange; nothing is kept.
class InitialTokenService {
public:
    static constexpr std::chrono::milliseconds kFallbackTimeout{25000};

    // `http` is the shared client; `clock` runs the timeouts of the plain-connection fallback.
    InitialTokenService(HttpClient &http, AppLogger &logger, Clock &clock,
                        std::chrono::milliseconds fallbackTimeout = kFallbackTimeout)
        : _http(http), _logger(logger), _clock(clock), _fallbackTimeout(fallbackTimeout) {}

    // Fails with an AppException carrying the user's message, or with the ConfigError of a
    // missing client id, secret or scope. When the shared client cannot connect at all, the
    // exchange is tried once more over a plain connection of its own.
    QCoro::Task<OAuth2TokenResponse> getInitialToken();

private:
    QCoro::Task<OAuth2TokenResponse> exchange();
    QCoro::Task<std::optional<OAuth2TokenResponse>> _fallbackToken(QString url, QByteArray formBody);

    HttpClient &_http;
    AppLogger &_logger;
    Clock &_clock;
    std::chrono::milliseconds _fallbackTimeout;
};

} // namespace movola
