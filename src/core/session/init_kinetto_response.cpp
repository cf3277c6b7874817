/*
 * Builds the typed login answer from the platform's JSON. Each of the three tokens passes through
 * the same check, while the preferences arrive already read and are moved in.
 */
#include "core/session/init_kinetto_response.h"

#include "core/backend/directory/response_format_error.h"

namespace movola {

namespace {

// Absent and null both become empty text, so callers must test for emptiness. A number or object
// throws, naming the offending member but not its value.
QString tokenOf(const nlohmann::ordered_json &answer, const char *member) {
    const auto it = answer.find(member);
    if (it == answer.end() || it->is_null())
        return {};
    if (!it->is_string()) {
        throw ResponseFormatError(QStringLiteral("Formato inesperado para %1").arg(QLatin1String(member)));
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

InitKinettoResponse InitKinettoResponse::fromJson(const nlohmann::ordered_json &answer,
                                                  DepartmentPreferences preferences) {
    InitKinettoResponse response;
    response.accessToken = tokenOf(answer, "accessToken");
    response.refreshToken = tokenOf(answer, "refreshToken");
    response.idToken = tokenOf(answer, "idToken");
    response.departmentPreferences = std::move(preferences);
    return response;
}

} // namespace movola
