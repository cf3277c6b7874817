/*
 * Derives changed copies of the authentication state and renders it as text. Neither method alters
 * the object it is called on, so a holder of an earlier state keeps seeing the same values.
 */
#include "core/session/auth_state.h"

namespace movola {

AuthState AuthState::copyWith(std::optional<bool> isLoading, std::optional<UserData> user,
                              std::optional<DepartmentPreferences> departmentPreferences, std::optional<QString> error,
                              std::optional<bool> isAuthenticated) const {
    // The error alone has no fallback to the current value. On a state holding a user and an
    // error, copyWith(true) gives a loading state with the same user and no error.
    return AuthState(isLoading.value_or(_isLoading), user ? std::move(user) : _user,
                     departmentPreferences ? std::move(departmentPreferences) : _departmentPreferences,
                     std::move(error), isAuthenticated.value_or(_isAuthenticated));
}

QString AuthState::toString() const {
    const QString none = QStringLiteral("null");
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // One arg() call with all five values substitutes them in a single pass, so a "%1" inside an
    // error message is not taken for a placeholder.
    return QStringLiteral(
               "AuthState(isLoading: %1, user: %2, departmentPreferences: %3, error: %4, isAuthenticated: %5)")
        .arg(flag(_isLoading), _user ? _user->toString() : none,
             _departmentPreferences ? _departmentPreferences->toString() : none, _error.value_or(none),
             flag(_isAuthenticated));
}

} // namespace movola
