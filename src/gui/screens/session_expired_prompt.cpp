/*
 * Decides from the error texts when the expiry dialog is due.
 */
#include "gui/screens/session_expired_prompt.h"

namespace movola {

bool SessionExpiredPrompt::isExpiry(const AuthState &state) {
    return state.error() == QString::fromUtf8(AuthState::kSessionExpiredMessage);
}

bool SessionExpiredPrompt::opensFor(const AuthState &previous, const AuthState &next) {
    // A state that changes while keeping the same error does not ask for the dialog again.
    return isExpiry(next) && previous.error() != next.error();
}

bool SessionExpiredPrompt::begin() {
    if (_isShowingSessionExpiredDialog) {
        return false;
    }
    _isShowingSessionExpiredDialog = true;
    return true;
}

} // namespace movola
