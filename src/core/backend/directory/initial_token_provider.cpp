#include "core/backend/directory/initial_token_provider.h"

#include "core/backend/thrown_value.h"
#include "core/platform/console.h"

#include <stdexcept>

namespace movola {

InitialTokenProvider::InitialTokenProvider(Clock &clock, InitialTokenService &service, QObject *parent)
    : CachedAsyncValue<OAuth2TokenResponse>([this, c = &clock, s = &service] { return compute(c, s, this); },
                                            parent) {}

QCoro::Task<OAuth2TokenResponse> InitialTokenProvider::compute(Clock *clock, InitialTokenService *service,
                                                               QObject *owner) {
    Console::line(QStringLiteral("🔍 [InitialTokenProvider] Iniciando obtención de token..."));
    // The delay ends with the provider: a provider that goes (at the program's end, say) leaves
    // no computation waiting behind it, and the service is not asked for a provider that is gone.
    auto delay = clock->sleepFor(kDelay, owner);
    const bool waited = co_await std::move(delay);
    if (!waited) {
        throw std::runtime_error("initial token provider destroyed during its delay");
    }
    Console::line(QStringLiteral("🔍 [InitialTokenProvider] Delay completado"));
    Console::line(QStringLiteral("🔍 [InitialTokenProvider] Servicio obtenido"));
    std::exception_ptr failure;
    try {
        auto fetching = service->getInitialToken();
        OAuth2TokenResponse token = co_await std::move(fetching);
        Console::line(QStringLiteral("✅ [InitialTokenProvider] Token obtenido exitosamente"));
        co_return token;
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ [InitialTokenProvider] Error: ") + ThrownValue::textForm(failure));
    std::rethrow_exception(failure);
}

} // namespace movola
