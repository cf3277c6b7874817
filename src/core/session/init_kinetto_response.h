#pragma once

#include "core/scheduling/department_preferences.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

namespace movola {

// The platform's answer to the init (login) request. Tokens may be empty texts.
struct InitKinettoResponse {
    QString accessToken;
    QString refreshToken;
    QString idToken;
    DepartmentPreferences departmentPreferences;

    // Reads "accessToken", "refreshToken" and "idToken" (absent or null give an empty text; any
    // other type refuses the answer with ResponseFormatError) and takes the preferences that the
    // caller read from the same answer.
    static InitKinettoResponse fromJson(const nlohmann::ordered_json &answer, DepartmentPreferences preferences);
};

} // namespace movola
