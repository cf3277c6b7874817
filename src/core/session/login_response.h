#pragma once

#include "core/scheduling/department_preferences.h"
#include "core/session/user_data.h"

#include <QString>

namespace movola {

// The result of a successful login: the user's tokens, who the user is, and the break
// preferences of the user's department.
struct LoginResponse {
    QString accessToken;
    QString refreshToken;
    QString idToken;
    QString userId;
    QString organizationId;
    UserData user;
    DepartmentPreferences departmentPreferences;

    friend bool operator==(const LoginResponse &, const LoginResponse &) = default;
};

} // namespace movola
