#include "core/backend/directory/initial_token_provider.h"

#include "core/backend/thrown_value.h"
#include "core/platform/console.h"

namespace movola {

InitialTokenProvider::InitialTokenProvider(Clock &clock, InitialTokenService &service, QObject *parent)
    : CachedAsyncValue<OAuth2TokenResponse>([c = &clock, s = &service] { return compute(c, s); }, parent) {}

QCoro::Task<OAuth2TokenResponse> InitialTokenProvider::compute(Clock *clock, InitialTokenService *service) {
    Console::line(QStringLiteral("🔍 [InitialTokenProvider] Iniciando obtención de token..."));
    auto delay = clock->sleepFor(kDelay);
    co_await std::move(delay);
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
