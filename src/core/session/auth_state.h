#pragma once

#include "core/scheduling/department_preferences.h"
#include "core/session/user_data.h"

#include <QString>

#include <optional>

namespace movola {

// The authentication state the program watches. Immutable: every change is a new record.
class AuthState {
public:
    // The message the login screen recognises to show its session-expired dialog.
    static constexpr auto kSessionExpiredMessage = "Tu sesión expiró. Inicia sesión nuevamente.";

    AuthState() = default;
    AuthState(bool isLoading, std::optional<UserData> user, std::optional<DepartmentPreferences> departmentPreferences,
              std::optional<QString> error, bool isAuthenticated)
        : _isLoading(isLoading), _user(std::move(user)), _departmentPreferences(std::move(departmentPreferences)),
          _error(std::move(error)), _isAuthenticated(isAuthenticated) {}

    // A login is running.
    bool isLoading() const { return _isLoading; }
    const std::optional<UserData> &user() const { return _user; }
    const std::optional<DepartmentPreferences> &departmentPreferences() const { return _departmentPreferences; }
    // The user-facing message of the last failed login, logout or session expiry.
    const std::optional<QString> &error() const { return _error; }
    // A session is in force.
    bool isAuthenticated() const { return _isAuthenticated; }

    // isLoading, user, departmentPreferences and isAuthenticated keep their value when absent (so
    // they can be set but not cleared here: clearing takes a fresh record). `error` is the given
    // value: a copy that names no error clears it.
    AuthState copyWith(std::optional<bool> isLoading = std::nullopt, std::optional<UserData> user = std::nullopt,
                       std::optional<DepartmentPreferences> departmentPreferences = std::nullopt,
                       std::optional<QString> error = std::nullopt,
                       std::optional<bool> isAuthenticated = std::nullopt) const;

    friend bool operator==(const AuthState &, const AuthState &) = default;
    QString toString() const;

private:
    bool _isLoading = false;
    std::optional<UserData> _user;
    std::optional<DepartmentPreferences> _departmentPreferences;
    std::optional<QString> _error;
    bool _isAuthenticated = false;
};

} // namespace movola
