/*
 * Reads an organisation under any of its accepted member names and writes it back under "id" and
 * "name".
 */
#include "core/backend/directory/organization.h"

#include "core/backend/directory/response_format_error.h"
#include "core/platform/json_text.h"

#include <initializer_list>

namespace movola {

namespace {

QString firstPresent(const nlohmann::ordered_json &json, std::initializer_list<const char *> members) {
    for (const char *member : members) {
        const auto it = json.find(member);
        // Only absent or null members are skipped. A present empty string ends the search, so
        // {"id": "", "nit": "900"} gives an empty id and is refused below.
        if (it != json.end() && !it->is_null())
            return JsonText::of(*it);
    }
    return {};
}

} // namespace

Organization Organization::fromJson(const nlohmann::ordered_json &json) {
    Organization organization;
    // Anything but an object leaves both fields empty and so meets the same refusal.
    if (json.is_object()) {
        organization.id = firstPresent(json, {"id", "nit", "organizationId"});
        organization.name = firstPresent(json, {"name", "nombre", "organizationName"});
    }
    if (organization.id.isEmpty() || organization.name.isEmpty()) {
        throw ResponseFormatError(QStringLiteral("Formato de organización inválido: ") + JsonText::of(json));
    }
    return organization;
}

nlohmann::ordered_json Organization::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    return json;
}

} // namespace movola
