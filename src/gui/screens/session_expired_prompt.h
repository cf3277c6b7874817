#pragma once

#include "core/session/auth_state.h"

namespace movola {

// When the login screen opens its session-expired dialog, and that it never has two open.
class SessionExpiredPrompt {
public:
    // On arrival: the state's error is exactly the session-expired message.
    static bool isExpiry(const AuthState &state);
    // On a new state: its error is that message and differs from the previous state's error.
    static bool opensFor(const AuthState &previous, const AuthState &next);

    // False while a dialog is open; otherwise marks one as open.
    bool begin();
    void end() { _isShowingSessionExpiredDialog = false; }
    bool isShowing() const { return _isShowingSessionExpiredDialog; }

private:
    bool _isShowingSessionExpiredDialog = false;
};

} // namespace movola
