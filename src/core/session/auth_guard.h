#pragma once

#include "core/session/auth_state.h"

#include <QString>

#include <optional>

namespace movola {

// Keeps the main route closed to a user who is not authenticated. The router asks before it
// enters the guarded route "/".
class AuthGuard {
public:
    static constexpr auto kRedirectRoute = "/splash";

    // None: the navigation goes on. Otherwise the route that replaces the current one ("/splash")
    // when the state is not authenticated or has no user.
    static std::optional<QString> onNavigation(const AuthState &state);
};

} // namespace movola
