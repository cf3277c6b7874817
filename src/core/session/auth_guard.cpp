/*
 * Decides from the given AuthState alone whether a navigation may go on, keeping nothing between
 * calls, and prints the decision to the console with the document number masked.
 */
#include "core/session/auth_guard.h"

#include "core/observability/observability_log_context.h"
#include "core/platform/console.h"

namespace movola {

std::optional<QString> AuthGuard::onNavigation(const AuthState &state) {
    Console::line(QStringLiteral("🔐 [AuthGuard] Verificando autenticación..."));
    Console::line(QStringLiteral("🔐 [AuthGuard] Estado de autenticación: ") +
                  (state.isAuthenticated() ? QStringLiteral("true") : QStringLiteral("false")));
    Console::line(QStringLiteral("🔐 [AuthGuard] Usuario: ") +
                  (state.user() ? ObservabilityLogContext::maskedDocumentNumber(state.user()->documentNumber)
                                : QStringLiteral("null")));
    // The flag and the user are tested separately, so a state marked authenticated but holding no
    // user is redirected too.
    if (!state.isAuthenticated() || !state.user()) {
        Console::line(QStringLiteral("❌ [AuthGuard] Usuario no autenticado, redirigiendo al splash"));
        return QString::fromLatin1(kRedirectRoute);
    }
    Console::line(QStringLiteral("✅ [AuthGuard] Usuario autenticado, permitiendo acceso"));
    return std::nullopt;
}

} // namespace movola
