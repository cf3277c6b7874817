#pragma once

#include "core/backend/directory/initial_token_service.h"
#include "core/platform/cached_async_value.h"

namespace movola {

// The bootstrap token as a cached asynchronous value: watched by the splash screen, read by the
// organisation lookup, invalidated by the splash screen's retry and by logout. Each computation
// waits 500 ms first, then asks the service.
class InitialTokenProvider final : public CachedAsyncValue<OAuth2TokenResponse> {
public:
    static constexpr std::chrono::milliseconds kDelay{500};

    InitialTokenProvider(Clock &clock, InitialTokenService &service, QObject *parent = nullptr);

private:
    static QCoro::Task<OAuth2TokenResponse> compute(Clock *clock, InitialTokenService *service, QObject *owner);
};

} // namespace movola
